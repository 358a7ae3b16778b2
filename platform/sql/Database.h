#pragma once
// One open database of either provider: the SQLite handle, the dialect,
// errors and time-outs, transactions, the preparing of statements (kept by
// its StatementCache) and the execution of statements, batches and
// procedures. What the layer keeps in the database beside SQLite's schema
// (procedures, view texts, links) is its ObjectStore's.

#include "platform/object/Export.h"

#include "platform/object/Variant.h"
#include "platform/sql/Authorizer.h"
#include "platform/sql/Catalogues.h"
#include "platform/sql/ConnectString.h"
#include "platform/sql/DbError.h"
#include "platform/sql/ExecResult.h"
#include "platform/sql/Functions.h"
#include "platform/sql/ObjectStore.h"
#include "platform/sql/RowBuffer.h"
#include "platform/sql/ServerUsers.h"
#include "platform/sql/StatementCache.h"
#include "platform/sql/Tokenizer.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class QFileInfo;

namespace sql KV_PUBLIC {

struct TranslateOptions;

class CommandRunner;
struct TableColumn;
class ServerAccess;

class Database {
public:
    struct OpenParams {
        Dialect dialect = Dialect::Jet;
        QString file;
        QString providerName;
        // the server of a connection of the server dialect, which decides
        // what its login may open and see
        std::shared_ptr<ServerAccess> server;
        // what runs the commands the engine does not run as one statement
        // (sql::batchRunner())
        const CommandRunner* runner = nullptr;
        QString databaseName;
        QString userName;
        bool readOnly = false;
        int busyTimeoutMs = 30000;  // lock waits while opening
        int commandTimeout = 30;    // seconds, see setCommandTimeout
    };
    // Raises a DbError when the file cannot be opened or is no database.
    static std::shared_ptr<Database> open(const OpenParams& params);
    // Creates a new empty database file (error when it exists); serverFile:
    // a file of a server's database, readable by its owner only, as the
    // server's files are, and with the server's mark (DatabaseFiles.h).
    static void createFile(const QString& file, bool serverFile = false);
    ~Database();

