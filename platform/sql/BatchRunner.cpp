// The statements of a parsed batch run (Batch_p.h, Runner): each kind of
// statement, the variables of its frame, the transaction a batch that
// writes runs in; and the runner of a connection's commands (CommandRunner.h).

#include "platform/sql/Batch_p.h"

#include "platform/sql/Authorizer.h"
#include "platform/sql/CommandRunner.h"
#include "platform/sql/Constraints.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/Schema.h"
#include "platform/sql/ServerStatements.h"
#include "platform/sql/Translator.h"
#include "platform/sql/Values.h"

#include <sqlite3.h>

#include <exception>

#include <memory>
#include <tuple>

namespace sql {

using namespace batchimpl;

namespace {

// The schema of the table an identity column is made in.
QString identitySchema(const IdentityDeclaration& identity) {
    return identity.temporary || identity.table.startsWith(u'#') ? QStringLiteral("temp") : QStringLiteral("main");
}

// The words that decide whether a batch needs a transaction of its own: the
// first five keep it from one (transaction statements manage their own;
// DATABASE statements write the server's catalogue, which a transaction of
// this connection would lock), the others write.
constexpr KeywordSet kWrapperWords({u"TRAN", u"TRANSACTION", u"COMMIT", u"ROLLBACK", u"DATABASE", u"INSERT", u"UPDATE",
                                    u"DELETE", u"CREATE", u"DROP", u"ALTER", u"EXEC", u"EXECUTE", u"TRUNCATE"});
constexpr int kOwnTransaction = 5;

bool needsWrapper(const TokenCursor& tok) {
    bool own = false, writes = false;
    readWrapperWords(tok, own, writes);
    return writes && !own;
}

}  // namespace

namespace batchimpl {

// Each declared variable of the frame becomes one parameter named by its case-folded key, the form
// runDeclare stores it under. This lets the SQL prepared by eval, runPlain and runSelectAssign
// bind any @name it mentions.
std::vector<ParamValue> Runner::varParams(const Frame& f) const {
    std::vector<ParamValue> p;
    p.reserve(size_t(f.vars.size()));
    for (auto it = f.vars.begin(); it != f.vars.end(); ++it) p.push_back(ParamValue{it.key(), it->value, 1, 0});
    return p;
}

// The lookup folds case the way runDeclare does when it inserts, so @Total and @total are one
// variable. Null means the name was never declared in this frame.
Var* Runner::findVar(Frame& f, const QString& name) {
    auto it = f.vars.find(name.toCaseFolded());
    return it == f.vars.end() ? nullptr : &*it;
}

// Gives the type text a new value is CAST to. Numeric types keep their declared text, for example
// "decimal(10, 2)". Character types keep theirs only when they have a positive length and are not
// long. Every other type gives an empty string, which declaredValue reads as "no cast".
QString castTypeOf(const QString& declared) {
    const ColumnType type = mapDeclaredType(declared, Dialect::TSql);
    switch (type.dataType) {
    case adTinyInt:
    case adUnsignedTinyInt:
    case adSmallInt:
    case adInteger:
    case adBigInt:
    case adBoolean:
    case adNumeric:
    case adDecimal:
    case adCurrency:
    case adSingle:
    case adDouble: return declared.trimmed();
    case adChar:
    case adVarChar:
    case adWChar:
    // Text with no positive length, or a long text type, gains nothing from a CAST, so its values
    // are not converted.
    case adVarWChar: return type.isLong || type.definedSize <= 0 ? QString() : declared.trimmed();
    default: return QString();
    }
}

// Converts a value to the variable's declared type by letting SQLite run SELECT CAST(? AS type),
// so truncation and rounding follow the engine. A null or empty value, or an empty cast type,
// comes back unchanged.
kv::Variant Runner::declaredValue(const kv::Variant& value, const QString& castType) {
    if (castType.isEmpty() || value.isNull() || value.isEmpty()) return value;
    // what needs no conversion (a loop's counter, a short text) is kept as it is
    const ColumnType type = mapDeclaredType(castType, Dialect::TSql);
    // A value already held as an integer needs no round trip through the engine for an INT or
    // BIGINT variable.
    if ((type.dataType == adInteger || type.dataType == adBigInt) &&
        (value.varType() == kv::vbLong || value.varType() == kv::vbInteger))
        return value;
    // A string that fits a variable-length text type and has no trailing blank is kept as it is.
    // For example, 'abc' into varchar(10) gives 3 <= 10 and is kept. A trailing blank or a
    // fixed-length type goes through the CAST.
    if (type.isText && !type.fixed && value.isString() && value.rawString().size() <= type.definedSize &&
        !value.rawString().endsWith(u' '))
        return value;
    // castType is the variable's own DECLARE text taken by castTypeOf. It is spliced into the SQL,
    // not bound.
    StmtRef s = db.prepare(QStringLiteral("SELECT CAST(? AS %1)").arg(castType));
    const int rc = bindValue(s.get(), 1, value, Dialect::TSql);
    if (rc != SQLITE_OK) db.raiseSqlite(rc);
    const int step = sqlite3_step(s.get());
    if (step != SQLITE_ROW) db.raiseSqlite(step);
    return columnValue(s.get(), 0, adVariant);
}

// An undeclared name raises "Must declare the scalar variable" with native 137. Otherwise the
// value is first cast to the declared type and then coerced to its data type. A coercion failure
// becomes CantConvert with native 245 and SQLSTATE 22018, and the variable keeps its old value.
void Runner::assign(Frame& f, const QString& name, const kv::Variant& value) {
    Var* v = findVar(f, name);
    if (!v) db.raise(err::ErrorsInCommand, QStringLiteral("Must declare the scalar variable \"%1\".").arg(name), 137);
    const kv::Variant declared = declaredValue(value, v->castType);
    try {
        v->value = coerce(declared, v->dataType);
    } catch (const kv::ComError& e) {
        db.raise(err::CantConvert, QStringLiteral("Conversion failed for %1: %2").arg(name, e.description()), 245,
                 QStringLiteral("22018"));
    }
}

// Evaluates an expression as a one-column SELECT with every frame variable bound, and reads only
// the first row's first column. A blank text, or a statement that yields no row, gives null. Any
// other step result is raised as a SQLite error.
kv::Variant Runner::eval(Frame& f, const QString& exprText) {
    if (exprText.trimmed().isEmpty()) return kv::Variant::null();
    StmtRef s = db.prepare(QStringLiteral("SELECT ") + exprText);
    db.bind(*s.stmt(), varParams(f));
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
        kv::Variant v = columnValue(s.get(), 0, adVariant);
        return v;
    }
    if (rc != SQLITE_DONE) db.raiseSqlite(rc);
    return kv::Variant::null();
}

bool Runner::condition(Frame& f, const QString& condText) {
    // The CASE WHEN wrapper makes an unknown condition count as false. For example, "@x > 3" with
    // @x null yields 0 rather than null, so the branch or loop body is skipped.
    kv::Variant v = eval(f, QStringLiteral("CASE WHEN ") + condText + QStringLiteral(" THEN 1 ELSE 0 END"));
    return !v.isNull() && v.toLong() != 0;
}

// A failure is first handed to explainViewInTheWay with the database, and then rethrown as the
// same exception.
void Runner::plain(Frame& f, const At& x) {
    try {
        runPlain(f, x);
    } catch (const kv::ComError& e) {
        explainViewInTheWay(db, e);
        throw;
    }
}

// Translates a table-constraint clause on its own by placing it after a dummy column in a CREATE
// TABLE and cutting out what follows the first comma up to the last ')'. For example, "CHECK (a >
// 0)" becomes the probe "CREATE TABLE t (x INT, CHECK (a > 0))", and the translated text between
// "x INT," and the final ')' is returned.
QString Runner::translatedConstraint(const QString& text) {
    const QString probe = QStringLiteral("CREATE TABLE t (x INT, %1)").arg(text);
    TranslateOptions options;
    options.dialect = db.dialect();
    const QString translated = translate(StatementText(probe), options).sql;
    const qsizetype comma = translated.indexOf(u',');  // after the column x
    const qsizetype close = translated.lastIndexOf(u')');
    // A missing comma, or a ')' before it, means the translation lost the probe's shape; this is
    // reported as a syntax error near ADD.
    if (comma < 0 || close < comma) syntax(db, QStringLiteral("Incorrect syntax near 'ADD'."));
    return translated.mid(comma + 1, close - comma - 1).trimmed();
}

// Takes Jet's CREATE [UNIQUE] INDEX name ON table (columns) WITH option. PRIMARY becomes a
// primary-key constraint, IGNORE NULL a partial index, and DISALLOW NULL an index that refuses
// nulls. A false result means the statement has another shape and runs as a plain statement.
bool Runner::jetIndexOption(const At& x) {
    const auto& [src, t, node, tok] = x;
    // k is the word after CREATE, moved past an optional UNIQUE.
    int k = x.sig(x.sig(node.from) + 1);
    const bool unique = tok.is(k, u"UNIQUE");
    if (unique) k = x.sig(k + 1);
    if (!tok.is(k, u"INDEX")) return false;
    // open is the first '(' of the statement, the start of the column list.
    int open = k;
    while (open < node.to && !tok.is(open, Tok::LParen)) ++open;
    if (open >= node.to) return false;
    const int close = tok.matching(open);
    const int with = x.sig(close + 1);
    if (!tok.is(with, u"WITH")) return false;
    const int name = x.sig(k + 1);
    int table = x.sig(name + 1);
    if (!tok.isName(name) || !tok.is(table, u"ON")) return false;
    table = x.sig(table + 1);
    while (tok.is(x.sig(table + 1), Tok::Dot)) table = x.sig(x.sig(table + 1) + 1);
    const QString tableName = tok.isName(table) ? identifier(src, t[size_t(table)]) : QString();
    const QString columns = rangeText(tok, open + 1, close);
    const int option = x.sig(with + 1);
    // WITH PRIMARY is accepted only as the last word of the statement.
    if (tok.is(option, u"PRIMARY") && x.sig(option + 1) >= node.to) {
        const InternalWork internal;
        StmtRef key = db.prepare(
            QStringLiteral("SELECT 1 FROM pragma_table_info(%1, 'main') WHERE pk > 0").arg(quoteString(tableName)),
            false, false);
        if (sqlite3_step(key.get()) == SQLITE_ROW)
            db.raise(err::ErrorsInCommand, QStringLiteral("Primary key already exists."));
        // The index's name becomes the constraint's name, and its column list the key's columns.
        addTableConstraint(
            db, tableName,
            translatedConstraint(
                QStringLiteral("CONSTRAINT %1 PRIMARY KEY (%2)").arg(rangeText(tok, name, name + 1), columns)));
        return true;
    }
    // After WITH, only IGNORE NULL or DISALLOW NULL ending the statement are accepted; anything
    // else is a syntax error.
    const bool nullOption = tok.isAny(option, u"IGNORE", u"DISALLOW") && tok.is(x.sig(option + 1), u"NULL") &&
                            x.sig(x.sig(option + 1) + 1) >= node.to;
    if (!nullOption) syntax(db, QStringLiteral("Syntax error in CREATE INDEX statement."));
    QStringList columnNames, present;
    // Collects the column names, leaving out ASC and DESC, and for each one builds a quoted "IS
    // NOT NULL" term.
    for (int c = tok.next(open + 1, close); c < close; c = tok.next(c + 1, close))
        if (tok.isName(c) && !tok.isAny(c, u"ASC", u"DESC")) {
            columnNames << identifier(src, t[size_t(c)]);
            present << quoteName(columnNames.last()) + QStringLiteral(" IS NOT NULL");
        }
    TranslateOptions options;
    options.dialect = db.dialect();
    // The statement up to WITH is translated into an ordinary CREATE INDEX without Jet's option.
    const QString create = translate(StatementText(rangeText(tok, x.sig(node.from), with)), options).sql;
    if (tok.is(option, u"DISALLOW")) {
        createIndexRefusingNulls(db, create, tableName, identifier(src, t[size_t(name)]), columnNames);
        return true;
    }
    // IGNORE NULL makes a partial index that holds only rows where at least one indexed column is
    // not null. For example, columns a and b give "WHERE a IS NOT NULL OR b IS NOT NULL", with the
    // names quoted.
    db.exec(create + QStringLiteral(" WHERE ") + present.join(QStringLiteral(" OR ")));
    db.clearCache();
    return true;
}

// ALTER TABLE t ALTER COLUMN name type [COLLATE c] [NOT] NULL is checked token by token, then the
// column is translated through a CREATE TABLE probe. alterTableColumn receives the translated
// definition without the name, plus the declared type text. refuse gives the generic ALTER TABLE
// error on a non-server database. On the server it names the offending token, or 'COLUMN' when the
// statement ended early.
void Runner::alterColumn(const At& x, const QString& table, int name) {
    const auto& [src, t, node, tok] = x;
    const auto refuse = [&](int at) {
        if (!db.isServer()) syntax(db, QStringLiteral("Syntax error in ALTER TABLE statement."));
        syntax(db, at < node.to ? QStringLiteral("Incorrect syntax near '%1'.").arg(tok.text(at).toString())
                                : QStringLiteral("Incorrect syntax near 'COLUMN'."));
    };
    const int type = x.sig(name + 1);
    if (!tok.isName(name) || type >= node.to) refuse(type);
    // ADD or DROP right after the column name is the ROWGUIDCOL form, which is refused by name.
    if (tok.isAny(type, u"ADD", u"DROP"))
        syntax(db, QStringLiteral("ALTER TABLE ... ALTER COLUMN ... %1 ROWGUIDCOL is not supported.")
                       .arg(tok.text(type).toString().toUpper()));
    // the type: its words and its sizes, up to COLLATE, NULL or NOT NULL
    int m = type;
    // Parenthesised sizes are skipped whole. Any identity, default or constraint word is refused,
    // since only type, collation and nullability may change. For example, "decimal(10, 2) NOT
    // NULL" stops at NOT with the declared type "decimal(10, 2)".
    for (; m < node.to; m = x.sig(m + 1)) {
        if (tok.is(m, Tok::LParen)) m = tok.matching(m);
        else if (tok.isAny(m, u"COLLATE", u"NULL", u"NOT")) break;
        else if (!tok.isName(m) || tok.isAny(m, u"IDENTITY", u"COUNTER", u"AUTOINCREMENT", u"DEFAULT", u"CONSTRAINT",
                                             u"PRIMARY", u"UNIQUE", u"CHECK", u"REFERENCES"))
            refuse(m);
    }
    const QString declared = rangeText(tok, type, m);
    // COLLATE and its name are passed over; only a server database accepts them.
    if (tok.is(m, u"COLLATE")) {
        if (!db.isServer()) refuse(m);
        m = x.sig(x.sig(m + 1) + 1);
    }
    if (tok.is(m, u"NOT")) m = x.sig(m + 1);
    if (tok.is(m, u"NULL")) m = x.sig(m + 1);
    // Any token left after the optional NOT NULL is refused.
    if (m < node.to) refuse(m);
    // the column as CREATE TABLE writes it, without its name
    const QString probe = QStringLiteral("CREATE TABLE t (%1)").arg(rangeText(tok, name, node.to));
    TranslateOptions options;
    options.dialect = db.dialect();
    const QString translated = translate(StatementText(probe), options).sql;
    const std::vector<Token> words = tokenize(translated, Dialect::TSql);
    const TokenCursor w(translated, words, 0, int(words.size()));
    int open = 0;
    while (open < w.end() && !w.is(open, Tok::LParen)) ++open;
    // The first next gives the column's name after '('; the second gives the token after that
    // name, where the definition starts.
    const int first = w.next(w.next(open + 1) + 1);  // after the name
    const int close = open < w.end() ? w.matching(open) : w.end();
    // Nothing between the name and ')' means no type survived translation.
    if (first >= close) refuse(type);
    alterTableColumn(db, table, identifier(src, t[size_t(name)]),
                     translated.mid(w[first].start, w[close].start - w[first].start).trimmed(), declared);
}

// Returns true when it carried out the statement itself. That covers ALTER TABLE ... DROP
// CONSTRAINT, ADD of a table constraint, ALTER COLUMN, Jet's CREATE INDEX ... WITH on a non-server
// database, and DROP INDEX of an index that dropConstraintIndex or dropIndexRefusingNulls claims.
// False leaves the statement to the engine.
bool Runner::constraintStatement(const At& x) {
    const auto& [src, t, node, tok] = x;
    const int head = x.sig(node.from);
    const int what = x.sig(head + 1);
    // the last part of a dotted name starting at i, and the token after it
    const auto dotted = [&](int i, QStringList& parts) {
        while (tok.isName(i)) {
            parts << identifier(src, t[size_t(i)]);
            const int dot = x.sig(i + 1);
            if (!tok.is(dot, Tok::Dot)) return dot;
            i = x.sig(dot + 1);
        }
        return i;
    };
    if (tok.is(head, u"ALTER") && tok.is(what, u"TABLE")) {
        QStringList table;
        const int change = dotted(x.sig(what + 1), table);
        if (table.isEmpty()) return false;
        const int k = x.sig(change + 1);
        if (tok.is(change, u"DROP") && tok.is(k, u"CONSTRAINT")) {
            const int name = x.sig(k + 1);
            // Exactly one name must follow CONSTRAINT, ending the statement.
            if (!tok.isName(name) || x.sig(name + 1) < node.to)
                syntax(db, QStringLiteral("Incorrect syntax near 'CONSTRAINT'."));
            dropTableConstraint(db, table.last(), identifier(src, t[size_t(name)]));
            return true;
        }
        if (tok.is(change, u"ADD") && tok.isAny(k, u"CONSTRAINT", u"PRIMARY", u"UNIQUE", u"FOREIGN", u"CHECK")) {
            addTableConstraint(db, table.last(), translatedConstraint(rangeText(tok, k, node.to)));
            return true;
        }
        if (tok.is(change, u"ALTER")) {
            alterColumn(x, table.last(), tok.is(k, u"COLUMN") ? x.sig(k + 1) : k);
            return true;
        }
        return false;
    }
    // On a non-server database every CREATE is decided by jetIndexOption, which gives false for
    // any shape other than its index form.
    if (!db.isServer() && tok.is(head, u"CREATE")) return jetIndexOption(x);
    if (!tok.is(head, u"DROP") || !tok.is(what, u"INDEX")) return false;
    QStringList parts;
    int end = dotted(x.sig(what + 1), parts);
    QString table;
    // "DROP INDEX ix ON t" names the table after ON. "DROP INDEX t.ix" names it as the part before
    // the index. For example, "dbo.t.ix" gives table "t" and index "ix".
    if (parts.size() == 1 && tok.is(end, u"ON")) {
        QStringList on;
        end = dotted(x.sig(end + 1), on);
        if (!on.isEmpty()) table = on.last();
    } else if (parts.size() >= 2) {
        table = parts[parts.size() - 2];
    }
    // Tokens left after the name leave the statement to the engine.
    if (parts.isEmpty() || end < node.to) return false;
    return dropConstraintIndex(db, table, parts.last()) || dropIndexRefusingNulls(db, parts.last());
}

// Runs one ordinary statement on the engine. Statements taken by constraintStatement report 0
// rows. A CREATE or ALTER is checked for a second identity column. The statement is prepared with
// its values bound directly when prepareBoundValues can do that, otherwise from its trimmed text
// with the frame's variables bound. A statement that yields columns fills a result set. Any other
// statement counts its changes and then runs the identity, truncate and view follow-ups.
void Runner::runPlain(Frame& f, const At& x) {
    const auto& [src, t, node, tok] = x;
    int from = node.from, to = node.to;
    if (constraintStatement(x)) {
        db.session().rowcount = 0;
        result.recordsAffected = 0;
        return;
    }
    // the statement's text, for the engine when its values are not bound
    // directly and for an error's message
    const auto text = [&] { return rangeText(tok, node.from, node.to); };
    // a counter column the statement makes: one per table
    std::optional<IdentityDeclaration> identity;
    if (const int head = tok.next(from, to); head < to && tok.isAny(head, u"CREATE", u"ALTER")) {
        identity = identityDeclaration(src, t.data(), int(t.size()), from, to, db.dialect());
        // A statement declaring more than one identity column, or adding one to a table that
        // already has one, raises the second-identity error before anything runs.
        if (identity && (identity->count > 1 ||
                         (identity->added && identityOf(db.handle(), identitySchema(*identity), identity->table))))
            raiseSecondIdentity(db, identity->table);
    }
    StmtRef s = db.prepareBoundValues(src, t.data(), from, to);
    if (!s) {
        std::tie(from, to) = trimmedRange(tok, from, to);
        s = db.prepare(text(), src, t, from, to);
        db.bind(*s.stmt(), varParams(f));
    }
    sqlite3_stmt* st = s.get();
    if (sqlite3_column_count(st) > 0) {
        auto rows = std::make_shared<RowBuffer>();
        int rc = sqlite3_step(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) db.raiseSqlite(rc, text());
        // the columns as the first step prepared the statement (a `*` over a changed table)
        std::vector<ColumnInfo> cols = db.columnsOf(*s.stmt());
        rows->columns = int(cols.size());
        // A limit of 0 means none. Otherwise stepping stops after limit rows and rowcount reports
        // the rows kept: a limit of 2 over 5 rows gives 2.
        const int limit = db.rowLimit();
        int count = 0;
        for (;; rc = sqlite3_step(st)) {
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) db.raiseSqlite(rc, text());
            if (limit > 0 && count >= limit) break;
            // Columns whose type comes from their values take it from the first row's values.
            if (count == 0)
                for (size_t c = 0; c < cols.size(); ++c)
                    if (cols[c].typeFromValue) {
                        const ColumnType ct = valueColumnType(st, int(c), Dialect::TSql);
                        cols[c].dataType = ct.dataType;
                        cols[c].definedSize = ct.definedSize;
                    }
            rows->appendRow(st);
            ++count;
        }
        db.session().rowcount = count;
        // Without wantRows the rows are still stepped and counted, but no result set is added.
        if (wantRows) result.addResultSet(std::move(cols), std::move(rows));
        return;
    }
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE. It is used only when
    // the total changes moved. For example, a CREATE run after an UPDATE of 5 rows reports 0, not
    // 5.
    const int before = sqlite3_total_changes(db.handle());
    db.stepToEnd(st);
    const int changed = sqlite3_total_changes(db.handle()) != before ? sqlite3_changes(db.handle()) : 0;
    // A statement the prepared statement marks as truncating restarts its table's identity.
    if (const auto& [schema, table] = s.stmt()->truncates; !table.isEmpty()) restartIdentity(db, schema, table);
    if (identity && !identity->rowid) {
        // numbered by the layer, the rows already there too (Schema.h, Identity)
        addIdentity(db, identitySchema(*identity), identity->table, identity->column, identity->seed, identity->step);
    } else if (identity && identity->seed != 1 && !identity->temporary) {
        // the counter starts at its seed: SQLite continues after the number kept for the table
        InternalWork internal;
        // The sqlite_sequence row is added only when the table has none, holding seed - 1. For
        // example, seed 100 stores 99, so the first row gets 100.
        db.exec(QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) SELECT %1, %2 WHERE NOT EXISTS "
                               "(SELECT 1 FROM main.sqlite_sequence WHERE name = %1)")
                    .arg(quoteString(identity->table))
                    .arg(identity->seed - 1));
    }
    // Only CREATE, DROP or ALTER TABLE remake views, after skipping IF NOT EXISTS and taking the
    // last part of a dotted name. An empty name is passed when no name follows.
    if (const int head = tok.next(from, to); head < to && tok.isAny(head, u"CREATE", u"DROP", u"ALTER")) {
        // a table made, dropped or altered: the views whose query read its column types
        const int what = tok.next(head + 1, to);
        if (tok.is(what, u"TABLE")) {
            int name = tok.next(what + 1, to);
            while (tok.isAny(name, u"IF", u"NOT", u"EXISTS")) name = tok.next(name + 1, to);
            int last = name;
            while (tok.isName(last) && tok.is(tok.next(last + 1, to), Tok::Dot))
                last = tok.next(tok.next(last + 1, to) + 1, to);
            remakeTypedViews(db, tok.isName(last) ? identifier(src, t[size_t(last)]) : QString());
        }
    }
    db.session().rowcount = changed;
    result.recordsAffected = changed;
}

