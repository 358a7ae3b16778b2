#include "core/KVStringFunctions.h"

#include "platform/object/Collection.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTime>

#include <limits>
#include <mutex>

namespace KVHCore {

KV_REGISTER_CLASS(KVStringFunctions, "KVHCore.KVStringFunctions", "");

namespace {

// The tokenizer keeps 16-bit positions: longer texts overflow.
int16_t shortLength(const QString& text) {
    if (text.size() > std::numeric_limits<int16_t>::max()) kv::raiseRuntime(kv::rt::Overflow);
    return int16_t(text.size());
}

// A tokenizer position: one past the end of the longest text overflows too.
short shortPosition(int position) {
    if (position > std::numeric_limits<int16_t>::max()) kv::raiseRuntime(kv::rt::Overflow);
    return short(position);
}

// Constant and output limit of the scrambler. K = 255 keeps every code of
// the single-byte range reversible.
constexpr int kScrambleKey = 255;
constexpr int kScrambleMaxLength = 300;

std::mutex& commandLineMutex() {
    static std::mutex m;
    return m;
}
QString& commandLineOverride() {
    static QString text;
    return text;
}
bool& commandLineOverridden() {
    static bool set = false;
    return set;
}

}  // namespace

KVStringFunctions::KVStringFunctions(QObject* parent) : QObject(parent) {}
KVStringFunctions::~KVStringFunctions() = default;

// ---------------------------------------------------------------- dates

QString KVStringFunctions::ConvertDateToFiletimeString(double dt) {
    // "/" and ":" stand for the regional date and time separators.
    QString text = kv::Format(kv::Variant::date(dt), QStringLiteral("yyyy/mm/dd hh:nn:ss"));
    return text.replace(QLatin1Char('.'), QLatin1Char('/'));
}

kv::Variant KVStringFunctions::ConvertDateToSQL(kv::Variant& dt) {
    kv::resumeNext([&] { dt = kv::Variant::date(kv::CDate(dt)); }, kv::OnError::LeaveErr);
    kv::Variant result;
    kv::resumeNext([&] { result = kv::Variant(kv::Format(dt, QStringLiteral("yyyymmdd"))); }, kv::OnError::LeaveErr);
    return result;
}

QString KVStringFunctions::DreheDatumTMJnachJMT(QString& zwdate) {
    if (zwdate.isEmpty() || zwdate == QLatin1String("__.__.____")) return QString();
    return kv::Mid(zwdate, 7, 4) + kv::Mid(zwdate, 4, 2) + kv::Left(zwdate, 2);
}

QString KVStringFunctions::DreheDatumJMTnachTMJ(QString& zwdate) {
    if (zwdate.isEmpty() || zwdate == QLatin1String("____.__.__")) return QString();
    return kv::Mid(zwdate, 7, 2) + QLatin1Char('.') + kv::Mid(zwdate, 5, 2) + QLatin1Char('.') + kv::Left(zwdate, 4);
}

// ---------------------------------------------------------------- characters

bool KVStringFunctions::IsAlpha(int asciivalue) {
    if (asciivalue >= 32 && asciivalue <= 122) return true;
    switch (asciivalue) {
    case 228:  // ä
    case 246:  // ö
    case 252:  // ü
    case 196:  // Ä
    case 214:  // Ö
    case 220:  // Ü
        return true;
    default: return false;
    }
}

bool KVStringFunctions::IsNumber(int asciivalue) { return asciivalue >= 48 && asciivalue <= 57; }

bool KVStringFunctions::CharsInString(QString& Source, const QString& chars) {
    for (QChar c : chars)
        if (Source.contains(c)) return true;
    return false;
}

// ---------------------------------------------------------------- text changes

QString KVStringFunctions::RemoveNewlines(const QString& str) {
    QString out = str;
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    return out;
}

kv::Variant KVStringFunctions::ReplaceString(const QString& Source, const QString& old, const QString& replacement) {
    if (Source.isEmpty()) return kv::Variant();
    QString out;
    out.reserve(Source.size());
    for (QChar c : Source) {
        bool removed = false;
        // Each pair sees what the earlier pairs left: with "ab" -> "bc" an a
        // becomes b and then c. A character without a replacement is removed.
        for (qsizetype j = 0; j < old.size() && !removed; ++j) {
            if (c != old[j]) continue;
            if (j < replacement.size()) c = replacement[j];
            else removed = true;
        }
        if (!removed) out += c;
    }
    return kv::Variant(out);
}

QString KVStringFunctions::BracketFieldname(const QString& orgname) {
    QString out;
    out.reserve(orgname.size() + 8);
    out += QLatin1Char('[');
    for (QChar c : orgname) {
        if (c == QLatin1Char('.')) out += QLatin1String("].[");
        else if (c == QLatin1Char(']')) out += QLatin1String("]]");  // a "]" of the name stays inside
        else out += c;
    }
    out += QLatin1Char(']');
    return out;
}

QString KVStringFunctions::MakeVariable(const QString& name) { return QStringLiteral("$(") + name + QLatin1Char(')'); }

QString KVStringFunctions::ResolveVariables(const QString& stringwithvars, kv::Variant& variables) {
    auto* dict = variables.as<kv::Dictionary>();
    if (!dict) kv::raiseRuntime(variables.isObject() && variables.qobject() ? kv::rt::TypeMismatch : kv::rt::ObjectRequired);
    QString out = stringwithvars;
    const QVector<kv::Variant>& keys = dict->keyList();
    const QVector<kv::Variant>& items = dict->itemList();
    for (qsizetype i = 0; i < keys.size(); ++i)
        out.replace(MakeVariable(keys[i].toString()), items[i].toString(), Qt::CaseInsensitive);
    return out;
}

// ---------------------------------------------------------------- tokenizer

short KVStringFunctions::StrSpan(QString& sTarget, short iStart, QString& sSeps) {
    const int16_t length = shortLength(sTarget);
    if (iStart < 1) kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    if (sSeps.isEmpty()) return iStart;
    // Beyond the end the character is empty, which counts as a separator.
    for (int p = iStart; p <= length; ++p)
        if (!sSeps.contains(sTarget[p - 1])) return short(p);
    return 0;
}

short KVStringFunctions::StrBreak(QString& sTarget, short iStart, QString& sSeps) {
    const int16_t length = shortLength(sTarget);
    if (iStart < 1) kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    for (int p = iStart; p <= length; ++p)
        if (sSeps.contains(sTarget[p - 1])) return short(p);
    if (sSeps.isEmpty()) return 0;
    return iStart > length ? iStart : shortPosition(length + 1);
}

QString KVStringFunctions::GetToken(QString& sTarget, QString& sSeps) {
    if (!sTarget.isEmpty()) {
        m_tokenLen = shortLength(sTarget);
        m_tokenText = sTarget;
        m_tokenPos = 1;
    } else if (m_tokenText.isEmpty()) {
        return QString();
    }
    const short start = StrSpan(m_tokenText, m_tokenPos, sSeps);
    if (start == 0) {
        m_tokenText.clear();
        return QString();
    }
    m_tokenPos = start;
    short end = StrBreak(m_tokenText, m_tokenPos, sSeps);
    if (end == 0) end = shortPosition(m_tokenLen + 1);
    const QString token = m_tokenText.mid(m_tokenPos - 1, end - m_tokenPos);
    m_tokenPos = end;
    return token;
}

// ---------------------------------------------------------------- splitting

QStringList KVStringFunctions::splitString(const QString& source, const QString& separators) const {
    QStringList fields;
    QString current;
    for (QChar c : source) {
        if (separators.contains(c)) {
            fields << current;
            current.clear();
        } else {
            current += c;
        }
    }
    fields << current;
    return fields;
}

int KVStringFunctions::SplitString(kv::Variant& splitfields, const kv::Variant& Source, const QString& separators) {
    if (Source.isNull()) kv::raiseRuntime(kv::rt::InvalidUseOfNull);
    const QStringList fields = splitString(Source.toString(), separators);
    QVector<kv::Variant> items;
    items.reserve(fields.size());
    for (const QString& f : fields) items << kv::Variant(f);
    splitfields = kv::Variant::array(items, 1, kv::vbString);
    return int(fields.size());
}

QStringList KVStringFunctions::splitCommandLineText(const QString& commandLine, int maxArgs) {
    QStringList args;
    bool open = false;
    bool inQuotes = false;
    for (QChar c : commandLine) {
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            continue;
        }
        if (!inQuotes && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            open = false;
            continue;
        }
        if (!open) {
            if (args.size() >= maxArgs) break;
            args << QString();
            open = true;
        }
        args.last() += c;
    }
    return args;
}