    sqlite3* handle() const { return m_db; }
    Dialect dialect() const { return m_params.dialect; }
    bool isServer() const { return m_params.dialect == Dialect::TSql; }
    const QString& file() const { return m_params.file; }
    const QString& providerName() const { return m_params.providerName; }
    ServerAccess* server() const { return m_params.server.get(); }
    // What the connection's user may do inside its database (read when it
    // opened; a permission statement of the connection reads them again).
    const DatabaseRights& rightsInside() const { return m_rights.inside; }
    void setRightsInside(DatabaseRights rights);
    // Reads the user's rights again when they may have changed since (a
    // change of this process, a commit of another connection; `now`: at
    // once). sysadmin's and the database owner's stay everything.
    void refreshRights(bool now = false);
    // A table, view or procedure of the file was made or dropped by the
    // connection's user: permissions kept under its name go, and what a
    // user makes through a granted statement permission is that user's.
    void objectMade(const QString& name);
    void objectDropped(const QString& name);
    // Renames an object of the layer's own keeping (`rename` changes the
    // name) with its owner and permissions, all or nothing.
    void renameObject(const QString& from, const QString& to, const std::function<void()>& rename);
    // While set, a view dropped and made again is altered: it keeps its
    // owner and permissions. Returns the setting before.
    bool setAlteringView(bool altering) { return std::exchange(m_rights.altersView, altering); }
    // While set, the table of that name is being made again under a name
    // of its own (a column change, a constraint): making that table is a
    // change of this one (StatementRights::rebuilding). Returns the setting
    // before.
    QString setRebuilding(const QString& table) { return std::exchange(m_rights.rebuilding, table); }
    // Whether the connection's own file has a table or view of that name.
    bool hasTableOrView(const QString& name);
    // Statements of a procedure of dbo run in the ownership chain (1) that
    // reaches dbo's tables; EXEC ('...') leaves it (0). Returns the chain
    // before, for the caller to set again.
    int setOwnershipChain(int chain);
    const QString& databaseName() const { return m_params.databaseName; }
    SessionInfo& session() { return m_session; }
    // How long a lock is waited for outside a command (0: no limit).
    void setBusyTimeout(int ms);
    // A new command sees every commit made before it starts. A statement of
    // the connection still reading holds the snapshot of its own start for
    // the whole connection, so outside a transaction the readers still
    // reading take the rest of their rows into memory first (they go on
    // with the rows they had). Jet links another connection moved are
    // attached again first (ObjectStore::linksMoved).
    void startCommand();
    // A batch begins (a command, a batch between GO lines): SCOPE_IDENTITY()
    // knows none of the rows inserted before it.
    void startScope() { m_session.scopeInserted.clear(); }
    // The schema version of the file as the connection sees it now.
    int schemaVersion();
    // The same for a cached statement about to run: inside an open
    // transaction, where only this connection can change the schema, the
    // version read before holds while the file's data version and the
    // connection's schema changes (StatementRights::schemaEdits) stay.
    int statementSchemaVersion();
    // The columns of a table as the schema has them now (for translation).
    // The connection keeps the lists it read while the schema versions of
    // its main and temporary databases stay; `versionsChecked`: the caller
    // looked at them already (a translation asks once per statement).
    std::shared_ptr<const std::vector<TableColumn>> tableColumns(const QString& table, bool versionsChecked = false);
    // A view's computed columns: the types its query's expressions give.
    void typeViewColumns(const QString& view, std::vector<TableColumn>& columns);
    // The log (WAL) of the file attached as `schema` ("main" for the
    // connection's own) is cut back to a few MiB whenever it starts again.
    void boundLog(const QString& schema);
    // A reader of rows of this connection (see LiveReader).
    void addReader(std::weak_ptr<LiveReader> reader);
    // How long one command may run, in seconds (0: no limit); a longer one
    // is interrupted and fails with the provider's timeout error. The scope
    // runs one command under its own limit (ADO's Command.CommandTimeout).
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds; }
    int commandTimeout() const { return m_commandTimeout; }
    class CommandTimeoutScope {
    public:
        CommandTimeoutScope(Database& db, int seconds) : m_db(db), m_saved(db.m_commandTimeout) {
            db.m_commandTimeout = seconds;
            db.armClock();
        }
        ~CommandTimeoutScope() {
            m_db.disarmClock();
            m_db.m_commandTimeout = m_saved;
        }
        CommandTimeoutScope(const CommandTimeoutScope&) = delete;
        CommandTimeoutScope& operator=(const CommandTimeoutScope&) = delete;

    private:
        Database& m_db;
        int m_saved;
    };
    int rowLimit() const { return m_rowLimit; }  // T-SQL "set rowcount"; 0 = none
    void setRowLimit(int n) { m_rowLimit = n; }

    // Errors.
    [[noreturn]] void raiseSqlite(int rc, const QString& sqlText = QString());
    [[noreturn]] void raiseSqliteMessage(int rc, const QString& message);
    // The dialect's text for a table or view that does not exist.
    QString missingObjectText(const QString& name) const;
    // A statement on the layer's own tables; any failure is raised.
    sqlite3_stmt* prepareOrRaise(const char* sql);
    // Raises (and finalizes `st`) unless `rc` is SQLITE_OK.
    void bindOrRaise(sqlite3_stmt* st, int rc);
    [[noreturn]] void raise(int32_t number, const QString& description, int native = 0,
                            const QString& sqlState = QStringLiteral("42000"));

    // One statement (already in SQLite's dialect or translated here).
    StmtRef prepare(const QString& text, bool translate = true, bool cache = true);
    // The same for a text its caller runs again and again, worked out once.
    StmtRef prepare(const TextKey& text);
    // The statement of tokens [from, to) of `source` (a statement of a batch)
    // whose text `text` is: when not cached, translated from those tokens.
    StmtRef prepare(const QString& text, QStringView source, const std::vector<Token>& tokens, int from, int to);
    StmtRef prepareTranslated(const QString& sqliteText, const QStringList& aliases, bool cache);
    void bind(Stmt& s, const std::vector<ParamValue>& params);
    const std::vector<ColumnInfo>& columnsOf(Stmt& s);
    // Steps a statement without rows to its end; returns the rows changed.
    int stepToEnd(sqlite3_stmt* stmt);
    // The first step of a statement that may write: a write that finds the
    // connection's own readers in the way of its wait reads them to memory
    // and tries again.
    int stepWrite(sqlite3_stmt* stmt);

