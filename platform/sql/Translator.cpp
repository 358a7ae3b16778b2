#include "platform/sql/Translator.h"
#include "platform/sql/TranslatorDates.h"

#include "platform/sql/SqlWriter.h"
#include "platform/sql/TokenCursor.h"
#include "platform/sql/TranslatorKeywords.h"

#include "platform/ado/AdoEnums.h"
#include "platform/object/ComError.h"
#include "platform/object/Variant.h"
#include "platform/sql/Values.h"

#include <QDate>
#include <QDateTime>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace sql {

void statementError(const QString& message) { kv::raise(ADODB::err::ErrorsInCommand, QStringLiteral("SQL"), message); }

int nextSignificant(const std::vector<Token>& t, int i, int to) { return TokenCursor(QStringView(), t, 0, to).next(i); }

QString numberLiteral(double v) {
    char buf[32];
    const QLatin1StringView whole = wholeNumberText(v, buf);
    if (!whole.isEmpty()) return QString(whole);
    return QString::number(v, 'g', 17);
}

namespace {
// Days since 1 Mar 0000 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr int64_t civilDays(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return int64_t(era) * 146097 + doe;
}

// m/d/yyyy [h:nn[:ss]] (four-digit years) without allocation; false when the
// text has another form, which the general parser then reads.
bool fastJetDate(QStringView s, double& out) {
    int v[6] = {0, 0, 0, 0, 0, 0};
    int part = 0, digits = 0, i = 0;
    const int n = int(s.size());
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c >= '0' && c <= '9') {
            v[part] = v[part] * 10 + (c - '0');
            if (++digits > 4) return false;
        } else if ((c == '/' && part < 2) || (c == ':' && part >= 3 && part < 5) || (c == ' ' && part == 2)) {
            if (!digits) return false;
            ++part;
            digits = 0;
        } else {
            return false;
        }
    }
    // two-digit years (with or without a time) are the general parser's
    if (!digits || part < 2 || part == 3 || v[2] < 100) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = v[2], m = v[0], d = v[1];
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leap)) return false;
    if (v[3] > 23 || v[4] > 59 || v[5] > 59) return false;
    static constexpr int64_t epoch = civilDays(1899, 12, 30);
    const double day = double(civilDays(y, m, d) - epoch);
    const double frac = (v[3] * 3600 + v[4] * 60 + v[5]) / 86400.0;
    // before the epoch the time counts away from it, as in the general parser
    out = day < 0 ? day - frac : day + frac;
    return true;
}
}  // namespace

double parseJetDate(QStringView text) {
    double fast = 0;
    if (fastJetDate(text.trimmed(), fast)) return fast;
    QString s = text.trimmed().toString();
    // month names ("February 12, 1969"), times with AM/PM ("4:35:17 PM"): the runtime's date texts
    if (const kv::Variant v(s); v.isDate()) return v.toDate();
    // date part
    static const QStringList dateFormats = {QStringLiteral("M/d/yyyy"), QStringLiteral("M/d/yy"),
                                            QStringLiteral("yyyy-M-d"), QStringLiteral("yyyy/M/d"),
                                            QStringLiteral("d.M.yyyy")};
    QString datePart = s, timePart;
    const int sp = s.indexOf(u' ');
    if (sp > 0) {
        datePart = s.left(sp);
        timePart = s.mid(sp + 1).trimmed();
    } else if (s.contains(u':')) {
        datePart.clear();
        timePart = s;
    }
    double day = 0;
    if (!datePart.isEmpty()) {
        QDate d;
        for (const QString& f : dateFormats) {
            d = QDate::fromString(datePart, f);
            if (d.isValid()) break;
        }
        if (d.isValid() && datePart.count(u'/') == 2 && datePart.section(u'/', 2).size() == 2) {
            // two-digit years: 00-29 -> 2000s, 30-99 -> 1900s
            const int yy = d.year() % 100;
            d = QDate(yy < 30 ? 2000 + yy : 1900 + yy, d.month(), d.day());
        }
        if (!d.isValid()) statementError(QStringLiteral("Syntax error in date in query expression '#%1#'.").arg(s));
        day = kv::dayNumber(d);
    }
    if (!timePart.isEmpty()) {
        QString tp = timePart.toUpper();
        bool pm = tp.endsWith(QLatin1String("PM")), am = tp.endsWith(QLatin1String("AM"));
        if (pm || am) tp = tp.left(tp.size() - 2).trimmed();
        const QStringList parts = tp.split(u':');
        bool ok1 = false, ok2 = true, ok3 = true;
        int h = parts.value(0).toInt(&ok1);
        int m = parts.size() > 1 ? parts[1].toInt(&ok2) : 0;
        int sec = parts.size() > 2 ? parts[2].toInt(&ok3) : 0;
        if (pm && h < 12) h += 12;
        if (am && h == 12) h = 0;
        if (!ok1 || !ok2 || !ok3 || parts.size() > 3 || h > 23 || m > 59 || sec > 59)
            statementError(QStringLiteral("Syntax error in date in query expression '#%1#'.").arg(s));
        const double frac = (h * 3600 + m * 60 + sec) / 86400.0;
        day = day < 0 ? day - frac : day + frac;
    }
    return day;
}

namespace {

// A pending "LIMIT n" of one query level (from SELECT TOP n).
struct Limit {
    bool set = false;
    QStringView count;  // the number in the source, or
    QString expr;       // a translated "(expr)"
    void clear() {
        set = false;
        expr.clear();
    }
};

struct Emitter {
    QStringView src;
    TokenCursor tok;
    int from, to;
    const TranslateOptions& opt;
    Translation out{};
    SqlWriter writer;
    // Tokens [from, to) of the `count` tokens; `original`: the source as a
    // string, when the caller has one.
    Emitter(QStringView src, const Token* tokens, int count, int from, int to, const TranslateOptions& opt,
            const QString* original)
        : src(src),
          tok(src, tokens, from, to),
          from(from),
          to(to),
          opt(opt),
          writer(src, original, sourceLength(tokens, count, from, to)) {}
    static qsizetype sourceLength(const Token* t, int count, int from, int to) {
        const int a = from < count ? t[from].start : 0;
        const int b = to > from ? t[to - 1].start + t[to - 1].len : a;
        return b - a;
    }
    // The result, the text trimmed to what was written.
    void finish() { out.sql = writer.finish(); }
    // Date texts that meet a date column: token index -> day number, by index.
    std::vector<std::pair<int, double>> dates{};
    const double* dateOf(int i) const {
        if (dates.empty()) return nullptr;
        const auto it = std::lower_bound(dates.begin(), dates.end(), i,
                                         [](const std::pair<int, double>& d, int k) { return d.first < k; });
        return it != dates.end() && it->first == i ? &it->second : nullptr;
    }

    bool jet() const { return opt.dialect == Dialect::Jet; }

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
    std::vector<Mark> marks{};
    bool markedAt(int i) const {
        if (marks.empty()) return false;
        const auto it =
            std::lower_bound(marks.begin(), marks.end(), i, [](const Mark& m, int k) { return m.index < k; });
        return it != marks.end() && it->index == i;
    }
    // Writes the marks of tokens before `end` that are still due.
    void putMarks(int end) {
        for (Mark& m : marks)
            if (m.index < end && !m.written) {
                if (m.text) writer.put(m.text);
                else writer.put(m.owned);
                m.written = true;
            }
    }
    void addMark(int index, const char* text) { marks.push_back({index, text}); }
    void addMark(int index, QString text) { marks.push_back({index, nullptr, std::move(text)}); }
    // Text around the tokens [begin, end).
    void addRange(int begin, int end, const char* open, const char* close) {
        const int order = int(marks.size());
        marks.push_back({begin, open, {}, 2, end, order});
        marks.push_back({end, close, {}, 0, begin, order});
    }
    void sortMarks() {
        std::stable_sort(marks.begin(), marks.end(), [](const Mark& x, const Mark& y) {
            if (x.index != y.index) return x.index < y.index;
            if (x.rank != y.rank) return x.rank < y.rank;
            if (x.rank == 1) return false;
            if (x.partner != y.partner) return x.partner > y.partner;
            return x.rank == 2 ? x.order > y.order : x.order < y.order;
        });
    }
    // Tokens left out of the text: [first, end) by their first token.
    std::vector<std::pair<int, int>> skips{};
    int skipEnd(int i) const {
        for (const auto& [first, end] : skips)
            if (first == i) return end;
        return -1;
    }
    bool comparisonOp(int i) const {
        if (i < from || i >= to || tok[i].type != Tok::Op) return false;
        const Token& o = tok[i];
        const char16_t a = tok.first(i).unicode();
        if (o.len == 1) return a == u'=' || a == u'<' || a == u'>';
        if (o.len != 2) return false;
        const char16_t b = tok.source()[o.start + 1].unicode();
        return (a == u'<' && b == u'>') || (a == u'!' && b == u'=') || ((a == u'<' || a == u'>') && b == u'=');
    }
    std::vector<std::pair<int, int>> selectItems(int select) const;
    std::pair<int, int> unwrapped(int a, int b) const;
    int caseEnd(int q, int limit) const;
    bool compares(int a, int b) const;
    void markBooleanItems();
    void findColumnTypes();
    // Jet: does [a, b) give a date as VB computes it (a date literal, column
    // or function; date + number, date - number; IIf and Nz of dates)?
    bool givesDate(int a, int b);
    std::optional<std::vector<int>> dateNames{};  // the date columns' names, looked up when needed
    bool dateName(int first);
    // Jet's "&": each chain of operands joined by it becomes kv_concat(...).
    std::vector<int> concatOps{};
    void joinConcatenations();
    // (throughJoins: the operand of a comparison, joined texts included)
    int operandStart(int amp, bool throughJoins = false) const;
    bool joinOp(int i) const {
        if (i < from || i >= to || tok[i].type != Tok::Op) return false;
        const Token& o = tok[i];
        return (o.len == 1 && tok.first(i) == u'&') ||
               (o.len == 2 && tok.first(i) == u'|' && tok.source()[o.start + 1] == u'|');
    }
    int operandEnd(int first) const;
    bool operandWord(int i) const;
    bool operandValue(int k) const;
    bool arithmeticOp(int i) const;
    bool ampersandOp(int i) const { return tok.is(i, Tok::Op) && tok[i].len == 1 && tok.first(i) == u'&'; }
    // T-SQL's "name = expression" in a select list names its column.
    void assignedAliases();

    QString upper(int i) const { return tok.text(i).toString().toUpper(); }
    // Parentheses open around the text this emitter writes (a TOP (expression)
    // is written by an emitter of its own).
    int outerNesting = 0;
    void checkNesting(int depth) const {
        if (outerNesting + depth > kMaxNesting)
            statementError(QStringLiteral("The statement is nested too deeply (more than %1 levels of parentheses).")
                               .arg(kMaxNesting));
    }

