#include "platform/sql/TranslatorDates.h"

#include "platform/sql/Authorizer.h"
#include "platform/sql/Schema.h"
#include "platform/sql/Values.h"

#include "platform/object/ComError.h"

#include <QHash>

#include <sqlite3.h>

#include <algorithm>

namespace sql {

namespace {

// Is w the keyword k (ASCII), in any case? Words of another length are
// passed over at once.
// (`k` upper-case ASCII)
bool sameWord(QStringView w, const char* k) {
    const qsizetype n = qsizetype(qstrlen(k));
    return w.size() == n && sameLetters(w, QLatin1StringView(k, n));
}

// A name in the form its spellings share: ASCII lower case at once, other
// names by Unicode case folding (which looks up every character).
QString folded(const QString& name) {
    QString out(name.size(), Qt::Uninitialized);
    QChar* o = out.data();
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 0x80) return name.toCaseFolded();
        *o++ = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
    }
    return out;
}

// Words after a table name that begin the next clause (never an alias).
bool clauseWord(QStringView w) {
    static const char* const words[] = {"WHERE", "JOIN",  "INNER", "LEFT",   "RIGHT",  "FULL",   "CROSS", "OUTER",
                                        "ON",    "GROUP", "ORDER", "HAVING", "SET",    "VALUES", "UNION", "SELECT",
                                        "WITH",  "DEFAULT", "EXCEPT", "INTERSECT", "LIMIT", "OUTPUT", "AS", "FROM",
                                        "NATURAL", "USING", "IN", "WINDOW"};
    for (const char* k : words)
        if (sameWord(w, k)) return true;
    return false;
}

// Could the quoted text be a date? Digits first, then only digits and the
// marks dates and times are written with; the tables are looked at only then.
bool dateLike(QStringView quoted) {
    const qsizetype open = quoted.indexOf(u'\'');
    if (open < 0) return false;
    const QStringView v = quoted.mid(open + 1, quoted.size() - open - 2).trimmed();
    if (v.size() < 6 || v.size() > 32 || !v.front().isDigit()) return false;
    for (QChar c : v)
        if (!c.isDigit() && c != u'-' && c != u'.' && c != u':' && c != u' ' && c != u'T' && c != u'/') return false;
    return true;
}

struct Scan {
    Scan(QStringView source, const Token* tokens, const TranslateOptions& options)
        : src(source), t(tokens), opt(options) {}

    QStringView src;
    const Token* t;
    const TranslateOptions& opt;
    std::vector<int> sig;                        // significant tokens (no space, no comment)
    QHash<QString, QString> tables;              // folded name or alias -> table
    QHash<QString, TableColumns> columns;        // folded table -> its columns
    QString lastTable;                           // the table looked at last, as written, and its columns
    const std::vector<TableColumn>* lastColumns = nullptr;
    std::vector<std::pair<int, double>> found;
    std::vector<DateTexts::Conversion> wraps;  // values kv_todate or kv_put converts as they come
    bool usedDate = false;                     // a column looked at was a date column (or an identity written)
    bool usedRule = false;                     // a column written had a rule for its values
    std::vector<std::pair<int, int>> identityValues;
    QString identityTable;
    std::vector<std::pair<int, int>> identityUpdates;  // values UPDATE ... SET gives an identity column
    QString identityColumnSet;
    DateTexts::Rows rows;

    const Token& at(int p) const { return t[size_t(sig[size_t(p)])]; }
    int count() const { return int(sig.size()); }
    bool is(int p, Tok type) const { return p >= 0 && p < count() && at(p).type == type; }
    bool isName(int p) const { return is(p, Tok::Word) || is(p, Tok::Quoted); }
    bool isString(int p) const { return is(p, Tok::String) || is(p, Tok::NString); }
    bool word(int p, const char* w) const { return is(p, Tok::Word) && sameWord(text(src, at(p)), w); }
    QString name(int p) const { return identifier(src, at(p)); }
    bool comparison(int p) const {
        if (!is(p, Tok::Op)) return false;
        const Token& o = at(p);
        const char16_t a = src[o.start].unicode();
        if (o.len == 1) return a == u'=' || a == u'<' || a == u'>';
        if (o.len != 2) return false;
        const char16_t b = src[o.start + 1].unicode();
        return (a == u'<' && b == u'>') || (a == u'!' && b == u'=') || ((a == u'<' || a == u'>') && b == u'=');
    }