    // Runs command text (any supported statement, a batch with GO, EXEC),
    // a table (commandType 2) or a stored procedure (4).
    ExecResult execute(const QString& text, int commandType, std::vector<ParamValue>& params, bool wantRows);
    // Tokens [from, to) of `text` as a one-row INSERT ... VALUES of numbers,
    // texts and NULL, or as an UPDATE ... SET ... WHERE with numbers and
    // texts (no subquery, FROM, variable or parameter): the statement of that
    // text with its literals as "?", the literals bound (numbers as SQLite's
    // parser reads them), so that the statements of a script that differ
    // only in their values are translated and prepared once. An UPDATE is
    // taken so only once its form with "?" was found to translate as its
    // text does, literal for literal (checked again after a schema change).
    // Empty for any other form, or when that statement does not prepare as
    // expected (the text then takes the general way, which reports any
    // error).
    StmtRef prepareBoundValues(const QString& text, const Token* tokens, int from, int to);
    // The prepared statement of a single plain statement ("" for batches,
    // procedure calls and other forms that the engine runs itself).
    StmtRef prepareIfSimple(const QString& text);
    // Plain SQL without results (for the layer's own work); raises.
    void exec(const QString& sqliteText);
    // A view made again from the text the layer keeps of it: exactly one
    // statement (anything after it refused), checked as the user's
    // statements are also inside the layer's own work, which may make that
    // view in the connection's own file and read, nothing else.
    void execKeptView(const QString& sqliteText);

    // Transactions. The connection's levels nest: the caller's (ADO's
    // BeginTrans, BEGIN TRANSACTION), which @@TRANCOUNT counts, and the
    // layer's own units (a batch or a procedure that writes runs as one),
    // which no statement sees. The engine's transaction of a level begins
    // with its first write (ensureWrite): until then each statement reads
    // the latest committed data and holds no lock.
    int begin();
    // A unit of the layer's own: ended by endUnit, unless a COMMIT or
    // ROLLBACK of the caller's levels ended it already.
    struct Unit {
        int level = 0;    // the levels below it
        uint64_t id = 0;  // 0: none was begun
    };
    Unit beginUnit();
    void endUnit(const Unit& unit, bool commit);
    // COMMIT: the innermost of the caller's levels; the outermost one (above
    // the floor) makes the whole transaction permanent, the layer's units
    // within it too.
    void commit();
    // The innermost of the caller's levels is undone (ADO's RollbackTrans,
    // Jet's ROLLBACK), with the units within it.
    void rollback();
    // T-SQL's ROLLBACK: every level of the caller's above the floor.
    void rollbackAll();
    // Back to `level` levels, whatever their kind.
    void rollbackTo(int level);
    // Every level begun since nextLevelId() read `id` is undone (a batch
    // that failed), whatever became of the levels before.
    void rollbackSince(uint64_t id);
    uint64_t nextLevelId() const { return m_nextLevelId; }
    // SAVE TRANSACTION name: a point inside the caller's transaction that
    // ROLLBACK TRANSACTION name goes back to, @@TRANCOUNT unchanged.
    void saveTransaction(const QString& name);
    // False when no savepoint has that name.
    bool rollbackToSavepoint(const QString& name);
    // The engine's transaction for every level open, taken before a write.
    void ensureWrite();
    // A text run whole (a script, a package's step, a job's step) ends the
    // transactions it began: those it left open (begun since nextLevelId()
    // read `firstLevel`) are undone and the run fails, naming `what`.
    void requireEndedTransactions(uint64_t firstLevel, const QString& what);
    // Whether the connection holds the engine's write transaction.
    bool writing() const { return m_engineLevels > 0; }
    // A write transaction that wrote nothing (its first write failed or was
    // refused) lets go of the lock: the levels stay open, their engine
    // transaction begins again with the next write. Never raises.
    void releaseUnwrittenWrite() noexcept;
    int level() const { return int(m_levels.size()); }
    // Levels up to the floor belong to a caller that runs a script inside a
    // transaction it ends itself, and the script sees none of them: its
    // @@TRANCOUNT counts from the floor, a COMMIT or ROLLBACK of a floor
    // level raises as with no transaction open and changes nothing, the
    // ROLLBACK statement undoes the levels above the floor only. 0: no
    // floor.
    void setTransactionFloor(int level);
    int transactionFloor() const { return m_floor; }

