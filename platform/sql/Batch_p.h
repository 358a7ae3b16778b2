#pragma once
// What the units of the batch runner share: BatchParser.cpp (a batch's
// statements read into a tree), BatchRunner.cpp (the statements run, and the
// runner of a connection's commands), BatchScripts.cpp (the batches between
// GO lines, long texts, Jet's EXEC of a stored query), BatchProcedures.cpp
// (stored procedures made, parsed once and kept, called) and BatchViews.cpp
// (views made, dropped, and made again when their tables change).

#include "platform/sql/Batch.h"

#include "platform/sql/TokenCursor.h"

#include <QHash>

#include <utility>
#include <vector>

namespace sql {
namespace batchimpl {

[[noreturn]] void syntax(Database& db, const QString& what);

enum class K {
    Plain,
    Declare,
    Set,
    SelectAssign,
    If,
    Block,
    While,
    Return,
    Print,
    Exec,
    BeginTran,
    SaveTran,
    Commit,
    Rollback,
    CreateProc,
    AlterProc,
    DropProc,
    CreateView,
    AlterView,
    DropView,
    CreateDb,
    DropDb,
    Use,
    NoOp,
    RaisError,
    Break,
    Continue,
    ServerAdmin
};

struct Node {
    K kind = K::Plain;
    int from = 0, to = 0;  // token range of the statement
    int condFrom = 0, condTo = 0;
    std::vector<Node> children;  // Block: statements; If: then, [else]; While: body
};

// The words a statement's extent turns on (BatchParser.cpp).
enum class W : int8_t;

// Reads a batch's statements into a tree (BatchParser.cpp).
class Parser {
public:
    Parser(Database& db, const QString& src, const std::vector<Token>& t)
        : db(db), src(src), tok(src, t, 0, int(t.size())), n(int(t.size())) {}

    std::vector<Node> parseAll();

    Database& db;
    const QString& src;
    const TokenCursor tok;  // the whole batch
    int n;

    W word(int i) const;
    bool isSaveTransaction(int i) const;

    // End (exclusive) of a statement that starts with the word at `start`.
    int statementEnd(int start, bool conditionOnly = false) const;

    // The last token of the (possibly qualified) name that starts at i.
    int lastOfName(int i) const;

    // After TRAN[SACTION] or WORK at k: the end of the statement, past the
    // transaction's name when one follows.
    int afterTransactionName(int k) const;

    int nesting = 0;  // blocks and IF/WHILE bodies open around the statement being read

    // A statement nested in a block or an IF/WHILE (limited depth).
    int parseNested(int i, Node& node, QStringView owner);

    int parseStatement(int i, Node& node);
};

// Tokens [from, to) without blanks and comments around them and semicolons after them.
std::pair<int, int> trimmedRange(const TokenCursor& tok, int from, int to);

QString rangeText(const TokenCursor& tok, int from, int to);

// Items of a comma list at depth 0 in [from, to).
std::vector<std::pair<int, int>> commaList(const TokenCursor& tok, int from, int to);

// An object name as written ([dbo].[x], "x", dbo.x) -> x
QString cleanName(QString name);

// A variable of a batch: its value and the data type it was declared with;
// `castType` the declared type where an assignment converts into it as CAST
// does (numbers, bits, texts of a length: castTypeOf).
struct Var {
    kv::Variant value;
    int dataType = adVariant;
    QString castType;
};

// The declared type a value assigned to a variable or a procedure's parameter
// is converted into as CAST converts (whole numbers cut, decimals rounded to
// their scale, texts cut at their length, a value beyond the type's range
// refused as a column of the type refuses it); empty for a type whose
// values are kept as they come (dates, GUIDs, binaries, long texts).
QString castTypeOf(const QString& declared);

// The variables of a batch or a procedure's call, and how its statements end.
struct Frame {
    QHash<QString, Var> vars;  // folded name with "@"
    kv::Variant returnValue = kv::Variant(int32_t(0));
    bool returned = false;
    bool breakLoop = false;
    bool continueLoop = false;
    bool xactAbort = false;  // SET XACT_ABORT ON: an error rolls back the transactions begun here
};

// Runs a parsed batch's statements (BatchRunner.cpp; those of procedures and views
// in BatchProcedures.cpp and BatchViews.cpp).
struct Runner {
    Database& db;
    ExecResult& result;
    bool wantRows;
    int depth = 0;

    std::vector<ParamValue> varParams(const Frame& f) const;
    Var* findVar(Frame& f, const QString& name);
    void assign(Frame& f, const QString& name, const kv::Variant& value);
    // The value as a variable declared `castType` holds it (castTypeOf).
    kv::Variant declaredValue(const kv::Variant& value, const QString& castType);
    kv::Variant eval(Frame& f, const QString& exprText);
    bool condition(Frame& f, const QString& condText);

