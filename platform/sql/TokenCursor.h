#pragma once
// Walking the tokens of one statement: from a token to the next or previous
// significant one (blanks and comments are passed over), keyword tests, the
// parenthesis that closes an opening one. Indexes are token indexes; a walk
// stays inside the statement's tokens [begin, end).

#include "platform/sql/Tokenizer.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <vector>

namespace sql {

// Raises 0x80040E14 with the message: a statement the layer cannot read.
[[noreturn]] void statementError(const QString& message);

class TokenCursor {
public:
    TokenCursor(QStringView src, const Token* tokens, int begin, int end)
        : src_(src), t_(tokens), from_(begin), to_(end) {}
    TokenCursor(QStringView src, const std::vector<Token>& tokens, int begin, int end)
        : TokenCursor(src, tokens.data(), begin, end) {}

    QStringView source() const { return src_; }
    const Token* data() const { return t_; }
    int begin() const { return from_; }
    int end() const { return to_; }
    bool contains(int i) const { return i >= from_ && i < to_; }

    const Token& operator[](int i) const { return t_[i]; }
    QStringView text(int i) const { return sql::text(src_, t_[i]); }
    // The first character of token i.
    QChar first(int i) const { return src_[t_[i].start]; }

    static bool blank(const Token& t) { return t.type == Tok::Space || t.type == Tok::Comment; }
    // The first significant token at or after i; end() when there is none.
    int next(int i) const {
        while (i < to_ && blank(t_[i])) ++i;
        return i;
    }
    // The last significant token before i; begin() - 1 when there is none.
    int previous(int i) const {
        --i;
        while (i >= from_ && blank(t_[i])) --i;
        return i;
    }

    // Is token i (of the statement) of this type?
    bool is(int i, Tok type) const { return contains(i) && t_[i].type == type; }
    // Is token i the keyword `w` (upper-case ASCII), in any case?
    bool is(int i, QStringView w) const { return isWord(i, w); }
    bool is(int i, QLatin1StringView w) const { return isWord(i, w); }
    // a keyword written in place: its length known without looking for its end
    template <qsizetype N>
    bool is(int i, const char16_t (&w)[N]) const {
        return isWord(i, QStringView(w, N - 1));
    }
    // Is token i the operator `op`?
    bool isOp(int i, QStringView op) const { return is(i, Tok::Op) && text(i) == op; }
    // A name: a word or a quoted name.
    bool isName(int i) const { return contains(i) && (t_[i].type == Tok::Word || t_[i].type == Tok::Quoted); }

    // The ")" that closes the "(" at i (all pairs are found at the first
    // call); raises when there is none.
    int matching(int i) const {
        if (!matesKnown_) findMates();
        const int m = contains(i) ? mates_[size_t(i - from_)] : -1;
        if (m < 0) missingParenthesis();
        return m;
    }

private:
    template <class View>
    bool isWord(int i, View w) const {
        if (!contains(i) || t_[i].type != Tok::Word || t_[i].len != w.size()) return false;
        const QStringView s = text(i);
        for (qsizetype k = 0; k < s.size(); ++k) {
            const char16_t c = s[k].unicode();
            if (c >= 128) return s.compare(w, Qt::CaseInsensitive) == 0;  // letters that fold to ASCII ones
            const char16_t u = (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c;
            if (u != char16_t(w[k].unicode())) return false;
        }
        return true;
    }
    void findMates() const;
    [[noreturn]] static void missingParenthesis();

    QStringView src_;
    const Token* t_;
    int from_, to_;
    mutable std::vector<int> mates_;  // "(" (index - begin) -> its ")", or -1
    mutable bool matesKnown_ = false;
};

}  // namespace sql
