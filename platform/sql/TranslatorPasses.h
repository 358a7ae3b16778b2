#pragma once
// The passes that read a statement before it is written. Each reads the
// statement's tokens and marks where text goes in around them (or what its
// result columns are); the tokens themselves stay as they are. The writing
// (Translator.cpp) puts the marks in as it comes to their tokens.

#include "platform/sql/TokenCursor.h"
#include "platform/sql/Translator.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace sql {

class SqlWriter;

// Text written in front of a token (by index): "-(" ... ")" around a
// comparison in a Jet SELECT list, "kv_date(" ... ")" around a date column
// handed to a function that shows dates. Sorted by index; each written once.
// A range's opening text is written before its first token, its closing
// text before the token after it; at one token the ranges that end there
// close first (inner ones first), then come the single marks in the order
// they were made, then the ranges that begin there open (outer ones first).
struct Mark {
    int index;
    const char* text;
    QString owned{};   // the text when it is made for this statement
    int rank = 1;      // 0 closes a range, 1 a single mark, 2 opens a range
    int partner = -1;  // the other end of the range
    int order = 0;     // ranges of one extent: the one made later is the outer one
    bool written = false;
};

class Marks {
public:
    void add(int index, const char* text) { marks_.push_back({index, text}); }
    void add(int index, QString text) { marks_.push_back({index, nullptr, std::move(text)}); }
    // Text around the tokens [begin, end).
    void addRange(int begin, int end, const char* open, const char* close) {
        const int order = int(marks_.size());
        marks_.push_back({begin, open, {}, 2, end, order});
        marks_.push_back({end, close, {}, 0, begin, order});
    }
    void addRange(int begin, int end, QString open, const char* close) {
        const int order = int(marks_.size());
        marks_.push_back({begin, nullptr, std::move(open), 2, end, order});
        marks_.push_back({end, close, {}, 0, begin, order});
    }
    void addRange(int begin, int end, QString open, QString close) {
        const int order = int(marks_.size());
        marks_.push_back({begin, nullptr, std::move(open), 2, end, order});
        marks_.push_back({end, nullptr, std::move(close), 0, begin, order});
    }
    void addRange(int begin, int end, const char* open, QString close) {
        const int order = int(marks_.size());
        marks_.push_back({begin, open, {}, 2, end, order});
        marks_.push_back({end, nullptr, std::move(close), 0, begin, order});
    }
    // In the order they are written (made once all are there).
    void sort();
    // Is there a mark at token i (once sorted)?
    bool at(int i) const {
        if (marks_.empty()) return false;
        const auto it =
            std::lower_bound(marks_.begin(), marks_.end(), i, [](const Mark& m, int k) { return m.index < k; });
        return it != marks_.end() && it->index == i;
    }
    // Writes the marks of tokens before `end` that are still due.
    void writeDue(int end, SqlWriter& writer);

private:
    std::vector<Mark> marks_;
};

// Tokens left out of the text: [first, end) by their first token.
using Skips = std::vector<std::pair<int, int>>;
inline int skipEnd(const Skips& skips, int i) {
    for (const auto& [first, end] : skips)
        if (first == i) return end;
    return -1;
}

// The statement's tokens [from, to) as the passes read them: operators,
// operands, the items of a select list.
struct StatementReader {
    StatementReader(QStringView src, const Token* tokens, int from, int to, const TranslateOptions& opt)
        : src(src), tok(src, tokens, from, to), from(from), to(to), opt(opt) {}

    QStringView src;
    TokenCursor tok;
    int from, to;
    const TranslateOptions& opt;

    bool jet() const { return opt.dialect == Dialect::Jet; }

    bool comparisonOp(int i) const {
        if (!tok.is(i, Tok::Op)) return false;
        const Token& o = tok[i];
        const char16_t a = tok.first(i).unicode();
        if (o.len == 1) return a == u'=' || a == u'<' || a == u'>';
        if (o.len != 2) return false;
        const char16_t b = src[o.start + 1].unicode();
        return (a == u'<' && b == u'>') || (a == u'!' && b == u'=') || ((a == u'<' || a == u'>') && b == u'=');
    }
    bool joinOp(int i) const {
        if (!tok.is(i, Tok::Op)) return false;
        const Token& o = tok[i];
        return (o.len == 1 && tok.first(i) == u'&') || (o.len == 2 && tok.first(i) == u'|' && src[o.start + 1] == u'|');
    }
    bool ampersandOp(int i) const { return tok.is(i, Tok::Op) && tok[i].len == 1 && tok.first(i) == u'&'; }
    // An operator of arithmetic (+ - * / \ ^ Mod)?
    bool arithmeticOp(int i) const;
    // A word that is a value (a name, Null, True, a function's name), not a
    // keyword that an expression follows or ends at.
    bool operandWord(int i) const;
    // A value of its own: a literal, a parameter, a name (not yet its call).
    bool operandValue(int k) const;

