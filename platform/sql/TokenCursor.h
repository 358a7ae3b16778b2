#pragma once
// Walking the tokens of one statement: from a token to the next or previous
// significant one (blanks and comments are passed over), keyword tests, the
// parenthesis that closes an opening one. Indexes are token indexes; a walk
// stays inside the statement's tokens [begin, end).

#include "platform/sql/Tokenizer.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <utility>
#include <vector>

namespace sql {

// Raises 0x80040E14 with the message: a statement the layer cannot read.
[[noreturn]] void statementError(const QString& message);

// Keywords (upper-case ASCII, at most 31 letters, starting with a letter) to
// look a word up in: the word is compared letter by letter only with the
// keywords of its length and first letter. A set is built when the program
// is compiled (constexpr).
template <size_t N>
class KeywordSet {
public:
    constexpr KeywordSet(const QStringView (&words)[N]) {
        for (size_t k = 0; k < N; ++k) {
            words_[k] = words[k];
            index_[k] = uint8_t(k);
        }
        for (size_t k = 1; k < N; ++k)  // by length: the keywords of one length stand together
            for (size_t j = k; j > 0 && words_[j - 1].size() > words_[j].size(); --j) {
                std::swap(words_[j - 1], words_[j]);
                std::swap(index_[j - 1], index_[j]);
            }
        for (size_t k = N; k-- > 0;) {
            const qsizetype len = words_[k].size();
            first_[len] = uint8_t(k);
            if (last_[len] == 0) last_[len] = uint8_t(k + 1);
            letters_[len] |= 1u << (words_[k][0].unicode() - u'A');
        }
    }
    static constexpr int size() { return int(N); }
    // The place of the word in the list the set was made of, in any case; -1
    // when it is none of them.
    int indexOf(QStringView word) const {
        const qsizetype len = word.size();
        if (len >= kLongest || len == 0) return -1;
        char16_t c = word[0].unicode();
        if (c >= 'a' && c <= 'z') c = char16_t(c - 32);
        if (c < 128 && (c < 'A' || c > 'Z' || !((letters_[len] >> (c - u'A')) & 1))) return -1;
        for (int k = first_[len]; k < last_[len]; ++k)
            if ((c == words_[k][0] || c >= 128) && sameLetters(word, words_[k])) return index_[k];
        return -1;
    }
    bool contains(QStringView word) const { return indexOf(word) >= 0; }

private:
    static constexpr qsizetype kLongest = 32;
    QStringView words_[N] = {};
    uint8_t index_[N] = {};                               // words_[k] is the index_[k]th of the list
    uint8_t first_[kLongest] = {}, last_[kLongest] = {};  // words_[first, last) have the length
    uint32_t letters_[kLongest] = {};                     // their first letters, bit 0 = 'A'
};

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
    // Is token i a word of the set, in any case?
    template <size_t N>
    bool is(int i, const KeywordSet<N>& set) const {
        return which(i, set) >= 0;
    }
    // The place in the set's list of the word at i; -1 when token i is no
    // word of the set.
    template <size_t N>
    int which(int i, const KeywordSet<N>& set) const {
        return contains(i) && t_[i].type == Tok::Word ? set.indexOf(text(i)) : -1;
    }
    // Is token i one of the keywords (upper-case ASCII, written in place), in
    // any case? The lengths and first letters are compared before the rest.
    template <qsizetype... N>
    bool isAny(int i, const char16_t (&... w)[N]) const {
        if (!contains(i) || t_[i].type != Tok::Word) return false;
        const int len = t_[i].len;
        char16_t c = src_[t_[i].start].unicode();
        if (c >= 'a' && c <= 'z') c = char16_t(c - 32);
        const bool other = c >= 128;  // a letter that may fold to an ASCII one
        return ((len == N - 1 && (c == w[0] || other) && sql::sameLetters(text(i), QStringView(w, N - 1))) || ...);
    }
    // The first significant token at or after i and before `limit` (the end
    // of a part of the statement); limit when there is none.
    int next(int i, int limit) const {
        while (i < limit && blank(t_[i])) ++i;
        return i;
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
        return sql::sameLetters(text(i), w);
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