// Statements run in order. A RETURN, BREAK or CONTINUE flag ends the list at once and is left set
// for the enclosing loop or caller to act on.
void Runner::run(Frame& f, const QString& src, const std::vector<Token>& t, const std::vector<Node>& nodes) {
    for (const Node& node : nodes) {
        runStatement(f, src, t, node);
        if (f.returned || f.breakLoop || f.continueLoop) return;
    }
}

// Decides whether an error ends only the failing statement or the whole batch. IntegrityViolation,
// NoTransaction and the native numbers listed end only the statement. Any other error ends the
// batch, including one that is not a DbError, which counts as native 0.
bool endsStatementOnly(const kv::ComError& error) {
    const auto* db = dynamic_cast<const DbError*>(&error);
    const int native = db ? db->nativeError() : 0;
    if (error.number() == err::IntegrityViolation || error.number() == err::NoTransaction) return true;
    switch (native) {
    case 50000:  // RAISERROR
    case 229:    // permission denied
    case 230:
    case 201:  // parameters of a procedure
    case 8144:
    case 8145:
    case 2812:  // no such procedure
    case 266:   // a procedure changed the transaction count
    case 515:   // constraints
    case 547:
    case 2601:
    case 2627:
    case 544:  // identity values
    case 8101:
    case 8102:
    case 8106:
    case 8107:
    case 8115:  // a value beyond its column
    case 220:
    case 8152:
    case 3902:
    case 3903:
    case 628: return true;
    default: return false;
    }
}

