#pragma once
// Translation of one Jet or T-SQL statement into SQLite's dialect, token by
// token (strings, quoted names and comments are never rewritten). The
// supported forms are listed in docs/SQL-DIALECTS.md. A statement is read
// by passes that mark text around its tokens (TranslatorPasses.h), then
// written token by token (TranslatorEmitter.h) over a cursor that passes
// blanks and comments (TokenCursor.h).

#include "platform/object/Export.h"

#include "platform/sql/ColumnWrites.h"
#include "platform/sql/Tokenizer.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sql KV_PUBLIC {

// The name a translated query gives a result column that its text leaves
// unnamed (an expression without an alias); the provider names it in turn
// (Jet "Expr1000" + position, the server ""). A view or subquery may append
// ":n" to it.
inline constexpr char kUnnamedColumn[] = "__kv_unnamed";

struct TableColumn {
    QString name;
    bool isDate = false;
    bool isWide = false;      // nchar, nvarchar, ntext: two bytes a character
    bool isIdentity = false;  // T-SQL: the table's identity column (explicit values need IDENTITY_INSERT)
    WriteRule rule{};         // what its declared type does to a value written into it
    QString declared{};       // its declared type; a view's computed column: the type its expression gives
};
// A table's columns as a connection keeps them (none: no such table).
using TableColumns = std::shared_ptr<const std::vector<TableColumn>>;

struct TranslateOptions {
    Dialect dialect = Dialect::Jet;
    QString currentDatabase;    // T-SQL: "<db>.dbo.x" of this database is "x"
    QSet<QString> jetParameters;  // folded names read as parameters (Jet [pName])
    // The columns of a table in order (none for an unknown one). Given, a date
    // text written into a date column or compared with one ('20240308',
    // '2024-03-08T10:30:00', '08.03.2024' ...) becomes its day number, as the
    // column stores dates.
    std::function<TableColumns(const QString& table)> tableColumns;
    // Where the types of expressions read the columns' types, when not from
    // tableColumns (a view's query: its text does not follow them).
    std::function<TableColumns(const QString& table)> typeColumns;
    // Result columns of a query that its text leaves unnamed get the name
    // kUnnamedColumn (the provider's connection names them).
    bool markUnnamedColumns = false;
    // Text computed in ORDER BY and GROUP BY terms and in MIN/MAX compares
    // by the text collation (KVTEXT), as text columns do.
    bool collateExpressions = false;
};

struct Translation {
    QString sql;
    // Names of the parameters written as :kvpN (N = index + 1), in order.
    QStringList aliasedParameters;
    QString firstWord;          // upper-case first keyword of the statement
    // Date texts became day numbers by the columns' types: the text holds only
    // while the tables keep their columns.
    bool dependsOnSchema = false;
    // The text follows the types of the columns it looked at: a value went
    // into or was compared with a date column, a text that may be a date met
    // a column, Jet's "&" or CStr took a column. Such a statement is
    // translated again once the schema changed; one that met no date column
    // and no date text is written the same for any column types it reads now.
    bool readColumnTypes = false;
    // Money or decimal arithmetic was written exact by the columns' types.
    bool exactArithmetic = false;
    // Result columns (position, declared type) whose type their expression
    // gives: a date literal, a call of a date function or of a conversion.
    std::vector<std::pair<int, QString>> columnTypes;
    // Jet: how the query names its tables, for result columns of one name
    // from several tables ("a.ID", "b.ID"): the qualifier written before a
    // result column (position, qualifier) and the aliases of tables (folded
    // table name, alias).
    std::vector<std::pair<int, QString>> columnQualifiers;
    std::vector<std::pair<QString, QString>> tableAliases;
};

// The text of one statement and, when they were read already, its tokens.
struct StatementText {
    // All of `sql`; its tokens are read by translate().
    StatementText(const QString& sql) : sql(sql), whole(&sql) {}
    // All of `sql` from its `count` tokens.
    StatementText(const QString& sql, const Token* tokens, int count)
        : sql(sql), tokens(tokens), count(count), to(count), whole(&sql) {}
    // Tokens [from, to) of the `count` tokens of `sql` (a statement of a batch).
    StatementText(QStringView sql, const Token* tokens, int count, int from, int to)
        : sql(sql), tokens(tokens), count(count), from(from), to(to) {}

    QStringView sql;
    const Token* tokens = nullptr;
    int count = 0;
    int from = 0, to = 0;
    const QString* whole = nullptr;  // the text as a string: a text with nothing to translate shares it
};

// The statement in SQLite's dialect. Raises 0x80040E14 for a form outside
// the supported list.
Translation translate(const StatementText& statement, const TranslateOptions& options);

// The counter column a CREATE TABLE or an ALTER TABLE ... ADD makes
// (IDENTITY(seed, step), COUNTER(seed, step), AUTOINCREMENT): its table and
// name, its numbers, whether it became SQLite's row id (the whole key of a
// new table, of an integer type, counting by 1; Identity in Schema.h), and how
// many columns of the statement asked for one.
struct IdentityDeclaration {
    QString table;
    QString column;
    qint64 seed = 1;
    qint64 step = 1;
    bool rowid = false;
    bool added = false;      // ALTER TABLE ... ADD
    bool temporary = false;  // a # table, CREATE TEMP TABLE
    int count = 1;
};
std::optional<IdentityDeclaration> identityDeclaration(QStringView sql, const Token* tokens, int count, int from, int to,
                                         Dialect dialect);

// The types of the result columns of a query's text (a view's), as a column
// would declare them ("money", "decimal(21,2)", "datetime"); empty where its
// expression gives none.
std::vector<QString> queryColumnTypes(const QString& select, const TranslateOptions& options);

// Day number of a Jet date literal's text (without the #); raises on a bad date.
double parseJetDate(QStringView text);
// Number text that SQLite reads back exactly.
QString numberLiteral(double v);

// Index of the next significant token (not space/comment) at or after i, or `to`.
int nextSignificant(const std::vector<Token>& tokens, int i, int to);

}  // namespace sql