    // One statement of each kind: its text and its tokens.
    struct At {
        const QString& src;
        const std::vector<Token>& t;
        const Node& node;
        TokenCursor tok;  // the whole batch
        // The first significant token at or after i in the statement.
        int sig(int i) const { return tok.next(i, node.to); }
        // Token i in capitals when it is a word (for a message).
        QString upper(int i) const { return tok.is(i, Tok::Word) ? tok.text(i).toString().toUpper() : QString(); }
    };

    // A statement translated and run by the engine; a query's rows become the
    // result.
    void plain(Frame& f, const At& x);

    // A table constraint as CREATE TABLE writes it.
    QString translatedConstraint(const QString& text);

    // Jet's CREATE [UNIQUE] INDEX i ON t (columns) WITH PRIMARY | IGNORE NULL
    // | DISALLOW NULL: the table's primary key named i, an index leaving out
    // the rows whose columns are all Null (as ADOX's adIndexNullsIgnore), or
    // an index whose columns refuse Null (adIndexNullsDisallow). False for an
    // index without WITH.
    bool jetIndexOption(const At& x);

    // ALTER TABLE t ALTER COLUMN c type [COLLATE name] [NULL | NOT NULL]
    // (T-SQL), ALTER COLUMN c type[(size)] [NOT NULL] (Jet): the column's
    // new definition as CREATE TABLE writes it (Constraints.h).
    void alterColumn(const At& x, const QString& table, int name);

    // ALTER TABLE t DROP CONSTRAINT name, ALTER TABLE t ADD [CONSTRAINT name]
    // PRIMARY KEY|UNIQUE|FOREIGN KEY|CHECK ..., and DROP INDEX of the index
    // of a key or unique constraint: the table is made again (Constraints.h).
    // True when the statement was one of them.
    bool constraintStatement(const At& x);

    void runPlain(Frame& f, const At& x);

    void run(Frame& f, const QString& src, const std::vector<Token>& t, const std::vector<Node>& nodes);
    // One statement; an error that ends it only is noted and the batch goes on.
    void runStatement(Frame& f, const QString& src, const std::vector<Token>& t, const Node& node);
    void runNode(Frame& f, const QString& src, const std::vector<Token>& t, const Node& node);
    void runWhile(Frame& f, const At& x);
    void runDeclare(Frame& f, const At& x);
    void runSet(Frame& f, const At& x);
    void setIdentityInsert(const At& x, int k);
    void runSelectAssign(Frame& f, const At& x);
    void runRaisError(Frame& f, const At& x);
    void saveProcedure(const At& x);
    void dropProcedures(const At& x);
    void saveView(const At& x);
    void dropViews(const At& x);
    void databaseStatement(const At& x);
    void useDatabase(const At& x);
    QStringList dropNames(const At& x, bool& ifExists);
    void exec(Frame& f, const At& x);
};

// What the words of the tokens say: `own`, a statement that keeps the batch
// from a transaction of its own; `writes`, one that writes.
void readWrapperWords(const TokenCursor& tok, bool& own, bool& writes);

// A batch as parsed: its tokens and statements; a compound batch that writes
// (or any that writes inside a procedure) runs in a transaction of its own.
struct ParsedBatch {
    QString text;
    std::vector<Token> tokens;
    std::vector<Node> nodes;
    bool writes = false;    // changes data or schema
    bool compound = false;  // more than one plain statement
};

ParsedBatch parseBatch(Database& db, const QString& text, std::vector<Token> tokens);
ParsedBatch parseBatch(Database& db, const QString& text);

// Whether an error ends only the statement that raised it, the batch going
// on (SET XACT_ABORT OFF): a constraint or key violated, a value too long
// or too large for its column, RAISERROR, a permission denied, a
// procedure or parameter not found, COMMIT or ROLLBACK without a
// transaction. Any other error (a conversion of a text, a time-out, the
// engine's failures) ends the batch.
bool endsStatementOnly(const kv::ComError& error);

// Runs a batch's statements (`runAll` with the runner), in a unit of its
// own when `wrap`. An error that ends the batch undoes what it began (the
// levels of the caller's stay); the first error that ended a statement
// only is raised once the outermost batch ran to its end.
template <class RunAll>
ExecResult runWrapped(Database& db, bool wrap, Frame& frame, bool wantRows, int depth, RunAll&& runAll) {
    ExecResult result;
    Runner runner{db, result, wantRows, depth};
    Database::RunScope scope(db);
    const uint64_t firstLevel = db.nextLevelId();
    const Database::Unit unit = wrap ? db.beginUnit() : Database::Unit{};
    try {
        runAll(runner);
    } catch (...) {
        try {
            db.rollbackSince(firstLevel);
        } catch (...) {}
        throw;
    }
    (void)frame;
    db.endUnit(unit, true);
    db.session().error = 0;
    scope.finished();
    return result;
}

ExecResult runParsed(Database& db, const ParsedBatch& batch, Frame& frame, bool wantRows, int depth);

}  // namespace batchimpl
}  // namespace sql