    const std::vector<TableColumn>& columnsOf(const QString& table) {
        if (lastColumns && table == lastTable) return *lastColumns;
        const QString key = folded(table);
        auto it = columns.find(key);
        if (it == columns.end()) {
            TableColumns read = opt.tableColumns(table);
            if (!read) read = std::make_shared<const std::vector<TableColumn>>();
            it = columns.insert(key, std::move(read));
        }
        lastTable = table;
        lastColumns = it->get();
        return *lastColumns;
    }
    bool identityColumn(const QString& table, const QString& column) {
        for (const TableColumn& c : columnsOf(table))
            if (c.name.compare(column, Qt::CaseInsensitive) == 0) return c.isIdentity;
        return false;
    }
    bool dateColumn(const QString& table, const QString& column) {
        for (const TableColumn& c : columnsOf(table))
            if (c.name.compare(column, Qt::CaseInsensitive) == 0) {
                usedDate = usedDate || c.isDate;
                return c.isDate;
            }
        return false;
    }
    // A column of nchar, nvarchar or ntext, written as dateColumn reads it.
    bool wideColumn(const QString& qualifier, const QString& column, bool qualified) {
        const auto wide = [&](const QString& table) {
            for (const TableColumn& c : columnsOf(table))
                if (c.name.compare(column, Qt::CaseInsensitive) == 0) return c.isWide;
            return false;
        };
        if (qualified) {
            const auto it = tables.constFind(folded(qualifier));
            return wide(it == tables.constEnd() ? qualifier : *it);
        }
        for (auto it = tables.cbegin(); it != tables.cend(); ++it)
            if (wide(*it)) return true;
        return false;
    }
    // What the column does to a value written into it.
    WriteTarget target(const TableColumn& c) {
        usedDate = usedDate || c.isDate;
        usedRule = usedRule || c.rule.kind != WriteKind::None;
        // a smalldatetime is converted by its rule alone (kv_put reads texts too)
        return {c.isDate && c.rule.kind != WriteKind::SmallDateTime, c.rule};
    }
    WriteTarget target(const QString& table, const QString& column) {
        for (const TableColumn& c : columnsOf(table))
            if (c.name.compare(column, Qt::CaseInsensitive) == 0) return target(c);
        return {};
    }
    // A column written `qualifier.column` or `column`: a date column of the
    // table the qualifier names, or of any table of the statement.
    bool dateColumn(const QString& qualifier, const QString& column, bool qualified) {
        if (qualified) {
            const auto it = tables.constFind(folded(qualifier));
            return dateColumn(it == tables.constEnd() ? qualifier : *it, column);
        }
        for (auto it = tables.cbegin(); it != tables.cend(); ++it)
            if (dateColumn(*it, column)) return true;
        return false;
    }

    // The string at p as a day number when it reads as a date of the
    // dialect, else converted when the statement runs (which fails as the
    // engine fails: nothing is written, nothing found).
    void take(int p) {
        // a text a smalldatetime column is given is converted as it is written (kv_put)
        for (const DateTexts::Conversion& w : wraps)
            if (w.begin <= sig[size_t(p)] && sig[size_t(p)] < w.end && w.target.rule.kind == WriteKind::SmallDateTime)
                return;
        double day;
        if (dialectDate(stringValue(src, at(p)), opt.dialect, day)) found.emplace_back(sig[size_t(p)], day);
        else wraps.push_back({sig[size_t(p)], sig[size_t(p)] + 1, WriteTarget{true}});
    }
    // The rule of a column written `qualifier.column` or `column` (of the
    // table the qualifier names, or of the first table of the statement that has it).
    WriteKind kindOf(const QString& qualifier, const QString& column, bool qualified) {
        const auto find = [&](const QString& table) {
            for (const TableColumn& c : columnsOf(table))
                if (c.name.compare(column, Qt::CaseInsensitive) == 0) return c.rule.kind;
            return WriteKind::None;
        };
        if (qualified) {
            const auto it = tables.constFind(folded(qualifier));
            return find(it == tables.constEnd() ? qualifier : *it);
        }
        for (auto it = tables.cbegin(); it != tables.cend(); ++it)
            if (const WriteKind k = find(*it); k != WriteKind::None) return k;
        return WriteKind::None;
    }
    // SUM([ALL] column) of a tinyint, smallint or int column: its tokens.
    std::vector<std::pair<int, int>> wholeSums() {
        std::vector<std::pair<int, int>> out;
        for (int p = 0; p + 3 < count(); ++p) {
            if (!word(p, "SUM") || !is(p + 1, Tok::LParen) || is(p - 1, Tok::Dot)) continue;
            int q = p + 2;
            if (word(q, "ALL")) ++q;
            if (!isName(q)) continue;
            QString column, qualifier;
            bool qualified;
            const int e = dottedName(q, column, qualifier, qualified);
            if (!is(e, Tok::RParen)) continue;
            const WriteKind k = kindOf(qualifier, column, qualified);
            if (k == WriteKind::TinyInt || k == WriteKind::SmallInt || k == WriteKind::Int)
                out.emplace_back(sig[size_t(p)], sig[size_t(e)] + 1);
        }
        return out;
    }

