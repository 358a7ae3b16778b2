#include "platform/sql/Tokenizer.h"

#include "platform/ado/AdoEnums.h"
#include "platform/ComError.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace sql {

namespace {

// Character classes of the ASCII range; anything above goes through QChar.
enum : uint8_t { kSpace = 1, kIdStart = 2, kIdPart = 4, kDigit = 8, kPlain = 16 };

struct AsciiClasses {
    uint8_t jet[128] = {};
    uint8_t tsql[128] = {};
    constexpr AsciiClasses() {
        for (int c = 0; c < 128; ++c) {
            uint8_t k = 0;
            if (c == ' ' || (c >= 0x09 && c <= 0x0d)) k |= kSpace;
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool digit = c >= '0' && c <= '9';
            if (letter || c == '_') k |= kIdStart;
            if (letter || digit || c == '_' || c == '$') k |= kIdPart;
            if (digit) k |= kDigit;
            if (letter || digit || c == '_') k |= kPlain;
            jet[c] = k;
            tsql[c] = c == '#' ? uint8_t(k | kIdStart | kIdPart) : k;
        }
    }
};
constexpr AsciiClasses kClasses;

inline bool isSpaceChar(char16_t u) { return u < 128 ? (kClasses.jet[u] & kSpace) : QChar(u).isSpace(); }
inline bool isDigitChar(char16_t u) { return u < 128 ? (kClasses.jet[u] & kDigit) : QChar(u).isDigit(); }
inline bool isIdentStart(char16_t u, const uint8_t* cls) {
    // beyond ASCII every character may start a name (letters, and what Jet accepts in names)
    return u < 128 ? (cls[u] & kIdStart) : true;
}
inline bool isIdentPart(char16_t u, const uint8_t* cls) { return u < 128 ? (cls[u] & kIdPart) : true; }

// What a token may be, by its first character (ASCII).
enum Lead : uint8_t {
    LOp, LWord, LSpace, LDigit, LDot, LQuote, LN, LQuoted, LHash, LBrace, LAt, LColon, LMinus, LSlash,
    LLParen, LRParen, LComma, LSemicolon, LParam,
};

struct Leads {
    uint8_t jet[128] = {};
    uint8_t tsql[128] = {};
    constexpr Leads() {
        for (int c = 0; c < 128; ++c) {
            uint8_t l = LOp;
            if (kClasses.jet[c] & kSpace) l = LSpace;
            else if (kClasses.jet[c] & kIdStart) l = LWord;
            else if (kClasses.jet[c] & kDigit) l = LDigit;
            switch (c) {
            case 'N':
            case 'n': l = LN; break;
            case '\'': l = LQuote; break;
            case '[':
            case '`':
            case '"': l = LQuoted; break;
            case '#': l = LHash; break;
            case '{': l = LBrace; break;
            case '@': l = LAt; break;
            case ':': l = LColon; break;
            case '-': l = LMinus; break;
            case '/': l = LSlash; break;
            case '.': l = LDot; break;
            case '(': l = LLParen; break;
            case ')': l = LRParen; break;
            case ',': l = LComma; break;
            case ';': l = LSemicolon; break;
            case '?': l = LParam; break;
            default: break;
            }
            jet[c] = l;
            tsql[c] = c == '#' ? uint8_t(LWord) : l;  // T-SQL: #temp is a name
        }
    }
};
constexpr Leads kLeads;

[[noreturn]] void syntax(const QString& what) {
    kv::raise(ADODB::err::ErrorsInCommand, QStringLiteral("SQL"), what);
}

}  // namespace

std::vector<Token> tokenize(QStringView s, Dialect d) {
    // written in place into room kept per thread for statements of common length
    thread_local std::vector<Token> scratch;
    std::vector<Token> big;
    std::vector<Token>& room = s.size() <= 65536 ? scratch : big;
    const int count = tokenizeInto(s, d, room);
    return std::vector<Token>(room.data(), room.data() + count);
}