// With XACT_ABORT off, a statement-ending error is absorbed. @@ERROR gets its native number, or 1
// when it has none. db.statementFailed records the error, and the next statement runs. A success
// sets @@ERROR to 0, except after a block, IF or WHILE.
void Runner::runStatement(Frame& f, const QString& src, const std::vector<Token>& t, const Node& node) {
    try {
        runNode(f, src, t, node);
    } catch (const kv::ComError& e) {
        if (f.xactAbort || !endsStatementOnly(e)) throw;
        const auto* error = dynamic_cast<const DbError*>(&e);
        db.session().error = error && error->nativeError() ? error->nativeError() : 1;
        db.statementFailed(e);
        return;
    }
    switch (node.kind) {
    case K::Block:
    case K::If:
    case K::While: return;  // @@ERROR is what their last statement left
    default: db.session().error = 0;
    }
}

namespace {

// The name after TRAN[SACTION] of a transaction statement ("" when none).
QString transactionName(const Runner::At& x) {
    // Searches from the word after the head for TRAN, TRANSACTION or WORK and takes the name right
    // after it. For example, "ROLLBACK TRAN sp1" gives "sp1" and "COMMIT WORK" gives "".
    for (int k = x.sig(x.node.from + 1); k < x.node.to; k = x.sig(k + 1))
        if (x.tok.isAny(k, u"TRAN", u"TRANSACTION", u"WORK")) {
            const int name = x.sig(k + 1);
            return name < x.node.to && x.tok.isName(name) ? identifier(x.src, x.t[size_t(name)]) : QString();
        }
    return QString();
}

}  // namespace

