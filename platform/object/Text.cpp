#include "platform/object/Text.h"

#include "platform/object/ComError.h"
#include "platform/object/Regional.h"

#include <QCollator>
#include <QHash>
#include <QPair>
#include <QVector>

#include <iconv.h>
#include <array>

namespace kv {

namespace {

[[noreturn]] void invalidArgument() { raise(rt::InvalidProcedureCall); }

// ------------------------------------------------------------------ ANSI
// Windows-1252 agrees with Latin-1 except in 0x80..0x9F. The 32 characters
// of that row are taken from iconv once; the rest needs no table.
struct AnsiTable {
    std::array<char16_t, 32> high{};   // byte 0x80 + i -> UTF-16
    QHash<char16_t, uint8_t> reverse;  // non-Latin-1 characters -> byte

    AnsiTable() {
        iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
        if (cd == iconv_t(-1)) cd = iconv_open("UTF-16LE", "CP1252");
        for (int i = 0; i < 32; ++i) {
            char in = char(0x80 + i);
            char16_t out = char16_t(0x80 + i);  // undefined bytes keep their C1 code
            if (cd != iconv_t(-1)) {
                char* inPtr = &in;
                size_t inLeft = 1;
                char buffer[4];
                char* outPtr = buffer;
                size_t outLeft = sizeof buffer;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1) && outLeft == 2)
                    out = char16_t(uint8_t(buffer[0]) | (uint8_t(buffer[1]) << 8));
            }
            high[size_t(i)] = out;
            reverse.insert(out, uint8_t(0x80 + i));
        }
        if (cd != iconv_t(-1)) iconv_close(cd);
    }
};

const AnsiTable& ansiTable() {
    static const AnsiTable table;
    return table;
}

// Returns the byte for a character, or -1 when 1252 cannot hold it.
int ansiByte(char16_t c, const AnsiTable& table) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
    auto it = table.reverse.constFind(c);
    return it == table.reverse.constEnd() ? -1 : int(it.value());
}

// Character-wise case mapping (simple mapping: the length never changes,
// "ß" stays one character).
QString mapCase(const QString& text, bool upper) {
    QString out(text);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const qsizetype n = out.size();
    auto map = [upper](char32_t c) { return upper ? QChar::toUpper(c) : QChar::toLower(c); };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i];
        if (c < 0x80) {
            if (upper && c >= u'a' && c <= u'z') d[i] = char16_t(c - 32);
            if (!upper && c >= u'A' && c <= u'Z') d[i] = char16_t(c + 32);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(d[i + 1])) {
            const char32_t m = map(QChar::surrogateToUcs4(c, d[i + 1]));
            if (QChar::requiresSurrogates(m)) {
                d[i] = QChar::highSurrogate(m);
                d[i + 1] = QChar::lowSurrogate(m);
            }
            ++i;
        } else {
            const char32_t m = map(char32_t(c));
            if (!QChar::requiresSurrogates(m)) d[i] = char16_t(m);
        }
    }
    return out;
}

QString foldUpper(const QString& text) { return mapCase(text, true); }

char16_t upperChar(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    if (QChar::isSurrogate(c)) return c;
    const char32_t up = QChar::toUpper(char32_t(c));
    return QChar::requiresSurrogates(up) ? c : char16_t(up);
}

// ------------------------------------------------------------------ patterns
struct PatternToken {
    enum Kind { Literal, Any, Digit, Set, Star } kind = Literal;
    char16_t ch = 0;
    bool negate = false;
    QVector<QPair<char16_t, char16_t>> ranges;  // inclusive, for Set
};

[[noreturn]] void invalidPattern() { raise(93, QString(), QStringLiteral("Invalid pattern string")); }

