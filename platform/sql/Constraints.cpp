/*
 * Reads and changes the constraints of SQLite tables by working on the CREATE TABLE text kept in
 * sqlite_master, and makes the table again whenever a constraint or a column changes.
 * tableConstraints tokenizes that text and records each primary key, unique, foreign key and
 * check, with its columns and the character span to cut. findConstraint matches a name against
 * those records, or against SQLite's automatic indexes through constraintOfIndex.
 * dropTableConstraint, addTableConstraint and alterTableColumn each build a new definition text
 * and hand it to rebuildTable, which copies the rows into a table made under another name, swaps
 * the tables, remakes indexes and triggers inside a savepoint, and rolls everything back when any
 * step raises. ColumnConversion checks and converts every value before the rebuild, and its
 * results are written through rebuildTable's `first` callback.
 */
#include "platform/sql/Constraints.h"

#include "platform/object/ComError.h"
#include "platform/sql/Authorizer.h"
#include "platform/sql/Batch.h"
#include "platform/sql/ColumnWrites.h"
#include "platform/sql/Database.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/Schema.h"
#include "platform/sql/TokenCursor.h"
#include "platform/sql/Values.h"

#include <sqlite3.h>

#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QVariant>

#include <cmath>

namespace sql {

namespace {

// The rows of a query on the schema, each a list of texts (a Null reads "").
QList<QStringList> rows(sqlite3* db, const QString& query, const QStringList& args = {}) {
    // A failed prepare gives an empty list instead of raising, so a query on a schema or table
    // that is not there reads as having no rows; a step that ends in an error also just ends the
    // list.
    QList<QStringList> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare16_v2(db, query.utf16(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return out;
    }
    for (int i = 0; i < args.size(); ++i)
        sqlite3_bind_text16(st, i + 1, args[i].utf16(), int(args[i].size() * 2), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            // A Null column gives a null pointer and so an empty QString; the byte count is halved
            // to get UTF-16 units.
            const auto* t = static_cast<const char16_t*>(sqlite3_column_text16(st, c));
            row << (t ? QString::fromUtf16(t, sqlite3_column_bytes16(st, c) / 2) : QString());
        }
        out << row;
    }
    sqlite3_finalize(st);
    return out;
}

// Compares position by position and ignores case: ("a","B") matches ("A","b"), but ("a","b") does
// not match ("b","a"), so the order of a key's columns counts.
bool sameNames(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0) return false;
    return true;
}

// The words that begin a constraint of a column.
bool startsColumnConstraint(const TokenCursor& tok, int m) {
    // Finds where one column constraint ends. It also includes words such as NOT, NULL, DEFAULT,
    // COLLATE and GENERATED, which are not kept as constraints but still end the constraint before
    // them.
    return tok.isAny(m, u"CONSTRAINT", u"PRIMARY", u"UNIQUE", u"CHECK", u"REFERENCES", u"NOT", u"NULL", u"DEFAULT",
                     u"COLLATE", u"GENERATED");
}

// The names in the parentheses at or after `from` (before `to`): a key's
// columns without their ASC, DESC and COLLATE.
QStringList parenthesisNames(QStringView sql, const TokenCursor& tok, int from, int to) {
    // Looks for the first '(' from `from` onward. When there is none before `to`, the list is
    // empty. The names are those inside up to the matching ')': for "PRIMARY KEY (a DESC, b
    // COLLATE NOCASE)" they are [a, b].
    QStringList names;
    int open = from;
    while (open < to && !tok.is(open, Tok::LParen)) ++open;
    if (open >= to) return names;
    const int close = tok.matching(open);
    for (int c = tok.next(open + 1); c < close; c = tok.next(c + 1)) {
        // The token after COLLATE is the collation's name; it is stepped over so that it is not
        // taken as a column.
        if (tok.is(c, u"COLLATE")) {
            c = tok.next(c + 1);
            continue;
        }
        if (tok.isName(c) && !tok.isAny(c, u"ASC", u"DESC")) names << identifier(sql, tok[c]);
    }
    return names;
}

// REFERENCES is the way a column-level foreign key starts. Any other word, such as DEFAULT or NOT,
// gives nullopt and is not a kept constraint.
std::optional<TableConstraint::Kind> kindOf(const TokenCursor& tok, int m) {
    if (tok.is(m, u"PRIMARY")) return TableConstraint::PrimaryKey;
    if (tok.is(m, u"UNIQUE")) return TableConstraint::Unique;
    if (tok.is(m, u"FOREIGN") || tok.is(m, u"REFERENCES")) return TableConstraint::ForeignKey;
    if (tok.is(m, u"CHECK")) return TableConstraint::Check;
    return std::nullopt;
}

// The offset one past the token's last character, which is the exclusive end of a span.
int tokenEnd(const Token& t) { return t.start + t.len; }

// The definitions between the parentheses of a CREATE TABLE text: the
// first and the end token of each.
std::vector<std::pair<int, int>> definitionsOf(const TokenCursor& tok, int& close) {
    // The first '(' of the whole text opens the column list, and each definition ends at a comma
    // at depth 0 or at the close. In "CREATE TABLE t (a INT, b NUMERIC(5,2), PRIMARY KEY (a))" the
    // comma inside NUMERIC(5,2) is at depth 1, so there are three definitions. `close` is written
    // only when a '(' is found, so callers set it first.
    std::vector<std::pair<int, int>> defs;
    int open = 0;
    while (open < tok.end() && !tok.is(open, Tok::LParen)) ++open;
    if (open >= tok.end()) return defs;
    close = tok.matching(open);
    int start = open + 1, depth = 0;
    for (int m = open + 1; m < close; ++m) {
        if (tok.is(m, Tok::LParen)) ++depth;
        else if (tok.is(m, Tok::RParen)) --depth;
        else if (depth == 0 && tok.is(m, Tok::Comma)) {
            defs.emplace_back(start, m);
            start = m + 1;
        }
    }
    // The last definition runs to the close. Empty parentheses give one definition with nothing in
    // it, which callers skip because its first token is not before its end.
    defs.emplace_back(start, close);
    return defs;
}

// Raises what the provider says of a name that is no constraint of the table.
[[noreturn]] void raiseNoConstraint(Database& db, const QString& table, const QString& name) {
    // With a server dialect the message carries native error 3728. Otherwise it is the plain
    // message. In both cases the function does not come back to its caller.
    if (db.isServer())
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("'%1' is not a constraint. Could not drop constraint. See previous errors.").arg(name),
                 3728);
    db.raise(err::ErrorsInCommand,
             QStringLiteral("Cannot find the constraint '%1' of the table '%2'.").arg(name, table));
}

}  // namespace