    // The value [s, e) is written into a date column: a lone string as
    // above; Null, a number, a date literal and DEFAULT as they are;
    // anything else (a parameter, a variable, an expression, a column)
    // through kv_todate. Into a column with a rule: all but Null and
    // DEFAULT through kv_put.
    void write(int s, int e, const WriteTarget& into) {
        if (s >= e) return;
        if (e - s == 1 && (word(s, "NULL") || word(s, "DEFAULT"))) return;
        // T-SQL: a number written into a date column counts its days from 1 Jan 1900
        const bool small = into.rule.kind == WriteKind::SmallDateTime;
        const int number = e - s == 2 && is(s, Tok::Op) && text(src, at(s)) == u"-" ? s + 1 : s;
        if (opt.dialect == Dialect::TSql && (into.date || small) && number == e - 1 && is(number, Tok::Number)) {
            const WriteRule days{small ? WriteKind::SmallDateTime : WriteKind::DateTime, 0, kWholeValue};
            wraps.push_back({sig[size_t(s)], sig[size_t(e - 1)] + 1, WriteTarget{false, days}});
            return;
        }
        if (!into.date) {
            // a whole-number column names the value of a constant or a
            // parameter beyond its range (T-SQL 220), an expression's by its type (8115)
            WriteTarget put = into;
            const int v = e - s == 2 && is(s, Tok::Op) && text(src, at(s)) == u"-" ? s + 1 : s;
            if (put.rule.kind <= WriteKind::BigInt && v == e - 1 &&
                (is(v, Tok::Number) || is(v, Tok::Param) || is(v, Tok::NamedParam) || is(v, Tok::Variable)))
                put.rule.scale = kWholeValue;
            wraps.push_back({sig[size_t(s)], sig[size_t(e - 1)] + 1, put});
            return;
        }
        int after = 0;
        const int str = lone(s, after);
        if (str >= 0 && after == e) return take(str);
        if (e - s == 1 && (is(s, Tok::Number) || is(s, Tok::Date))) return;
        wraps.push_back({sig[size_t(s)], sig[size_t(e - 1)] + 1, into});
    }
    // The value [s, e) is given to the identity column: Null and DEFAULT
    // leave it to be numbered, anything else is an explicit value.
    void explicitIdentity(int s, int e) {
        if (s >= e || (e - s == 1 && (word(s, "NULL") || word(s, "DEFAULT")))) return;
        identityValues.emplace_back(sig[size_t(s)], sig[size_t(e - 1)] + 1);
    }
    // Where the item [s, e) of a select list ends without its alias.
    int withoutAlias(int s, int e) const {
        if (e - s >= 3 && word(e - 2, "AS") && isName(e - 1)) return e - 2;
        if (e - s >= 2 && isName(e - 1) && !(is(e - 1, Tok::Word) && (word(e - 1, "END") || word(e - 1, "NULL"))) &&
            (callName(e - 2) || is(e - 2, Tok::RParen) || isString(e - 2) || is(e - 2, Tok::Number)))
            return e - 1;
        return e;
    }

    // A dotted name from p: its last part, the part before it; returns the position after it.
    int dottedName(int p, QString& last, QString& before, bool& qualified) const {
        qualified = false;
        last = name(p);
        ++p;
        while (is(p, Tok::Dot) && isName(p + 1)) {
            before = last;
            qualified = true;
            last = name(p + 1);
            p += 2;
        }
        return p;
    }

    // The significant tokens of [from, to) and the tables they name; false when they name none.
    bool start(int from, int to) {
        for (int i = from; i < to; ++i)
            if (t[i].type != Tok::Space && t[i].type != Tok::Comment) sig.push_back(i);
        collectTables();
        return !tables.isEmpty();
    }