QVector<PatternToken> parseLikePattern(const QString& pattern) {
    QVector<PatternToken> tokens;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = pattern.at(i).unicode();
        PatternToken t;
        switch (c) {
        case u'?': t.kind = PatternToken::Any; break;
        case u'#': t.kind = PatternToken::Digit; break;
        case u'*':
            if (!tokens.isEmpty() && tokens.last().kind == PatternToken::Star) continue;
            t.kind = PatternToken::Star;
            break;
        case u'[': {
            qsizetype j = i + 1;
            t.kind = PatternToken::Set;
            if (j < n && pattern.at(j) == u'!') {
                t.negate = true;
                ++j;
            }
            const qsizetype first = j;
            bool closed = false;
            while (j < n) {
                const char16_t a = pattern.at(j).unicode();
                if (a == u']') {
                    closed = true;
                    break;
                }
                // "a-z" is a range; "-" first or last stands for itself.
                if (j + 2 < n && pattern.at(j + 1) == u'-' && pattern.at(j + 2) != u']') {
                    const char16_t b = pattern.at(j + 2).unicode();
                    if (b < a) invalidPattern();
                    t.ranges.append({a, b});
                    j += 3;
                    continue;
                }
                t.ranges.append({a, a});
                ++j;
            }
            if (!closed) invalidPattern();
            i = j;
            // "[]" stands for the empty text: it matches nothing and
            // consumes nothing.
            if (j == first && !t.negate) continue;
            break;
        }
        default: t.ch = c; break;
        }
        tokens.append(t);
    }
    return tokens;
}

bool tokenMatches(const PatternToken& t, char16_t c, bool text) {
    switch (t.kind) {
    case PatternToken::Any: return true;
    case PatternToken::Digit: return c >= u'0' && c <= u'9';
    case PatternToken::Literal: return text ? upperChar(c) == upperChar(t.ch) : c == t.ch;
    case PatternToken::Set: {
        bool in = false;
        const char16_t uc = text ? upperChar(c) : c;
        for (const auto& r : t.ranges) {
            if (text) {
                const char16_t lo = upperChar(r.first), hi = upperChar(r.second);
                if ((uc >= lo && uc <= hi) || (c >= r.first && c <= r.second)) {
                    in = true;
                    break;
                }
            } else if (c >= r.first && c <= r.second) {
                in = true;
                break;
            }
        }
        return in != t.negate;
    }
    case PatternToken::Star: return false;
    }
    return false;
}

// Greedy matching with backtracking to the last star: every other token
// takes exactly one character.
bool matchTokens(const QString& s, const QVector<PatternToken>& tokens, bool text) {
    qsizetype si = 0, ti = 0;
    qsizetype starToken = -1, starText = 0;
    const qsizetype sn = s.size(), tn = tokens.size();
    while (si < sn) {
        if (ti < tn && tokens[ti].kind == PatternToken::Star) {
            starToken = ti++;
            starText = si;
        } else if (ti < tn && tokenMatches(tokens[ti], s.at(si).unicode(), text)) {
            ++si;
            ++ti;
        } else if (starToken >= 0) {
            ti = starToken + 1;
            si = ++starText;
        } else {
            return false;
        }
    }
    while (ti < tn && tokens[ti].kind == PatternToken::Star) ++ti;
    return ti == tn;
}

}  // namespace

// ====================================================================== ANSI

QByteArray toAnsi(const QString& text) {
    const AnsiTable& table = ansiTable();
    QByteArray out;
    out.reserve(text.size());
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            out.append(char(c));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) ++i;
        const int b = ansiByte(c, table);
        out.append(b < 0 ? '?' : char(b));
    }
    return out;
}