QString KVStringFunctions::commandLine() {
    std::lock_guard<std::mutex> lock(commandLineMutex());
    if (commandLineOverridden()) return commandLineOverride();
    if (!QCoreApplication::instance()) return QString();
    // The arguments as one text, quoted where they hold blanks or tabs, so
    // that splitting gives them back.
    QStringList parts;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool quote = a.isEmpty() || a.contains(QLatin1Char(' ')) || a.contains(QLatin1Char('\t'));
        parts << (quote ? QLatin1Char('"') + a + QLatin1Char('"') : a);
    }
    return parts.join(QLatin1Char(' '));
}

void KVStringFunctions::setCommandLine(const QString& text) {
    std::lock_guard<std::mutex> lock(commandLineMutex());
    commandLineOverride() = text;
    commandLineOverridden() = true;
}

kv::Variant KVStringFunctions::SplitCommandLine() {
    kv::Variant maxArgs = kv::Variant::missing();
    return SplitCommandLine(maxArgs);
}

kv::Variant KVStringFunctions::SplitCommandLine(kv::Variant& MaxArgs) {
    const int maxArgs = MaxArgs.isMissing() ? 10 : kv::CLng(MaxArgs);
    const QStringList args = splitCommandLineText(commandLine(), maxArgs);
    if (args.isEmpty()) return kv::Variant();
    QVector<kv::Variant> items;
    for (const QString& a : args) items << kv::Variant(a);
    return kv::Variant::array(items, 1, kv::vbVariant);
}