// A text that does not tokenize gives an empty list, so callers treat it as a table with no
// constraints.
QVector<TableConstraint> tableConstraints(const QString& createTable) {
    QVector<TableConstraint> out;
    std::vector<Token> toks;
    try {
        toks = tokenize(createTable, Dialect::TSql);
    } catch (...) {
        return out;
    }
    const TokenCursor tok(createTable, toks, 0, int(toks.size()));
    int close = 0;
    const std::vector<std::pair<int, int>> defs = definitionsOf(tok, close);
    if (defs.empty()) return out;
    for (size_t d = 0; d < defs.size(); ++d) {
        const auto [a, e] = defs[d];
        const int first = tok.next(a, e);
        if (first >= e) continue;
        // The last token of this definition; it ends the span of a constraint that runs to the end
        // of its definition.
        const int last = tok.previous(e);
        if (tok.isAny(first, u"CONSTRAINT", u"PRIMARY", u"UNIQUE", u"FOREIGN", u"CHECK")) {
            TableConstraint c;
            int kw = first;
            if (tok.is(first, u"CONSTRAINT")) {
                const int name = tok.next(first + 1, e);
                // A CONSTRAINT with no name after it skips the whole definition.
                if (!tok.isName(name)) continue;
                c.name = identifier(createTable, tok[name]);
                kw = tok.next(name + 1, e);
            }
            const auto kind = kindOf(tok, kw);
            if (!kind) continue;
            c.kind = *kind;
            if (c.kind != TableConstraint::Check) c.columns = parenthesisNames(createTable, tok, kw, e);
            // with the comma before it; the first definition with the one after it
            c.from = d > 0 ? tok[a - 1].start : tok[first].start;
            // A later definition runs from the comma before it to the end of its last token. The
            // first one runs over the comma after it, unless it is the only one. Worked case: in
            // "(a INT, PRIMARY KEY (a))" the span runs from ", " to the last ")", so removing it
            // leaves "(a INT)". In "(PRIMARY KEY (a), a INT)" it runs from PRIMARY through the
            // comma.
            c.to = d > 0 || e >= close ? tokenEnd(tok[last]) : tokenEnd(tok[e]);
            out << c;
            continue;
        }
        // a column: its constraints after its name and type
        const QString column = tok.isName(first) ? identifier(createTable, tok[first]) : QString();
        int level = 0;
        // The scan starts after the column's name. `level` keeps words inside parentheses, such as
        // those of a type's sizes or a default's expression, from being read as constraints.
        for (int m = tok.next(first + 1, e); m < e; m = tok.next(m + 1, e)) {
            if (tok.is(m, Tok::LParen)) ++level;
            else if (tok.is(m, Tok::RParen)) --level;
            if (level != 0 || !tok.isAny(m, u"CONSTRAINT", u"PRIMARY", u"UNIQUE", u"CHECK", u"REFERENCES")) continue;
            TableConstraint c;
            int kw = m;
            if (tok.is(m, u"CONSTRAINT")) {
                const int name = tok.next(m + 1, e);
                // A CONSTRAINT with no name stops the scan of this column's constraints.
                if (!tok.isName(name)) break;
                c.name = identifier(createTable, tok[name]);
                kw = tok.next(name + 1, e);
            }
            const auto kind = kindOf(tok, kw);
            if (!kind) {
                // Setting m to kw - 1 makes the next step land on the kind word itself. That word
                // is not one of the kept words, so the scan moves on past it.
                m = kw - 1;  // a named default or null constraint: not kept here
                continue;
            }
            c.kind = *kind;
            // A column-level key or reference covers just that column. A check keeps no column
            // list; alterTableColumn finds its columns by reading its text.
            if (c.kind != TableConstraint::Check) c.columns = QStringList{column};
            // up to the next constraint of the column
            int end = tok.next(kw + 1, e);
            if (tok.is(kw, u"PRIMARY")) end = tok.next(end + 1, e);  // KEY
            int inner = 0;
            // The span ends at the next word at depth 0 that starts a column constraint. In "a INT
            // PRIMARY KEY NOT NULL CHECK (a IS NOT NULL)" the key stops before NOT. The NOT inside
            // the check's parentheses does not end the check, which runs to the end.
            for (; end < e; end = tok.next(end + 1, e)) {
                if (tok.is(end, Tok::LParen)) ++inner;
                else if (tok.is(end, Tok::RParen)) --inner;
                else if (inner == 0 && startsColumnConstraint(tok, end)) break;
            }
            // The span starts at CONSTRAINT when the constraint is named. It ends at the start of
            // the next constraint's word, so the blank before that word goes with it, or at the
            // end of the definition's last token.
            c.from = tok[m].start;
            c.to = end < e ? tok[end].start : tokenEnd(tok[last]);
            out << c;
            // Stepping back one token lets the loop's next step resume exactly at `end`. The
            // parentheses of this constraint were already counted by the inner loop, so `level`
            // stays right.
            m = tok.previous(end);
        }
    }
    return out;
}

// The schema is written into the text, quoted, because SQLite cannot bind an identifier; the table
// name is bound and compared without case. The result is an empty string when no such table exists
// or its sql is Null.
QString tableDefinition(sqlite3* db, const QString& schema, const QString& table) {
    const InternalWork internal;
    const auto found =
        rows(db,
             QStringLiteral("SELECT sql FROM %1.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE")
                 .arg(quoteName(schema)),
             {table});
    return found.isEmpty() ? QString() : found[0][0];
}

// Gives -1 when the name is not an index in sqlite_master. The 'pk' and 'u' origins are SQLite's
// indexes made for PRIMARY KEY and UNIQUE constraints.
int constraintOfIndex(sqlite3* db, const QString& schema, const QString& index,
                      const QVector<TableConstraint>& constraints) {
    const InternalWork internal;
    const auto owner =
        rows(db,
             QStringLiteral("SELECT tbl_name FROM %1.sqlite_master WHERE type = 'index' AND name = ?1 COLLATE NOCASE")
                 .arg(quoteName(schema)),
             {index});
    if (owner.isEmpty()) return -1;
    // SQLite's indexes of the keys and unique constraints, in the order they
    // were made (the order of the definitions), each matched to the first
    // constraint of its kind and columns not matched yet
    QList<bool> taken(constraints.size(), false);
    // Each index claims the first unclaimed constraint of its kind with the same columns in the
    // same order. If a table has two UNIQUE (a) constraints, the first index claims constraint 0
    // and the second claims constraint 1, so naming the second index returns 1.
    for (const QStringList& row :
         rows(db,
              QStringLiteral(
                  "SELECT name, origin FROM pragma_index_list(?1, ?2) WHERE origin IN ('pk', 'u') ORDER BY seq DESC"),
              {owner[0][0], schema})) {
        const auto kind = row[1] == QLatin1String("pk") ? TableConstraint::PrimaryKey : TableConstraint::Unique;
        const auto columns =
            rows(db, QStringLiteral("SELECT name FROM pragma_index_info(?1, ?2) ORDER BY seqno"), {row[0], schema});
        QStringList names;
        for (const QStringList& c : columns) names << c[0];
        for (int i = 0; i < constraints.size(); ++i) {
            if (taken[i] || constraints[i].kind != kind || !sameNames(constraints[i].columns, names)) continue;
            taken[i] = true;
            // Only the claiming index whose name is the one asked for returns. Other indexes still
            // mark their constraint as taken, so two matching constraints are not both given to
            // the same index.
            if (row[0].compare(index, Qt::CaseInsensitive) == 0) return i;
            break;
        }
    }
    return -1;
}