    // The tables after FROM, JOIN, UPDATE, INTO (with their aliases).
    void collectTables() {
        for (int p = 0; p < count(); ++p) {
            const bool list = word(p, "FROM");
            if (!(list || word(p, "JOIN") || word(p, "UPDATE") || word(p, "INTO"))) continue;
            int q = p + 1;
            while (list && is(q, Tok::LParen)) ++q;  // FROM (a INNER JOIN b ON ...)
            for (;;) {
                if (!isName(q)) break;
                QString table, before;
                bool qualified;
                q = dottedName(q, table, before, qualified);
                // Jet's "link2.[Kunden]": a linked table named by the file it is in
                if (qualified && opt.dialect == Dialect::Jet) table = before + u'.' + table;
                tables.insert(folded(table.mid(table.lastIndexOf(u'.') + 1)), table);
                if (word(q, "AS") && isName(q + 1)) q += 1;
                if (isName(q) && !(is(q, Tok::Word) && clauseWord(text(src, at(q))))) {
                    tables.insert(folded(name(q)), table);
                    ++q;
                }
                if (!(list && is(q, Tok::Comma))) break;
                ++q;
            }
        }
    }

    // A string at p, alone or in parentheses of its own ('x', ('x'), (('x'))):
    // the string's position and, in `after`, the position after the last
    // parenthesis; -1 for anything else.
    int lone(int p, int& after) const {
        int open = 0;
        while (is(p + open, Tok::LParen)) ++open;
        const int str = p + open;
        if (!isString(str)) return -1;
        for (int k = 1; k <= open; ++k)
            if (!is(str + k, Tok::RParen)) return -1;
        after = str + open + 1;
        return str;
    }
    // A name that calls what follows in parentheses (not a keyword before them).
    bool callName(int p) const {
        if (!isName(p)) return false;
        if (!is(p, Tok::Word)) return true;
        static const char* const keywords[] = {"AND",  "OR",      "NOT",    "WHEN",   "THEN",  "ELSE", "CASE", "IS",
                                               "LIKE", "BETWEEN", "ESCAPE", "RETURN", "PRINT", "IF",   "WHILE"};
        const QStringView w = text(src, at(p));
        for (const char* k : keywords)
            if (sameWord(w, k)) return false;
        return !clauseWord(w);
    }
    // The same ending just before p: the string's position and, in `first`,
    // the position of its first parenthesis (not a call's: no name before it).
    int loneBefore(int p, int& first) const {
        int close = 0;
        while (is(p - 1 - close, Tok::RParen)) ++close;
        const int str = p - 1 - close;
        if (!isString(str)) return -1;
        for (int k = 1; k <= close; ++k)
            if (!is(str - k, Tok::LParen)) return -1;
        first = str - close;
        if (close > 0 && callName(first - 1)) return -1;
        return str;
    }

    // Does the expression end at p (no operator, call or member follows)?
    bool endsAt(int p) const { return !(is(p, Tok::Op) || is(p, Tok::Dot) || is(p, Tok::LParen)); }
    // The name ending just before p: true with its parts when there is one
    // that nothing but a comparison, a keyword or a bracket precedes.
    bool nameBefore(int p, QString& column, QString& qualifier, bool& qualified) const {
        const int e = p - 1;
        if (!isName(e) || (is(e, Tok::Word) && clauseWord(text(src, at(e))))) return false;
        int s = e;
        while (is(s - 1, Tok::Dot) && isName(s - 2)) s -= 2;
        if (is(s - 1, Tok::Op) && !comparison(s - 1)) return false;  // part of a longer expression
        QString last;
        const int end = dottedName(s, last, qualifier, qualified);
        if (end != p) return false;
        column = last;
        return true;
    }

    void comparisons() {
        for (int p = 0; p < count(); ++p) {
            QString column, qualifier;
            bool qualified = false;
            if (comparison(p)) {
                // name op 'text' (also in parentheses)
                int after = 0, first = 0;
                const int right = lone(p + 1, after);
                if (right >= 0 && endsAt(after) && nameBefore(p, column, qualifier, qualified) &&
                    dateColumn(qualifier, column, qualified))
                    take(right);
                // 'text' op name
                const int left = loneBefore(p, first);
                if (left >= 0 && isName(p + 1) && !is(first - 1, Tok::Op)) {
                    int e = dottedName(p + 1, column, qualifier, qualified);
                    if (endsAt(e) && dateColumn(qualifier, column, qualified)) take(left);
                }
                continue;
            }
            const bool between = word(p, "BETWEEN");
            const bool in = word(p, "IN");
            if (!between && !in) continue;
            int n = p;
            if (word(n - 1, "NOT")) --n;
            if (!nameBefore(n, column, qualifier, qualified) || !dateColumn(qualifier, column, qualified)) continue;
            if (between) {
                if (isString(p + 1) && word(p + 2, "AND")) take(p + 1);
                if (isString(p + 3) && endsAt(p + 4)) take(p + 3);
            } else if (is(p + 1, Tok::LParen)) {
                for (int q = p + 2; isString(q) && (is(q + 1, Tok::Comma) || is(q + 1, Tok::RParen)); q += 2) {
                    take(q);
                    if (is(q + 1, Tok::RParen)) break;
                }
            }
        }
    }