namespace {

template <bool jet>
int tokenizeAs(QStringView s, std::vector<Token>& room) {
    const int n = int(s.size());
    // a token has one character at least: room for all
    if (room.size() < size_t(n)) room.resize(size_t(n));
    Token* const first = room.data();
    Token* o = first;
    const char16_t* const p = s.utf16();
    const uint8_t* const cls = jet ? kClasses.jet : kClasses.tsql;
    const uint8_t* const leads = jet ? kLeads.jet : kLeads.tsql;
    bool atLineStart = true;
    Token* lastSignificant = nullptr;
    // a token in three stores: kind, line start and flags in one word, then start and length
    static_assert(std::endian::native == std::endian::little);
    static_assert(sizeof(Token) == 12 && offsetof(Token, lineStart) == 1 && offsetof(Token, lineEnd) == 2 &&
                  offsetof(Token, flags) == 3 && offsetof(Token, start) == 4 && offsetof(Token, len) == 8);
    auto write = [&](uint32_t head, int start, int len) __attribute__((always_inline)) {
        char* w = reinterpret_cast<char*>(o++);
        memcpy(w, &head, 4);
        memcpy(w + 4, &start, 4);
        memcpy(w + 8, &len, 4);
    };
    auto push = [&](Tok t, int start, int len, uint8_t flags = 0) __attribute__((always_inline)) {
        lastSignificant = o;
        write(uint32_t(t) | (uint32_t(atLineStart) << 8) | (uint32_t(flags) << 24), start, len);
        atLineStart = false;
    };
    auto blank = [&](Tok t, int start, int len) __attribute__((always_inline)) { write(uint32_t(t), start, len); };
    int i = 0;
    while (i < n) {
        const char16_t c = p[i];
        const int start = i;
        uint8_t lead;
        if (c < 128) lead = leads[c];
        else if (QChar(c).isSpace()) lead = LSpace;
        else if (QChar(c).isDigit()) lead = LDigit;
        else lead = LWord;  // beyond ASCII every other character may start a name
        switch (lead) {
        case LN:
            if (i + 1 < n && p[i + 1] == u'\'') goto string;
            [[fallthrough]];
        case LWord: {
            // letters, digits, "_", "$" (T-SQL: "#"), anything beyond ASCII; qualified
            // names (a.b.c) in one go, without a second look at the dots and names
            int from = start;
            for (;;) {
                const char16_t f = p[from];
                uint8_t all = f < 128 ? cls[f] : 0;
                for (i = from + 1; i < n; ++i) {
                    const char16_t ci = p[i];
                    if (ci >= 128) {
                        all = 0;
                        continue;
                    }
                    const uint8_t ki = cls[ci];
                    if (!(ki & kIdPart)) break;
                    all &= ki;
                }
                push(Tok::Word, from, i - from, (all & kPlain) ? PlainName : 0);
                if (!(i + 1 < n && p[i] == u'.' && !isDigitChar(p[i + 1]))) break;
                push(Tok::Dot, i, 1);
                ++i;
                const char16_t next = p[i];
                if (!(next < 128 && (cls[next] & kIdStart) &&
                      !((next == u'N' || next == u'n') && i + 1 < n && p[i + 1] == u'\''))) {
                    break;
                }
                from = i;
            }
            goto afterToken;
        }
        case LSpace: {
            bool newline = false;
            do {
                newline |= p[i] == u'\n';
                ++i;
            } while (i < n && isSpaceChar(p[i]));
            if (newline) {
                // the previous significant token ends its line
                if (lastSignificant) lastSignificant->lineEnd = true;
                atLineStart = true;
            }
            blank(Tok::Space, start, i - start);
            continue;
        }
        case LMinus:
            if (i + 1 < n && p[i + 1] == u'-') {
                while (i < n && p[i] != u'\n') ++i;
                blank(Tok::Comment, start, i - start);
                continue;
            }
            break;
        case LSlash:
            if (i + 1 < n && p[i + 1] == u'*') {
                i += 2;
                while (i + 1 < n && !(p[i] == u'*' && p[i + 1] == u'/')) ++i;
                if (i + 1 >= n) syntax(QStringLiteral("Unterminated comment in SQL statement."));
                i += 2;
                blank(Tok::Comment, start, i - start);
                continue;
            }
            break;
        case LQuote:
        string: {
            const bool nstr = c != u'\'';
            i += nstr ? 2 : 1;
            for (;;) {
                if (i >= n) syntax(QStringLiteral("Unclosed quotation mark in SQL statement."));
                if (p[i] == u'\'') {
                    if (i + 1 < n && p[i + 1] == u'\'') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            push(nstr ? Tok::NString : Tok::String, start, i - start);
            goto afterToken;
        }
        case LQuoted: {
            const char16_t close = c == u'[' ? u']' : c;
            ++i;
            for (;;) {
                if (i >= n) syntax(QStringLiteral("Unclosed quoted name in SQL statement."));
                if (p[i] == close) {
                    if (i + 1 < n && p[i + 1] == close) {  // doubled: part of the name
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            push(Tok::Quoted, start, i - start);
            goto afterToken;
        }
        case LHash:  // Jet date
            ++i;
            while (i < n && p[i] != u'#' && p[i] != u'\n') ++i;
            if (i >= n || p[i] != u'#') syntax(QStringLiteral("Syntax error in date in query expression."));
            ++i;
            push(Tok::Date, start, i - start);
            goto afterToken;
        case LBrace: {
            // {guid {xxxxxxxx-...}}
            int j = i + 1;
            while (j < n && isSpaceChar(p[j])) ++j;
            if (s.mid(j, 4).compare(u"guid", Qt::CaseInsensitive) == 0) {
                int k = int(s.indexOf(u'}', j));
                if (k >= 0) k = int(s.indexOf(u'}', k + 1));
                if (k < 0) syntax(QStringLiteral("Malformed GUID in query expression."));
                i = k + 1;
                push(Tok::Guid, start, i - start);
                continue;
            }
            ++i;
            push(Tok::Op, start, 1);
            continue;
        }
        case LAt: {
            const bool sys = i + 1 < n && p[i + 1] == u'@';
            i += sys ? 2 : 1;
            while (i < n && isIdentPart(p[i], cls)) ++i;
            push(sys ? Tok::SysVar : Tok::Variable, start, i - start);
            continue;
        }
        case LColon:
            if (i + 1 < n && isIdentStart(p[i + 1], cls)) {
                ++i;
                while (i < n && isIdentPart(p[i], cls)) ++i;
                push(Tok::NamedParam, start, i - start);
                continue;
            }
            break;
        case LDot:
            if (!(i + 1 < n && isDigitChar(p[i + 1]))) {
                ++i;
                push(Tok::Dot, start, 1);
                continue;
            }
            [[fallthrough]];
        case LDigit: {
            if (c == u'0' && i + 1 < n && (p[i + 1] == u'x' || p[i + 1] == u'X')) {
                i += 2;
                while (i < n) {
                    const char16_t h = p[i];
                    if (h < 128 ? !((kClasses.jet[h] & kDigit) || ((h | 0x20) >= 'a' && (h | 0x20) <= 'f'))
                                : !(QChar(h).isDigit() || (QChar(h).toLower() >= u'a' && QChar(h).toLower() <= u'f')))
                        break;
                    ++i;
                }
                push(Tok::Hex, start, i - start);
                continue;
            }
            while (i < n && isDigitChar(p[i])) ++i;
            if (i < n && p[i] == u'.') {
                ++i;
                while (i < n && isDigitChar(p[i])) ++i;
            }
            if (i < n && (p[i] == u'e' || p[i] == u'E')) {
                int j = i + 1;
                if (j < n && (p[j] == u'+' || p[j] == u'-')) ++j;
                if (j < n && isDigitChar(p[j])) {
                    i = j;
                    while (i < n && isDigitChar(p[i])) ++i;
                }
            }
            push(Tok::Number, start, i - start);
            goto afterToken;
        }
        case LLParen: ++i; push(Tok::LParen, start, 1); continue;
        case LRParen: ++i; push(Tok::RParen, start, 1); goto afterToken;
        case LComma: ++i; push(Tok::Comma, start, 1); goto afterToken;
        case LSemicolon: ++i; push(Tok::Semicolon, start, 1); continue;
        case LParam: ++i; push(Tok::Param, start, 1); continue;
        default: break;
        }
        // any other character: an operator, two characters for <> <= >= != !< !> || ==
        ++i;
        if (i < n) {
            const char16_t c2 = p[i];
            if ((c == u'<' && (c2 == u'>' || c2 == u'=')) || (c == u'>' && c2 == u'=') ||
                (c == u'!' && (c2 == u'=' || c2 == u'<' || c2 == u'>')) || (c == u'|' && c2 == u'|') ||
                (c == u'=' && c2 == u'=')) {
                ++i;
            }
        }
        push(Tok::Op, start, i - start);
    afterToken:
        // most often a single blank follows a token: no second look needed
        if (i + 1 < n && p[i] == u' ' && p[i + 1] < 128 && !(cls[p[i + 1]] & kSpace)) {
            blank(Tok::Space, i, 1);
            ++i;
        }
    }
    if (lastSignificant) lastSignificant->lineEnd = true;
    return int(o - first);
}

}  // namespace

int tokenizeInto(QStringView s, Dialect d, std::vector<Token>& room) {
    return d == Dialect::Jet ? tokenizeAs<true>(s, room) : tokenizeAs<false>(s, room);
}

QString identifier(QStringView sql, const Token& t) {
    QStringView v = text(sql, t);
    if (t.type != Tok::Quoted) return v.toString();
    const QChar open = v.front();
    const QChar close = open == u'[' ? u']' : open;
    QString inner = v.mid(1, v.size() - 2).toString();
    inner.replace(QString(2, close), QString(close));
    return inner;
}

bool isWord(QStringView sql, const Token& t, QStringView word) {
    return t.type == Tok::Word && t.len == word.size() &&
           text(sql, t).compare(word, Qt::CaseInsensitive) == 0;
}

QString stringValue(QStringView sql, const Token& t) {
    QStringView v = text(sql, t);
    if (t.type == Tok::NString) v = v.mid(1);
    QString inner = v.mid(1, v.size() - 2).toString();
    if (inner.contains(u'\'')) inner.replace(QStringLiteral("''"), QStringLiteral("'"));
    return inner;
}

namespace {
// The text between two `q`, inner ones doubled.
QString enclosed(QStringView text, QChar q) {
    QString out;
    out.reserve(text.size() + 2);
    out += q;
    for (QChar c : text) {
        if (c == q) out += q;
        out += c;
    }
    out += q;
    return out;
}
}  // namespace

QString quoteName(QStringView name) { return enclosed(name, u'"'); }

QString quoteString(QStringView value) { return enclosed(value, u'\''); }

}  // namespace sql