int findConstraint(sqlite3* db, const QString& schema, const QString&, const QString& name,
                   const QVector<TableConstraint>& constraints) {
    // Named constraints are tried first, without case. Unnamed ones can then be reached only
    // through the name of SQLite's index for them.
    for (int i = 0; i < constraints.size(); ++i)
        if (!constraints[i].name.isEmpty() && constraints[i].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return constraintOfIndex(db, schema, name, constraints);
}

// Parses every table of main and returns the first one, in sqlite_master order, that has a named
// constraint of that name. Unnamed constraints and index names are not found here, and the result
// is empty when nothing matches.
QString tableOfConstraint(sqlite3* db, const QString& name) {
    const InternalWork internal;
    for (const QStringList& row :
         rows(db, QStringLiteral("SELECT name, sql FROM main.sqlite_master WHERE type = 'table'")))
        for (const TableConstraint& c : tableConstraints(row[1]))
            if (!c.name.isEmpty() && c.name.compare(name, Qt::CaseInsensitive) == 0) return row[0];
    return QString();
}

void dropTableConstraint(Database& db, const QString& table, const QString& name) {
    sqlite3* handle = db.handle();
    const QString definition = tableDefinition(handle, QStringLiteral("main"), table);
    // A missing table raises the same error as a missing constraint.
    if (definition.isEmpty()) raiseNoConstraint(db, table, name);
    const QVector<TableConstraint> constraints = tableConstraints(definition);
    const int at = findConstraint(handle, QStringLiteral("main"), table, name, constraints);
    if (at < 0) raiseNoConstraint(db, table, name);
    const TableConstraint& c = constraints[at];
    QString rest = definition;
    // `rest` is the definition with the constraint's span cut out, as tableConstraints measured
    // it. It is used only after every refusal below has passed.
    rest.remove(c.from, c.to - c.from);
    if (c.kind == TableConstraint::PrimaryKey || c.kind == TableConstraint::Unique) {
        // A key whose text holds AUTOINCREMENT is refused, since the table's counter depends on
        // it.
        if (definition.mid(c.from, c.to - c.from).contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive))
            db.raise(err::ErrorsInCommand,
                     QStringLiteral("The key '%1' of the table '%2' is its counter's own and cannot be dropped.")
                         .arg(name, table));
        // a key another table's foreign key references stays (SQL Server's 3725)
        const InternalWork internal;
        for (const QStringList& row :
             rows(handle,
                  QStringLiteral("SELECT m.name, f.id, coalesce(f.\"to\", '') FROM main.sqlite_master m, "
                                 "pragma_foreign_key_list(m.name) f WHERE m.type = 'table' AND f.\"table\" = ?1 "
                                 "COLLATE NOCASE ORDER BY m.name, f.id, f.seq"),
                  {table})) {
            // `to` collects every target column of one foreign key of another table. An empty
            // entry is a key that names no target column, which SQLite resolves to the parent's
            // primary key.
            QStringList to;
            for (const QStringList& other :
                 rows(handle,
                      QStringLiteral("SELECT coalesce(\"to\", '') FROM pragma_foreign_key_list(?1) WHERE id = "
                                     "CAST(?2 AS INTEGER) ORDER BY seq"),
                      {row[0], row[1]}))
                to << other[0];
            const bool toKey = to.contains(QString());
            // A key with no named targets blocks only dropping the primary key. A key with named
            // targets blocks a constraint with exactly those columns in that order. So a child's
            // REFERENCES t with no columns blocks dropping PRIMARY KEY but not a UNIQUE, while
            // REFERENCES t(a, b) blocks UNIQUE (a, b).
            if (!(toKey && c.kind == TableConstraint::PrimaryKey) && (toKey || !sameNames(to, c.columns))) continue;
            if (!db.isServer())
                db.raise(err::ErrorsInCommand,
                         QStringLiteral("Cannot delete the constraint '%1': it is used in a relationship with the "
                                        "table '%2'.")
                             .arg(name, row[0]));
            db.raise(err::ErrorsInCommand,
                     QStringLiteral("The constraint '%1' is being referenced by table '%2'. Could not drop "
                                    "constraint. See previous errors.")
                         .arg(name, row[0]),
                     3725);
        }
    }
    // The table is made again from the shortened text; rebuildTable raises if that text does not
    // hold.
    rebuildTable(db, table, rest);
}

// Returns false when the name is left to the caller. That happens for an index with its own CREATE
// INDEX text (SQLite's automatic indexes have a Null sql), for a table that cannot be found, and
// for a match that is not a key or unique constraint.
bool dropConstraintIndex(Database& db, const QString& onTable, const QString& index) {
    sqlite3* handle = db.handle();
    {
        const InternalWork internal;
        if (!rows(handle,
                  QStringLiteral(
                      "SELECT 1 FROM main.sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND name = ?1"),
                  {index})
                 .isEmpty())
            return false;  // an index of its own
    }
    // With no table given, the owner is found by constraint name, which works only for named
    // constraints.
    const QString table = onTable.isEmpty() ? tableOfConstraint(handle, index) : onTable;
    if (table.isEmpty()) return false;
    const QVector<TableConstraint> constraints =
        tableConstraints(tableDefinition(handle, QStringLiteral("main"), table));
    const int at = findConstraint(handle, QStringLiteral("main"), table, index, constraints);
    if (at < 0 ||
        (constraints[at].kind != TableConstraint::PrimaryKey && constraints[at].kind != TableConstraint::Unique))
        return false;
    // The server dialect refuses with 3723. Otherwise dropping such an index drops the constraint
    // behind it, and the table is made again.
    if (db.isServer())
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("An explicit DROP INDEX is not allowed on index '%1.%2'. It is being used for %3 "
                                "constraint enforcement.")
                     .arg(table, index,
                          constraints[at].kind == TableConstraint::PrimaryKey ? QStringLiteral("PRIMARY KEY")
                                                                              : QStringLiteral("UNIQUE KEY")),
                 3723);
    dropTableConstraint(db, table, index);
    return true;
}

void addTableConstraint(Database& db, const QString& table, const QString& constraint) {
    const QString definition = tableDefinition(db.handle(), QStringLiteral("main"), table);
    // The new constraint goes in before the last ')' of the stored text: "CREATE TABLE t (a INT)"
    // with "UNIQUE (a)" becomes "CREATE TABLE t (a INT, UNIQUE (a))".
    const qsizetype close = definition.lastIndexOf(u')');
    if (definition.isEmpty() || close < 0)
        db.raise(err::ErrorsInCommand, QStringLiteral("Cannot find the object \"%1\".").arg(table), 4902);
    try {
        rebuildTable(db, table, definition.left(close) + QStringLiteral(", ") + constraint + definition.mid(close));
    } catch (const kv::ComError& e) {
        // rows that break the new constraint: named as the statement names it
        if (!e.description().contains(QLatin1String("constraint failed"))) throw;
        // The constraint is parsed on its own, inside a made-up CREATE TABLE, to find its name. An
        // unnamed or unreadable constraint gives an empty name.
        const QVector<TableConstraint> added = tableConstraints(QStringLiteral("CREATE TABLE t (") + constraint + u')');
        const QString name = added.isEmpty() ? QString() : added[0].name;
        QString why = e.description();
        // rebuildTable copies the rows into the table's name with "_kvrebuild" after it, so
        // removing that suffix makes the engine's message name the table itself.
        why.replace(QLatin1String("_kvrebuild"), QString());
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("The ALTER TABLE statement conflicted with the constraint \"%1\": the rows of the "
                                "table '%2' break it (%3).")
                     .arg(name, table, why),
                 547, QStringLiteral("23000"));
    }
}