    // INSERT [INTO] t [(columns)] VALUES (...), ... | SELECT ...
    void insert() {
        int p = 0;
        if (!word(p, "INSERT")) return;
        ++p;
        if (word(p, "INTO")) ++p;
        if (!isName(p)) return;
        QString table, before;
        bool qualified;
        p = dottedName(p, table, before, qualified);
        std::vector<WriteTarget> targets;
        std::vector<bool> identities;
        if (is(p, Tok::LParen)) {
            for (++p;;) {
                if (!isName(p)) return;
                QString column, q;
                bool qq;
                p = dottedName(p, column, q, qq);
                targets.push_back(target(table, column));
                identities.push_back(identityColumn(table, column));
                if (is(p, Tok::Comma)) {
                    ++p;
                    continue;
                }
                if (!is(p, Tok::RParen)) return;
                ++p;
                break;
            }
        } else {
            for (const TableColumn& c : columnsOf(table)) {
                targets.push_back(target(c));
                identities.push_back(c.isIdentity);
            }
        }
        const bool identity = std::find(identities.begin(), identities.end(), true) != identities.end();
        if (identity) {
            identityTable = table;
            usedDate = true;  // the translation holds while the table's identity stays
        }
        if (!identity &&
            std::none_of(targets.begin(), targets.end(), [](const WriteTarget& w) { return w.converts(); }))
            return;
        if (word(p, "VALUES")) {
            ++p;
            while (is(p, Tok::LParen)) {
                // the items of one row: a lone string at a date column's place
                size_t item = 0;
                int depth = 0, q = p + 1, itemStart = q;
                for (; q < count(); ++q) {
                    if (is(q, Tok::LParen)) ++depth;
                    else if (is(q, Tok::RParen) && depth > 0) --depth;
                    else if (depth == 0 && (is(q, Tok::Comma) || is(q, Tok::RParen))) {
                        if (item < targets.size() && targets[item].converts()) write(itemStart, q, targets[item]);
                        if (item < identities.size() && identities[item]) explicitIdentity(itemStart, q);
                        ++item;
                        itemStart = q + 1;
                        if (is(q, Tok::RParen)) break;
                    }
                }
                if (q >= count()) return;
                p = q + 1;
                if (!is(p, Tok::Comma)) break;
                ++p;
            }
        } else if (word(p, "SELECT")) {
            const int select = p++;
            if (word(p, "DISTINCT") || word(p, "DISTINCTROW") || word(p, "ALL")) ++p;
            // TOP: its LIMIT goes after the whole statement, so also after the rows taken as a whole
            if (word(p, "TOP")) {
                ++p;
                int depth = 0;  // TOP n, TOP (expression)
                do {
                    if (is(p, Tok::LParen)) ++depth;
                    else if (is(p, Tok::RParen)) --depth;
                    ++p;
                } while (depth > 0 && p < count());
                if (word(p, "PERCENT")) ++p;
            }
            // A compound select, or a "*" (t.*) among the items: the values
            // of the rows as a whole, each converted at its column's place
            int end = p, depth = 0;
            bool whole = false;
            for (; end < count() && !is(end, Tok::Semicolon); ++end) {
                if (is(end, Tok::LParen)) ++depth;
                else if (is(end, Tok::RParen)) --depth;
                else if (depth == 0 && (word(end, "UNION") || word(end, "EXCEPT") || word(end, "INTERSECT")))
                    whole = true;
            }
            for (int q = p; q < end && !whole && !(depth == 0 && word(q, "FROM")); ++q) {
                if (is(q, Tok::LParen)) ++depth;
                else if (is(q, Tok::RParen)) --depth;
                else if (depth == 0 && is(q, Tok::Op) && text(src, at(q)) == u"*" &&
                         (q == p || is(q - 1, Tok::Comma) || is(q - 1, Tok::Dot)))
                    whole = true;
            }
            if (whole) {
                rows = {sig[size_t(select)], sig[size_t(end - 1)] + 1, targets, identities};
                usedDate = true;
                return;
            }
            size_t item = 0;
            int itemStart = p;
            depth = 0;
            for (int q = p; q <= count(); ++q) {
                const bool end = q == count() || is(q, Tok::Semicolon) || (depth == 0 && word(q, "FROM"));
                if (!end) {
                    if (is(q, Tok::LParen)) ++depth;
                    else if (is(q, Tok::RParen)) --depth;
                    if (depth != 0 || !is(q, Tok::Comma)) continue;
                }
                // the item without its alias
                if (q > itemStart && !is(q - 1, Tok::Op)) {  // not *, t.*
                    if (item < targets.size() && targets[item].converts())
                        write(itemStart, withoutAlias(itemStart, q), targets[item]);
                    if (item < identities.size() && identities[item])
                        explicitIdentity(itemStart, withoutAlias(itemStart, q));
                }
                ++item;
                itemStart = q + 1;
                if (end) break;
            }
        }
    }

