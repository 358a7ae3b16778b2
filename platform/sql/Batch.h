#pragma once
// The local server's T-SQL batches and stored procedures: DECLARE, SET,
// SELECT @v = ..., IF/ELSE, BEGIN/END, WHILE, RETURN, PRINT, RAISERROR,
// EXEC, BEGIN/COMMIT/ROLLBACK TRAN, CREATE/ALTER/DROP PROCEDURE and VIEW,
// CREATE/DROP DATABASE, USE, SET ROWCOUNT/NOCOUNT, GO; every other
// statement is translated and run by the engine with the variables bound.

#include "platform/object/Export.h"

#include "platform/sql/Database.h"

namespace sql KV_PUBLIC {

struct ProcParam {
    QString name;        // with "@"
    QString type;        // declared type text
    bool hasDefault = false;
    QString defaultText;  // SQL expression text
    bool output = false;
};

struct ProcDecl {
    QString name;
    QVector<ProcParam> params;
    QString body;        // text after AS
};

// Parses "CREATE|ALTER PROC[EDURE] name [(] @p type [= default] [OUTPUT], ... [)] AS body".
ProcDecl parseProcedure(const QString& text, Dialect dialect);
// The same for a procedure about to be stored: a body without a statement,
// or (T-SQL) one the batch grammar refuses, is a syntax error.
ProcDecl checkProcedureText(Database& db, const QString& text);

class CommandRunner;

// The runner of the commands a connection leaves to this layer; every
// connection is opened with it (Database::OpenParams::runner).
const CommandRunner& batchRunner();

// Runs text of the server dialect (GO splits batches) or a Jet EXEC.
ExecResult runBatch(Database& db, const QString& text, std::vector<ParamValue>& params, bool wantRows);
// The same with the text's tokens read already.
ExecResult runBatch(Database& db, const QString& text, std::vector<Token> tokens, std::vector<ParamValue>& params,
                    bool wantRows);
// Calls a stored procedure with parameters in order (or by name).
ExecResult callProcedure(Database& db, const QString& name, std::vector<ParamValue>& params, bool byName,
                         bool wantRows);
// Makes again from its text each view whose query read the types of columns
// (a date text compared with a column, Jet's "&") and names `table` (any
// table when empty), so that it reads as its text would now; a view that
// cannot be made again stays as it was.
void remakeTypedViews(Database& db, const QString& table);

// The parameters of a procedure (for Parameters.Refresh).
QVector<ProcParam> procedureParameters(Database& db, const QString& name);

// Is the T-SQL text one statement that the engine runs as it is (no second
// statement after it, with or without a semicolon, as the server splits)?
bool isOnePlainStatement(Database& db, const QString& text, const std::vector<Token>& tokens);

// The batches of T-SQL tokens between lines holding only GO, as ranges
// [from, to) of the tokens; a range of blanks alone is left out.
std::vector<std::pair<int, int>> goBatches(QStringView text, const std::vector<Token>& tokens);
// The same as texts.
QStringList splitGo(const QString& text);

}  // namespace sql