namespace {

// Used both for the refusal of existing rows and inside the triggers' RAISE, so both paths report
// the same message.
const QString kRefusesNull = QStringLiteral("Index or primary key cannot contain a Null value.");

// Each index has two trigger names, one for INSERT and one for UPDATE. indexRefusesNulls looks
// only for the INSERT one.
QString nullTrigger(const QString& index, bool update) {
    return (update ? QStringLiteral("__kv_nonull_upd_") : QStringLiteral("__kv_nonull_ins_")) + index;
}

// Runs `work` inside a savepoint of its own: what it did is undone when it raises.
template <class Work>
void inSavepoint(Database& db, const char* name, Work&& work) {
    // Savepoints nest inside an open transaction, so the work can be undone alone. The cache is
    // cleared on both paths because the schema may have changed.
    const auto step = [&db](const QString& statement) {
        const InternalWork internal;
        db.exec(statement);
    };
    step(QStringLiteral("SAVEPOINT %1").arg(QLatin1StringView(name)));
    try {
        work();
    } catch (...) {
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE follows to close
        // it. Then the error is thrown again.
        step(QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(QLatin1StringView(name)));
        db.clearCache();
        throw;
    }
    step(QStringLiteral("RELEASE %1").arg(QLatin1StringView(name)));
    db.clearCache();
}

}  // namespace

void createIndexRefusingNulls(Database& db, const QString& createIndex, const QString& table, const QString& index,
                              const QStringList& columns) {
    QStringList stored, given;
    for (const QString& c : columns) {
        stored << quoteName(c) + QStringLiteral(" IS NULL");
        given << QStringLiteral("NEW.") + quoteName(c) + QStringLiteral(" IS NULL");
    }
    inSavepoint(db, "kv_nonull", [&] {
        // The index is made first. If a stored row has a Null in any of its columns, the raise
        // below makes the savepoint undo the index too.
        db.exec(createIndex);  // as the connection's user: its rights count
        const InternalWork internal;
        // The columns are joined with OR, so a Null in any one of them is enough: for columns a
        // and b the test is a IS NULL OR b IS NULL.
        if (!rows(db.handle(), QStringLiteral("SELECT 1 FROM main.%1 WHERE %2 LIMIT 1")
                                   .arg(quoteName(table), stored.join(QStringLiteral(" OR "))))
                 .isEmpty())
            db.raise(err::IntegrityViolation, kRefusesNull, 0, QStringLiteral("23000"));
        QStringList names;
        for (const QString& c : columns) names << quoteName(c);
        // Two BEFORE triggers refuse new Nulls. One fires on INSERT; the other fires on UPDATE
        // only of the indexed columns. Each tests the NEW values with the same OR and aborts with
        // kRefusesNull.
        for (const bool update : {false, true})
            db.exec(QStringLiteral("CREATE TRIGGER main.%1 BEFORE %2 ON %3 FOR EACH ROW WHEN %4 BEGIN SELECT "
                                   "RAISE(ABORT, %5); END")
                        .arg(quoteName(nullTrigger(index, update)),
                             update ? QStringLiteral("UPDATE OF ") + names.join(QStringLiteral(", "))
                                    : QStringLiteral("INSERT"),
                             quoteName(table), given.join(QStringLiteral(" OR ")), quoteString(kRefusesNull)));
    });
}

// An index counts as refusing Nulls exactly when its INSERT trigger exists in that schema.
bool indexRefusesNulls(sqlite3* db, const QString& schema, const QString& index) {
    const InternalWork internal;
    return !rows(db,
                 QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type = 'trigger' AND name = ?1 COLLATE NOCASE")
                     .arg(quoteName(schema)),
                 {nullTrigger(index, false)})
                .isEmpty();
}

// Returns false, with nothing dropped, for an index without the trigger, so the caller drops it
// the usual way. Otherwise the index and both triggers go inside one savepoint; IF EXISTS lets a
// missing trigger pass.
bool dropIndexRefusingNulls(Database& db, const QString& index) {
    if (!indexRefusesNulls(db.handle(), QStringLiteral("main"), index)) return false;
    inSavepoint(db, "kv_nonull", [&] {
        db.exec(QStringLiteral("DROP INDEX main.%1").arg(quoteName(index)));  // as the connection's user
        const InternalWork internal;
        for (const bool update : {false, true})
            db.exec(QStringLiteral("DROP TRIGGER IF EXISTS main.%1").arg(quoteName(nullTrigger(index, update))));
    });
    return true;
}

namespace {

// The unsigned literal is cast so the same 32-bit pattern is held as a negative int32_t.
constexpr int32_t kDataOverflow = int32_t(0x80040E57u);  // a value beyond its column's type

// What ALTER COLUMN does to the values of the column: each converted by the
// rules of its new type, or the engine's error for the first that does not
// fit.
class ColumnConversion {
public:
    // m_type comes from mapDeclaredType for the connection's dialect. m_word is the declared base
    // word in lower case, used in the server's messages.
    ColumnConversion(Database& db, const QString& table, const QString& column, const QString& declared, bool notNull)
        : m_db(db),
          m_table(table),
          m_column(column),
          m_notNull(notNull),
          m_type(mapDeclaredType(declared, db.dialect())) {
        m_word = declared.section(u'(', 0, 0).simplified().toLower();
        if (m_word == QLatin1String("integer")) m_word = QStringLiteral("int");  // as the server names it
        m_jet = db.dialect() == Dialect::Jet;
    }

    // The value `v` becomes; nullopt when it stays as it is.
    std::optional<QVariant> convert(sqlite3_value* v) {
        const int kind = sqlite3_value_type(v);
        if (kind == SQLITE_NULL) {
            if (m_notNull) refuseNull();
            return std::nullopt;
        }
        switch (m_type.dataType) {
        case adBoolean: {
            const double x = number(v);
            // Any nonzero number becomes -1 under Jet and 1 otherwise: 5 gives -1 or 1, and the
            // text "0.0" gives 0.
            return QVariant(qint64(x == 0 ? 0 : m_jet ? -1 : 1));
        }
        case adUnsignedTinyInt: return whole(v, 0, 255);
        case adSmallInt: return whole(v, -32768, 32767);
        case adInteger: return whole(v, INT32_MIN, INT32_MAX);
        case adBigInt: return whole(v, INT64_MIN, INT64_MAX);
        case adSingle: {
            const double x = number(v);
            if (std::fabs(x) > 3.40282346638528859812e+38) overflow();
            // A single's magnitude is checked against the largest float. Numbers stay as stored,
            // and only a text is rewritten as its number.
            return kind == SQLITE_TEXT ? std::optional<QVariant>(x) : std::nullopt;
        }
        case adDouble: {
            const double x = number(v);
            return kind == SQLITE_TEXT ? std::optional<QVariant>(x) : std::nullopt;
        }
        // Money keeps four decimals. A smallmoney column has the smaller limit; every other money
        // column has the larger one.
        case adCurrency: return fixed(v, 4, m_word == QLatin1String("smallmoney") ? 214748.3647 : 922337203685477.5807);
        case adNumeric: {
            const int scale = m_type.scale == 255 ? 0 : m_type.scale;
            // Scale 255 counts as 0. The limit is 10^(precision - scale): NUMERIC(5,2) takes
            // values below 1000, so 999.995 rounds to 1000.00 and overflows under T-SQL, while Jet
            // cuts it to 999.99.
            return fixed(v, scale, std::pow(10.0, m_type.precision - scale));
        }
        case adGUID: {
            // as a value written into such a column is kept
            try {
                return QVariant(guidValue(v, m_db.dialect()));
            } catch (const DbError& e) {
                // The conversion's own error is raised again through the database with the same
                // number, text, native error and state.
                m_db.raise(e.number(), e.description(), e.nativeError(), e.sqlState());
            }
        }
        case adDate:
        case adDBDate:
        case adDBTimeStamp:
            // as a value written into such a column is kept
            try {
                return date(v);
            } catch (const DbError& e) {
                m_db.raise(e.number(), e.description(), e.nativeError(), e.sqlState());
            }
        default: break;
        }
        // Applies to text types of limited length other than GUID. A blob is a mismatch, and a
        // text that fits stays.
        if (m_type.isText && !m_type.isLong && m_type.dataType != adGUID) {
            if (kind == SQLITE_BLOB) mismatch(v);
            const QString text = textOf(v);
            if (text.size() <= m_type.definedSize) return std::nullopt;
            // T-SQL drops blanks beyond the length
            if (!m_jet && text.mid(m_type.definedSize).trimmed().isEmpty())
                return QVariant(text.left(m_type.definedSize));
            tooLong();
        }
        // Binary of limited length is measured in bytes; an over-long one is refused and a fitting
        // one stays.
        if ((m_type.dataType == adBinary || m_type.dataType == adVarBinary) && !m_type.isLong &&
            sqlite3_value_bytes(v) > m_type.definedSize)
            tooLong();
        return std::nullopt;
    }

private:
    // A text value's UTF-16 form; a null pointer from SQLite gives an empty string.
    static QString textOf(sqlite3_value* v) {
        const auto* t = static_cast<const char16_t*>(sqlite3_value_text16(v));
        return t ? QString::fromUtf16(t, sqlite3_value_bytes16(v) / 2) : QString();
    }