QString fromAnsi(const char* data, int size) {
    const AnsiTable& table = ansiTable();
    QString out(size, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (int i = 0; i < size; ++i) {
        const uint8_t b = uint8_t(data[i]);
        d[i] = (b >= 0x80 && b < 0xA0) ? table.high[b - 0x80] : char16_t(b);
    }
    return out;
}

QString fromAnsi(const QByteArray& bytes) { return fromAnsi(bytes.constData(), int(bytes.size())); }

bool isAnsi(const QString& text) {
    const AnsiTable& table = ansiTable();
    for (QChar c : text)
        if (ansiByte(c.unicode(), table) < 0) return false;
    return true;
}

QString Chr(int code) {
    if (code < 0 || code > 255) invalidArgument();
    const char c = char(code);
    return fromAnsi(&c, 1);
}

int Asc(const QString& text) {
    if (text.isEmpty()) invalidArgument();
    return uint8_t(toAnsi(text.left(1)).at(0));
}

QString ChrW(int code) {
    if (code < -32768 || code > 65535) invalidArgument();
    return QString(QChar(char16_t(uint16_t(code))));
}

int AscW(const QString& text) {
    if (text.isEmpty()) invalidArgument();
    return text.at(0).unicode();
}

// ==================================================================== pieces

QString Mid(const QString& text, int start) {
    if (start < 1) invalidArgument();
    if (start > text.size()) return QString();
    return text.mid(start - 1);
}

QString Mid(const QString& text, int start, int length) {
    if (start < 1 || length < 0) invalidArgument();
    if (start > text.size()) return QString();
    return text.mid(start - 1, length);
}

QString Left(const QString& text, int length) {
    if (length < 0) invalidArgument();
    return text.left(length);
}

QString Right(const QString& text, int length) {
    if (length < 0) invalidArgument();
    return text.right(length);
}

int InStr(const QString& text, const QString& find) { return InStr(1, text, find, vbBinaryCompare); }

int InStr(int start, const QString& text, const QString& find, int compare) {
    if (start < 1) invalidArgument();
    if (find.isEmpty()) return start <= text.size() + 1 ? start : 0;
    if (start > text.size()) return 0;
    qsizetype pos;
    if (compare == vbBinaryCompare) pos = text.indexOf(find, start - 1, Qt::CaseSensitive);
    else pos = foldUpper(text).indexOf(foldUpper(find), start - 1, Qt::CaseSensitive);
    return int(pos + 1);
}

int InStrRev(const QString& text, const QString& find, int start, int compare) {
    if (start == 0 || start < -1) invalidArgument();
    const int len = int(text.size());
    if (start == -1) start = len;
    if (start > len) return 0;
    if (find.isEmpty()) return start;
    if (find.size() > start) return 0;
    // The match must lie wholly within the first `start` characters.
    const qsizetype from = start - find.size();
    qsizetype pos;
    if (compare == vbBinaryCompare) pos = text.lastIndexOf(find, from, Qt::CaseSensitive);
    else pos = foldUpper(text).lastIndexOf(foldUpper(find), from, Qt::CaseSensitive);
    return int(pos + 1);
}

QString UCase(const QString& text) { return foldUpper(text); }
QString LCase(const QString& text) { return mapCase(text, false); }

QString LTrim(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ') ++i;
    return text.mid(i);
}

QString RTrim(const QString& text) {
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == u' ') --n;
    return text.left(n);
}

QString Trim(const QString& text) { return LTrim(RTrim(text)); }

QString Replace(const QString& expression, const QString& find, const QString& replaceWith, int start, int count,
                int compare) {
    if (start < 1 || count < -1) invalidArgument();
    if (start > expression.size()) return QString();
    const QString rest = expression.mid(start - 1);
    if (find.isEmpty() || count == 0) return rest;
    const QString haystack = compare == vbBinaryCompare ? rest : foldUpper(rest);
    const QString needle = compare == vbBinaryCompare ? find : foldUpper(find);
    QString out;
    out.reserve(rest.size());
    qsizetype from = 0;
    int done = 0;
    while (count == -1 || done < count) {
        const qsizetype pos = haystack.indexOf(needle, from, Qt::CaseSensitive);
        if (pos < 0) break;
        out += QStringView(rest).mid(from, pos - from);
        out += replaceWith;
        from = pos + needle.size();
        ++done;
    }
    out += QStringView(rest).mid(from);
    return out;
}

QStringList Split(const QString& expression, const QString& delimiter, int limit, int compare) {
    if (limit < -1) invalidArgument();
    QStringList parts;
    if (expression.isEmpty() || limit == 0) return parts;
    if (delimiter.isEmpty() || limit == 1) {
        parts << expression;
        return parts;
    }
    const QString haystack = compare == vbBinaryCompare ? expression : foldUpper(expression);
    const QString needle = compare == vbBinaryCompare ? delimiter : foldUpper(delimiter);
    qsizetype from = 0;
    while (limit == -1 || parts.size() < limit - 1) {
        const qsizetype pos = haystack.indexOf(needle, from, Qt::CaseSensitive);
        if (pos < 0) break;
        parts << expression.mid(from, pos - from);
        from = pos + needle.size();
    }
    parts << expression.mid(from);
    return parts;
}

