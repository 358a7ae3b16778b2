#include "errors/ErrorList.h"

#include "core/KVComponentErrors.h"
#include "platform/object/ComError.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"

namespace KVHError {

ThreadState& threadState() {
    thread_local ThreadState state;
    return state;
}

Entry entryAt(const kv::Collection& list, int position) {
    if (position < 1 || position > list.Count()) return nullptr;
    return std::dynamic_pointer_cast<KVErrDescription>(list.items().at(position - 1).object());
}

Entry entryByKey(const kv::Collection& list, const QString& key) {
    if (!list.Exists(key)) return nullptr;
    return std::dynamic_pointer_cast<KVErrDescription>(list.Item(key).object());
}

void insertEntry(kv::Collection& list, const Entry& entry, int position) {
    const kv::Variant item{kv::ObjectRef(entry)};
    const kv::Variant key{QString::number(list.Count())};
    if (position >= 1 && list.Count() >= position) list.Add(item, key, kv::Variant(int32_t(position)));
    else list.Add(item, key);
}

void setSystemError(KVErrDescription& entry, int32_t number, const QString& source, const QString& description) {
    const int64_t offset = int64_t(number) - int64_t(kv::vbObjectError);
    entry.setSysErrDesc(description);
    entry.setSysErrNumber(offset >= 1 && offset <= 65534 ? int32_t(offset) : number);
    entry.setSysErrSource(source);
}

Entry makeEntry(const kv::Variant& e, int32_t errorType, const kv::Variant& source) {
    auto entry = std::make_shared<KVErrDescription>();
    entry->setError(e);
    entry->setErrorSource(source);
    entry->setErrorType(errorType);
    const kv::ErrObject& pending = kv::Err();
    if (pending.Number != 0) setSystemError(*entry, pending.Number, pending.Source, pending.Description);
    return entry;
}

Entry addError(const kv::Variant& e, int32_t errorType, const kv::Variant& source, FailureNote note) {
    Entry entry = makeEntry(e, errorType, source);
    insertEntry(*threadState().errors, entry);
    writeLogLine(*entry, note);
    return entry;
}

int32_t kindOfSeverity(int32_t severity) {
    switch (severity) {
    case KVHCore::KVSeverityInfo: return ERR_INFORMATION;
    case KVHCore::KVSeverityWarning: return ERR_WARNING;
    case KVHCore::KVSeveritySystemError:
    case KVHCore::KVSeverityError: return ERR_NORMAL;
    case KVHCore::KVSeverityGraveError: return ERR_PGMCLOSE;
    case KVHCore::KVSeverityQuestion: return ERR_QUESTION;
    default: return ERR_WARNING;
    }
}

void collectComponentErrors(const KVHCore::KVComponentErrors& errors, FailureNote note) {
    // A snapshot: writing a log line may not change what is copied.
    const auto records = errors.records();
    for (const auto& record : records) {
        if (!record) continue;
        auto entry = std::make_shared<KVErrDescription>();
        entry->setError(record->Description());
        entry->setErrorSource(record->Source());
        entry->setErrorType(kindOfSeverity(record->Severity()));
        entry->setSysErrDesc(record->Description());
        entry->setSysErrNumber(record->Number());
        entry->setSysErrSource(record->Source());
        insertEntry(*threadState().errors, entry);
        writeLogLine(*entry, note);
    }
}

namespace {

void logWriteFailed(const kv::ComError& failure, FailureNote note) {
    ThreadState& state = threadState();
    state.logging = false;
    auto info = std::make_shared<KVErrDescription>();
    info->setError(QStringLiteral("Logfile konnte nicht geschrieben werden"));
    info->setErrorType(ERR_INFORMATION);
    setSystemError(*info, failure.number(), failure.source(), failure.description());
    insertEntry(*state.errors, info, note == FailureNote::Behind ? 2 : 1);
}

}  // namespace

void writeLogLine(const KVErrDescription& entry, FailureNote note) {
    ThreadState& state = threadState();
    if (state.logFile.isEmpty() || !state.logging) return;
    try {
        auto stream = kv::services().files().OpenTextFile(state.logFile, kv::ForAppending, true, kv::TristateFalse);
        stream->WriteLine(entry.GetLogErrLine());
        stream->Close();
    } catch (const kv::ComError& failure) {
        logWriteFailed(failure, note);
    } catch (const std::exception& failure) {
        logWriteFailed(kv::ComError(75, QString(), QString::fromLocal8Bit(failure.what())), note);
    }
}

void checkLogFileSize() {
    const ThreadState& state = threadState();
    int64_t length = 0;
    try {
        length = kv::services().files().FileSize(state.logFile);
    } catch (...) {
        return;  // a missing or unreadable file counts as empty
    }
    if (state.maxSize >= 1 && length > state.maxSize) deleteLogFile();
}

void deleteLogFile() {
    const QString& name = threadState().logFile;
    // The name is one file: wildcards would widen the deletion.
    if (name.isEmpty() || kv::hasWildcards(name)) return;
    // A file in use or without rights stays.
    kv::resumeNext([&] { if (kv::services().files().FileExists(name)) kv::services().files().DeleteFile(name, true); },
                   kv::OnError::LeaveErr);
}

}  // namespace KVHError