void KVStringFunctions::SplitText(const QString& inputtext, QString& firstlines, QString& remaininglines,
                                  int mincharactersfirstline, int splitLimit) {
    firstlines.clear();
    remaininglines.clear();
    if (inputtext.isEmpty()) return;
    if (splitLimit < 0) kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    if (inputtext.size() <= splitLimit) {
        firstlines = inputtext;
        return;
    }
    auto within = [&](int p) { return p > 0 && p <= splitLimit; };
    int p = kv::InStr(1, inputtext, QStringLiteral("\r\n"));
    int skip = 2;
    if (!within(p)) {
        p = kv::InStr(1, inputtext, QStringLiteral(". "));
        skip = 0;
        if (!within(p)) {
            p = kv::InStr(mincharactersfirstline, inputtext, QStringLiteral(", "));
            if (!within(p)) {
                p = kv::InStr(mincharactersfirstline, inputtext, QStringLiteral(" "));
                skip = 1;
                if (!within(p)) {
                    p = splitLimit;
                    skip = 0;
                }
            }
        }
    }
    if (skip == 0) {
        firstlines = inputtext.left(p);
        remaininglines = kv::LTrim(inputtext.mid(p));
    } else {
        firstlines = inputtext.left(p - 1);
        remaininglines = kv::LTrim(inputtext.mid(p - 1 + skip));
    }
}

// ---------------------------------------------------------------- scrambler

QString KVStringFunctions::KVCode(QString& Text) {
    QString result;
    kv::resumeNext([&] {
        if (Text.size() > kScrambleKey) return;
        QString body;
        body.reserve(Text.size());
        for (qsizetype i = Text.size() - 1; i >= 0; --i)
            body += kv::Chr(std::abs(kScrambleKey - kv::Asc(QString(Text[i]))));
        QRandomGenerator random(quint32(QTime::currentTime().msecsSinceStartOfDay()));
        const int padLength = int(random.bounded(3, 10));
        QString pad;
        for (int i = 0; i < padLength; ++i) pad += kv::Chr(int(random.bounded(256)));
        result = (kv::Chr(kScrambleKey - int(Text.size())) + body + pad).left(kScrambleMaxLength);
    }, kv::OnError::LeaveErr);
    return result;
}

QString KVStringFunctions::KVDecode(QString& code) {
    QString result;
    kv::resumeNext([&] {
        const int n = kScrambleKey - kv::Asc(code);
        for (int i = 1; i <= n; ++i)
            result += kv::Chr(std::abs(kScrambleKey - kv::Asc(kv::Mid(code, n - i + 2, 1))));
    }, kv::OnError::LeaveErr);
    return result;
}

// ---------------------------------------------------------------- paths

QString KVStringFunctions::makePath(const QStringList& dirs) const {
    QStringList pieces;
    for (qsizetype i = 0; i < dirs.size(); ++i) {
        QString piece = dirs[i];
        if (i > 0 && piece.startsWith(QLatin1Char('\\'))) piece.remove(0, 1);
        if (piece.endsWith(QLatin1Char('\\'))) piece.chop(1);
        pieces << piece;
    }
    return pieces.join(QLatin1Char('\\'));
}

QString KVStringFunctions::MakePath(const kv::Variant& d1, const kv::Variant& d2, const kv::Variant& d3,
                                    const kv::Variant& d4, const kv::Variant& d5, const kv::Variant& d6,
                                    const kv::Variant& d7, const kv::Variant& d8, const kv::Variant& d9,
                                    const kv::Variant& d10) {
    QStringList dirs;
    for (const kv::Variant* d : {&d1, &d2, &d3, &d4, &d5, &d6, &d7, &d8, &d9, &d10}) {
        if (d->isMissing()) break;
        dirs << d->toString();
    }
    return makePath(dirs);
}

QString KVStringFunctions::MakeNameInSameDir(const QString& fullfilename, const QString& name) {
    return kv::FileSystem::BuildPath(kv::FileSystem::GetParentFolderName(fullfilename), name);
}

}  // namespace KVHCore