    // UPDATE t SET column = value, ... [FROM ...] [WHERE ...]
    void update() {
        if (!word(0, "UPDATE") || !isName(1)) return;
        QString target, before;
        bool qualified;
        dottedName(1, target, before, qualified);
        int p = 1;
        for (int depth = 0; p < count(); ++p) {
            if (is(p, Tok::LParen)) ++depth;
            else if (is(p, Tok::RParen)) --depth;
            else if (depth == 0 && word(p, "SET")) break;
        }
        for (++p; p < count() && isName(p);) {
            QString column, qualifier;
            const int e = dottedName(p, column, qualifier, qualified);
            if (!is(e, Tok::Op) || text(src, at(e)) != u"=") return;
            int q = e + 1;
            for (int depth = 0; q < count(); ++q) {
                if (is(q, Tok::LParen)) {
                    ++depth;
                } else if (is(q, Tok::RParen)) {
                    if (depth == 0) break;
                    --depth;
                } else if (depth == 0 &&
                           (is(q, Tok::Comma) || is(q, Tok::Semicolon) || word(q, "FROM") || word(q, "WHERE"))) {
                    break;
                }
            }
            const WriteTarget into = this->target(qualified ? qualifier : target, column);
            if (into.converts()) write(e + 1, q, into);
            if (q > e + 1 && identityColumn(qualified ? qualifier : target, column)) {
                identityUpdates.emplace_back(sig[size_t(e + 1)], sig[size_t(q - 1)] + 1);
                identityColumnSet = column;
                usedDate = true;  // the translation holds while the table's identity stays
            }
            if (!is(q, Tok::Comma)) return;
            p = q + 1;
        }
    }

    bool ampersand(int p) const { return is(p, Tok::Op) && text(src, at(p)) == u"&"; }
    // CStr(column), Format(column, ...), IsDate(column) of a date column, and
    // a date column joined by "&" as a whole operand.
    std::vector<std::pair<int, int>> arguments() {
        std::vector<std::pair<int, int>> out;
        for (int p = 0; p + 1 < count(); ++p) {
            if (!isName(p) || is(p - 1, Tok::Dot)) continue;
            QString column, qualifier;
            bool qualified;
            const int e = dottedName(p, column, qualifier, qualified);
            const bool alone = !(is(p - 1, Tok::Op) && !ampersand(p - 1)) && !(is(e, Tok::Op) && !ampersand(e)) &&
                               !is(e, Tok::LParen) && !is(e, Tok::Dot);
            if ((ampersand(p - 1) || ampersand(e)) && alone && dateColumn(qualifier, column, qualified))
                out.emplace_back(sig[size_t(p)], sig[size_t(e - 1)] + 1);
        }
        for (int p = 0; p + 2 < count(); ++p) {
            if (!(word(p, "CSTR") || word(p, "FORMAT") || word(p, "ISDATE")) || !is(p + 1, Tok::LParen) ||
                !isName(p + 2))
                continue;
            QString column, qualifier;
            bool qualified;
            const int e = dottedName(p + 2, column, qualifier, qualified);
            if ((is(e, Tok::Comma) || is(e, Tok::RParen)) && dateColumn(qualifier, column, qualified))
                out.emplace_back(sig[size_t(p + 2)], sig[size_t(e - 1)] + 1);
        }
        return out;
    }
};

bool showsDates(QStringView w) { return sameWord(w, "CSTR") || sameWord(w, "FORMAT") || sameWord(w, "ISDATE"); }

}  // namespace