    // Errors that end a statement of a batch, not the batch: the first one
    // is raised when the outermost batch or procedure call has run to its
    // end (RunScope).
    class RunScope {
    public:
        explicit RunScope(Database& db) : m_db(db) { ++db.m_runDepth; }
        ~RunScope();
        // The batch ran to its end: the first statement error is raised now
        // (outermost scope only).
        void finished();
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;

    private:
        Database& m_db;
        bool m_finished = false;
    };
    // Notes a statement error of a batch (the first one is kept).
    void statementFailed(const kv::ComError& error);
    // Raises the error at once outside a batch, else notes it.
    void statementError(const DbError& error);
    bool inBatch() const { return m_runDepth > 0; }

    // Procedures, view texts and links kept by the layer in the database.
    ObjectStore& objects() { return m_objects; }

    // What runs the commands the engine does not run as one statement (the
    // runner of OpenParams); raises when the connection has none.
    const CommandRunner& runner();

    // Statement cache control (schema changes, rollbacks).
    void clearCache();

private:
    explicit Database(const OpenParams& params);
    int openFile(const QFileInfo& fi);
    void attachServerCatalogues();
    std::vector<CatalogueRow> loginRows() const;
    std::vector<CatalogueRow> objectRows();
    void guardStatements();
    ExecResult executeText(const QString& text, std::vector<ParamValue>& params, bool wantRows);
    ExecResult executeCommand(const QString& text, int commandType, std::vector<ParamValue>& params, bool wantRows);
    // How a prepared statement is kept: not at all, in the cache once its
    // text comes again (a text seen once is most likely built with its
    // values and never comes again), or in the cache at once.
    enum class Keep : uint8_t { Not, Repeated, Always };
    struct CommandText;
    StmtRef prepareStatement(const TextKey& key, bool translate, Keep keep, const CommandText* read = nullptr);
    StmtRef cachedStatement(const TextKey& key);
    int classify(const CommandText& read);
    ExecResult runSimple(const QString& text, std::vector<ParamValue>& params, bool wantRows);
    ExecResult runPrepared(StmtRef s, std::vector<ParamValue>& params, bool wantRows, bool bound = false);
    bool realOf(QStringView number, double& value);
    // The options the connection's statements are translated with; `readSchema`
    // gets the schema version whose columns the translation read.
    TranslateOptions translateOptions(int& readSchema);
    // Whether the UPDATE `shape` (its literals as "?") translates as tokens
    // [from, to) of `text` do with `literals` (their texts as written, in
    // order) in place of the "?"; `kinds` names the literals' kinds. Judged
    // once per shape and kinds while the schema stays.
    bool shapeTranslatesAlike(const QString& text, const Token* tokens, int count, int from, int to,
                              const QString& shape, const std::vector<QStringView>& literals, const QString& kinds);
    bool tryJetParameters(const QString& text, const QString& message, QSet<QString>& names);

