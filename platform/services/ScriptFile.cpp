#include "platform/services/ScriptFile.h"

#include "platform/object/ComError.h"
#include "platform/object/Text.h"
#include "platform/services/ScriptFileTesting.h"
#include "platform/services/Services.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace kv {

namespace {

thread_local qsizetype largestHeldText = 0;

void held(qsizetype characters) { largestHeldText = std::max(largestHeldText, characters); }

constexpr qint64 kChunk = 64 * 1024;

}  // namespace

qsizetype ScriptFileTesting::largestHeld() { return largestHeldText; }
void ScriptFileTesting::reset() { largestHeldText = 0; }

struct ScriptFile::Impl {
    // a file of this system's own: read in parts
    QFile file;
    std::optional<QStringDecoder> decoder;  // none: ANSI
    bool started = false;
    // anything else (a path the file system object resolves): its stream
    std::unique_ptr<TextStream> stream;

    QString text;  // decoded, not yet handed out from `pos` on
    qsizetype pos = 0;
    bool atEnd = false;

    // Reads the next part; false at the end of the file.
    bool more() {
        if (atEnd) return false;
        QByteArray bytes = file.read(kChunk);
        if (bytes.isEmpty()) {
            if (file.error() != QFile::NoError) raiseRuntime(57);  // Device I/O error
            atEnd = true;
            return false;
        }
        if (!started) {
            started = true;
            if (bytes.startsWith("\xFF\xFE")) {
                decoder.emplace(QStringConverter::Utf16LE);
                bytes.remove(0, 2);
            } else if (bytes.startsWith("\xEF\xBB\xBF")) {
                decoder.emplace(QStringConverter::Utf8);
                bytes.remove(0, 3);
            }
        }
        text.remove(0, pos);
        pos = 0;
        text += decoder ? QString(decoder->decode(bytes)) : fromAnsi(bytes);
        held(text.size());
        return true;
    }
};

ScriptFile::ScriptFile(const QString& path) : d(std::make_unique<Impl>()) {
    if (QFileInfo(path).isFile()) {
        d->file.setFileName(path);
        if (!d->file.open(QIODevice::ReadOnly)) raiseRuntime(rt::PermissionDenied);
        return;
    }
    // a name to resolve, or an error to raise as the file system object does
    d->stream = services().files().OpenTextFile(path, ForReading, false, TristateFalse);
}

ScriptFile::~ScriptFile() = default;

bool ScriptFile::nextLine(QString& line) {
    if (d->stream) {
        if (d->stream->AtEndOfStream()) return false;
        line = d->stream->ReadLine();
        return true;
    }
    for (;;) {
        const QString& text = d->text;
        const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
        const qsizetype size = text.size();
        qsizetype end = d->pos;
        while (end < size && s[end] != u'\r' && s[end] != u'\n') ++end;
        // a CR at the end of what was read may be followed by an LF
        const bool complete = end < size && (s[end] == u'\n' || end + 1 < size || d->atEnd);
        if (complete) {
            // into the caller's room: a line is mostly as long as the one before
            line.resize(0);
            line.append(QStringView(text).mid(d->pos, end - d->pos));
            d->pos = end + (text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n' ? 2 : 1);
            return true;
        }
        if (!d->more()) {
            if (d->pos >= d->text.size()) return false;
            line = d->text.mid(d->pos);
            d->pos = d->text.size();
            return true;
        }
    }
}

}  // namespace kv