void Runner::runNode(Frame& f, const QString& src, const std::vector<Token>& t, const Node& node) {
    // The cursor spans all the batch's tokens; node.from and node.to choose the statement's part.
    const At x{src, t, node, TokenCursor(src, t, 0, int(t.size()))};
    const TokenCursor& tok = x.tok;
    bool lockedHere = false;
    switch (node.kind) {
    case K::CreateProc:
    case K::AlterProc:
    case K::DropProc:
    case K::CreateView:
    case K::AlterView:
    case K::DropView:
    case K::ServerAdmin:
    case K::Exec:
        // they write the layer's own tables too: the transaction's engine first
        lockedHere = !db.writing();
        db.ensureWrite();
        break;
    default: break;
    }
    // one refused or failed before it wrote (a procedure not found, a right
    // missing) leaves no lock behind: a transaction holds one only once it wrote
    struct ReleaseOnFailure {
        Database& db;
        bool armed;
        // The destructor releases only while an exception thrown after construction is unwinding.
        // A normal return, or a lock another call took, is left in place.
        int pending = std::uncaught_exceptions();
        ~ReleaseOnFailure() {
            if (armed && std::uncaught_exceptions() > pending) db.releaseUnwrittenWrite();
        }
    } releaseOnFailure{db, lockedHere};
    switch (node.kind) {
    case K::Block:
        run(f, src, t, node.children);
        return;
    case K::If:
        // The first child is the THEN branch and the optional second the ELSE. Each goes through
        // runStatement, so an absorbed error behaves there as it does in a batch.
        if (condition(f, rangeText(tok, node.condFrom, node.condTo))) runStatement(f, src, t, node.children[0]);
        else if (node.children.size() > 1) runStatement(f, src, t, node.children[1]);
        return;
    case K::While:
        runWhile(f, x);
        return;
    case K::Break: f.breakLoop = true; return;
    case K::Continue: f.continueLoop = true; return;
    case K::Return: {
        const QString e = rangeText(tok, node.from + 1, node.to);
        // A bare RETURN gives 0; otherwise the expression's value is converted with toLong.
        f.returnValue = e.isEmpty() ? kv::Variant(int32_t(0)) : kv::Variant(eval(f, e).toLong());
        f.returned = true;
        return;
    }
    case K::Declare:
        runDeclare(f, x);
        return;
    case K::Set:
        runSet(f, x);
        return;
    case K::SelectAssign:
        runSelectAssign(f, x);
        return;
    case K::Print: {
        // PRINT evaluates its expression and appends the text to the result's messages.
        result.messages << eval(f, rangeText(tok, node.from + 1, node.to)).toString();
        return;
    }
    case K::RaisError:
        runRaisError(f, x);
        return;
    case K::Exec: exec(f, x); return;
    case K::BeginTran: db.begin(); return;
    case K::Commit: db.commit(); return;
    case K::SaveTran: db.saveTransaction(transactionName(x)); return;
    case K::Rollback: {
        // back to the savepoint named, else to the outermost BEGIN TRANSACTION the session's statements made
        const QString name = transactionName(x);
        // An unnamed ROLLBACK, or a name rollbackToSavepoint does not accept, rolls back
        // everything.
        if (name.isEmpty() || !db.rollbackToSavepoint(name)) db.rollbackAll();
        return;
    }
    case K::CreateProc:
    case K::AlterProc:
        saveProcedure(x);
        return;
    case K::DropProc:
        dropProcedures(x);
        return;
    case K::CreateView:
    case K::AlterView:
        saveView(x);
        return;
    case K::DropView:
        dropViews(x);
        return;
    case K::CreateDb:
    case K::DropDb:
        databaseStatement(x);
        return;
    case K::Use:
        useDatabase(x);
        return;
    case K::ServerAdmin: {
        // A server statement evaluates its expressions through this frame. Its messages always
        // pass on; its result sets pass on only when rows are wanted.
        ExecResult r = runServerStatement(db, src, t, node.from, node.to, [&](const QString& e) { return eval(f, e); });
        result.messages << r.messages;
        if (wantRows) result.addResultSets(std::move(r));
        return;
    }
    case K::NoOp:
        return;
    case K::Plain: plain(f, x); return;
    }
}

