#include "platform/sql/Tokenizer.h"

#include "platform/object/ComError.h"
#include "platform/object/Text.h"
#include "platform/sql/ProviderCodes.h"

#include <algorithm>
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

[[noreturn]] void syntax(const QString& what) { kv::raise(err::ErrorsInCommand, QStringLiteral("SQL"), what); }

}  // namespace

std::vector<Token> tokenize(QStringView s, Dialect d) {
    // written in place into room kept per thread for statements of common length
    thread_local std::vector<Token> scratch;
    if (s.size() > 65536) {  // a long text's tokens in room of their own, handed over as they are
        std::vector<Token> big;
        big.resize(size_t(tokenizeInto(s, d, big)));
        return big;
    }
    const int count = tokenizeInto(s, d, scratch);
    return std::vector<Token>(scratch.data(), scratch.data() + count);
}

namespace {

#define KV_INLINE __attribute__((always_inline)) inline

// One pass over the text: each kind of token has a step of its own, which
// writes the token and answers the index after it.
template <bool jet>
struct Scanner {
    const char16_t* const p;
    const int n;
    const uint8_t* const cls = jet ? kClasses.jet : kClasses.tsql;
    Token* o;
    bool atLineStart = true;
    Token* lastSignificant = nullptr;

    // a token in three stores: kind, line start and flags in one word, then start and length
    static_assert(std::endian::native == std::endian::little);
    static_assert(sizeof(Token) == 12 && offsetof(Token, lineStart) == 1 && offsetof(Token, lineEnd) == 2 &&
                  offsetof(Token, flags) == 3 && offsetof(Token, start) == 4 && offsetof(Token, len) == 8);
    KV_INLINE void write(uint32_t head, int start, int len) {
        char* w = reinterpret_cast<char*>(o++);
        memcpy(w, &head, 4);
        memcpy(w + 4, &start, 4);
        memcpy(w + 8, &len, 4);
    }
    KV_INLINE void push(Tok t, int start, int len, uint8_t flags = 0) {
        lastSignificant = o;
        write(uint32_t(t) | (uint32_t(atLineStart) << 8) | (uint32_t(flags) << 24), start, len);
        atLineStart = false;
    }
    KV_INLINE void blank(Tok t, int start, int len) { write(uint32_t(t), start, len); }

