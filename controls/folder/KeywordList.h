#pragma once
// The keyword list of the keyword field: parsing, the two written forms and
// the keyword under the caret. Pure text work, shared by the field and its
// tests.
//
// Stored form «{Kunde}{Messe 2004}», shown form «Kunde; Messe 2004». One
// parser reads both and any mixture: "{" opens braces (the word stays open),
// "}" closes the word, ";" outside braces closes the word, ";" inside braces
// is dropped. Words are trimmed of blanks only; empty words are dropped;
// duplicates stay.

#include <QString>
#include <QStringList>
#include <QVector>

namespace kvBasCtl {

struct KeywordList {
    QStringList texts;
    // 1-based position of each keyword in the shown form and its length.
    QVector<int> starts;
    QVector<int> lengths;

    int count() const { return int(texts.size()); }
    // Appends a keyword (its position follows the shown form).
    void append(const QString& keyword);
    // Puts a keyword at `index` and recomputes the positions.
    void insert(int index, const QString& keyword);
    void removeAt(int index);
};

KeywordList ParseKeywords(const QString& text);
// «kw; kw» ("" for none).
QString ShownKeywords(const QStringList& keywords);
// «{kw}{kw}» ("" for none).
QString StoredKeywords(const QStringList& keywords);

// The selection that a click at `caret` (characters before the caret) in
// the shown `text` makes: the whole keyword around the caret. False when
// the selection stays as it is (caret at 0, at or past the end, or right
// after ";").
bool KeywordSelectionAt(const QString& text, int caret, int& selStart, int& selLength);

// The keyword that the selection names: exactly selected, or (not exact)
// the last keyword that begins before the caret; -1 when none.
int FindSelectedKeyword(const KeywordList& list, int selStart, int selLength, bool exact);

// Whether a ";"-separated list of the host's setting holds the entry 35 (a
// list without ";" holds nothing).
bool ListAllowsKeywordChange(const QString& list);

// Characters that the list syntax uses and a keyword therefore cannot hold.
bool HasListSyntax(const QString& keyword);

}  // namespace kvBasCtl