// The condition is re-evaluated before each pass. continueLoop is cleared after every pass, and
// breakLoop is cleared as it ends this loop, so an outer loop does not stop as well. returned
// stays set for the caller. More than ten million passes raise an error.
void Runner::runWhile(Frame& f, const At& x) {
    const auto& [src, t, node, tok] = x;
    const QString cond = rangeText(tok, node.condFrom, node.condTo);
    for (int guard = 0; condition(f, cond); ++guard) {
        if (guard > 10000000) db.raise(err::ErrorsInCommand, QStringLiteral("WHILE loop does not end."));
        runStatement(f, src, t, node.children[0]);
        f.continueLoop = false;
        if (f.breakLoop) {
            f.breakLoop = false;
            break;
        }
        if (f.returned) break;
    }
}

// Each comma item needs a variable, an optional AS, then type text up to '='. TABLE and CURSOR are
// refused. The variable starts null under its case-folded name, and a second DECLARE of the name
// replaces it. The initial value goes through assign, so it gets the declared cast: "@s varchar(3)
// = 'abcd'" is cast by the engine to varchar(3).
void Runner::runDeclare(Frame& f, const At& x) {
    const auto& [src, t, node, tok] = x;
    for (auto [a, b] : commaList(tok, node.from + 1, node.to)) {
        const int v = x.sig(a);
        if (v >= b || tok[v].type != Tok::Variable) syntax(db, QStringLiteral("Incorrect syntax near DECLARE."));
        const QString name = tok.text(v).toString();
        int ty = x.sig(v + 1);
        if (tok.is(ty, u"AS")) ty = x.sig(ty + 1);
        if (tok.isAny(ty, u"TABLE", u"CURSOR"))
            syntax(db, QStringLiteral("DECLARE %1 is not supported by the local server.").arg(x.upper(ty)));
        int eq = ty;  // "=" and the initial value
        while (eq < b && !(tok[eq].type == Tok::Op && tok.first(eq) == u'=')) ++eq;
        const QString type = rangeText(tok, ty, eq);
        Var var;
        var.dataType = mapDeclaredType(type, Dialect::TSql).dataType;
        var.castType = castTypeOf(type);
        var.value = kv::Variant::null();
        f.vars.insert(name.toCaseFolded(), var);
        if (eq < b) assign(f, name, eval(f, rangeText(tok, eq + 1, b)));
    }
}