    OpenParams m_params;
    sqlite3* m_db = nullptr;
    SessionInfo m_session;
    // the levels open, innermost last
    struct Level {
        bool unit = false;  // the layer's own, or a savepoint: not counted
        uint64_t id = 0;
        QString savepoint;  // SAVE TRANSACTION's name
    };
    std::vector<Level> m_levels;
    int m_levelCount = 0;  // m_levels' size, for the commit hook
    uint64_t m_nextLevelId = 1;
    // the levels (from the outermost) the engine holds: its transaction and
    // a savepoint for each (kv_level_<n>); the others have written nothing
    int m_engineLevels = 0;
    // what failed when the engine rolled the open transaction back (named by
    // the error of the statements refused after it)
    QString m_rolledBackBy;
    int m_floor = 0;
    // @@TRANCOUNT as the session's statements see it
    void levelChanged();
    // The levels from `index` on end: their engine savepoints committed
    // (released) or undone.
    void endLevels(int index, bool commit);
    // The caller's innermost level (index), or -1 when none is above the floor.
    int innermostOwnLevel() const;
    // identity and AutoNumber counters, kept across an undo
    struct Counters;
    Counters readCounters();
    bool restoreCounters(const Counters& before);
    int m_runDepth = 0;
    // marks the file as written by this connection's thread while it holds
    // the write transaction (a wait on it from this thread would never end)
    std::shared_ptr<void> m_writeHold;
    // the connection's changes and the schema's version when the write transaction began
    qint64 m_writeBeganChanges = 0;
    int m_writeBeganSchema = -1;
    std::optional<DbError> m_statementError;
    int m_rowLimit = 0;
    StatementCache m_statements;  // by the command's text as given
    ObjectStore m_objects{*this};
    sqlite3_stmt* m_realOf = nullptr;           // SQLite's own reading of a number's text, prepared once
    sqlite3_stmt* m_schemaVersion = nullptr;    // the schema version, prepared once
    // statementSchemaVersion's last reading inside a transaction (version -1: none)
    struct SeenSchema {
        int version = -1;
        unsigned dataVersion = 0;
        uint64_t edits = 0;
    } m_seenSchema;
    sqlite3_stmt* m_tableInfo = nullptr;        // a table's columns, prepared once
    sqlite3_stmt* m_tempSchemaVersion = nullptr;  // that of the temporary tables, prepared once
    // table name as written -> its columns, while the schema versions are these
    QHash<QString, std::shared_ptr<const std::vector<TableColumn>>> m_columns;
    int m_columnsMain = -1, m_columnsTemp = -1;
    // text -> names Jet read as parameters, under the schema version they were no column of
    struct JetParameters {
        QSet<QString> names;
        int schemaVersion = -1;
    };
    QHash<QString, JetParameters> m_jetParams;
    // UPDATE shape and its literals' kinds -> whether it translates as its
    // texts do, judged under that schema version
    struct ShapeVerdict {
        int schemaVersion = -1;
        bool alike = false;
    };
    QHash<QString, ShapeVerdict> m_shapes;
    std::shared_ptr<void> m_fileUse;  // counts this connection among the file's users
    bool m_seesAllLogins = false;
    StatementRights m_rights;  // what the connection's statements may touch
    std::optional<DatabaseAccess> m_access;   // how the login opened the database (server connections)
    sqlite3_stmt* m_rightsVersion = nullptr;  // PRAGMA data_version, prepared once
    int m_seenRightsVersion = -1;             // its value when the rights were read
    unsigned m_seenRightsGeneration = 0;      // rightsGeneration() then
    // Judges the reads of the statement just prepared through views and
    // settles the owners of what it makes (false: refused, recorded in m_rights).
    bool afterPrepare(const QString& sqliteText);
    void forgetObject(const QString& name);
    void moveObjectRights(const QString& from, const QString& to);
    void runBound(const char* sql, const QString& a, const QString& b = QString());
    bool inMainSchema(const char* sql, const QString& name);
    int m_commandTimeout = 30;
    int m_clockDepth = 0;           // commands running (a batch runs commands)
    qint64 m_deadlineMs = 0;        // of the outermost one, on a steady clock; 0: none
    void armClock();
    void disarmClock();
    int m_busyTimeoutMs = 0;  // outside a command; 0: no limit
    qint64 m_waitStartMs = 0;
    std::vector<std::weak_ptr<LiveReader>> m_readers;
    static int waitForLock(void* db, int count);
    // The log beside the file (WAL) stays bounded: a checkpoint after
    // commits that can finish (see boundLog for the size of its file).
    static int logWritten(void* db, sqlite3* handle, const char* schema, int pages);
    int m_nextCheckpoint = 0;          // pages of the main log at which the next checkpoint is tried
    int m_nextAttachedCheckpoint = 0;  // the same for attached files (linked tables)
    qint64 m_checkpointEndMs = 0;      // while a checkpoint waits for readers: the end of its wait
    bool readersReadRest();
    // Whether the schema SQLite holds for the connection was older than the
    // file's: then it is read again.
    bool readSchemaAgain();
    friend struct CommandClock;
};

}  // namespace sql