    // The items of the SELECT list after token `select`: each expression
    // [begin, end) without its alias.
    std::vector<std::pair<int, int>> selectItems(int select) const;
    // The END of the CASE at token q (or `limit`).
    int caseEnd(int q, int limit) const;
    // [a, b) without the parentheses that enclose all of it.
    std::pair<int, int> unwrapped(int a, int b) const;
    // Does [a, b) compare, outside its parentheses and CASEs?
    bool compares(int a, int b) const;
    // Is [a, e) a column reference (name, qualified or not) or a number?
    bool plainColumn(int a, int e) const;
    // The first token of the operand before the "&" at `amp` (throughJoins:
    // the operand of a comparison, joined texts included); `amp` when none.
    int operandStart(int amp, bool throughJoins = false) const;
    // The index after the operand that begins at `first`; -1 when none.
    int operandEnd(int first) const;
    // The index after the operand right of the operator at `op` (a divisor); -1 when none.
    int divisorEnd(int op) const;
    // The first token of the operand left of the operator at `op` (a dividend); -1 when none.
    int dividendStart(int op) const;
    // Jet: does [a, b) give a date as VB computes it (a date literal, column
    // or function; date + number, date - number; IIf and Nz of dates)?
    bool givesDate(int a, int b) const;
    // Is [a, b) one column of nchar, nvarchar or ntext (a name, qualified or not)?
    bool wideColumn(int a, int b) const;
    // A date or wide column was read: the translation holds while it keeps its type.
    bool readDateColumns() const { return dateColumnRead; }

private:
    bool dateName(int first) const;
    mutable std::optional<std::vector<int>> dateNames;  // the date columns' names, looked up when needed
    mutable std::optional<std::vector<int>> wideNames;  // the same of nchar, nvarchar and ntext columns
    mutable bool dateColumnRead = false;
};

// Jet's "&": each chain of operands joined by it becomes kv_concat(...);
// the "&" tokens of the chains, sorted.
std::vector<int> markConcatenations(const StatementReader& r, Marks& marks);
// Jet: a comparison that is a value gives True as -1.
void markBooleanItems(const StatementReader& r, Marks& marks);
// The type of an expression as the dialect gives it (TranslatorExpressionTypes.cpp).
struct ExprType {
    // by T-SQL's precedence, lowest first
    enum class Kind : uint8_t {
        Unknown,
        Null,
        Binary,
        Text,
        WideText,
        LongText,
        Guid,
        Bit,
        TinyInt,
        SmallInt,
        Int,
        BigInt,
        SmallMoney,
        Money,
        Decimal,
        Real,
        Float,
        SmallDate,
        Date
    };
    Kind kind = Kind::Unknown;
    int p = 0, s = 0;   // decimal: precision and scale; text and binary: the length
    bool data = false;  // the value comes from a column (or an aggregate, a conversion), not from literals alone

    // The type of a column declared so ("money", "DECIMAL(10,2)", "nvarchar(20)"); Unknown for none.
    static ExprType ofDeclared(QStringView declared, Dialect dialect);
    // As a column would declare it ("money", "decimal(21,2)", "datetime"); empty when unknown.
    QString declared() const;
    ExprType withSize(int n) const;
};
// What typing a statement's queries found: the result columns of its first
// query ("*" counted out), and the marks that make money and decimal
// arithmetic exact (SUM and AVG of money renamed kv_msum and kv_mavg, the
// rest rounded to its scale by kv_exact).
struct ExpressionTypes {
    bool itemsKnown = false;
    std::vector<ExprType> items;
    struct Wrap {
        int begin, end;
        QString open, close;
    };
    std::vector<Wrap> wraps;
    std::vector<std::pair<int, QString>> renames;  // a function's name token, the name written
    bool readColumns = false;                      // columns' types were read
    bool marks() const { return !wraps.empty() || !renames.empty(); }
    void apply(Marks& marks, Skips& skips) const;
};
ExpressionTypes typeExpressions(const StatementReader& r);
// The result columns whose type their expression gives, and (Jet) the
// qualifier written before a result column.
void findColumnTypes(const StatementReader& r, Translation& out, const ExpressionTypes& types);
// T-SQL's "name = expression" in a select list names its column: the tokens
// "name =" are left out, " AS name" follows the expression.
Skips assignedAliases(const StatementReader& r, Marks& marks);
// Result columns of the query at `select` (up to `end`) that the text leaves
// unnamed get the name kUnnamedColumn.
void markUnnamedColumns(const StatementReader& r, int select, int end, Marks& marks);
// The text collation for computed ORDER BY / GROUP BY terms, MIN/MAX
// arguments and comparisons of computed text with given text.
void markCollations(const StatementReader& r, const Skips& skips, Marks& marks);
// "/", "%" and Jet's Mod: kv_divide(x, y) / kv_modulo(x, y), which give
// Null for a Null operand and fail for a zero divisor (kv_divisor( ... ) /
// kv_modulus( ... ) around the divisor when the dividend is not found).
void markDivisors(const StatementReader& r, Marks& marks, Skips& skips);
// T-SQL: CAST(expr AS type) written kv_convert('type', expr), each binary
// "+" kv_add(left, right), which joins texts and adds anything else.
void markServerExpressions(const StatementReader& r, Marks& marks, Skips& skips);
// Jet's IIf(condition, yes, no): CASE WHEN condition THEN yes ELSE no END, which
// takes only the part it chooses (a division the condition guards is not made).
void markChoices(const StatementReader& r, Marks& marks, Skips& skips);
// T-SQL's CAST(x AS datetime | smalldatetime): kv_convert('datetime', x), which
// converts a text as CONVERT does (one that is no date fails the statement);
// a date converted into another type (CAST, CONVERT) is handed on as one
// (kv_date), and date arithmetic in the SELECT list is a date: kv_date(x),
// kv_date(x + 2) where dates are taken from one another (serverDateTerms 0).
void markDateCasts(const StatementReader& r, Marks& marks, Skips& skips);
// T-SQL: [a, b) as date arithmetic, a sum of terms of which dates count +1
// (added) or -1 (taken away): their count, 1 (date + number, date - number)
// or 0 (date - date, a datetime counted from 1 Jan 1900); -1 for anything else.
int serverDateTerms(const StatementReader& r, int a, int b);

}  // namespace sql