    // The name of a Word or Quoted token; a view of the source unless quotes were doubled.
    QStringView nameOf(const Token& tk, QString& scratch) const {
        const QStringView v = text(src, tk);
        if (tk.type != Tok::Quoted) return v;
        const char16_t close = v.front() == u'[' ? u']' : v.front().unicode();
        const QStringView inner = v.mid(1, v.size() - 2);
        for (QChar c : inner)
            if (c.unicode() == close) {
                scratch = identifier(src, tk);
                return scratch;
            }
        return inner;
    }
    int aliasParam(const QString& name) {
        int idx = int(out.aliasedParameters.indexOf(name)) + 1;
        if (idx == 0) {
            out.aliasedParameters.append(name);
            idx = int(out.aliasedParameters.size());
        }
        return idx;
    }

    // Emit tokens [a, b) with translation.
    void run(int a, int b);
    // The query levels (parentheses) open in run() and their pending TOP.
    struct Levels {
        QVarLengthArray<Limit, 4> pendingLimit{Limit()};
        int depth = 0;
    };
    void openParen(Levels& lv);
    void putLimit(Limit& l);
    void sysVar(const Token& tk);
    void opToken(int i, int a, int b);
    bool quotedToken(int i, int a);
    bool wordToken(Levels& lv, int& i, int a, int b);
    bool selectWord(Levels& lv, int& i, int n, int b);
    bool jetWord(int& i, int a, Kw kw, bool call);
    bool serverWord(Levels& lv, int& i, int b, Kw kw, int n, bool call);
    void nameToken(int& i, int a, int b);
    void createTable(int i, int b);
    struct TableKeys {
        QString autoCol;  // the autoincrement column
        int pkDefIdx = -1;  // the PRIMARY KEY constraint
        bool autoAsPk = false;  // the autoincrement column is the whole key
        std::optional<qint64> seed;  // its first value, when given: IDENTITY(seed, step)
    };
    std::vector<std::pair<int, int>> tableDefinitions(int open, int close) const;
    std::optional<qint64> counterSeed(int a, int e) const;
    bool isTableConstraint(int a) const;
    TableKeys tableKeys(const std::vector<std::pair<int, int>>& defs) const;
    void columnDefinition(int a, int e, const TableKeys& keys);
    bool columnConstraints(int rest, int e, bool rowidKey);
    void alterTable(int i, int b);
    void deleteStatement(int i, int b);
    void dropIndex(int i, int b);