std::vector<std::pair<int, int>> dateArguments(QStringView sql, const Token* tokens, int from, int to,
                                               const TranslateOptions& options, bool& typed) {
    if (!options.tableColumns) return {};
    bool any = false;
    for (int i = from; i < to && !any; ++i)
        any = (tokens[i].type == Tok::Word && tokens[i].len <= 6 && showsDates(text(sql, tokens[i]))) ||
              (tokens[i].type == Tok::Op && tokens[i].len == 1 && sql[tokens[i].start] == u'&');
    if (!any) return {};
    Scan s{sql, tokens, options};
    if (!s.start(from, to)) return {};
    auto out = s.arguments();
    typed = typed || !s.columns.isEmpty();  // a text column shows its text only while it is one
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<int, int>> wholeSums(QStringView sql, const Token* tokens, int from, int to,
                                           const TranslateOptions& options, bool& typed) {
    if (!options.tableColumns) return {};
    bool any = false;
    for (int i = from; i < to && !any; ++i)
        any = tokens[i].type == Tok::Word && tokens[i].len == 3 && sameWord(text(sql, tokens[i]), "SUM");
    if (!any) return {};
    Scan s{sql, tokens, options};
    if (!s.start(from, to)) return {};
    auto out = s.wholeSums();
    typed = typed || !s.columns.isEmpty();
    return out;
}

std::vector<TableColumn> readTableColumns(sqlite3* db, sqlite3_stmt*& kept, Dialect dialect, const QString& table,
                                          const QString& schema, const EngineFailure& fail) {
    std::vector<TableColumn> out;
    // Without the columns a date text would be written as text: a failure
    // here fails the statement.
    const auto engineFailure = [&](int rc) {
        const QString text = QString::fromUtf8(sqlite3_errmsg(db));
        if (kept) sqlite3_reset(kept);
        if ((rc & 0xff) == SQLITE_NOMEM && !fail) kv::raiseRuntime(kv::rt::OutOfMemory);
        if (fail) fail(rc, text);
        kv::raise(kv::rt::InvalidProcedureCall, QString(), text);
    };
    const InternalWork internal;  // the layer's own look at the table, prepared and stepped
    // prepared once per connection: the pragma reads the schema as it is at each step
    if (!kept) {
        const int rc = sqlite3_prepare_v3(db, "SELECT name, type FROM pragma_table_info(?1, ?2)", -1,
                                          SQLITE_PREPARE_PERSISTENT, &kept, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(kept);
            kept = nullptr;
            engineFailure(rc);
        }
    }
    sqlite3_stmt* st = kept;
    const QByteArray name = table.toUtf8();
    int rc = sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) {
        const QByteArray in = schema.toUtf8();
        rc = schema.isEmpty() ? sqlite3_bind_null(st, 2)
                              : sqlite3_bind_text(st, 2, in.constData(), int(in.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) engineFailure(rc);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto text = [&](int c) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
        };
        const QString declared = text(1);
        const int type = mapDeclaredType(declared, dialect).dataType;
        out.push_back({text(0), isDateDataType(type), type == adWChar || type == adVarWChar || type == adLongVarWChar,
                       false, writeRuleFor(declared, dialect), declared});
    }
    if (rc != SQLITE_DONE) engineFailure(rc);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    // T-SQL: the identity column, whose explicit values SET IDENTITY_INSERT allows
    if (dialect == Dialect::TSql && !out.empty())
        if (const auto identity = identityOf(db,
                                             !schema.isEmpty()        ? schema
                                             : table.startsWith(u'#') ? QStringLiteral("temp")
                                                                      : QStringLiteral("main"),
                                             table))
            for (TableColumn& c : out) c.isIdentity = c.name.compare(identity->column, Qt::CaseInsensitive) == 0;
    return out;
}

namespace {

// The tokens of the column names in [from, to) whose column `test` picks.
std::vector<int> columnNames(QStringView sql, const Token* tokens, int from, int to, const TranslateOptions& options,
                             bool (Scan::*test)(const QString&, const QString&, bool)) {
    if (!options.tableColumns) return {};
    Scan s{sql, tokens, options};
    if (!s.start(from, to)) return {};
    std::vector<int> out;
    for (int p = 0; p < s.count(); ++p) {
        if (!s.isName(p) || s.is(p - 1, Tok::Dot) || s.is(p + 1, Tok::LParen)) continue;
        QString column, qualifier;
        bool qualified;
        s.dottedName(p, column, qualifier, qualified);
        if ((s.*test)(qualifier, column, qualified)) out.push_back(s.sig[size_t(p)]);
    }
    return out;
}

}  // namespace

std::vector<int> dateColumnNames(QStringView sql, const Token* tokens, int from, int to,
                                 const TranslateOptions& options) {
    return columnNames(sql, tokens, from, to, options, &Scan::dateColumn);
}

std::vector<int> wideColumnNames(QStringView sql, const Token* tokens, int from, int to,
                                 const TranslateOptions& options) {
    return columnNames(sql, tokens, from, to, options, &Scan::wideColumn);
}

