#include "platform/sql/Translator.h"
#include "platform/sql/TranslatorDates.h"

#include "platform/sql/SqlWriter.h"
#include "platform/sql/TokenCursor.h"
#include "platform/sql/TranslatorKeywords.h"
#include "platform/sql/TranslatorPasses.h"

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

struct Emitter : StatementReader {
    Translation out{};
    SqlWriter writer;
    // Tokens [from, to) of the `count` tokens; `original`: the source as a
    // string, when the caller has one.
    Emitter(QStringView src, const Token* tokens, int count, int from, int to, const TranslateOptions& opt,
            const QString* original)
        : StatementReader(src, tokens, from, to, opt), writer(src, original, sourceLength(tokens, count, from, to)) {}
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
    // What the passes found: text around tokens, tokens left out, the "&"
    // tokens that join the operands of a kv_concat(...).
    Marks marks{};
    Skips skips{};
    std::vector<int> concatOps{};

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
};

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

void Emitter::run(int a, int b) {
    Levels lv;
    // Tokens that stay as they are whatever surrounds them (plain names of
    // Jet too, when no name is read as a parameter): copied in runs.
    const bool plainNamesStay = jet() && opt.jetParameters.isEmpty();
    auto stays = [&](int k) {
        const Token& x = tok[k];
        if ((x.type == Tok::String || x.type == Tok::NString) && dateOf(k)) return false;
        if (marks.at(k)) return false;
        if (!skips.empty() && skipEnd(skips, k) > k) return false;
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
        if (marks.at(i)) {
            marks.writeDue(i + 1, writer);
            moves = true;
        }
        if (const int end = skips.empty() ? -1 : skipEnd(skips, i); end > i) {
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
    marks.writeDue(b + 1, writer);  // those after the last token, before a LIMIT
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
        e.concatOps = markConcatenations(e, e.marks);
        const auto wrapped = dateArguments(sql, tokens, first, to, options);
        for (const auto& [begin, end] : wrapped) e.marks.addRange(begin, end, "kv_date(", ")");
        if (!wrapped.empty()) e.out.dependsOnSchema = true;
        markBooleanItems(e, e.marks);
        e.marks.sort();
    }
    findColumnTypes(e, e.out);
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
        if (options.dialect == Dialect::TSql) e.skips = assignedAliases(e, e.marks);
        if (options.markUnnamedColumns && select < to && e.tok.is(select, u"SELECT"))
            markUnnamedColumns(e, select, to, e.marks);
        if (options.collateExpressions) markCollations(e, e.skips, e.marks);
        e.marks.sort();
        e.run(first, to);
    }
    e.marks.writeDue(std::numeric_limits<int>::max(), e.writer);
    if (e.readDateColumns()) e.out.dependsOnSchema = true;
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