void Runner::runSet(Frame& f, const At& x) {
    const auto& [src, t, node, tok] = x;
    const int k = x.sig(node.from + 1);
    // SET @v = expr, or a compound form such as SET @n += 2, which is rewritten into "@n + (2)".
    // The operator token is followed by '=', which e2 skips.
    if (k < node.to && tok[k].type == Tok::Variable) {
        const QString name = tok.text(k).toString();
        const int eq = x.sig(k + 1);
        if (eq >= node.to || tok[eq].type != Tok::Op) syntax(db, QStringLiteral("Incorrect syntax near SET."));
        const QString op = tok.text(eq).toString();
        QString expr = rangeText(tok, eq + 1, node.to);
        if (op == QLatin1String("+") || op == QLatin1String("-") || op == QLatin1String("*") || op == QLatin1String("/")) {
            // SET @x += 1
            const int e2 = x.sig(eq + 1);
            expr = name + u' ' + op + QStringLiteral(" (") + rangeText(tok, e2 + 1, node.to) + u')';
        } else if (op != QLatin1String("=")) {
            syntax(db, QStringLiteral("Incorrect syntax near SET."));
        }
        assign(f, name, eval(f, expr));
        return;
    }
    // XACT_ABORT changes only this frame's flag, which runStatement reads to stop absorbing
    // errors.
    if (tok.is(k, u"XACT_ABORT")) {
        const int value = x.sig(k + 1);
        if (!tok.isAny(value, u"ON", u"OFF")) syntax(db, QStringLiteral("Incorrect syntax near XACT_ABORT."));
        f.xactAbort = tok.is(value, u"ON");
        return;
    }
    if (tok.is(k, u"IDENTITY_INSERT")) {
        setIdentityInsert(x, k);
        return;
    }
    if (tok.is(k, u"ROWCOUNT")) {
        kv::Variant v = eval(f, rangeText(tok, k + 1, node.to));
        // A null ROWCOUNT becomes 0, which runPlain reads as no limit.
        db.setRowLimit(v.isNull() ? 0 : v.toLong());
        return;
    }
    // These options are accepted and have no effect; any other SET option is refused.
    static constexpr KeywordSet kIgnored({u"NOCOUNT", u"ANSI_NULLS", u"QUOTED_IDENTIFIER", u"ANSI_PADDING",
                                          u"ANSI_WARNINGS", u"ARITHABORT", u"CONCAT_NULL_YIELDS_NULL",
                                          u"NUMERIC_ROUNDABORT", u"DATEFORMAT", u"LANGUAGE", u"TRANSACTION",
                                          u"IMPLICIT_TRANSACTIONS", u"DEADLOCK_PRIORITY", u"LOCK_TIMEOUT", u"DATEFIRST",
                                          u"ANSI_NULL_DFLT_ON", u"CURSOR_CLOSE_ON_COMMIT", u"TEXTSIZE"});
    if (tok.is(k, kIgnored)) return;
    syntax(db, QStringLiteral("SET %1 is not supported by the local server.").arg(x.upper(k)));
}