    // A date column's value: a text becomes its date (or the engine's error,
    // as when it is written); a smalldatetime keeps minutes in its range; a
    // day number stays.
    std::optional<QVariant> date(sqlite3_value* v) {
        // `small` selects the smalldatetime rules in both the text and the number paths.
        const bool small = m_word == QLatin1String("smalldatetime");
        double day = 0;
        switch (sqlite3_value_type(v)) {
        case SQLITE_TEXT: {
            const QString text = textOf(v);
            day = m_jet ? dateOfText(text, Dialect::Jet) : serverDateOfText(text, -1, small);
            // A date given as text is always rewritten, as its day number.
            return QVariant(day);
        }
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            // A number in a date column stays as it is, except for smalldatetime. There,
            // serverSmallDate may change it, and it is rewritten only when the result differs.
            if (!small) return std::nullopt;
            day = serverSmallDate(sqlite3_value_double(v));
            if (day == sqlite3_value_double(v)) return std::nullopt;
            return QVariant(day);
        // A blob reaches this case and is refused as a mismatch.
        default: mismatch(v);
        }
    }

    // Nulls never get here, because convert handles them first. Text is trimmed and must parse to
    // a finite number; "abc", "inf" and blobs are mismatches.
    double number(sqlite3_value* v) {
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: return sqlite3_value_double(v);
        case SQLITE_TEXT: {
            bool ok = false;
            const double x = textOf(v).trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(x)) mismatch(v);
            return x;
        }
        default: mismatch(v);
        }
    }

    // A whole number in [low, high]: T-SQL cuts a fraction off and reads a
    // text of digits only, Jet rounds half to even and reads any number.
    std::optional<QVariant> whole(sqlite3_value* v, qint64 low, qint64 high) {
        const int kind = sqlite3_value_type(v);
        // An integer is checked against the range and stays as stored.
        if (kind == SQLITE_INTEGER) {
            const qint64 x = sqlite3_value_int64(v);
            if (x < low || x > high) overflow();
            return std::nullopt;
        }
        // T-SQL reads text as digits with an optional sign only: "+7" becomes 7, and "12.5" is a
        // mismatch.
        if (kind == SQLITE_TEXT && !m_jet) {
            static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
            const QString t = textOf(v).trimmed();
            if (!digits.match(t).hasMatch()) mismatch(v);
            bool ok = false;
            const qint64 x = t.toLongLong(&ok);
            if (!ok || x < low || x > high) overflow();
            return QVariant(x);
        }
        double x = number(v);
        x = m_jet ? std::nearbyint(x) : std::trunc(x);  // the default rounding is half to even
        // A double cannot hold INT64_MAX, so double(high) rounds up to 2^63 and `x > double(high)`
        // cannot catch 2^63 itself. The extra test keeps that value from the qint64 cast. Examples
        // for smallint: under Jet 2.5 becomes 2 and 3.5 becomes 4; under T-SQL 2.9 becomes 2.
        if (x < double(low) || x > double(high) || x >= 9.2233720368547758e18) overflow();
        return QVariant(qint64(x));
    }

    // A number kept to `scale` digits after the point, below `limit`: T-SQL
    // rounds half away from zero, Jet cuts the digits off.
    std::optional<QVariant> fixed(sqlite3_value* v, int scale, double limit) {
        const double x = number(v);
        const double factor = std::pow(10.0, scale);
        // the digits a double shows (1.255 is 1.25499... as a double)
        const double scaled = QString::number(x * factor, 'g', 15).toDouble();
        const double kept = (m_jet ? std::trunc(scaled) : std::round(scaled)) / factor;
        if (std::fabs(kept) >= limit) overflow();
        // A number that needs no rounding stays; a text is rewritten even when equal, so it is
        // stored as a number.
        if (kept == x && sqlite3_value_type(v) != SQLITE_TEXT) return std::nullopt;
        return QVariant(kept);
    }

    // Jet and the server word the refusal differently; only the server's carries native error 515.
    // Both use state 23000.
    [[noreturn]] void refuseNull() {
        if (m_jet)
            m_db.raise(err::IntegrityViolation,
                       QStringLiteral("Field '%1.%2' cannot contain a Null value because the Required property for "
                                      "this field is set to True. Enter a value in this field.")
                           .arg(m_table, m_column),
                       0, QStringLiteral("23000"));
        m_db.raise(err::IntegrityViolation,
                   QStringLiteral("Cannot insert the value NULL into column '%1', table '%2'; column does not allow "
                                  "nulls. UPDATE fails.")
                       .arg(m_column, m_table),
                   515, QStringLiteral("23000"));
    }

    // Tried in order: any Jet mismatch; a blob for the server; money; numeric, float and real;
    // then a general message that quotes the text.
    [[noreturn]] void mismatch(sqlite3_value* v) {
        if (m_jet)
            m_db.raise(err::CantConvert, QStringLiteral("Data type mismatch in criteria expression."), 0,
                       QStringLiteral("22018"));
        if (sqlite3_value_type(v) == SQLITE_BLOB)
            m_db.raise(err::CantConvert,
                       QStringLiteral("Implicit conversion from data type varbinary to %1 is not allowed. Use the "
                                      "CONVERT function to run this query.")
                           .arg(m_word),
                       257, QStringLiteral("22018"));
        if (m_type.dataType == adCurrency)
            m_db.raise(err::CantConvert,
                       QStringLiteral("Cannot convert a char value to money. The char value has incorrect syntax."),
                       235, QStringLiteral("22018"));
        if (m_type.dataType == adNumeric || m_type.dataType == adSingle || m_type.dataType == adDouble)
            m_db.raise(err::CantConvert, QStringLiteral("Error converting data type varchar to %1.").arg(m_word), 8114,
                       QStringLiteral("22018"));
        m_db.raise(err::CantConvert,
                   QStringLiteral("Syntax error converting the varchar value '%1' to a column of data type %2.")
                       .arg(textOf(v), m_word),
                   245, QStringLiteral("22018"));
    }

    // The same result code in both dialects. The server's text names "numeric" for numeric columns
    // and "expression" for the rest.
    [[noreturn]] void overflow() {
        if (m_jet) m_db.raise(kDataOverflow, QStringLiteral("Overflow"), 0, QStringLiteral("22003"));
        m_db.raise(
            kDataOverflow,
            QStringLiteral("Arithmetic overflow error converting %1 to data type %2.")
                .arg(m_type.dataType == adNumeric ? QStringLiteral("numeric") : QStringLiteral("expression"), m_word),
            8115, QStringLiteral("22003"));
    }

    // Jet reports a field too small with a different result code; the server reports truncation
    // with 8152. Both use state 22001.
    [[noreturn]] void tooLong() {
        if (m_jet)
            m_db.raise(err::E_FAIL,
                       QStringLiteral("The field is too small to accept the amount of data you attempted to add. Try "
                                      "inserting or pasting less data."),
                       0, QStringLiteral("22001"));
        m_db.raise(kDataOverflow, QStringLiteral("String or binary data would be truncated."), 8152,
                   QStringLiteral("22001"));
    }

    Database& m_db;
    QString m_table, m_column, m_word;
    bool m_notNull = false, m_jet = false;
    ColumnType m_type;
};