    // Letters, digits, "_", "$" (T-SQL: "#"), anything beyond ASCII; qualified
    // names (a.b.c) in one go, without a second look at the dots and names.
    KV_INLINE int word(int from) {
        int i;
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
            if (!(i + 1 < n && p[i] == u'.' && !isDigitChar(p[i + 1]))) return i;
            push(Tok::Dot, i, 1);
            ++i;
            const char16_t next = p[i];
            if (!(next < 128 && (cls[next] & kIdStart) && !((next == u'N' || next == u'n') && i + 1 < n && p[i + 1] == u'\'')))
                return i;
            from = i;
        }
    }
    KV_INLINE int space(int start) {
        int i = start;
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
        return i;
    }
    int lineComment(int start) {
        int i = start;
        while (i < n && p[i] != u'\n') ++i;
        blank(Tok::Comment, start, i - start);
        return i;
    }
    int blockComment(int start) {
        int i = start + 2;
        while (i + 1 < n && !(p[i] == u'*' && p[i + 1] == u'/')) ++i;
        if (i + 1 >= n) syntax(QStringLiteral("Unterminated comment in SQL statement."));
        i += 2;
        blank(Tok::Comment, start, i - start);
        return i;
    }
    // A character no statement carries, NUL or half of a surrogate pair,
    // is refused by name; a whole pair is passed (the index after it).
    static bool unusual(char16_t c) { return c == 0 || (c & 0xF800) == 0xD800; }
    int afterUnusual(int i) const {
        const char16_t c = p[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) return i + 2;
        if (c != 0) syntax(kv::halfSurrogateMessage(QStringView(p, n), i, QStringLiteral("the SQL text")));
        syntax(QStringLiteral("Invalid character Chr(0) in the SQL text at position %1.").arg(i + 1));
    }
    // '...' or N'...', doubled quotes inside
    KV_INLINE int string(int start, bool nstr) {
        int i = start + (nstr ? 2 : 1);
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
            if (unusual(p[i])) {
                i = afterUnusual(i);
                continue;
            }
            ++i;
        }
        push(nstr ? Tok::NString : Tok::String, start, i - start);
        return i;
    }
    // [x], `x`, "x"; a doubled closing character is part of the name
    KV_INLINE int quoted(int start, char16_t c) {
        const char16_t close = c == u'[' ? u']' : c;
        int i = start + 1;
        for (;;) {
            if (i >= n) syntax(QStringLiteral("Unclosed quoted name in SQL statement."));
            if (p[i] == close) {
                if (i + 1 < n && p[i + 1] == close) {
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            if (unusual(p[i])) {
                i = afterUnusual(i);
                continue;
            }
            ++i;
        }
        push(Tok::Quoted, start, i - start);
        return i;
    }
    int jetDate(int start) {
        int i = start + 1;
        while (i < n && p[i] != u'#' && p[i] != u'\n') ++i;
        if (i >= n || p[i] != u'#') syntax(QStringLiteral("Syntax error in date in query expression."));
        ++i;
        push(Tok::Date, start, i - start);
        return i;
    }
    // {guid {xxxxxxxx-...}}, else "{" as an operator
    int brace(QStringView s, int start) {
        int j = start + 1;
        while (j < n && isSpaceChar(p[j])) ++j;
        if (s.mid(j, 4).compare(u"guid", Qt::CaseInsensitive) == 0) {
            int k = int(s.indexOf(u'}', j));
            if (k >= 0) k = int(s.indexOf(u'}', k + 1));
            if (k < 0) syntax(QStringLiteral("Malformed GUID in query expression."));
            push(Tok::Guid, start, k + 1 - start);
            return k + 1;
        }
        push(Tok::Op, start, 1);
        return start + 1;
    }
    // @name, @@name
    int variable(int start) {
        const bool sys = start + 1 < n && p[start + 1] == u'@';
        int i = start + (sys ? 2 : 1);
        while (i < n && isIdentPart(p[i], cls)) ++i;
        push(sys ? Tok::SysVar : Tok::Variable, start, i - start);
        return i;
    }
    int namedParam(int start) {
        int i = start + 1;
        while (i < n && isIdentPart(p[i], cls)) ++i;
        push(Tok::NamedParam, start, i - start);
        return i;
    }
    // 0x..., digits [. digits] [e [+|-] digits]
    KV_INLINE int number(int start) {
        int i = start;
        if (p[i] == u'0' && i + 1 < n && (p[i + 1] == u'x' || p[i + 1] == u'X')) {
            i += 2;
            while (i < n) {
                const char16_t h = p[i];
                if (h < 128 ? !((kClasses.jet[h] & kDigit) || ((h | 0x20) >= 'a' && (h | 0x20) <= 'f'))
                            : !(QChar(h).isDigit() || (QChar(h).toLower() >= u'a' && QChar(h).toLower() <= u'f')))
                    break;
                ++i;
            }
            push(Tok::Hex, start, i - start);
            return i;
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
        return i;
    }
    // any other character: an operator, two characters for <> <= >= != !< !> || ==
    KV_INLINE int op(int start, char16_t c) {
        if (c == 0) afterUnusual(start);
        int i = start + 1;
        if (i < n) {
            const char16_t c2 = p[i];
            if ((c == u'<' && (c2 == u'>' || c2 == u'=')) || (c == u'>' && c2 == u'=') ||
                (c == u'!' && (c2 == u'=' || c2 == u'<' || c2 == u'>')) || (c == u'|' && c2 == u'|') ||
                (c == u'=' && c2 == u'=')) {
                ++i;
            }
        }
        push(Tok::Op, start, i - start);
        return i;
    }
    // most often a single blank follows a token: no second look needed
    KV_INLINE int afterToken(int i) {
        if (i + 1 < n && p[i] == u' ' && p[i + 1] < 128 && !(cls[p[i + 1]] & kSpace)) {
            blank(Tok::Space, i, 1);
            ++i;
        }
        return i;
    }

    // The token at i; answers the index after it (and after a single blank that follows).
    KV_INLINE int step(QStringView s, int i) {
        const char16_t c = p[i];
        uint8_t lead;
        if (c < 128) lead = jet ? kLeads.jet[c] : kLeads.tsql[c];
        else if (QChar(c).isSpace()) lead = LSpace;
        else if (QChar(c).isDigit()) lead = LDigit;
        else lead = LWord;  // beyond ASCII every other character may start a name
        switch (lead) {
        case LN:
            if (i + 1 < n && p[i + 1] == u'\'') return afterToken(string(i, true));
            return afterToken(word(i));
        case LWord: return afterToken(word(i));
        case LSpace: return space(i);
        case LMinus:
            if (i + 1 < n && p[i + 1] == u'-') return lineComment(i);
            break;
        case LSlash:
            if (i + 1 < n && p[i + 1] == u'*') return blockComment(i);
            break;
        case LQuote: return afterToken(string(i, false));
        case LQuoted: return afterToken(quoted(i, c));
        case LHash: return afterToken(jetDate(i));
        case LBrace: return brace(s, i);
        case LAt: return variable(i);
        case LColon:
            if (i + 1 < n && isIdentStart(p[i + 1], cls)) return namedParam(i);
            break;
        case LDot:
            if (!(i + 1 < n && isDigitChar(p[i + 1]))) {
                push(Tok::Dot, i, 1);
                return i + 1;
            }
            return afterToken(number(i));
        case LDigit: return afterToken(number(i));
        case LLParen: push(Tok::LParen, i, 1); return i + 1;
        case LRParen: push(Tok::RParen, i, 1); return afterToken(i + 1);
        case LComma: push(Tok::Comma, i, 1); return afterToken(i + 1);
        case LSemicolon: push(Tok::Semicolon, i, 1); return i + 1;
        case LParam: push(Tok::Param, i, 1); return i + 1;
        default: break;
        }
        return afterToken(op(i, c));
    }
};

#undef KV_INLINE

template <bool jet>
int tokenizeAs(QStringView s, std::vector<Token>& room) {
    const int n = int(s.size());
    // a token has one character at least: room for all
    if (room.size() < size_t(n)) room.resize(size_t(n));
    Scanner<jet> sc{s.utf16(), n, jet ? kClasses.jet : kClasses.tsql, room.data()};
    for (int i = 0; i < n;) i = sc.step(s, i);
    if (sc.lastSignificant) sc.lastSignificant->lineEnd = true;
    return int(sc.o - room.data());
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
    return t.type == Tok::Word && t.len == word.size() && sameLetters(text(sql, t), word);
}

bool sameFoldedLetters(QStringView s, QStringView w) { return s.compare(w, Qt::CaseInsensitive) == 0; }
bool sameFoldedLetters(QStringView s, QLatin1StringView w) { return s.compare(w, Qt::CaseInsensitive) == 0; }

bool isBlankStatement(const std::vector<Token>& tokens) {
    return std::all_of(tokens.begin(), tokens.end(), [](const Token& t) {
        return t.type == Tok::Space || t.type == Tok::Comment || t.type == Tok::Semicolon;
    });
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