// SET IDENTITY_INSERT [database.[owner.]]table ON | OFF: explicit values for
// the identity column of one table of the session at a time.
void Runner::setIdentityInsert(const At& x, int k) {
    const auto& [src, t, node, tok] = x;
    int last = x.sig(k + 1);
    if (last >= node.to || !tok.isName(last)) syntax(db, QStringLiteral("Incorrect syntax near 'IDENTITY_INSERT'."));
    // Walks over the database and owner parts to the table's own name. Empty parts between dots
    // are skipped, so "shop..Orders" gives "Orders".
    for (int dot = tok.next(last + 1, node.to); tok.is(dot, Tok::Dot); dot = tok.next(last + 1, node.to)) {
        // a part left out between dots: db..t
        int part = tok.next(dot + 1, node.to);
        while (tok.is(part, Tok::Dot)) part = tok.next(part + 1, node.to);
        if (!tok.isName(part)) syntax(db, QStringLiteral("Incorrect syntax near '.'."));
        last = part;
    }
    const int value = tok.next(last + 1, node.to);
    // ON or OFF must follow the name and end the statement.
    if (!tok.isAny(value, u"ON", u"OFF") || tok.next(value + 1, node.to) < node.to)
        syntax(db, QStringLiteral("Incorrect syntax near '%1'.").arg(identifier(src, t[size_t(last)])));
    const QString table = identifier(src, t[size_t(last)]);
    const QString schema = table.startsWith(u'#') ? QStringLiteral("temp") : QStringLiteral("main");
    if (const auto columns = db.tableColumns(table); !columns || columns->empty())
        db.raise(err::ErrorsInCommand, QStringLiteral("Invalid object name '%1'.").arg(table), 208,
                 QStringLiteral("42S02"));
    if (!identityOf(db.handle(), schema, table))
        db.raise(
            err::ErrorsInCommand,
            QStringLiteral("Table '%1' does not have the identity property. Cannot perform SET operation.").arg(table),
            8106, QStringLiteral("42000"));
    // The session holds at most one table name. OFF clears it only when it names that table; OFF
    // for another table changes nothing. ON again for the same table is allowed. ON for a
    // different table raises 8107.
    QString& on = db.session().identityInsert;
    const bool same = on.compare(table, Qt::CaseInsensitive) == 0;
    if (tok.is(value, u"OFF")) {
        if (same) on.clear();
        return;
    }
    if (!on.isEmpty() && !same)
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("IDENTITY_INSERT is already ON for table '%1.dbo.%2'. Cannot perform SET operation "
                                "for table '%3'.")
                     .arg(db.databaseName(), on, table),
                 8107, QStringLiteral("42000"));
    on = table;
}

// SELECT @a = e1, @b = e2 [FROM ...] is rewritten as SELECT e1, e2 followed by the rest. Each row
// then assigns its values in turn, so the last row's values stay. No row leaves the variables
// unchanged, and rowcount is the number of rows.
void Runner::runSelectAssign(Frame& f, const At& x) {
    const auto& [src, t, node, tok] = x;
    // SELECT @a = e1, @b = e2 [FROM ...]
    int from = node.to;
    int depth = 0;
    // Depth counts parentheses, so a subquery's FROM or WHERE does not end the assignment list.
    for (int i = node.from + 1; i < node.to; ++i) {
        if (tok[i].type == Tok::LParen) ++depth;
        else if (tok[i].type == Tok::RParen) --depth;
        else if (depth == 0 && tok.isAny(i, u"FROM", u"WHERE", u"ORDER", u"GROUP", u"UNION")) {
            from = i;
            break;
        }
    }
    QStringList names, exprs;
    for (auto [a, b] : commaList(tok, node.from + 1, from)) {
        const int v = x.sig(a);
        const int eq = tok.next(v + 1, b);
        // An item that is not "@var = expr" would return rows, which an assigning SELECT cannot
        // do.
        if (v >= b || tok[v].type != Tok::Variable || eq >= b)
            syntax(db, QStringLiteral("A SELECT that assigns a value to a variable cannot also return rows."));
        names << tok.text(v).toString();
        exprs << rangeText(tok, eq + 1, b);
    }
    QString q = QStringLiteral("SELECT ") + exprs.join(QStringLiteral(", "));
    const QString rest = rangeText(tok, from, node.to);
    if (!rest.isEmpty()) q += u' ' + rest;
    StmtRef s = db.prepare(q);
    db.bind(*s.stmt(), varParams(f));
    int count = 0;
    for (;;) {
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) db.raiseSqlite(rc);
        for (int c = 0; c < names.size(); ++c) assign(f, names[c], columnValue(s.get(), c, adVariant));
        ++count;
    }
    db.session().rowcount = count;
}

// RAISERROR(msg, severity, state, args...): the state item is never evaluated. Each argument
// replaces the first '%' left and the character after it. For example, ('Row %d bad', 16, 1, 7)
// gives "Row 7 bad", and severity 16 >= 11 raises native 50000. A lower severity only adds the
// text as a message.
void Runner::runRaisError(Frame& f, const At& x) {
    const auto& [src, t, node, tok] = x;
    const int lp = x.sig(node.from + 1);
    int rp = node.to;
    while (rp > lp && tok[rp - 1].type != Tok::RParen) --rp;
    auto items = commaList(tok, lp + 1, rp - 1);
    if (items.size() < 3) syntax(db, QStringLiteral("Incorrect syntax near RAISERROR."));
    QString msg = eval(f, rangeText(tok, items[0].first, items[0].second)).toString();
    const int severity = eval(f, rangeText(tok, items[1].first, items[1].second)).toLong();
    for (size_t k = 3; k < items.size(); ++k) {
        const QString a = eval(f, rangeText(tok, items[k].first, items[k].second)).toString();
        int p = int(msg.indexOf(u'%'));
        if (p >= 0 && p + 1 < msg.size()) msg = msg.left(p) + a + msg.mid(p + 2);
    }
    if (severity >= 11) db.raise(err::ErrorsInCommand, msg, 50000, QStringLiteral("42000"));
    result.messages << msg;
}

// CREATE and DROP DATABASE work only on a server, with the name as the one token after DATABASE.
// CREATE takes the first FILENAME string met before LOG. DROP refuses, with native 3702, the
// database this connection uses.
void Runner::databaseStatement(const At& x) {
    const auto& [src, t, node, tok] = x;
    if (!db.server()) syntax(db, QStringLiteral("Databases are created on the server only."));
    // The name is one token: a bracketed name keeps its blanks.
    const int k = x.sig(x.sig(node.from + 1) + 1);
    if (k >= node.to || !tok.isName(k))
        syntax(db, QStringLiteral("Incorrect syntax near 'DATABASE': a name is expected."));
    const QString name = identifier(src, tok[k]);
    if (node.kind == K::CreateDb) {
        // ON [PRIMARY] (NAME = ..., FILENAME = 'path', ...): the data file's path (a log file is not kept)
        QString file;
        for (int j = x.sig(k + 1); j < node.to && file.isEmpty() && !tok.is(j, u"LOG"); j = x.sig(j + 1)) {
            // v is two tokens after FILENAME, skipping the '='.
            const int v = x.sig(x.sig(j + 1) + 1);
            if (tok.is(j, u"FILENAME") && v < node.to && (tok[v].type == Tok::String || tok[v].type == Tok::NString))
                file = stringValue(src, tok[v]);
        }
        createServerDatabase(db, name, file);
    } else {
        if (name.compare(db.databaseName(), Qt::CaseInsensitive) == 0)
            db.raise(err::ErrorsInCommand, QStringLiteral("Cannot drop database \"%1\" because it is currently in use.").arg(name), 3702);
        dropServerDatabase(db, name);
    }
}