std::vector<std::pair<QString, QString>> tableAliases(QStringView sql, const Token* tokens, int from, int to,
                                                      const TranslateOptions& options) {
    Scan s{sql, tokens, options};
    if (!s.start(from, to)) return {};
    std::vector<std::pair<QString, QString>> out;
    for (auto it = s.tables.cbegin(); it != s.tables.cend(); ++it) {
        if (it.key() == folded(it.value())) continue;
        // the alias as the statement writes it
        QString written = it.key();
        for (int p = 0; p < s.count(); ++p)
            if (s.isName(p) && folded(s.name(p)) == it.key()) {
                written = s.name(p);
                break;
            }
        out.emplace_back(folded(it.value()), written);
    }
    return out;
}

namespace {

// INSERT [INTO] t ... / UPDATE t SET ... without a text that may be a date:
// only the date columns of t and those whose type has a rule take values
// that need converting. False when t is a table without such a column (the
// statement is left alone); true when it has one or is no table of its own
// (an alias of UPDATE ... FROM).
bool targetConverts(QStringView sql, const Token* tokens, int first, int to, const TranslateOptions& options,
                    bool update) {
    const auto next = [&](int i) {
        while (i < to && (tokens[i].type == Tok::Space || tokens[i].type == Tok::Comment)) ++i;
        return i;
    };
    const auto isName = [&](int i) { return i < to && (tokens[i].type == Tok::Word || tokens[i].type == Tok::Quoted); };
    int p = next(first + 1);
    if (!update && p < to && tokens[p].type == Tok::Word && sameWord(text(sql, tokens[p]), "INTO")) p = next(p + 1);
    if (!isName(p)) return true;
    int last = p;
    for (int dot = next(last + 1); dot < to && tokens[dot].type == Tok::Dot && isName(next(dot + 1));
         dot = next(last + 1))
        last = next(dot + 1);
    if (update)
        for (int i = last + 1; i < to; ++i)
            if (tokens[i].type == Tok::Word && sameWord(text(sql, tokens[i]), "FROM")) return true;
    const TableColumns columns = options.tableColumns(identifier(sql, tokens[last]));
    if (!columns || columns->empty()) return true;
    return std::any_of(columns->begin(), columns->end(), [](const TableColumn& c) {
        return c.isDate || c.isIdentity || c.rule.kind != WriteKind::None;
    });
}

}  // namespace

DateTexts dateTexts(QStringView sql, const Token* tokens, int from, int to, const TranslateOptions& options) {
    if (!options.tableColumns) return {};
    // a statement that writes values, or compares a text that may be a date
    int first = from;
    while (first < to && (tokens[first].type == Tok::Space || tokens[first].type == Tok::Comment)) ++first;
    bool dateText = false;
    for (int i = from; i < to && !dateText; ++i)
        dateText = (tokens[i].type == Tok::String || tokens[i].type == Tok::NString) && dateLike(text(sql, tokens[i]));
    const bool insert = first < to && tokens[first].type == Tok::Word && sameWord(text(sql, tokens[first]), "INSERT");
    const bool update = first < to && tokens[first].type == Tok::Word && sameWord(text(sql, tokens[first]), "UPDATE");
    if (!dateText && !insert && !update) return {};
    if (!dateText && !targetConverts(sql, tokens, first, to, options, update)) return {};
    Scan s{sql, tokens, options};
    if (!s.start(from, to)) return {};
    s.insert();
    s.update();
    s.comparisons();
    const auto byToken = [](const auto& x, const auto& y) { return x.first == y.first; };
    std::sort(s.found.begin(), s.found.end());
    s.found.erase(std::unique(s.found.begin(), s.found.end(), byToken), s.found.end());
    const auto byRange = [](const DateTexts::Conversion& x, const DateTexts::Conversion& y) {
        return x.begin != y.begin ? x.begin < y.begin : x.end < y.end;
    };
    std::sort(s.wraps.begin(), s.wraps.end(), byRange);
    s.wraps.erase(
        std::unique(s.wraps.begin(), s.wraps.end(),
                    [](const DateTexts::Conversion& x, const DateTexts::Conversion& y) { return x.begin == y.begin; }),
        s.wraps.end());
    // a text that may be a date would become one in a column that became a date column
    const bool typed = s.usedDate || s.usedRule || (dateText && !s.columns.isEmpty());
    DateTexts out;
    out.days = std::move(s.found);
    out.conversions = std::move(s.wraps);
    out.typed = typed;
    out.identityValues = std::move(s.identityValues);
    out.identityTable = std::move(s.identityTable);
    out.identityUpdates = std::move(s.identityUpdates);
    out.identityColumnSet = std::move(s.identityColumnSet);
    out.rows = std::move(s.rows);
    return out;
}

}  // namespace sql
