#pragma once
// SQL tokenizer for the Jet and T-SQL dialects: strings, quoted names
// ([x], "x", `x`), comments, Jet date literals (#...#), {guid {...}},
// parameters (?, :name, @name), system variables (@@name).

#include "platform/object/Export.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace sql KV_PUBLIC {

enum class Dialect : uint8_t { Jet, TSql };

enum class Tok : uint8_t {
    Space,
    Comment,
    Word,         // bare identifier or keyword
    Quoted,       // [x], `x`, "x"
    String,       // '...'
    NString,      // N'...'
    Number,
    Hex,          // 0x...
    Date,         // #...# (Jet)
    Guid,         // {guid {...}}
    Param,        // ?
    NamedParam,   // :name
    Variable,     // @name
    SysVar,       // @@name
    LParen,
    RParen,
    Comma,
    Semicolon,
    Dot,
    Op,           // any other operator characters
};

struct Token {
    Tok type;
    bool lineStart;  // first non-blank token of its line
    bool lineEnd;    // last non-blank token of its line
    uint8_t flags;   // TokenFlags
    int start;
    int len;
};

// Deepest nesting of parentheses, blocks and IF/WHILE bodies the layer reads
// (below the server's own limits); deeper text is refused with an error.
constexpr int kMaxNesting = 128;

enum TokenFlags : uint8_t {
    PlainName = 1,  // a Word of ASCII letters, digits and "_" only (SQLite takes it unquoted)
};

// Raises ComError 0x80040E14 for an unterminated string, name or comment.
std::vector<Token> tokenize(QStringView sql, Dialect dialect);
// The same tokens written to the front of `room` (grown to the length of the
// text when shorter, never shrunk); returns their number.
int tokenizeInto(QStringView sql, Dialect dialect, std::vector<Token>& room);

inline QStringView text(QStringView sql, const Token& t) { return QStringView(sql.data() + t.start, t.len); }
// The name of a Word or Quoted token without its quotes.
QString identifier(QStringView sql, const Token& t);
// A word with letters beyond ASCII against a keyword, compared as Qt folds
// case (some such letters fold to ASCII ones).
bool sameFoldedLetters(QStringView s, QStringView w);
bool sameFoldedLetters(QStringView s, QLatin1StringView w);

// Does the word `s` read as the keyword `w` (upper-case ASCII, of the same
// length), in any case? Inlined: every word of a keyword's length comes here.
template <class View>
[[gnu::always_inline]] inline bool sameLetters(QStringView s, View w) {
    for (qsizetype k = 0; k < s.size(); ++k) {
        const char16_t c = s[k].unicode();
        if (c >= 128) return sameFoldedLetters(s, w);
        const char16_t u = (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c;
        if (u != char16_t(w[k].unicode())) return false;
    }
    return true;
}

// Is token t the keyword `word` (upper-case ASCII), in any case?
bool isWord(QStringView sql, const Token& t, QStringView word);
// Do the tokens hold no statement (blanks, comments and ";" only)?
bool isBlankStatement(const std::vector<Token>& tokens);
// The content of a String / NString token with doubled quotes undone.
QString stringValue(QStringView sql, const Token& t);
// Quote a name for SQLite ("x" with inner quotes doubled).
QString quoteName(QStringView name);
QString quoteString(QStringView value);

}  // namespace sql