    // Result columns of the statement's query that the text leaves unnamed
    // (expressions without an alias) get the marker name, a mark after each.
    void findUnnamedColumns(int select, int b);
    // The text collation for computed ORDER BY / GROUP BY terms and MIN/MAX arguments.
    void collateExpressions();
    void collateComparisons();
    bool givenText(int k) const;
    bool computedOperand(int op, bool after) const;
    bool plainColumn(int a, int e) const;
    bool namesItsColumn(int a, int e) const;
};

// The select list of the query at `select`: where each unnamed item ends.
void Emitter::findUnnamedColumns(int select, int b) {
    int k = tok.next(select + 1);
    if (tok.is(k, u"DISTINCTROW") || tok.is(k, u"DISTINCT") || tok.is(k, u"ALL")) k = tok.next(k + 1);
    if (tok.is(k, u"TOP")) {
        const int v = tok.next(k + 1);
        if (v >= b) return;
        k = tok.next((tok[v].type == Tok::LParen ? tok.matching(v) : v) + 1);
    }
    static constexpr QStringView kEnds[] = {u"FROM",  u"INTO",   u"WHERE",     u"GROUP", u"HAVING", u"ORDER",
                                            u"UNION", u"EXCEPT", u"INTERSECT", u"LIMIT", u"WINDOW"};
    int depth = 0, cases = 0, item = k;
    auto close = [&](int e) {
        static const std::string alias = std::string(" AS ") + kUnnamedColumn;
        if (!namesItsColumn(item, e)) addMark(tok.previous(e) + 1, alias.c_str());
    };
    int i = k;
    for (; i < b; ++i) {
        const Token& tk = tok[i];
        if (tk.type == Tok::LParen) {
            ++depth;
        } else if (tk.type == Tok::RParen) {
            if (--depth < 0) break;
        } else if (depth > 0) {
            continue;
        } else if (tk.type == Tok::Semicolon) {
            break;
        } else if (tk.type == Tok::Comma && cases == 0) {
            close(i);
            item = i + 1;
        } else if (tk.type == Tok::Word) {
            if (tok.is(i, u"CASE")) ++cases;
            else if (tok.is(i, u"END") && cases > 0) --cases;
            else if (cases == 0 &&
                     std::any_of(std::begin(kEnds), std::end(kEnds), [&](QStringView w) { return tok.is(i, w); }))
                break;
        }
    }
    close(i);
}

// Is [a, e) a column reference (name, qualified or not) or a number?
bool Emitter::plainColumn(int a, int e) const {
    const int first = tok.next(a), last = tok.previous(e);
    if (first > last) return true;
    if (first == last && tok[first].type == Tok::Number) return true;
    for (int k = first, n = 0; k <= last; k = tok.next(k + 1), ++n) {
        const Tok type = tok[k].type;
        if (n % 2 == 1 ? type != Tok::Dot : !(type == Tok::Word || type == Tok::Quoted)) return false;
        if (type == Tok::Quoted && jet() && tok.first(k) == u'"') return false;  // Jet's "text"
    }
    return true;
}

// A text given as it is: a string, a parameter, a variable (a whole operand
// when neither an operator nor a call follows it).
bool Emitter::givenText(int k) const {
    if (k < from || k >= to) return false;
    const Token& x = tok[k];
    const bool given = x.type == Tok::String || x.type == Tok::NString || x.type == Tok::Param ||
                       x.type == Tok::NamedParam || x.type == Tok::Variable ||
                       (x.type == Tok::Quoted && jet() && src[x.start] == u'"');
    if (!given) return false;
    const int after = tok.next(k + 1), before = tok.previous(k);
    const auto joins = [&](int q) {
        return q >= from && q < to && (tok[q].type == Tok::Dot || (tok[q].type == Tok::Op && !comparisonOp(q)));
    };
    return !joins(after) && !joins(before);
}

// Is the operand that ends before token `op` (or begins after it, `after`)
// computed: a call, a parenthesis, an operator's result? A column or a text
// compared as it is keeps its own collation.
bool Emitter::computedOperand(int op, bool after) const {
    const auto joins = [&](int q) { return tok.is(q, Tok::Op) && !comparisonOp(q); };
    const auto dot = [&](int q) { return tok.is(q, Tok::Dot); };
    if (after) {
        int k = tok.next(op + 1);
        if (k >= to) return false;
        if (tok[k].type == Tok::LParen || joins(k)) return true;  // (...), a sign
        while (dot(tok.next(k + 1)) && tok.isName(tok.next(tok.next(k + 1) + 1))) k = tok.next(tok.next(k + 1) + 1);
        const int e = tok.next(k + 1);
        return joins(e) || tok.is(e, Tok::LParen);
    }
    int k = tok.previous(op);
    if (k < from) return false;
    if (tok[k].type == Tok::RParen) return true;
    while (dot(tok.previous(k)) && tok.isName(tok.previous(tok.previous(k)))) k = tok.previous(tok.previous(k));
    return joins(tok.previous(k));
}

// Text computed in a comparison with a given text, in an IN list or BETWEEN
// of given texts, and in DISTINCT select lists compares by the text collation;
// a column compared as it is keeps its own (an index of a number or binary
// column stays usable).
void Emitter::collateComparisons() {
    static const std::string collate = " COLLATE KVTEXT";
    for (int i = from; i < to; ++i) {
        if (comparisonOp(i)) {
            const int left = tok.previous(i), right = tok.next(i + 1);
            if (skipEnd(left) >= 0) continue;  // T-SQL's 'name' = expression names a column
            // a range of the one token: it closes before the ranges around it; two
            // given texts ('abc' = @m) compare as texts without a column do
            if (givenText(right) && (computedOperand(i, false) || givenText(left)))
                addRange(right, right + 1, "", collate.c_str());
            else if (givenText(left) && computedOperand(i, true)) addRange(left, left + 1, "", collate.c_str());
        } else if (tok.is(i, u"IN") || tok.is(i, u"BETWEEN")) {
            // the collation of the tested value counts: (value) COLLATE KVTEXT IN (...)
            const int subject = tok.is(tok.previous(i), u"NOT") ? tok.previous(i) : i;
            const int k = tok.next(i + 1);
            const bool given = tok.is(i, u"IN") ? tok.is(k, Tok::LParen) && givenText(tok.next(k + 1)) : givenText(k);
            if (!given) continue;
            if (givenText(tok.previous(subject))) {
                addRange(tok.previous(subject), tok.previous(subject) + 1, "", collate.c_str());
                continue;
            }
            if (!computedOperand(subject, false)) continue;
            const int start = operandStart(subject, true);
            if (start < subject) addRange(start, tok.previous(subject) + 1, "(", ") COLLATE KVTEXT");
        } else if (tok.is(i, u"CASE") && givenText(tok.next(i + 1)) && tok.is(tok.next(tok.next(i + 1) + 1), u"WHEN")) {
            // CASE @m WHEN 'insert' ...: the WHEN values are compared with the given text
            addRange(tok.next(i + 1), tok.next(i + 1) + 1, "", collate.c_str());
        } else if (tok.is(i, u"SELECT") &&
                   (tok.is(tok.next(i + 1), u"DISTINCT") || tok.is(tok.next(i + 1), u"DISTINCTROW"))) {
            for (const auto& [begin, end] : selectItems(i)) {
                const int last = tok.previous(end);
                const bool star = tok.isOp(last, u"*");
                if (!star && !plainColumn(begin, end)) addRange(begin, end, "(", ") COLLATE KVTEXT");
            }
        }
    }
}

void Emitter::collateExpressions() {
    collateComparisons();
    static const std::string collate = " COLLATE KVTEXT";
    static const std::string close = ") COLLATE KVTEXT";
    static constexpr QStringView kTermEnds[] = {u"LIMIT",     u"OFFSET", u"HAVING", u"ORDER", u"UNION", u"EXCEPT",
                                                u"INTERSECT", u"WINDOW", u"ASC",    u"DESC",  u"NULLS"};
    for (int i = from; i < to; ++i) {
        const Token& tk = tok[i];
        if (tk.type != Tok::Word) continue;
        if ((tok.is(i, u"MIN") || tok.is(i, u"MAX")) && tok.is(tok.next(i + 1), Tok::LParen)) {
            const int open = tok.next(i + 1), close_ = tok.matching(open);
            bool single = true;
            for (int k = open + 1, depth = 0; k < close_; ++k) {
                if (tok[k].type == Tok::LParen) ++depth;
                else if (tok[k].type == Tok::RParen) --depth;
                else if (depth == 0 && tok[k].type == Tok::Comma) single = false;
            }
            const int arg = tok.next(open + 1);
            if (single && arg < close_ && !tok.is(arg, u"DISTINCT") && !tok.is(arg, u"ALL") &&
                !plainColumn(open + 1, close_))
                addRange(arg, close_, "(", close.c_str());
            continue;
        }
        if (!(tok.is(i, u"ORDER") || tok.is(i, u"GROUP")) || !tok.is(tok.next(i + 1), u"BY")) continue;
        int term = tok.next(i + 1) + 1, depth = 0, cases = 0, exprEnd = -1;
        bool collated = false;
        auto endTerm = [&](int e) {
            const int stop = exprEnd >= 0 ? exprEnd : e;
            if (!collated && tok.next(term) < stop && !plainColumn(term, stop))
                addMark(tok.previous(stop) + 1, collate.c_str());
            exprEnd = -1;
            collated = false;
        };
        int k = term;
        for (; k < to; ++k) {
            const Token& x = tok[k];
            if (x.type == Tok::LParen) {
                ++depth;
            } else if (x.type == Tok::RParen) {
                if (--depth < 0) break;
            } else if (depth > 0) {
                continue;
            } else if (x.type == Tok::Semicolon) {
                break;
            } else if (x.type == Tok::Comma && cases == 0) {
                endTerm(k);
                term = k + 1;
            } else if (x.type == Tok::Word) {
                if (tok.is(k, u"CASE")) ++cases;
                else if (tok.is(k, u"END") && cases > 0) --cases;
                else if (cases == 0 && tok.is(k, u"COLLATE")) collated = true;
                else if (cases == 0 && std::any_of(std::begin(kTermEnds), std::end(kTermEnds),
                                                   [&](QStringView w) { return tok.is(k, w); })) {
                    if (tok.is(k, u"ASC") || tok.is(k, u"DESC") || tok.is(k, u"NULLS")) {
                        if (exprEnd < 0) exprEnd = k;
                        continue;
                    }
                    break;
                }
            }
        }
        endTerm(k);
    }
}

// Does the select item [a, e) name its column: a column or "*" (qualified
// or not), an alias (AS or not), an assignment to a variable?
bool Emitter::namesItsColumn(int a, int e) const {
    const int first = tok.next(a), last = tok.previous(e);
    if (first > last) return true;  // nothing there: the engine reports it
    auto namesColumn = [&](int k) {
        const Token& x = tok[k];
        if (x.type == Tok::Quoted) return !(jet() && src[x.start] == u'"');  // Jet's "text" is a string
        return x.type == Tok::Word && !tok.is(k, u"NULL") && !tok.is(k, u"TRUE") && !tok.is(k, u"FALSE") &&
               !tok.is(k, u"END") && keyword(text(src, x)) != Kw::CurrentTimestamp &&
               keyword(text(src, x)) != Kw::SystemUser && keyword(text(src, x)) != Kw::CurrentUser &&
               keyword(text(src, x)) != Kw::SessionUser;
    };
    auto isStar = [&](int k) { return tok[k].type == Tok::Op && tok.first(k) == u'*' && tok[k].len == 1; };
    // name(.name)* or name(.name)*.*
    bool path = true;
    for (int k = first, n = 0; k <= last; k = tok.next(k + 1), ++n) {
        const bool dotHere = tok[k].type == Tok::Dot;
        if ((n % 2 == 1) != dotHere || (!dotHere && !namesColumn(k) && !(k == last && isStar(k)))) {
            path = false;
            break;
        }
    }
    if (path) return true;
    const Token& f = tok[first];
    const int second = tok.next(first + 1);
    const bool assigns = second <= last && tok[second].type == Tok::Op && tok.text(second) == u"=";
    if (assigns && (f.type == Tok::Variable || (!jet() && namesColumn(first)))) return true;  // @v = x, name = x
    if (!namesColumn(last)) return false;
    const int before = tok.previous(last);
    if (before < first) return false;
    if (tok.is(before, u"AS")) return true;
    // "expr alias": after a value, never after an operator or a keyword that takes one
    const Token& p = tok[before];
    static constexpr QStringView kTakesOne[] = {u"AND",     u"OR",      u"NOT",      u"IS",   u"LIKE", u"IN",
                                                u"BETWEEN", u"COLLATE", u"ELSE",     u"THEN", u"WHEN", u"CASE",
                                                u"ESCAPE",  u"MOD",     u"DISTINCT", u"ALL",  u"TOP",  u"EXISTS"};
    if (p.type == Tok::Word)
        return !std::any_of(std::begin(kTakesOne), std::end(kTakesOne),
                            [&](QStringView w) { return tok.is(before, w); });
    return p.type == Tok::RParen || p.type == Tok::Number || p.type == Tok::String || p.type == Tok::NString ||
           p.type == Tok::Quoted;
}

void Emitter::alterTable(int i, int b) {
    // ALTER TABLE t ADD [COLUMN] name type ...: the column as CREATE TABLE
    // writes it (its type as the schema keeps it, the text collation)
    int add = i;
    while (add < b && !tok.is(add, u"ADD")) ++add;
    int nm = add < b ? tok.next(add + 1) : b;
    if (tok.is(nm, u"COLUMN")) nm = tok.next(nm + 1);
    bool counter = false;
    for (int m = nm; m < b && !counter; ++m)
        counter = tok.is(m, u"IDENTITY") || tok.is(m, u"AUTOINCREMENT") || tok.is(m, u"COUNTER");
    if (!tok.isName(nm) || isTableConstraint(nm) || !tok.isName(tok.next(nm + 1)) || counter) {
        run(i, b);  // anything else is SQLite's to judge
        return;
    }
    run(i, nm);
    columnDefinition(nm, b, TableKeys{});
}

void Emitter::dropIndex(int i, int b) {
    // DROP INDEX name ON table (Jet, T-SQL) and DROP INDEX table.name (T-SQL,
    // also owner.table.name): an index name belongs to its database here, so
    // the statement names the index alone.
    const int first = tok.next(tok.next(i + 1) + 1);
    int name = -1;
    int k = first;
    while (tok.isName(k)) {
        name = k;
        const int d = tok.next(k + 1);
        k = d;
        if (d >= b || tok[d].type != Tok::Dot) break;
        k = tok.next(d + 1);
    }
    int end = k;
    if (name >= 0 && name == first && tok.is(k, u"ON") && tok.isName(tok.next(k + 1))) {
        end = tok.next(tok.next(k + 1) + 1);
        while (end < b && tok[end].type == Tok::Dot) end = tok.next(tok.next(end + 1) + 1);  // ON owner.table
    }
    if (name < 0 || tok.is(first, u"IF") || tok.next(end) < b) {
        run(i, b);  // anything else is SQLite's to judge
        return;
    }
    writer.put(QLatin1StringView("DROP INDEX "));
    run(name, name + 1);
}

void Emitter::deleteStatement(int i, int b) {
    // DELETE [target.*|*|target] FROM rest
    int k = tok.next(i + 1);
    QString target;
    int fromIdx = -1;
    if (tok.is(k, u"FROM")) {
        fromIdx = k;
    } else if (k < b && tok[k].type == Tok::Op && tok.text(k) == u"*") {
        fromIdx = tok.next(k + 1);
    } else if (tok.isName(k)) {
        target = identifier(src, tok[k]);
        int k2 = tok.next(k + 1);
        if (k2 < b && tok[k2].type == Tok::Dot) k2 = tok.next(tok.next(k2 + 1) + 1);  // t.*
        fromIdx = k2;
    }
    if (fromIdx < 0 || !tok.is(fromIdx, u"FROM")) {
        run(i, b);  // DELETE t WHERE ... (T-SQL without FROM) falls to SQLite's error
        return;
    }
    // Is there a join or a second FROM (T-SQL: DELETE FROM t FROM t JOIN ...)?
    bool complex = false;
    int depth = 0;
    int secondFrom = -1;
    for (int m = fromIdx + 1; m < b; ++m) {
        const Token& tk = tok[m];
        if (tk.type == Tok::LParen) ++depth;
        else if (tk.type == Tok::RParen) --depth;
        else if (depth == 0 && (isWord(src, tk, u"JOIN") || tk.type == Tok::Comma)) {
            complex = true;
        } else if (depth == 0 && isWord(src, tk, u"FROM")) {
            secondFrom = m;
            complex = true;
        } else if (depth == 0 && isWord(src, tk, u"WHERE")) {
            break;
        }
    }
    if (!complex) {
        writer.put(QStringLiteral("DELETE "));
        run(fromIdx, b);
        return;
    }
    int tableIdx = tok.next(fromIdx + 1);
    if (secondFrom >= 0) {
        // DELETE FROM t FROM t JOIN ... : the target is the first name
        target = identifier(src, tok[tableIdx]);
        fromIdx = secondFrom;
    }
    if (target.isEmpty()) target = identifier(src, tok[tableIdx]);
    // resolve an alias of the FROM clause
    QString table = target;
    for (int m = fromIdx + 1; m < b; ++m) {
        if (!tok.isName(m)) continue;
        // a table reference follows FROM, JOIN or a comma
        const int pm = tok.previous(m);
        if (!(pm >= from && (tok.is(pm, u"FROM") || tok.is(pm, u"JOIN") || tok[pm].type == Tok::Comma))) continue;
        int n1 = tok.next(m + 1);
        int aliasIdx = tok.is(n1, u"AS") ? tok.next(n1 + 1) : n1;
        if (tok.isName(aliasIdx) && identifier(src, tok[aliasIdx]).compare(target, Qt::CaseInsensitive) == 0 &&
            identifier(src, tok[m]).compare(target, Qt::CaseInsensitive) != 0 && !tok.is(m, u"JOIN") &&
            !tok.is(m, u"ON")) {
            table = identifier(src, tok[m]);
            break;
        }
    }
    writer.put(QStringLiteral("DELETE FROM "));
    writer.putName(table);
    writer.put(QStringLiteral(" WHERE rowid IN (SELECT "));
    writer.putName(target);
    writer.put(QStringLiteral(".rowid "));
    int end = b;
    int semi = tok.previous(b);
    if (tok.is(semi, Tok::Semicolon)) end = semi;
    run(fromIdx, end);
    writer.put(u')');
}

void Emitter::createTable(int i, int b) {
    // i at CREATE; emit up to the opening parenthesis
    int k = tok.next(i + 1);
    bool temp = false;
    if (tok.is(k, u"TEMP") || tok.is(k, u"TEMPORARY")) {
        temp = true;
        k = tok.next(k + 1);
    }
    // k at TABLE
    int nameIdx = tok.next(k + 1);
    // qualified names: dbo.x
    int open = nameIdx;
    while (open < b && tok[open].type != Tok::LParen) ++open;
    if (open >= b) {
        run(i, b);
        return;
    }
    const QString tableName = identifier(src, tok[tok.previous(open)]);
    writer.put(QStringLiteral("CREATE "));
    if (temp || tableName.startsWith(u'#')) writer.put(QStringLiteral("TEMP "));
    writer.put(QStringLiteral("TABLE "));
    run(nameIdx, open);
    writer.put(u'(');
    const int close = tok.matching(open);
    const std::vector<std::pair<int, int>> defs = tableDefinitions(open, close);
    const TableKeys keys = tableKeys(defs);
    bool firstDef = true;
    for (size_t d = 0; d < defs.size(); ++d) {
        auto [a, e] = defs[d];
        if (int(d) == keys.pkDefIdx && keys.autoAsPk) continue;
        if (!firstDef) writer.put(u',');
        firstDef = false;
        if (isTableConstraint(a)) run(a, e);
        else columnDefinition(a, e, keys);
    }
    writer.put(u')');
    // drop storage clauses after the definition (ON [PRIMARY], TEXTIMAGE_ON ...)
    int tail = tok.previous(b);
    if (tail > close && tok[tail].type == Tok::Semicolon) writer.put(u';');
}

// The definitions between the parentheses of CREATE TABLE, split at commas.
std::vector<std::pair<int, int>> Emitter::tableDefinitions(int open, int close) const {
    std::vector<std::pair<int, int>> defs;
    int start = open + 1, depth = 0;
    for (int m = open + 1; m < close; ++m) {
        if (tok[m].type == Tok::LParen) ++depth;
        else if (tok[m].type == Tok::RParen) --depth;
        else if (depth == 0 && tok[m].type == Tok::Comma) {
            defs.emplace_back(start, m);
            start = m + 1;
        }
    }
    defs.emplace_back(start, close);
    return defs;
}

bool Emitter::isTableConstraint(int a) const {
    const int f = tok.next(a);
    return tok.is(f, u"CONSTRAINT") || tok.is(f, u"PRIMARY") || tok.is(f, u"UNIQUE") || tok.is(f, u"FOREIGN") ||
           tok.is(f, u"CHECK");
}

// The seed of "IDENTITY (seed, step)", "COUNTER(seed, step)" or
// "AUTOINCREMENT(seed, step)" in the column definition's tokens [a, e).
std::optional<qint64> Emitter::counterSeed(int a, int e) const {
    for (int m = a; m < e; ++m) {
        if (!(tok.is(m, u"IDENTITY") || tok.is(m, u"AUTOINCREMENT") || tok.is(m, u"COUNTER"))) continue;
        int k = tok.next(m + 1);
        if (k >= e || tok[k].type != Tok::LParen) return std::nullopt;
        k = tok.next(k + 1);
        const bool negative = k < e && tok[k].type == Tok::Op && tok.text(k) == u"-";
        if (negative) k = tok.next(k + 1);
        if (k >= e || tok[k].type != Tok::Number) return std::nullopt;
        bool ok = false;
        const qint64 v = tok.text(k).toLongLong(&ok);
        if (!ok) return std::nullopt;
        return negative ? -v : v;
    }
    return std::nullopt;
}

// The autoincrement column and whether it becomes SQLite's INTEGER PRIMARY KEY.
Emitter::TableKeys Emitter::tableKeys(const std::vector<std::pair<int, int>>& defs) const {
    TableKeys k;
    QStringList pkCols;
    bool otherColumnPk = false;
    for (size_t d = 0; d < defs.size(); ++d) {
        auto [a, e] = defs[d];
        if (isTableConstraint(a)) {
            for (int m = a; m < e; ++m)
                if (tok.is(m, u"PRIMARY")) {
                    int lp = m;
                    while (lp < e && tok[lp].type != Tok::LParen) ++lp;
                    if (lp < e) {
                        for (int c = lp + 1; c < tok.matching(lp); ++c)
                            if (tok.isName(c) && !tok.is(c, u"ASC") && !tok.is(c, u"DESC"))
                                pkCols << identifier(src, tok[c]);
                    }
                    k.pkDefIdx = int(d);
                }
            continue;
        }
        int nm = tok.next(a);
        int ty = tok.next(nm + 1);
        bool autoinc = tok.is(ty, u"COUNTER") || tok.is(ty, u"AUTOINCREMENT");
        bool pk = false;
        for (int m = ty; m < e; ++m) {
            if (tok.is(m, u"IDENTITY") || tok.is(m, u"AUTOINCREMENT")) autoinc = true;
            if (tok.is(m, u"PRIMARY")) pk = true;
        }
        if (autoinc && k.autoCol.isEmpty()) {
            k.autoCol = identifier(src, tok[nm]);
            k.seed = counterSeed(ty, e);
        } else if (pk) {
            otherColumnPk = true;
        }
    }
    k.autoAsPk = !k.autoCol.isEmpty() && !otherColumnPk &&
                    (pkCols.isEmpty() || (pkCols.size() == 1 && pkCols[0].compare(k.autoCol, Qt::CaseInsensitive) == 0));
    return k;
}

// One column: its name, its type as stored, its constraints.
void Emitter::columnDefinition(int a, int e, const TableKeys& keys) {
    int nm = tok.next(a);
    writer.put(u' ');
    writer.putName(identifier(src, tok[nm]));
    int ty = tok.next(nm + 1);
    const QString typeUpper = tok.isName(ty) ? identifier(src, tok[ty]).toUpper() : QString();
    const bool autoinc =
        !keys.autoCol.isEmpty() && identifier(src, tok[nm]).compare(keys.autoCol, Qt::CaseInsensitive) == 0;
    // extent of the type name (possibly two words, e.g. "LONG BINARY") and its size
    int rest = ty;
    QString typeText;
    if (ty < e && (tok[ty].type == Tok::Word || tok[ty].type == Tok::Quoted)) {
        typeText = identifier(src, tok[ty]);
        rest = ty + 1;
        int n2 = tok.next(rest);
        if (n2 < e && tok[n2].type == Tok::LParen) {
            int cp = tok.matching(n2);
            for (int m = n2; m <= cp; ++m) typeText += tok.text(m);
            rest = cp + 1;
        } else if (tok.is(n2, u"BINARY") || tok.is(n2, u"VARYING") || tok.is(n2, u"PRECISION")) {
            typeText += u' ' + tok.text(n2).toString();
            rest = n2 + 1;
        }
    }
    if (autoinc && keys.autoAsPk) {
        writer.put(QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT"));
    } else if (!typeText.isEmpty()) {
        writer.put(u' ');
        writer.put(autoinc ? QStringLiteral("INTEGER") : storedColumnType(typeText, opt.dialect));
        writer.put(u' ');
    }
    const bool hasCollate = columnConstraints(rest, e, autoinc && keys.autoAsPk);
    if (!hasCollate && isTextType(typeUpper)) writer.put(QStringLiteral(" COLLATE KVTEXT"));
}

// The constraints after a column's type; true when one was a COLLATE.
// `rowidKey`: the column became INTEGER PRIMARY KEY, its own key words go.
bool Emitter::columnConstraints(int rest, int e, bool rowidKey) {
    bool hasCollate = false;
    for (int m = rest; m < e; ++m) {
        if (TokenCursor::blank(tok[m])) continue;
        if (rowidKey && (tok.is(m, u"PRIMARY") || tok.is(m, u"KEY") || tok.is(m, u"NOT") || tok.is(m, u"NULL") ||
                         tok.is(m, u"CLUSTERED") || tok.is(m, u"NONCLUSTERED") || tok.is(m, u"ASC"))) {
            continue;
        }
        if (tok.is(m, u"IDENTITY") || tok.is(m, u"AUTOINCREMENT")) {
            int n2 = tok.next(m + 1);
            if (n2 < e && tok[n2].type == Tok::LParen) m = tok.matching(n2);
            continue;
        }
        if (tok.is(m, u"ROWGUIDCOL")) continue;
        if (tok.is(m, u"COLLATE")) {
            int n2 = tok.next(m + 1);
            const QString coll = n2 < e ? upper(n2) : QString();
            writer.put((coll.contains(QLatin1String("_CS")) || coll.contains(QLatin1String("BIN")) ||
                        coll == QLatin1String("BINARY"))
                           ? QStringLiteral(" COLLATE BINARY ")
                           : QStringLiteral(" COLLATE KVTEXT "));
            hasCollate = true;
            m = n2;
            continue;
        }
        if (tok.is(m, u"DEFAULT")) {
            writer.put(QStringLiteral(" DEFAULT "));
            int n2 = tok.next(m + 1);
            if (n2 < e && tok[n2].type == Tok::Word && tok.next(n2 + 1) < e &&
                tok[tok.next(n2 + 1)].type == Tok::LParen) {
                int cp = tok.matching(tok.next(n2 + 1));
                writer.put(u'(');
                run(n2, cp + 1);
                writer.put(u')');
                m = cp;
            } else if (n2 < e && tok[n2].type == Tok::LParen) {
                int cp = tok.matching(n2);
                run(n2, cp + 1);
                m = cp;
            } else if (n2 < e && tok[n2].type == Tok::Op && tok.text(n2) == u"-") {
                int n3 = tok.next(n2 + 1);
                writer.put(u'(');
                run(n2, n3 + 1);
                writer.put(u')');
                m = n3;
            } else if (n2 < e) {
                run(n2, n2 + 1);
                m = n2;
            }
            continue;
        }
        run(m, m + 1);
        writer.put(u' ');
    }
    return hasCollate;
}

// The items of the SELECT list that begins after token `select`: each
// expression [begin, end) without its alias.
std::vector<std::pair<int, int>> Emitter::selectItems(int select) const {
    auto clauseEnd = [&](int q) {
        static const char* const words[] = {"FROM", "INTO", "UNION", "WHERE", "ORDER", "GROUP", "HAVING"};
        for (const char* w : words)
            if (tok.is(q, QLatin1StringView(w))) return true;
        return false;
    };
    int k = tok.next(select + 1);
    for (;;) {
        if (tok.is(k, QLatin1StringView("DISTINCT")) || tok.is(k, QLatin1StringView("DISTINCTROW")) ||
            tok.is(k, QLatin1StringView("ALL"))) {
            k = tok.next(k + 1);
        } else if (tok.is(k, QLatin1StringView("TOP"))) {
            k = tok.next(k + 1);
            if (tok.is(k, Tok::LParen)) k = tok.matching(k);
            k = tok.next(k + 1);
            if (tok.is(k, QLatin1StringView("PERCENT"))) k = tok.next(k + 1);
        } else {
            break;
        }
    }
    std::vector<std::pair<int, int>> items;
    int itemStart = k, aliasAt = -1;
    for (int q = k;; q = tok.next(q + 1)) {
        const Tok type = q < to ? tok[q].type : Tok::Semicolon;
        if (type == Tok::LParen) {
            q = tok.matching(q);
            continue;
        }
        if (tok.is(q, QLatin1StringView("CASE"))) {
            q = caseEnd(q, to);
            continue;
        }
        if (!(type == Tok::Comma || type == Tok::RParen || type == Tok::Semicolon || clauseEnd(q))) {
            if (aliasAt < 0 && tok.is(q, QLatin1StringView("AS"))) aliasAt = q;
            continue;
        }
        if (itemStart < q) items.emplace_back(itemStart, tok.previous(aliasAt >= 0 ? aliasAt : q) + 1);
        if (type != Tok::Comma) break;
        itemStart = tok.next(q + 1);
        aliasAt = -1;
    }
    return items;
}

// The END of the CASE at token q (or `limit`).
int Emitter::caseEnd(int q, int limit) const {
    for (int nested = 1; nested > 0 && q < limit;) {
        q = tok.next(q + 1);
        if (tok.is(q, QLatin1StringView("CASE"))) ++nested;
        else if (tok.is(q, QLatin1StringView("END"))) --nested;
    }
    return q;
}

// [a, b) without the parentheses that enclose all of it.
std::pair<int, int> Emitter::unwrapped(int a, int b) const {
    while (a < b && tok[a].type == Tok::LParen && tok.matching(a) == tok.previous(b)) {
        b = tok.matching(a);
        a = tok.next(a + 1);
    }
    return {a, b};
}

// Does [a, b) compare, outside its parentheses and CASEs? A subquery's
// conditions are its own.
bool Emitter::compares(int a, int b) const {
    if (tok.is(tok.next(a), QLatin1StringView("SELECT"))) return false;
    for (int q = a; q < b; q = tok.next(q + 1)) {
        if (tok[q].type == Tok::LParen) q = tok.matching(q);
        else if (tok.is(q, QLatin1StringView("CASE"))) q = caseEnd(q, b);  // its conditions are no value
        else if (comparisonOp(q) || tok.is(q, QLatin1StringView("LIKE")) || tok.is(q, QLatin1StringView("IS")) ||
                 tok.is(q, QLatin1StringView("BETWEEN")) || tok.is(q, QLatin1StringView("IN")))
            return true;
    }
    return false;
}

// Jet: a comparison that is a value (an item of a SELECT list, an argument
// of a function that computes with it) gives True as -1, as Jet's own
// comparisons do (SQLite's give 1).
void Emitter::markBooleanItems() {
    auto mark = [&](int begin, int end) {
        const auto [a, b] = unwrapped(begin, end);
        if (!compares(a, b)) return;
        addRange(begin, end, "-(", ")");
    };
    static constexpr QStringView valueFunctions[] = {u"CINT",  u"CLNG", u"CDBL", u"CSNG",   u"CCUR", u"CBYTE", u"CSTR",
                                                     u"CBOOL", u"ABS",  u"SUM",  u"AVG",    u"MIN",  u"MAX",   u"INT",
                                                     u"FIX",   u"SGN",  u"STR",  u"FORMAT", u"NZ"};
    // The items [a, b) separated by commas outside parentheses and CASEs.
    auto eachItem = [&](int a, int b, auto&& f) {
        int item = tok.next(a);
        for (int q = item; q <= b; q = tok.next(q + 1)) {
            if (q < b && tok[q].type == Tok::LParen) {
                q = tok.matching(q);
            } else if (q < b && tok.is(q, QLatin1StringView("CASE"))) {
                q = caseEnd(q, b);
            } else if (q == b || tok[q].type == Tok::Comma) {
                if (item < q) f(item, tok.previous(q) + 1);
                item = tok.next(q + 1);
            }
        }
    };
    static constexpr QStringView setEnds[] = {u"WHERE", u"FROM", u"ORDER", u"RETURNING"};
    for (int i = from; i < to; ++i) {
        if (tok.is(i, QLatin1StringView("SELECT"))) {
            for (const auto& [begin, end] : selectItems(i)) mark(begin, end);
            continue;
        }
        if (tok.is(i, QLatin1StringView("VALUES")) && tok.is(tok.next(i + 1), Tok::LParen)) {
            eachItem(tok.next(i + 1) + 1, tok.matching(tok.next(i + 1)), mark);
            continue;
        }
        if (tok.is(i, QLatin1StringView("SET"))) {
            // UPDATE ... SET column = value, ...: each value
            int e = tok.next(i + 1);
            while (e < to && tok[e].type != Tok::Semicolon &&
                   !std::any_of(std::begin(setEnds), std::end(setEnds), [&](QStringView w) { return tok.is(e, w); }))
                e = tok.next((tok[e].type == Tok::LParen ? tok.matching(e) : e) + 1);
            eachItem(tok.next(i + 1), e, [&](int a, int b) {
                for (int q = a; q < b; q = tok.next(q + 1))
                    if (comparisonOp(q) && tok.text(q) == u"=") {
                        if (tok.next(q + 1) < b) mark(tok.next(q + 1), b);
                        break;
                    }
            });
            continue;
        }
        const int open = tok.next(i + 1);
        if (tok[i].type != Tok::Word || open >= to || tok[open].type != Tok::LParen) continue;
        bool computes = false;
        for (QStringView f : valueFunctions) computes = computes || tok.is(i, f);
        if (!computes) continue;
        const int close = tok.matching(open);
        int argument = tok.next(open + 1);
        for (int q = argument; q <= close; q = tok.next(q + 1)) {
            if (q < close && tok[q].type == Tok::LParen) {
                q = tok.matching(q);
            } else if (q < close && tok.is(q, QLatin1StringView("CASE"))) {
                q = caseEnd(q, close);
            } else if (q == close || tok[q].type == Tok::Comma) {
                if (argument < q) mark(argument, tok.previous(q) + 1);
                argument = tok.next(q + 1);
            }
        }
    }
}

bool Emitter::dateName(int first) {
    if (!dateNames) dateNames = dateColumnNames(src, tok.data(), from, to, opt);
    if (!std::binary_search(dateNames->begin(), dateNames->end(), first)) return false;
    out.dependsOnSchema = true;  // holds while the column keeps its type
    return true;
}

bool Emitter::givesDate(int a, int b) {
    std::tie(a, b) = unwrapped(tok.next(a), tok.previous(b) + 1);
    if (a >= b) return false;
    const Token& tk = tok[a];
    const int second = tok.next(a + 1);
    if (second >= b) return tk.type == Tok::Date || (tok.isName(a) && !tok.is(a, u"NULL") && dateName(a));
    // a name, qualified
    bool dotted = tok.isName(a);
    for (int k = second, n = 1; dotted && k < b; k = tok.next(k + 1), ++n)
        dotted = n % 2 == 1 ? tok[k].type == Tok::Dot : tok.isName(k);
    if (dotted) return dateName(a);
    // the terms of a sum: date + number and number + date are dates, date - date is not
    std::vector<std::pair<int, int>> terms;
    std::vector<bool> minus;
    int term = a;
    for (int k = a; k < b; k = tok.next(k + 1)) {
        if (tok[k].type == Tok::LParen) {
            k = tok.matching(k);
        } else if (tok.is(k, u"CASE")) {
            k = caseEnd(k, b);
        } else if (joinOp(k) || comparisonOp(k) || (tok[k].type == Tok::Word && !operandWord(k))) {
            return false;  // text, a truth value, Mod
        } else if (k > term &&
                   (arithmeticOp(k) && tok[k].type == Tok::Op && tok[k].len == 1 &&
                    (tok.first(k) == u'+' || tok.first(k) == u'-')) &&
                   !arithmeticOp(tok.previous(k))) {
            terms.emplace_back(term, k);
            minus.push_back(tok.first(k) == u'-');
            term = tok.next(k + 1);
        }
    }
    if (!terms.empty()) {
        terms.emplace_back(term, b);
        bool date = false;
        for (size_t n = 0; n < terms.size(); ++n) {
            const Token& first = tok[terms[n].first];
            if (first.type == Tok::String || first.type == Tok::NString) return false;  // "+" joins texts
            const bool termDate = givesDate(terms[n].first, terms[n].second);
            date = n == 0 ? termDate : (minus[n - 1] && date && termDate ? false : date || termDate);
        }
        return date;
    }
    // a call
    if (tk.type != Tok::Word || tok[second].type != Tok::LParen || tok.matching(second) != tok.previous(b))
        return false;
    std::vector<std::pair<int, int>> args;
    const int close = tok.matching(second);
    int arg = tok.next(second + 1);
    for (int q = arg; q <= close; q = tok.next(q + 1)) {
        if (q < close && tok[q].type == Tok::LParen) q = tok.matching(q);
        else if (q < close && tok.is(q, u"CASE")) q = caseEnd(q, close);
        else if (q == close || tok[q].type == Tok::Comma) {
            args.emplace_back(arg, tok.previous(q) + 1);
            arg = tok.next(q + 1);
        }
    }
    for (const auto& f : kTypedCalls)
        if (tok.is(a, QLatin1StringView(f.function))) return std::strcmp(f.type, "DATETIME") == 0;
    const auto isNull = [&](const std::pair<int, int>& r) {
        return tok.next(r.first) == tok.previous(r.second) && tok.is(tok.next(r.first), u"NULL");
    };
    if (tok.is(a, u"NZ")) return !args.empty() && givesDate(args[0].first, args[0].second);
    if (tok.is(a, u"IIF") && args.size() == 3) {
        const bool yes = givesDate(args[1].first, args[1].second), no = givesDate(args[2].first, args[2].second);
        return (yes && (no || isNull(args[2]))) || (no && isNull(args[1]));
    }
    return false;
}

// The result columns of a query whose type its expression alone gives (a
// date literal, a call of a function that returns a date, Jet's CCur, CSng,
// CByte, CInt, CLng, CDbl, CBool), so that they keep it where the values
// carry none (a Currency is a REAL) or a sorted result lost their mark.
void Emitter::findColumnTypes() {
    const int first = tok.next(from);
    if (!tok.is(first, QLatin1StringView("SELECT"))) return;
    const auto items = selectItems(first);
    for (size_t c = 0; c < items.size(); ++c) {
        const auto [a, b] = unwrapped(items[c].first, items[c].second);
        if (a >= b) continue;
        const Token& tk = tok[a];
        if (tk.type == Tok::Op && text(src, tk) == u"*") return;  // the columns of "*" are not counted here
        if (tok.next(a + 1) < b && tok[tok.next(a + 1)].type == Tok::Dot) {
            const int star = tok.next(tok.next(a + 1) + 1);
            if (star < b && tok[star].type == Tok::Op && tok.text(star) == u"*") return;
        }
        if (jet() && tok.isName(a) && tok.next(a + 1) < b && tok[tok.next(a + 1)].type == Tok::Dot &&
            tok.next(tok.next(a + 1) + 1) == tok.previous(b) && tok.isName(tok.previous(b)))
            out.columnQualifiers.emplace_back(int(c), identifier(src, tk));  // t.x
        if (tk.type == Tok::Date && tok.next(a + 1) >= b)
            out.columnTypes.emplace_back(int(c), QStringLiteral("DATETIME"));
        const size_t typedBefore = out.columnTypes.size();
        if (tk.type == Tok::Word && tok.next(a + 1) < b && tok[tok.next(a + 1)].type == Tok::LParen &&
            tok.matching(tok.next(a + 1)) == tok.previous(b)) {
            for (const auto& f : kTypedCalls)
                if ((jet() || !f.jetOnly) && tok.is(a, QLatin1StringView(f.function))) {
                    out.columnTypes.emplace_back(int(c), QString::fromLatin1(f.type));
                    break;
                }
        }
        // computed dates: arithmetic, IIf and Nz (a lone column has its own declared type)
        if (jet() && out.columnTypes.size() == typedBefore && tok.next(a + 1) < b && givesDate(a, b))
            out.columnTypes.emplace_back(int(c), QStringLiteral("DATETIME"));
    }
}

// Is the token at i an operator of arithmetic (+ - * / \ ^ Mod)?
bool Emitter::arithmeticOp(int i) const {
    if (i < from || i >= to) return false;
    if (tok.is(i, QLatin1StringView("MOD"))) return true;
    const Token& x = tok[i];
    if (x.type != Tok::Op || x.len != 1) return false;
    const char16_t c = src[x.start].unicode();
    return c == u'+' || c == u'-' || c == u'*' || c == u'/' || c == u'\\' || c == u'^';
}

// A word that is a value (a name, Null, True, a function's name), not a
// keyword that an expression follows or ends at.
bool Emitter::operandWord(int i) const {
    static constexpr QStringView kNoValue[] = {
        u"SELECT", u"DISTINCT", u"DISTINCTROW", u"ALL",    u"TOP",  u"FROM",   u"WHERE",   u"AND",    u"OR",
        u"NOT",    u"XOR",      u"EQV",         u"IMP",    u"LIKE", u"IS",     u"BETWEEN", u"IN",     u"CASE",
        u"WHEN",   u"THEN",     u"ELSE",        u"END",    u"ON",   u"HAVING", u"SET",     u"AS",     u"BY",
        u"VALUES", u"ORDER",    u"GROUP",       u"ASC",    u"DESC", u"UNION",  u"JOIN",    u"INNER",  u"LEFT",
        u"RIGHT",  u"OUTER",    u"MOD",         u"EXISTS", u"INTO", u"ESCAPE", u"PERCENT", u"UPDATE", u"INSERT"};
    if (tok[i].type != Tok::Word) return false;
    if ((tok.is(i, QLatin1StringView("LEFT")) || tok.is(i, QLatin1StringView("RIGHT"))) && tok.next(i + 1) < to &&
        tok[tok.next(i + 1)].type == Tok::LParen)
        return true;  // the functions, not the joins
    return !std::any_of(std::begin(kNoValue), std::end(kNoValue), [&](QStringView w) { return tok.is(i, w); });
}

// A value of its own: a literal, a parameter, a name (not yet its call).
bool Emitter::operandValue(int k) const {
    const Tok type = tok[k].type;
    return type == Tok::Quoted || type == Tok::String || type == Tok::NString || type == Tok::Number ||
           type == Tok::Date || type == Tok::Param || type == Tok::NamedParam || type == Tok::Variable ||
           type == Tok::Hex || type == Tok::Guid || type == Tok::SysVar || (type == Tok::Word && operandWord(k));
}

// The first token of the operand before the "&" at `amp`: the values and the
// operators of arithmetic before it (they bind more tightly than "&"); `amp`
// when there is none.
int Emitter::operandStart(int amp, bool throughJoins) const {
    int start = amp, sign = -1;
    bool wantValue = true;  // going back: a value comes next
    for (int k = tok.previous(amp); k >= from; k = tok.previous(k)) {
        const Tok type = tok[k].type;
        if (wantValue && type == Tok::RParen) {
            int open = k;
            while (open > from && !(tok[open].type == Tok::LParen && tok.matching(open) == k)) --open;
            k = start = open;
            const int name = tok.previous(open);
            if (tok.is(name, Tok::Word) && operandWord(name)) k = start = name;  // a call
            wantValue = false;
        } else if (wantValue && operandValue(k)) {
            start = k;
            wantValue = false;
        } else if (wantValue && start != amp && type == Tok::Op && arithmeticOp(k)) {
            sign = k;  // the operator after it was a sign
            continue;
        } else if (!wantValue && (arithmeticOp(k) || type == Tok::Dot || (throughJoins && joinOp(k)))) {
            wantValue = true;
            sign = type == Tok::Op && arithmeticOp(k) ? k : -1;
            continue;
        } else {
            break;
        }
        sign = -1;
    }
    return wantValue && sign >= 0 ? sign : start;  // a sign may begin the operand
}

// The index after the operand that begins at `first` (after a "&"); -1 when
// there is none.
int Emitter::operandEnd(int first) const {
    int end = -1;
    bool wantValue = true;
    for (int k = tok.next(first); k < to; k = tok.next(k + 1)) {
        const Tok type = tok[k].type;
        if (wantValue) {
            if (type == Tok::Op && arithmeticOp(k)) continue;  // a sign
            if (type == Tok::LParen) {
                k = tok.matching(k);
            } else if (type == Tok::Word && operandWord(k)) {
                const int n = tok.next(k + 1);
                if (tok.is(n, Tok::LParen)) k = tok.matching(n);
            } else if (!operandValue(k)) {
                break;
            }
            end = k + 1;
            wantValue = false;
        } else if (arithmeticOp(k) || type == Tok::Dot) {
            wantValue = true;
        } else {
            break;
        }
    }
    return end;
}

// Jet's "&" joins the texts of its operands (Null as "", Null when all are
// Null, numbers and dates as CStr shows them) below arithmetic and above
// comparisons: "a & b + 1 & c" is kv_concat(a, b + 1, c).
void Emitter::joinConcatenations() {
    for (int i = from; i < to; ++i) {
        if (!ampersandOp(i) || std::binary_search(concatOps.begin(), concatOps.end(), i)) continue;
        const int begin = operandStart(i);
        int amp = i, end = i;
        std::vector<int> ops;
        while (ampersandOp(amp)) {
            ops.push_back(amp);
            end = operandEnd(amp + 1);
            if (end < 0) break;
            amp = tok.next(end);
        }
        if (begin == i || end < 0) continue;  // an operand is missing: SQLite reports the error
        addRange(begin, end, "kv_concat(", ")");
        // an operand computing a date shows as one (a lone date column or literal is marked elsewhere)
        for (size_t n = 0; n <= ops.size(); ++n) {
            const int first = n == 0 ? begin : tok.next(ops[n - 1] + 1);
            const int stop = n == ops.size() ? end : tok.previous(ops[n]) + 1;
            if (tok.next(first + 1) < stop && !plainColumn(first, stop) && givesDate(first, stop))
                addRange(first, stop, "kv_date(", ")");
        }
        concatOps.insert(concatOps.end(), ops.begin(), ops.end());
        std::sort(concatOps.begin(), concatOps.end());
    }
}

// SELECT name = expression (also 'name' = and [name] =): expression AS name.
void Emitter::assignedAliases() {
    for (int i = from; i < to; ++i) {
        if (!tok.is(i, QLatin1StringView("SELECT"))) continue;
        for (const auto& [begin, end] : selectItems(i)) {
            const int first = tok.next(begin), eq = tok.next(first + 1), value = tok.next(eq + 1);
            const Tok type = tok[first].type;
            if (!(type == Tok::Word || type == Tok::Quoted || type == Tok::String) || eq >= end || value >= end ||
                !comparisonOp(eq) || tok.text(eq) != u"=")
                continue;
            if (type == Tok::Word && !operandWord(first)) continue;
            const QString name = type == Tok::String ? stringValue(src, tok[first]) : identifier(src, tok[first]);
            skips.emplace_back(first, value);
            addMark(end, QStringLiteral(" AS ") + quoteName(name));
        }
    }
}

void Emitter::run(int a, int b) {
    Levels lv;
    // Tokens that stay as they are whatever surrounds them (plain names of
    // Jet too, when no name is read as a parameter): copied in runs.
    const bool plainNamesStay = jet() && opt.jetParameters.isEmpty();
    auto stays = [&](int k) {
        const Token& x = tok[k];
        if ((x.type == Tok::String || x.type == Tok::NString) && dateOf(k)) return false;
        if (markedAt(k)) return false;
        if (!skips.empty() && skipEnd(k) > k) return false;
        constexpr uint32_t kAsTheyAre = (1u << int(Tok::Space)) | (1u << int(Tok::String)) | (1u << int(Tok::Number)) |
                                        (1u << int(Tok::Param)) | (1u << int(Tok::Variable)) | (1u << int(Tok::Comma)) |
                                        (1u << int(Tok::Dot));
        if ((1u << int(x.type)) & kAsTheyAre) return true;
        if (x.type == Tok::Op) {
            // all but Jet's "&", "+" (maybe a string's) and "=="
            const char16_t c = src[x.start].unicode();
            return x.len == 1 ? !(c == u'&' && jet()) && c != u'+' : c != u'=';
        }
        return plainNamesStay && x.type == Tok::Word && (x.flags & PlainName) && !jetKeyword(keyword(text(src, x)));
    };
    bool moves = false;  // the token at i is known not to stay
    for (int i = a; i < b; ++i) {
        const Token& tk = tok[i];
        if (markedAt(i)) {
            putMarks(i + 1);
            moves = true;
        }
        if (const int end = skips.empty() ? -1 : skipEnd(i); end > i) {
            i = end - 1;
            moves = false;
            continue;
        }
        if (!moves && stays(i)) {
            int j = i + 1;
            while (j < b && stays(j)) ++j;
            writer.keepRange(tk.start, tok[j - 1].start + tok[j - 1].len);
            i = j - 1;
            moves = true;  // the one at j, unless the run ended with the range
            continue;
        }
        moves = false;
        if (const double* day = (tk.type == Tok::String || tk.type == Tok::NString) ? dateOf(i) : nullptr) {
            writer.putNumber(*day);
            continue;
        }
        switch (tk.type) {
        case Tok::Space:
        case Tok::String:
        case Tok::Number:
        case Tok::Param:
        case Tok::Variable:
        case Tok::Comma:
        case Tok::Dot: writer.keep(tk); break;
        case Tok::Comment: writer.put(u' '); break;
        case Tok::NString:
            writer.keepRange(tk.start + 1, tk.start + tk.len);  // without the N
            break;
        case Tok::Hex:
            writer.put(QLatin1StringView("X'"));
            writer.put(text(src, tk).mid(2));
            writer.put(u'\'');
            break;
        case Tok::Date: {
            QStringView inner = text(src, tk).mid(1, tk.len - 2);
            const double day = parseJetDate(inner);
            // A date wherever it is a value of its own (a SELECT list, an
            // argument); beside an operator and as a default the number.
            const int p = tok.previous(i);
            const bool plain =
                p >= from && ((tok[p].type == Tok::Op && !ampersandOp(p)) || tok.is(p, QLatin1StringView("DEFAULT")) ||
                              tok.is(p, QLatin1StringView("BETWEEN")) || tok.is(p, QLatin1StringView("AND")));
            if (!plain) writer.put("kv_date(");
            writer.putNumber(day);
            if (!plain) writer.put(u')');
            break;
        }
        case Tok::Guid: {
            QStringView v = text(src, tk);
            int o = int(v.indexOf(u'{', 1));
            int c = int(v.indexOf(u'}', o));
            writer.put(quoteString(v.mid(o, c - o + 1).toString().toUpper()));
            break;
        }
        case Tok::NamedParam: writer.putParam(aliasParam(text(src, tk).mid(1).toString())); break;
        case Tok::SysVar:
            sysVar(tk);
            break;
        case Tok::LParen:
            openParen(lv);
            writer.keep(tk);
            break;
        case Tok::RParen:
            if (lv.depth >= 0 && lv.depth < lv.pendingLimit.size() && lv.pendingLimit[lv.depth].set)
                putLimit(lv.pendingLimit[lv.depth]);
            --lv.depth;
            writer.keep(tk);
            break;
        case Tok::Semicolon:
            if (lv.depth == 0 && lv.pendingLimit[0].set) putLimit(lv.pendingLimit[0]);
            writer.keep(tk);
            break;
        case Tok::Op:
            opToken(i, a, b);
            break;
        case Tok::Quoted:
            if (quotedToken(i, a)) break;
            nameToken(i, a, b);
            break;
        case Tok::Word:
            if (!wordToken(lv, i, a, b)) nameToken(i, a, b);
            break;
        }
    }
    putMarks(b + 1);  // those after the last token, before a LIMIT
    if (!lv.pendingLimit.empty() && lv.pendingLimit[0].set) putLimit(lv.pendingLimit[0]);
}

// A query level opens (its own TOP); the "(" is written by the caller.
void Emitter::openParen(Levels& lv) {
    ++lv.depth;
    checkNesting(lv.depth);
    if (lv.depth >= 0) {
        if (lv.pendingLimit.size() <= lv.depth) lv.pendingLimit.resize(lv.depth + 1);
        lv.pendingLimit[lv.depth].clear();
    }
}

void Emitter::putLimit(Limit& l) {
    writer.put(QLatin1StringView(" LIMIT "));
    if (l.expr.isEmpty()) writer.put(l.count);
    else writer.put(l.expr);
    l.clear();
}

// @@name: the function of the session that answers it.
void Emitter::sysVar(const Token& tk) {
    const QString v = text(src, tk).mid(2).toString().toUpper();
    if (v == QLatin1String("SERVERNAME")) writer.put("kv_servername()");
    else if (v == QLatin1String("VERSION")) writer.put("kv_version()");
    else if (v == QLatin1String("ROWCOUNT")) writer.put("kv_rowcount()");
    else if (v == QLatin1String("IDENTITY")) writer.put("last_insert_rowid()");
    else if (v == QLatin1String("ERROR")) writer.put("kv_error()");
    else if (v == QLatin1String("TRANCOUNT")) writer.put("kv_trancount()");
    else if (v == QLatin1String("SPID")) writer.put("kv_spid()");
    else if (v == QLatin1String("LANGUAGE")) writer.put("'Deutsch'");
    else if (v == QLatin1String("DBTS")) writer.put("total_changes()");
    else statementError(QStringLiteral("Unsupported system variable @@%1.").arg(v));
}

// An operator: Jet's "&" concatenates; "+" beside a string literal does too
// (on Jet only beside a text that does not read as a number: '3' + 1 adds).
void Emitter::opToken(int i, int a, int b) {
    const Token& tk = tok[i];
    QStringView op = text(src, tk);
    if (op.size() == 1 && op[0] == u'&' && jet()) {
        if (std::binary_search(concatOps.begin(), concatOps.end(), i)) {
            writer.dropTrailingBlank();  // "a & b" -> "a, b"
            writer.put(u',');
        } else {
            writer.put("||");
        }
    } else if (op.size() == 1 && op[0] == u'+') {
        auto joins = [&](int k) {
            const Token& x = tok[k];
            const bool string = x.type == Tok::String || x.type == Tok::NString ||
                                (jet() && x.type == Tok::Quoted && src[x.start] == u'"');
            if (!string || !jet()) return string;
            const QString inner = x.type == Tok::Quoted ? identifier(src, x)
                                                        : text(src, x).toString().section(u'\'', 1, -2);
            bool number = false;
            inner.trimmed().toDouble(&number);
            return !number;
        };
        const int p = tok.previous(i), n = tok.next(i + 1);
        if ((p >= a && joins(p)) || (n < b && joins(n))) writer.put("||");
        else writer.keep(tk);
    } else if (op == u"==") {
        writer.put(u'=');
    } else {
        writer.keep(tk);
    }
}

// A quoted name: Jet's "text" is a string, a name of a Jet parameter its
// placeholder; false when it is written as a name.
bool Emitter::quotedToken(int i, int a) {
    const Token& tk = tok[i];
    QString scratch;
    const QStringView name = nameOf(tk, scratch);
    if (jet() && src[tk.start] == u'"') {
        // Jet: "text" is a string
        if (!name.contains(u'\'')) {
            writer.put(u'\'');
            writer.put(name);
            writer.put(u'\'');
        } else {
            writer.put(quoteString(name));
        }
        return true;
    }
    if (!opt.jetParameters.isEmpty() && opt.jetParameters.contains(name.toString().toCaseFolded())) {
        int pv = tok.previous(i);
        if (!(pv >= a && tok[pv].type == Tok::Dot)) {
            writer.putParam(aliasParam(name.toString()));
            return true;
        }
    }
    return false;
}

// A word: keywords, functions and TOP; false when it is written as a name.
bool Emitter::wordToken(Levels& lv, int& i, int a, int b) {
    const Token& tk = tok[i];
    const QStringView w = text(src, tk);
    const Kw kw = keyword(w);
    if (kw == Kw::None && (tk.flags & PlainName) && opt.jetParameters.isEmpty()) {
        // a plain name: as it is, unless a server name is qualified (dbo.x, db..x)
        if (jet()) {
            writer.keep(tk);
            return true;
        }
        const int d1 = tok.next(i + 1);
        if (!(d1 < b && tok[d1].type == Tok::Dot)) {
            writer.keep(tk);
            return true;
        }
    }
    const int n = tok.next(i + 1);
    const bool call = n < b && tok[n].type == Tok::LParen;
    if (kw == Kw::Select) return selectWord(lv, i, n, b);
    return jet() ? jetWord(i, a, kw, call) : serverWord(lv, i, b, kw, n, call);
}

// SELECT [ALL|DISTINCT|DISTINCTROW] [TOP n]: TOP becomes the LIMIT of its level.
bool Emitter::selectWord(Levels& lv, int& i, int n, int b) {
    const Token& tk = tok[i];
    writer.keep(tk);
    // [ALL|DISTINCT|DISTINCTROW] TOP n [PERCENT]
    int k = n;
    QString between;
    if (tok.is(k, u"DISTINCTROW") || tok.is(k, u"DISTINCT") || tok.is(k, u"ALL")) {
        between = tok.is(k, u"DISTINCTROW") ? QStringLiteral("DISTINCT") : upper(k);
        k = tok.next(k + 1);
    }
    if (tok.is(k, u"TOP")) {
        int v = tok.next(k + 1);
        Limit count;
        count.set = true;
        int after = v + 1;
        if (v < b && tok[v].type == Tok::Number) {
            count.count = tok.text(v);
        } else if (v < b && tok[v].type == Tok::LParen) {
            int cp = tok.matching(v);
            Emitter sub(src, tok.data(), to, v + 1, cp, opt, nullptr);
            sub.outerNesting = outerNesting + lv.depth + 1;
            checkNesting(lv.depth + 1);
            sub.out.aliasedParameters = out.aliasedParameters;
            sub.run(v + 1, cp);
            sub.finish();
            out.aliasedParameters = sub.out.aliasedParameters;
            count.expr = u'(' + sub.out.sql + u')';
            after = cp + 1;
        } else {
            statementError(QStringLiteral("Syntax error in TOP clause."));
        }
        int pc = tok.next(after);
        if (tok.is(pc, u"PERCENT")) statementError(QStringLiteral("TOP n PERCENT is not supported."));
        if (tok.is(pc, u"WITH")) statementError(QStringLiteral("TOP n WITH TIES is not supported."));
        if (lv.depth >= 0) {
            if (lv.pendingLimit.size() <= lv.depth) lv.pendingLimit.resize(lv.depth + 1);
            lv.pendingLimit[lv.depth] = std::move(count);
        }
        if (!between.isEmpty()) writer.put(u' ' + between);
        i = after - 1;
        return true;
    }
    if (!between.isEmpty()) {
        writer.put(u' ' + between);
        i = n;
    }
    return true;
}

// Jet's keywords and functions, and names read as parameters; false for a name.
bool Emitter::jetWord(int& i, int a, Kw kw, bool call) {
    const Token& tk = tok[i];
    const QStringView w = text(src, tk);
    if (!call && kw == Kw::True) {
        writer.put("-1");
        return true;
    }
    if (!call && kw == Kw::False) {
        writer.put(u'0');
        return true;
    }
    if (kw == Kw::Mod && !call) {
        writer.put(u'%');
        return true;
    }
    if (kw == Kw::DistinctRow) {
        writer.put("DISTINCT");
        return true;
    }
    if (call) {
        if (const char* f = jetFunction(kw)) {
            writer.put(f);
            return true;
        }
    }
    if (!opt.jetParameters.isEmpty() && opt.jetParameters.contains(w.toString().toCaseFolded())) {
        int pv = tok.previous(i);
        if (!call && !(pv >= a && tok[pv].type == Tok::Dot)) {
            writer.putParam(aliasParam(w.toString()));
            return true;
        }
    }
    return false;
}

// The server's table hints, date functions, CONVERT and niladic functions; false for a name.
bool Emitter::serverWord(Levels& lv, int& i, int b, Kw kw, int n, bool call) {
    const Token& tk = tok[i];
    if (kw == Kw::With && call) {
        // table hints and index options: WITH (NOLOCK), WITH (PAD_INDEX = OFF)
        static const char* const hints[] = {"NOLOCK", "ROWLOCK", "UPDLOCK", "HOLDLOCK", "READPAST",
                                            "TABLOCK", "TABLOCKX", "XLOCK", "PAGLOCK",
                                            "READUNCOMMITTED", "READCOMMITTED", "SERIALIZABLE",
                                            "REPEATABLEREAD", "PAD_INDEX", "FILLFACTOR",
                                            "IGNORE_DUP_KEY", "STATISTICS_NORECOMPUTE",
                                            "ALLOW_ROW_LOCKS", "ALLOW_PAGE_LOCKS", "DROP_EXISTING",
                                            "SORT_IN_TEMPDB", "DATA_COMPRESSION", "ONLINE"};
        const int h = tok.next(n + 1);
        bool hint = false;
        for (const char* hn : hints)
            if (tok.is(h, QLatin1StringView(hn))) hint = true;
        if (hint) {
            i = tok.matching(n);
            return true;
        }
    }
    if (call) {
        if (const char* f = tsqlFunction(kw)) {
            writer.put(f);
            return true;
        }
        if (kw == Kw::DateAdd || kw == Kw::DateDiff || kw == Kw::DatePart || kw == Kw::DateName) {
            writer.keep(tk);
            writer.put(u'(');
            openParen(lv);  // the "(" is passed over: its ")" closes this level
            int part = tok.next(n + 1);
            if (part < b && tok[part].type == Tok::Word) {
                writer.put(quoteString(tok.text(part)));
                i = part;
            } else {
                i = n;
            }
            return true;
        }
        if (kw == Kw::Convert) {
            // CONVERT(type, expr [, style]) -> kv_convert('type', expr [, style])
            int cp = tok.matching(n);
            int comma = n + 1;
            int d2 = 0;
            for (; comma < cp; ++comma) {
                if (tok[comma].type == Tok::LParen) ++d2;
                else if (tok[comma].type == Tok::RParen) --d2;
                else if (d2 == 0 && tok[comma].type == Tok::Comma) break;
            }
            QString type;
            for (int m = n + 1; m < comma; ++m)
                if (tok[m].type != Tok::Space)
                    type += tok[m].type == Tok::Quoted ? identifier(src, tok[m]) : tok.text(m).toString();
            writer.put("kv_convert(");
            openParen(lv);  // the "(" is passed over: its ")" closes this level
            writer.put(quoteString(type));
            i = comma - 1;
            return true;
        }
    } else {
        if (kw == Kw::SystemUser || kw == Kw::CurrentUser || kw == Kw::SessionUser) {
            writer.put("kv_system_user()");
            return true;
        }
        if (kw == Kw::CurrentTimestamp) {
            writer.put("getdate()");
            return true;
        }
        if (kw == Kw::Clustered || kw == Kw::NonClustered || kw == Kw::RowGuidCol) return true;
        if (kw == Kw::TextImageOn || (kw == Kw::On && n < b && tok[n].type == Tok::Quoted &&
                                      identifier(src, tok[n]).toUpper() == QLatin1String("PRIMARY"))) {
            i = n;
            return true;
        }
    }
    return false;
}

// A name: dbo.x -> x; db..x / db.dbo.x -> schema "master"/"msdb" or the current database.
void Emitter::nameToken(int& i, int a, int b) {
    const Token& tk = tok[i];
    // dbo.x -> x ; db..x / db.dbo.x -> schema "master"/"msdb" or the current database
    const bool dotAfter = !jet() && [&] {
        const int d1 = tok.next(i + 1);
        return d1 < b && tok[d1].type == Tok::Dot;
    }();
    if (tk.type == Tok::Word && !dotAfter) {
        if (tk.flags & PlainName) writer.keep(tk);
        else writer.putName(text(src, tk));
        return;
    }
    QString scratch;
    const QStringView name = nameOf(tk, scratch);
    if (dotAfter) {
        const int d1 = tok.next(i + 1);
        int afterDot = tok.next(d1 + 1);
        if (equalsAscii(name, "dbo") && tok.isName(afterDot)) {
            int pv = tok.previous(i);
            if (!(pv >= a && tok[pv].type == Tok::Dot)) {
                i = d1;  // drop "dbo."
                return;
            }
        }
        int objIdx = -1;
        if (afterDot < b && tok[afterDot].type == Tok::Dot) {
            objIdx = tok.next(afterDot + 1);  // db..x
        } else if (tok.isName(afterDot)) {
            QString s2;
            if (equalsAscii(nameOf(tok[afterDot], s2), "dbo")) {
                int d2 = tok.next(afterDot + 1);
                if (d2 < b && tok[d2].type == Tok::Dot) objIdx = tok.next(d2 + 1);  // db.dbo.x
            }
        }
        if (objIdx >= 0 && tok.isName(objIdx)) {
            const QString low = name.toString().toLower();
            if (!opt.currentDatabase.isEmpty() && low == opt.currentDatabase.toLower()) {
                // the current database (also master or msdb themselves): unqualified
            } else if (low == QLatin1String("master") || low == QLatin1String("msdb")) {
                writer.put(low + u'.');
            } else if (low == QLatin1String("tempdb")) {
                writer.put("temp.");
            } else {
                statementError(QStringLiteral("Database '%1' cannot be reached from this connection.").arg(name));
            }
            i = objIdx - 1;
            return;
        }
    }
    if (tk.type == Tok::Word && !needsQuoting(name)) writer.keep(tk);
    else writer.putName(name);
}

}  // namespace

namespace {

// The upper-case first word; the common ones without a new string.
QString upperWord(QStringView w) {
    static const struct {
        const char* lower;
        QString upper;
    } common[] = {{"select", QStringLiteral("SELECT")}, {"insert", QStringLiteral("INSERT")},
                  {"update", QStringLiteral("UPDATE")}, {"delete", QStringLiteral("DELETE")}};
    for (const auto& c : common)
        if (equalsAscii(w, c.lower)) return c.upper;
    return w.toString().toUpper();
}

Translation translateTokens(QStringView sql, const Token* tokens, int count, int from, int to,
                            const TranslateOptions& options, const QString* original) {
    Emitter e(sql, tokens, count, from, to, options, original);
    int first = e.tok.next(from);
    if (first >= to) return e.out;
    e.out.firstWord = tokens[first].type == Tok::Word ? upperWord(text(sql, tokens[first])) : QString();
    const QString& fw = e.out.firstWord;
    e.dates = dateTexts(sql, tokens, first, to, options);
    e.out.dependsOnSchema = !e.dates.empty();
    // statements of SQLite's own that reach files, settings or pointers: Jet SQL has none of them
    if (options.dialect == Dialect::Jet && (fw == QLatin1String("ATTACH") || fw == QLatin1String("DETACH") ||
                                            fw == QLatin1String("VACUUM") || fw == QLatin1String("PRAGMA")))
        statementError(
            QStringLiteral("Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'."));
    if (options.dialect == Dialect::Jet) {
        e.joinConcatenations();
        const auto wrapped = dateArguments(sql, tokens, first, to, options);
        for (const auto& [begin, end] : wrapped) e.addRange(begin, end, "kv_date(", ")");
        if (!wrapped.empty()) e.out.dependsOnSchema = true;
        e.markBooleanItems();
        e.sortMarks();
    }
    e.findColumnTypes();
    if (options.dialect == Dialect::Jet && options.markUnnamedColumns && fw == QLatin1String("SELECT"))
        e.out.tableAliases = tableAliases(sql, tokens, first, to, options);
    if (fw == QLatin1String("PARAMETERS") && options.dialect == Dialect::Jet) {
        // PARAMETERS a Text, b Long; statement
        int k = first;
        while (k < to && tokens[k].type != Tok::Semicolon) ++k;
        return translateTokens(sql, tokens, count, k + 1, to, options, nullptr);
    }
    if (fw == QLatin1String("DELETE")) {
        e.deleteStatement(first, to);
    } else if (fw == QLatin1String("TRUNCATE")) {
        int k = e.tok.next(first + 1);
        if (e.tok.is(k, u"TABLE")) k = e.tok.next(k + 1);
        e.writer.put(QLatin1StringView("DELETE FROM "));
        e.run(k, to);
        e.out.firstWord = QStringLiteral("DELETE");
    } else if (fw == QLatin1String("CREATE") &&
               (e.tok.is(e.tok.next(first + 1), u"TABLE") ||
                ((e.tok.is(e.tok.next(first + 1), u"TEMP") || e.tok.is(e.tok.next(first + 1), u"TEMPORARY")) &&
                 e.tok.is(e.tok.next(e.tok.next(first + 1) + 1), u"TABLE")))) {
        e.createTable(first, to);
    } else if (fw == QLatin1String("DROP") && e.tok.is(e.tok.next(first + 1), u"INDEX")) {
        e.dropIndex(first, to);
    } else if (fw == QLatin1String("ALTER") && e.tok.is(e.tok.next(first + 1), u"TABLE")) {
        e.alterTable(first, to);
    } else {
        int select = first;
        if (options.markUnnamedColumns && fw == QLatin1String("WITH")) {
            // the query after the common table expressions
            for (int depth = 0; select < to; ++select) {
                const Tok type = tokens[select].type;
                if (type == Tok::LParen) ++depth;
                else if (type == Tok::RParen) --depth;
                else if (depth == 0 && e.tok.is(select, u"SELECT")) break;
            }
        }
        if (options.dialect == Dialect::TSql) e.assignedAliases();
        if (options.markUnnamedColumns && select < to && e.tok.is(select, u"SELECT")) e.findUnnamedColumns(select, to);
        if (options.collateExpressions) e.collateExpressions();
        e.sortMarks();
        e.run(first, to);
    }
    e.putMarks(std::numeric_limits<int>::max());
    e.finish();
    return std::move(e.out);
}

}  // namespace

Translation translate(QStringView sql, const std::vector<Token>& tokens, int from, int to,
                      const TranslateOptions& options) {
    return translateTokens(sql, tokens.data(), int(tokens.size()), from, to, options, nullptr);
}

std::optional<IdentitySeed> identitySeed(QStringView sql, const Token* tokens, int count, int from, int to,
                                         Dialect dialect) {
    TranslateOptions opt;
    opt.dialect = dialect;
    Emitter e(sql, tokens, count, from, to, opt, nullptr);
    const int first = e.tok.next(from);
    if (!e.tok.is(first, u"CREATE") || !e.tok.is(e.tok.next(first + 1), u"TABLE")) return std::nullopt;
    int open = e.tok.next(first + 1);
    while (open < to && tokens[open].type != Tok::LParen) ++open;
    const int name = e.tok.previous(open);
    if (open >= to || !e.tok.isName(name)) return std::nullopt;
    IdentitySeed seed;
    seed.table = identifier(sql, tokens[name]);
    if (seed.table.startsWith(u'#')) return std::nullopt;  // a temporary table starts where SQLite starts
    const Emitter::TableKeys keys = e.tableKeys(e.tableDefinitions(open, e.tok.matching(open)));
    if (!keys.autoAsPk || !keys.seed || *keys.seed == 1) return std::nullopt;
    seed.seed = *keys.seed;
    return seed;
}

Translation translate(const QString& sql, const TranslateOptions& options) {
    // the tokens stay in room kept per thread (a translation never starts another one)
    thread_local std::vector<Token> room;
    std::vector<Token> big;
    std::vector<Token>& tokens = sql.size() <= 65536 ? room : big;
    const int count = tokenizeInto(sql, options.dialect, tokens);
    return translateTokens(sql, tokens.data(), count, 0, count, options, &sql);
}

Translation translate(const QString& sql, const Token* tokens, int count, const TranslateOptions& options) {
    return translateTokens(sql, tokens, count, 0, count, options, &sql);
}

Translation translate(QStringView sql, const Token* tokens, int count, int from, int to,
                      const TranslateOptions& options) {
    return translateTokens(sql, tokens, count, from, to, options, nullptr);
}

}  // namespace sql