QString Join(const QStringList& parts, const QString& delimiter) { return parts.join(delimiter); }

int StrComp(const QString& a, const QString& b, int compare) {
    if (compare == vbBinaryCompare) {
        const int c = QString::compare(a, b, Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const QString ua = foldUpper(a), ub = foldUpper(b);
    if (ua == ub) return 0;
    thread_local QString collatorLocale;
    thread_local QCollator collator;
    const QLocale& locale = regionalLocale();
    if (collatorLocale != locale.name()) {
        collator = QCollator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collatorLocale = locale.name();
    }
    int c = collator.compare(a, b);
    if (c == 0) c = QString::compare(ua, ub, Qt::CaseSensitive);
    return c < 0 ? -1 : 1;
}

QString Space(int count) {
    if (count < 0) invalidArgument();
    return QString(count, QLatin1Char(' '));
}

QString String(int count, QChar character) {
    if (count < 0) invalidArgument();
    return QString(count, character);
}

QString String(int count, const QString& character) {
    if (character.isEmpty()) invalidArgument();
    return String(count, character.at(0));
}

QString String(int count, int charCode) {
    if (count < 0) invalidArgument();
    int code = charCode % 256;
    if (code < 0) code += 256;
    return String(count, Chr(code).at(0));
}

QString StrReverse(const QString& text) {
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) out[text.size() - 1 - i] = text.at(i);
    return out;
}

// ================================================================= patterns

bool Like(const QString& text, const QString& pattern, int compare) {
    return matchTokens(text, parseLikePattern(pattern), compare != vbBinaryCompare);
}

bool hasWildcards(const QString& text) { return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?')); }

bool matchesWildcard(const QString& name, const QString& pattern) {
    QString p = pattern;
    if (p == QLatin1String("*.*")) p = QStringLiteral("*");
    if (p.endsWith(QLatin1Char('.')) && p.size() > 1) {
        // "name." and "*." stand for names without an extension.
        if (name.contains(QLatin1Char('.'))) return false;
        p.chop(1);
    }
    QVector<PatternToken> tokens;
    tokens.reserve(p.size());
    for (QChar c : p) {
        PatternToken t;
        if (c == u'*') {
            if (!tokens.isEmpty() && tokens.last().kind == PatternToken::Star) continue;
            t.kind = PatternToken::Star;
        } else if (c == u'?') {
            t.kind = PatternToken::Any;
        } else {
            t.ch = c.unicode();
        }
        tokens.append(t);
    }
    return matchTokens(name, tokens, true);
}

bool isGuidText(QStringView text) {
    if (text.size() == 38) {
        if (text.front() != QLatin1Char('{') || text.back() != QLatin1Char('}')) return false;
        text = text.mid(1, 36);
    }
    if (text.size() != 36) return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (dash ? c != QLatin1Char('-') : !hex) return false;
    }
    return true;
}

bool isEscapedInLog(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return false;  // printable ASCII, the common case
    if (c == U'\r' || c == U'\n') return false;
    if (c == 0x2028 || c == 0x2029) return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate: return true;
    default: return false;
    }
}

qsizetype halfSurrogateAt(QStringView text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate()) continue;
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}

QString halfSurrogateMessage(QStringView text, qsizetype at, const QString& where) {
    return QStringLiteral("Invalid character U+%1 (half of a surrogate pair) in %2 at position %3.")
        .arg(QString::number(text[at].unicode(), 16).toUpper(), where)
        .arg(at + 1);
}

QString escapeForLog(QStringView text) {
    QString out;
    qsizetype copied = 0;  // the characters before this position are in `out`
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        if (isEscapedInLog(c)) {
            out += text.mid(copied, i - copied);
            if (c <= 0xFF) out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
            else if (c <= 0xFFFF) out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            else out += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
            copied = i + units;
        }
        i += units - 1;
    }
    if (copied == 0) return text.toString();
    out += text.mid(copied);
    return out;
}

}  // namespace kv
