#pragma once
// The words of `kvhost run`: a script's text cut into tokens, and the syntax
// error that stops a script before anything runs.

#include <QString>

#include <stdexcept>
#include <vector>

namespace kvhost::script {

class SyntaxError : public std::runtime_error {
public:
    SyntaxError(int line, int column, const QString& detail);
    int line() const { return m_line; }
    int column() const { return m_column; }
    const QString& detail() const { return m_detail; }
    // "Syntax error in line 3, column 7: ..."
    QString message() const;

private:
    int m_line;
    int m_column;
    QString m_detail;
};

struct Token {
    enum Type { End, Separator, Word, Literal, Punct };
    Type type = End;
    QString text;  // a literal as written, a word, an operator; "\n" or ":" for a separator
    int line = 0;
    int column = 0;
    qsizetype start = 0;       // where it stands in the script
    bool spaceBefore = false;  // "x.Member (a)" passes (a) as an argument
};

// Splits a whole script whose lines end with "\n". A "'" outside a string
// and Rem start a comment, " _" at the end of a line continues the statement
// on the next one. Ends with a token of type End; raises SyntaxError.
std::vector<Token> tokenize(const QString& text);

// Keywords and the built-ins' names are written in any letter case.
inline bool sameWord(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Variables are named in any letter case.
inline QString foldName(const QString& name) { return name.toLower(); }

}  // namespace kvhost::script