// USE is accepted only when it names this connection's database, with brackets removed and case
// ignored. Any other name raises native 911.
void Runner::useDatabase(const At& x) {
    const auto& [src, t, node, tok] = x;
    QString name = rangeText(tok, node.from + 1, node.to);
    name.remove(u'[').remove(u']');
    if (name.compare(db.databaseName(), Qt::CaseInsensitive) != 0)
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("USE %1: a connection of the local server stays in its database; open a connection to '%1'.").arg(name),
                 911);
}

// DROP PROCEDURE|VIEW [IF EXISTS] a, b: the names
QStringList Runner::dropNames(const At& x, bool& ifExists) {
    // k is the first name after PROCEDURE or VIEW, moved past IF EXISTS, which also sets the flag.
    // Every comma item must clean to a nonempty name.
    const auto& [src, t, node, tok] = x;
    int k = x.sig(x.sig(node.from + 1) + 1);
    if (tok.is(k, u"IF") && tok.is(x.sig(k + 1), u"EXISTS")) {
        ifExists = true;
        k = x.sig(x.sig(k + 1) + 1);
    }
    QStringList names;
    for (auto [a, b] : commaList(tok, k, node.to)) names << cleanName(rangeText(tok, a, b));
    if (names.isEmpty() || names.contains(QString()))
        syntax(db,
               QStringLiteral("Incorrect syntax near '%1': a name is expected.").arg(x.upper(x.sig(node.from + 1))));
    return names;
}

// What the words of the tokens say: `own`, a statement that keeps the batch
// from a transaction of its own; `writes`, one that writes.
void readWrapperWords(const TokenCursor& tok, bool& own, bool& writes) {
    // The scan stops at the first own word. A which() result below 0 means a word outside the set.
    // writesServerCatalogue also counts as own, and writes builds up from the words before the
    // stop.
    for (int i = tok.begin(); i < tok.end() && !own; ++i) {
        if (tok[i].type != Tok::Word) continue;
        const int w = tok.which(i, kWrapperWords);
        if ((w >= 0 && w < kOwnTransaction) || writesServerCatalogue(tok.text(i))) own = true;
        writes = writes || w >= kOwnTransaction;
    }
}

// The parser reads b's own text and tokens, the ones the nodes' positions index. compound means
// more than one statement, or a single one that is not plain.
ParsedBatch parseBatch(Database& db, const QString& text, std::vector<Token> tokens) {
    ParsedBatch b;
    b.text = text;
    b.tokens = std::move(tokens);
    Parser parser(db, b.text, b.tokens);
    b.nodes = parser.parseAll();
    b.writes = needsWrapper(parser.tok);
    b.compound = b.nodes.size() > 1 || (b.nodes.size() == 1 && b.nodes[0].kind != K::Plain);
    return b;
}

// Only a writing batch that is compound or nested gets its own transaction. For example, a lone
// INSERT at depth 0 runs unwrapped, while "INSERT ...; INSERT ..." or the same INSERT inside a
// procedure is wrapped.
ExecResult runParsed(Database& db, const ParsedBatch& batch, Frame& frame, bool wantRows, int depth) {
    return runWrapped(db, batch.writes && (batch.compound || depth > 0), frame, wantRows, depth,
                      [&](Runner& runner) { runner.run(frame, batch.text, batch.tokens, batch.nodes); });
}

ParsedBatch parseBatch(Database& db, const QString& text) { return parseBatch(db, text, tokenize(text, db.dialect())); }

}  // namespace batchimpl

// The first set fills columns and rows. Each later set goes to moreResults in arrival order.
void ExecResult::addResultSet(std::vector<ColumnInfo> cols, std::shared_ptr<RowBuffer> rowBuffer) {
    if (hasColumns) {
        moreResults.push_back(ResultSet{std::move(cols), std::move(rowBuffer)});
        return;
    }
    columns = std::move(cols);
    rows = std::move(rowBuffer);
    hasColumns = true;
}

// The inner result's sets follow this one's, first set first. Their parts are moved out of inner.
void ExecResult::addResultSets(ExecResult&& inner) {
    if (inner.hasColumns) addResultSet(std::move(inner.columns), std::move(inner.rows));
    for (ResultSet& more : inner.moreResults) addResultSet(std::move(more.columns), std::move(more.rows));
}

namespace {

// Each CommandRunner call is forwarded unchanged to the sql function of the same name.
class BatchRunner final : public CommandRunner {
public:
    ExecResult runBatch(Database& db, const QString& text, std::vector<Token> tokens, std::vector<ParamValue>& params,
                        bool wantRows) const override {
        return sql::runBatch(db, text, std::move(tokens), params, wantRows);
    }
    ExecResult callProcedure(Database& db, const QString& name, std::vector<ParamValue>& params, bool byName,
                             bool wantRows) const override {
        return sql::callProcedure(db, name, params, byName, wantRows);
    }
    std::optional<ExecResult> runSystemProcedure(Database& db, const QString& name, std::vector<ParamValue>& params,
                                                 bool byName) const override {
        return sql::runSystemProcedure(db, name, params, byName);
    }
    bool namesSystemProcedure(const QString& name) const override { return sql::namesSystemProcedure(name); }
    bool isOnePlainStatement(Database& db, const QString& text, const std::vector<Token>& tokens) const override {
        return sql::isOnePlainStatement(db, text, tokens);
    }
};

}  // namespace

const CommandRunner& batchRunner() {
    // One shared runner, built on the first call as a function-local static.
    static const BatchRunner runner;
    return runner;
}

}  // namespace sql