// The base word and the sizes of a declared type ("nvarchar", {40}).
std::pair<QString, QList<int>> typeParts(const QString& declared) {
    const QString word = declared.section(u'(', 0, 0).simplified().toLower();
    QList<int> sizes;
    const qsizetype open = declared.indexOf(u'(');
    if (open >= 0)
        for (const QString& part : declared.mid(open + 1).section(u')', 0, 0).split(u','))
            sizes << (part.trimmed().compare(QLatin1String("max"), Qt::CaseInsensitive) == 0 ? INT_MAX
                                                                                             : part.trimmed().toInt());
    return {word, sizes};
}

}  // namespace

// Replaces one column's definition in the stored text and keeps the column's other constraints. It
// refuses a change that something depends on, converts every stored value before anything is
// written, and makes the table again with the converted values.
void alterTableColumn(Database& db, const QString& table, const QString& column, const QString& definition,
                      const QString& declared) {
    sqlite3* handle = db.handle();
    const bool jet = db.dialect() == Dialect::Jet;
    const QString stored = tableDefinition(handle, QStringLiteral("main"), table);
    if (stored.isEmpty())
        db.raise(err::ErrorsInCommand, QStringLiteral("Cannot find the object \"%1\".").arg(table), 4902);
    // refused before a row is read: a conversion error would show a value
    if (!db.rightsInside().changesObject(table))
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("User does not have permission to perform this operation on table '%1'.").arg(table),
                 3704);
    std::vector<Token> toks = tokenize(stored, Dialect::TSql);
    const TokenCursor tok(stored, toks, 0, int(toks.size()));
    int close = 0;
    // Both stay -1 until a column definition with that name, compared without case, is found.
    int first = -1, end = -1;
    for (const auto& [a, e] : definitionsOf(tok, close)) {
        const int f = tok.next(a, e);
        // Table-level constraints are not columns, so they are skipped.
        if (f >= e || tok.isAny(f, u"CONSTRAINT", u"PRIMARY", u"UNIQUE", u"FOREIGN", u"CHECK")) continue;
        if (tok.isName(f) && identifier(stored, tok[f]).compare(column, Qt::CaseInsensitive) == 0) {
            first = f;
            end = e;
            break;
        }
    }
    if (first < 0) {
        if (jet)
            db.raise(err::ColumnNotFound,
                     QStringLiteral("The field '%1' does not exist in the table '%2'.").arg(column, table));
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("ALTER TABLE ALTER COLUMN failed because column '%1' does not exist in table '%2'.")
                     .arg(column, table),
                 4924);
    }
    const QString name = identifier(stored, tok[first]);
    // the text of the tokens [a, b) without the blanks after them
    const auto rangeText = [&stored](const TokenCursor& t, int a, int b) {
        return a < b ? stored.mid(t[a].start, tokenEnd(t[t.previous(b)]) - t[a].start) : QString();
    };
    const auto identity = identityOf(handle, QStringLiteral("main"), table);
    // A counter column is refused whether the table's identity marks it or its own text holds
    // AUTOINCREMENT.
    if ((identity && identity->column.compare(name, Qt::CaseInsensitive) == 0) ||
        rangeText(tok, first, end).contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive))
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("The counter column '%1' of the table '%2' cannot be changed by ALTER COLUMN.")
                     .arg(name, table));

    // the old type, and the column's constraints it keeps (all but its
    // nullability and collation, which the new definition gives)
    int m = tok.next(first + 1, end);
    const int typeFrom = m;
    // The old type runs up to the first word at depth 0 that starts a constraint: in "amount
    // DECIMAL(10, 2) NOT NULL" it is "DECIMAL(10, 2)".
    for (int depth = 0; m < end; m = tok.next(m + 1, end)) {
        if (tok.is(m, Tok::LParen)) ++depth;
        else if (tok.is(m, Tok::RParen)) --depth;
        else if (depth == 0 && startsColumnConstraint(tok, m)) break;
    }
    const QString oldType = typeFrom < m ? rangeText(tok, typeFrom, m) : QString();
    QStringList kept;
    bool keyColumn = false, defaulted = false;
    while (m < end) {
        // one constraint: up to the next word that begins one
        int next = tok.next(m + 1, end);
        if (tok.is(m, u"CONSTRAINT")) next = tok.next(next + 1, end);  // its name
        if (tok.is(m, u"NOT")) next = tok.next(next + 1, end);         // NULL
        // NULL after SET, DEFAULT or NOT stays inside the current constraint. So "REFERENCES p ON
        // DELETE SET NULL NOT NULL" splits before NOT only, and "DEFAULT NULL" stays whole.
        for (int depth = 0; next < end; next = tok.next(next + 1, end)) {
            if (tok.is(next, Tok::LParen)) ++depth;
            else if (tok.is(next, Tok::RParen)) --depth;
            else if (depth == 0 && startsColumnConstraint(tok, next) &&
                     !(tok.is(next, u"NULL") && tok.isAny(tok.previous(next), u"SET", u"DEFAULT", u"NOT")))
                break;
        }
        int kind = m;
        // For a named constraint, the word that gives its kind comes after CONSTRAINT and its
        // name.
        if (tok.is(m, u"CONSTRAINT")) kind = tok.next(tok.next(m + 1, end) + 1, end);
        // NOT NULL, NULL and COLLATE are dropped because the new definition states them.
        // Everything else is copied after it unchanged, and PRIMARY and DEFAULT are noted for the
        // checks below.
        if (!tok.isAny(kind, u"NOT", u"NULL", u"COLLATE")) {
            kept << rangeText(tok, m, next);
            keyColumn |= tok.is(kind, u"PRIMARY");
            defaulted |= tok.is(kind, u"DEFAULT");
        }
        m = next;
    }

    // what depends on the column: SQL Server refuses the change (5074)
    // unless it only lengthens a variable-length type the index, unique or
    // check constraint keeps, or changes the size of a defaulted column
    // without changing its type; Jet refuses a column of a relationship
    const QVector<TableConstraint> constraints = tableConstraints(stored);
    QString dependent;  // the name of what depends on it
    bool keyed = false, relationship = false, ordered = false, checked = false;
    for (const TableConstraint& c : constraints) {
        // A check has no column list, so its own text is scanned for the column's name. Text that
        // fails to tokenize counts as not using it.
        bool uses = c.columns.contains(name, Qt::CaseInsensitive);
        if (c.kind == TableConstraint::Check) {
            const QString text = stored.mid(c.from, c.to - c.from);
            std::vector<Token> words;
            try {
                words = tokenize(text, Dialect::TSql);
            } catch (...) {}
            const TokenCursor w(text, words, 0, int(words.size()));
            for (int i = w.next(0); i < w.end() && !uses; i = w.next(i + 1))
                uses = w.isName(i) && identifier(text, w[i]).compare(name, Qt::CaseInsensitive) == 0;
        }
        if (!uses) continue;
        static const char* const kinds[] = {"PRIMARY KEY", "UNIQUE", "FOREIGN KEY", "CHECK"};
        switch (c.kind) {
        case TableConstraint::PrimaryKey: keyed = true; break;
        case TableConstraint::Unique: ordered = true; break;
        case TableConstraint::ForeignKey: relationship = true; break;
        case TableConstraint::Check: checked = true; break;
        }
        // The first constraint found gives the name reported in the refusal; an unnamed one is
        // described by its kind.
        if (dependent.isEmpty())
            dependent =
                c.name.isEmpty() ? QStringLiteral("%1 constraint").arg(QLatin1StringView(kinds[c.kind])) : c.name;
    }
    keyColumn |= keyed;
    {
        const InternalWork internal;
        // Only indexes with their own CREATE INDEX text and holding this column are counted. The
        // first of them, in the order made, names the refusal when no constraint has named it
        // already.
        for (const QStringList& row :
             rows(handle,
                  QStringLiteral("SELECT m.name FROM main.sqlite_master m, pragma_index_info(m.name) i WHERE m.type = "
                                 "'index' AND m.tbl_name = ?1 COLLATE NOCASE AND m.sql IS NOT NULL AND i.name = ?2 "
                                 "COLLATE NOCASE ORDER BY m.rowid"),
                  {table, name})) {
            ordered = true;
            if (dependent.isEmpty()) dependent = row[0];
        }
        // Another table's foreign key counts when it targets this column, or when it names no
        // target and this column is part of the key.
        if (!rows(handle,
                  QStringLiteral("SELECT 1 FROM main.sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = "
                                 "'table' AND f.\"table\" = ?1 COLLATE NOCASE AND (f.\"to\" = ?2 COLLATE NOCASE OR "
                                 "(f.\"to\" IS NULL AND ?3))"),
                  {table, name, keyColumn ? QStringLiteral("1") : QStringLiteral("0")})
                 .isEmpty())
            relationship = true;
    }
    const auto [oldWord, oldSizes] = typeParts(oldType);
    const auto [newWord, newSizes] = typeParts(declared);
    const bool sameType = oldWord == newWord;
    const bool variable = newWord == QLatin1String("varchar") || newWord == QLatin1String("nvarchar") ||
                          newWord == QLatin1String("varbinary");
    // Only a longer or equal size of the same variable type counts as lengthening: nvarchar(40) to
    // nvarchar(80) does, nvarchar(40) to nvarchar(20) does not, and max counts as INT_MAX.
    const bool longer =
        sameType && variable && !oldSizes.isEmpty() && !newSizes.isEmpty() && newSizes[0] >= oldSizes[0];
    if (jet && relationship)
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("Cannot change the field '%1': it is part of one or more relationships.").arg(name));
    if (!jet) {
        // Examples: a column in a user index changed from varchar(10) to varchar(20) passes, but
        // to int it is refused. A checked column may take any size of the same variable type. A
        // defaulted column may change size but not type.
        const bool refused = relationship || keyed || (ordered && !longer) || (checked && !(sameType && variable)) ||
                             (defaulted && !sameType);
        if (refused)
            db.raise(err::ErrorsInCommand,
                     QStringLiteral("The object '%1' is dependent on column '%2'. ALTER TABLE ALTER COLUMN %2 failed "
                                    "because one or more objects access this column.")
                         .arg(dependent.isEmpty() ? (defaulted ? QStringLiteral("DEFAULT of %1").arg(name) : table)
                                                  : dependent,
                              name),
                     5074);
    }

    QString made = sql::quoteName(name) + u' ' + definition;
    // The test is on the text: a key column whose new definition does not say NOT NULL gets it
    // added.
    if (keyColumn && !definition.contains(QLatin1String("NOT NULL"), Qt::CaseInsensitive))
        made += QStringLiteral(" NOT NULL");  // a key's columns take no Null
    for (const QString& k : kept) made += u' ' + k;
    // The definition from the column's name up to the comma or ')' that ends it is replaced by the
    // new one; the rest of the text is unchanged.
    const QString changed = stored.left(tok[first].start) + made + stored.mid(tok[end].start);
    // Read from the full new text, so a NOT NULL that a key added also makes the conversion refuse
    // Nulls.
    const bool notNull = made.contains(QLatin1String("NOT NULL"), Qt::CaseInsensitive);

    // the values as the new type takes them, or the first that does not fit
    ColumnConversion conversion(db, table, name, declared, notNull);
    // Every value is read and converted before anything is written, so the first value that does
    // not fit raises while the table is still untouched.
    std::vector<std::pair<qint64, QVariant>> updates;
    {
        const InternalWork internal;
        sqlite3_stmt* st = nullptr;
        const QString query = QStringLiteral("SELECT rowid, %1 FROM main.%2").arg(quoteName(name), quoteName(table));
        // The statement is finalized here because the scope guard that would do it does not exist
        // yet.
        if (sqlite3_prepare16_v2(handle, query.utf16(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            db.raiseSqlite(sqlite3_errcode(handle));
        }
        // Finalizes the statement on every exit, including a raise from convert during the
        // stepping.
        const auto finalize = qScopeGuard([st] { sqlite3_finalize(st); });
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            if (auto value = conversion.convert(sqlite3_column_value(st, 1)))
                updates.emplace_back(sqlite3_column_int64(st, 0), std::move(*value));
        if (rc != SQLITE_DONE) db.raiseSqlite(rc);
    }
    // the values converted on the table as it is, then copied into the new one
    rebuildTable(db, table, changed, [&] {
        if (!updates.empty()) {
            const InternalWork internal;
            StmtRef update = db.prepare(
                QStringLiteral("UPDATE main.%1 SET %2 = ?1 WHERE rowid = ?2").arg(quoteName(table), quoteName(name)),
                false, false);
            for (const auto& [rowid, value] : updates) {
                sqlite3_stmt* st = update.get();
                // The one prepared statement is reset before each row is bound and stepped again.
                sqlite3_reset(st);
                // Whole numbers and doubles keep their storage class; anything else, such as a
                // GUID value, is bound as text.
                switch (value.typeId()) {
                case QMetaType::LongLong: sqlite3_bind_int64(st, 1, value.toLongLong()); break;
                case QMetaType::Double: sqlite3_bind_double(st, 1, value.toDouble()); break;
                default: {
                    const QString text = value.toString();
                    sqlite3_bind_text16(st, 1, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
                }
                }
                sqlite3_bind_int64(st, 2, rowid);
                if (const int rc = sqlite3_step(st); rc != SQLITE_DONE) db.raiseSqlite(rc);
            }
        }
    });
}

// Makes the table again from `definition`: the rows are copied into a table under another name,
// the old table is dropped, the new one takes its name, and its indexes, triggers and counter are
// restored. `first`, when given, runs first, inside the same savepoint.
void rebuildTable(Database& db, const QString& table, const QString& definition, const std::function<void()>& first) {
    sqlite3* handle = db.handle();
    QString stored;
    QStringList columns, objects;
    QString sequence;
    bool referenced = false;
    {
        const InternalWork internal;
        const auto name = rows(
            handle,
            QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"),
            {table});
        if (name.isEmpty())
            db.raise(err::ErrorsInCommand, QStringLiteral("Cannot find the object \"%1\".").arg(table), 4902);
        // The name as stored, in its own case, is used from here on.
        stored = name[0][0];
        // the change is the table's owner's (or db_owner's, db_ddladmin's)
        if (db.server() && !db.rightsInside().changesObject(stored))
            db.raise(err::ErrorsInCommand,
                     QStringLiteral("User does not have permission to perform this operation on table '%1'.")
                         .arg(stored),
                     3704);
        // The copy lists the old table's columns by name on both sides, so every one of them must
        // still exist in the new definition, or the copy fails and everything is undone.
        for (const QStringList& row :
             rows(handle, QStringLiteral("SELECT name FROM pragma_table_info(?1, 'main')"), {stored}))
            columns << quoteName(row[0]);
        // its indexes, then its triggers, in the order they were made
        for (const QStringList& row :
             rows(handle,
                  QStringLiteral("SELECT sql FROM main.sqlite_master WHERE type IN ('index', 'trigger') AND tbl_name = "
                                 "?1 AND sql IS NOT NULL ORDER BY type = 'trigger', rowid"),
                  {stored}))
            objects << row[0];
        // The table's AUTOINCREMENT counter, if it has one, is kept as text so it can be put back
        // after the swap.
        const auto seq = rows(handle, QStringLiteral("SELECT seq FROM main.sqlite_sequence WHERE name = ?1"), {stored});
        if (!seq.isEmpty()) sequence = seq[0][0];
        referenced = !rows(handle,
                           QStringLiteral("SELECT 1 FROM main.sqlite_master m, pragma_foreign_key_list(m.name) f WHERE "
                                          "m.type = 'table' AND f.\"table\" = ?1 COLLATE NOCASE LIMIT 1"),
                           {stored})
                          .isEmpty();
    }
    // the definition under a name of its own while the rows move
    std::vector<Token> toks = tokenize(definition, Dialect::TSql);
    const TokenCursor tok(definition, toks, 0, int(toks.size()));
    int open = 0;
    while (open < tok.end() && !tok.is(open, Tok::LParen)) ++open;
    // The name is taken as the third token, which leaves no room for a schema name or IF NOT
    // EXISTS before it; a name at or past the '(' is refused.
    int name = tok.next(tok.next(tok.next(0) + 1) + 1);  // after CREATE TABLE
    if (open >= tok.end() || name >= open)
        db.raise(err::ErrorsInCommand, QStringLiteral("The definition of the table '%1' cannot be read.").arg(table));
    const QString between = stored + QStringLiteral("_kvrebuild");
    // Only the name changes, to the stored name with "_kvrebuild" after it; the text from the '('
    // on is kept as it is.
    const QString made = definition.left(tok[name].start) + quoteName(between) + u' ' + definition.mid(tok[open].start);

    // rows other tables' foreign keys reference stay: their checks are off
    // while the table is made again, and the rows are checked afterwards
    const auto foreignKeys = [handle] {
        const InternalWork internal;
        const auto on = rows(handle, QStringLiteral("PRAGMA foreign_keys"));
        return !on.isEmpty() && on[0][0] == QLatin1String("1");
    };
    const bool checked = foreignKeys();
    const auto setForeignKeys = [handle](bool on) {
        const InternalWork internal;
        sqlite3_exec(handle, on ? "PRAGMA foreign_keys=ON" : "PRAGMA foreign_keys=OFF", nullptr, nullptr, nullptr);
    };
    if (referenced && checked) {
        setForeignKeys(false);
        if (foreignKeys()) {
            db.raise(err::ErrorsInCommand,
                     QStringLiteral("The table '%1' cannot be changed inside a transaction while foreign keys "
                                    "reference it.")
                         .arg(stored));
        }
    }
    // Foreign key checks are turned back on at every exit, including a raise.
    const auto restore = qScopeGuard([&] {
        if (referenced && checked) setForeignKeys(true);
    });
    const auto savepoint = [&db](const char* statement) {
        const InternalWork internal;
        db.exec(QLatin1StringView(statement));
    };
    savepoint("SAVEPOINT kv_rebuild");
    // The table made again is the table that was there: its owner and its
    // permissions stay under its name, and the moves of its rows are the
    // layer's own (whoever may change a table need not read it).
    const QString rebuildingBefore = db.setRebuilding(stored);
    const auto notRebuilding = qScopeGuard([&] { db.setRebuilding(rebuildingBefore); });
    try {
        // `first` runs before the copy table exists, against the table as it was.
        if (first) first();
        db.exec(made);
        {
            const InternalWork internal;
            db.exec(QStringLiteral("INSERT INTO main.%1 (%3) SELECT %3 FROM main.%2")
                        .arg(quoteName(between), quoteName(stored), columns.join(QStringLiteral(", "))));
        }
        {
            // the layer's own triggers of the table go first (made again below)
            const InternalWork internal;
            // The LIKE pattern uses '!' as its escape so that the underscores in "__kv_" match
            // only themselves, not any character.
            for (const QStringList& row :
                 rows(handle,
                      QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'trigger' AND tbl_name = ?1 AND "
                                     "name LIKE '!_!_kv!_%' ESCAPE '!'"),
                      {stored}))
                db.exec(QStringLiteral("DROP TRIGGER main.%1").arg(quoteName(row[0])));
        }
        {
            const InternalWork internal;
            db.exec(QStringLiteral("DROP TABLE main.%1").arg(quoteName(stored)));
            // The drop happens before the rename so the stored name is free for the copy.
            renameTable(db, between, stored);
        }
        {
            // the indexes and triggers as they were, the layer's identity trigger among them
            const InternalWork internal;
            // Run in the saved order, so each index exists before any trigger made after it.
            for (const QString& object : objects) db.exec(object);
        }
        if (!sequence.isEmpty()) {
            const InternalWork internal;
            // The saved counter replaces any row under the table's name, so the next AUTOINCREMENT
            // value continues from where it was. The number is written as it reads back through
            // toLongLong.
            db.exec(QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name = %1; INSERT INTO main.sqlite_sequence "
                                   "(name, seq) VALUES (%1, %2)")
                        .arg(quoteString(stored), QString::number(sequence.toLongLong())));
        }
        if (referenced && checked) {
            const InternalWork internal;
            // The check covers every table. Any broken reference raises 547, and the savepoint
            // undoes the whole rebuild.
            const auto broken = rows(handle, QStringLiteral("SELECT \"table\" FROM pragma_foreign_key_check"));
            if (!broken.isEmpty())
                db.raise(
                    err::ErrorsInCommand,
                    QStringLiteral("The change of the table '%1' conflicts with the foreign key of the table '%2'.")
                        .arg(stored, broken[0][0]),
                    547, QStringLiteral("23000"));
        }
    } catch (...) {
        // Undoes everything since the savepoint, then closes it; the cache is cleared because the
        // schema may have changed before the error is thrown again.
        savepoint("ROLLBACK TO kv_rebuild; RELEASE kv_rebuild");
        db.clearCache();
        throw;
    }
    savepoint("RELEASE kv_rebuild");
    db.clearCache();
    // Reached only after a successful release; a raise anywhere above leaves this out.
    remakeTypedViews(db, stored);
}

}  // namespace sql
