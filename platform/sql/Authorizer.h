#pragma once
// What the statements of a connection may touch.
//
// Every database file of the layer holds tables of its own whose names begin
// with "__kv_" (users and role members of the database, procedure and view
// texts, links; in master the logins with their password hashes). No
// statement of either dialect writes, creates, alters, drops one of them or
// renames a table to such a name, and none reads the user, role, login,
// procedure and view tables, the server roles ("sysserverroles") or the
// list of temporary copies, whoever is logged in,
// sysadmin included: the layer's own code changes them, after its role
// checks, inside an InternalWork scope. A table renamed to such a name
// (ALTER TABLE t RENAME TO __kv_x, SQL-DMO Table.Name) reaches the callback
// only in the text being prepared (renamesToInternalName). A name a statement
// gives itself (a common table expression, a subquery) earns no exception.
// Logins and their server roles are read through "syslogins", objects through
// "sysobjects" (a view over "__kv_sysobjects"): tables the layer computes
// (Catalogues.h, SQLite eponymous virtual tables) under names no user object
// takes (catalogueName, the layer's "__kv_"), so any statement sees of them exactly what the catalogue
// shows ("syslogins" shows a login what it may see of the logins). ADOX lists
// no such table; views and triggers of users are checked the same way when
// they run.
//
// Nor does a statement read what SQLite keeps of its own: the schema tables
// (sqlite_master, sqlite_schema, sqlite_temp_master), pragmas (as statements
// or as pragma_... tables), dbstat and sqlite_stmt; nor does it make a
// virtual table. They name the hidden tables and the server's files. What
// SQLite reads of its schema for an ALTER or DROP is allowed while that
// statement is prepared. The layer's own readers (ADOX, SQL-DMO lists,
// OBJECT_ID, OBJECT_NAME, OBJECTPROPERTY, COLUMNPROPERTY, which know no
// sqlite_ or __kv_ object; the translator's date columns) read them inside an
// InternalWork scope, which must also cover the stepping of a statement that
// reads a pragma table (SQLite asks for the pragma when the scan begins).
//
// On a server connection T-SQL's temporary tables are #tables: no statement
// makes a temporary table of another name, a temporary view or trigger, or
// anything in the temporary schema named ("temp.x", "tempdb..x"), which the
// engine would find before the database's object of that name; nor does one
// drop the layer's catalogue views (sysobjects, sysdatabases), which are
// checked as any view (no exception by name).
//
// On a server connection the catalogues of master and msdb are further
// limited by the login's server roles: the error log to sysadmin and
// securityadmin, the agent's tables and the backup history to sysadmin. No
// statement of either dialect attaches or detaches a file (a Jet connection
// attaches the files of its links itself), and none sets, releases or rolls
// back to a savepoint (the layer's transactions and its own steps use them).
//
// What the layer reads back from its own tables is data: a view made again
// from the text kept of it (Database::execKeptView) is one CREATE VIEW
// statement, checked as a statement of the connection's user even inside
// the layer's own work, which makes that view in the connection's own file
// and reads, and does nothing else.

#include "platform/object/Export.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace sql KV_PUBLIC {

// While one lives on a thread, statements prepared on that thread are the
// layer's own and pass the checks below.
class InternalWork {
public:
    InternalWork();
    ~InternalWork();
    InternalWork(const InternalWork&) = delete;
    InternalWork& operator=(const InternalWork&) = delete;
    static bool active();
};

// While one lives on a thread, statements prepared on that thread are
// checked as a user's, also inside an InternalWork scope around it.
class UserWork {
public:
    UserWork();
    ~UserWork();
    UserWork(const UserWork&) = delete;
    UserWork& operator=(const UserWork&) = delete;

private:
    int m_saved;
};

// What the user of a connection may do inside its database, as SQL Server
// decides it. Objects belong to dbo, except those a user made through a
// statement permission granted to it (GRANT CREATE TABLE TO x), which are
// that user's; members of db_owner and db_ddladmin make dbo's objects. A Jet
// file and the layer's own work know no such rights.
//
// | who                          | reads, writes        | CREATE TABLE/VIEW/PROCEDURE | ALTER, DROP, TRUNCATE, index |
// |------------------------------|----------------------|-----------------------------|------------------------------|
// | sysadmin, owner, db_owner    | everything (dbo)     | yes                         | yes                          |
// | db_ddladmin                  | as its other roles   | yes                         | yes                          |
// | the owner of an object       | everything on it     | -                           | its own objects              |
// | any user                     | GRANT/DENY to it, its roles, public (DENY wins); db_datareader: SELECT,
// db_datawriter: INSERT, UPDATE, DELETE on all; db_denydatareader, db_denydatawriter: none | a granted statement
// permission | no |
//
// Through a view or a procedure which the caller may select or execute,
// tables and views of the same owner are reached without their own
// permissions (the ownership chain); an object of another owner needs the
// caller's own permission; statements of EXEC ('...') are the caller's
// again. Only dbo's procedures start a chain.
// What tells two names of a database's objects apart, as the engine finds
// a table, view or procedure by its name: letter case of A to Z only, every
// other character (another letter's case, a blank at the end) counts. Owners
// and permissions are kept and looked up under this key, so that they
// belong to exactly the object a statement reaches by that name.
QString objectKey(const QString& name);

struct DatabaseRights {
    bool all = true;          // dbo: every right
    bool ddladmin = false;    // makes, alters and drops every object
    bool securityadmin = false;  // db_securityadmin: grants, denies and revokes permissions
    bool reader = false;      // db_datareader
    bool writer = false;      // db_datawriter
    bool denyReader = false;  // db_denydatareader
    bool denyWriter = false;  // db_denydatawriter
    // GRANT (1) and DENY (-1) to the user, its roles and public, by
    // permissionKey(action, object); a statement permission has no object.
    QHash<QString, int> permissions;
    QString user;  // the connection's user in the database ("" for none)
    // The owners of objects that are not dbo's, by objectKey.
    QHash<QString, QString> owners;

    static QString permissionKey(const QString& action, const QString& object);
    // SELECT, INSERT, UPDATE, DELETE on a table or view, EXECUTE on a procedure.
    bool may(const QString& action, const QString& object) const;
    // CREATE TABLE, CREATE VIEW, CREATE PROCEDURE.
    bool makes(const QString& statement) const;
    // Whether what the user makes is dbo's (else the user's own).
    bool makesForDbo() const { return all || ddladmin; }
    // The owner of an object: "" for dbo.
    QString ownerOf(const QString& object) const { return owners.value(objectKey(object)); }
    bool owns(const QString& object) const;
    // ALTER, DROP, TRUNCATE of an object, its indexes, GRANT on it.
    bool changesObject(const QString& object) const { return all || ddladmin || owns(object); }
    bool operator==(const DatabaseRights&) const = default;
};

// A change of users, role members, permissions or owners of a database
// made by the layer in this process: connections read their rights again
// before their next command (those of other processes see the file change).
void rightsChanged();
unsigned rightsGeneration();

struct StatementRights {
    bool server = false;         // a connection of the local server
    bool onMaster = false;       // the connection's own database is master ...
    bool onMsdb = false;         // ... or msdb
    bool readsErrorLog = false;  // sysadmin, securityadmin
    bool readsAgent = false;     // sysadmin: jobs, steps, schedules, history, backup history
    // The statement being prepared alters or drops a table, view, index or
    // trigger: SQLite reads and rewrites its schema tables for it. Set by
    // the callback, cleared by the connection before and after each prepare.
    mutable bool schemaChange = false;
    // Counts every statement prepared on the connection (the layer's own
    // too) that changes a schema or ends a transaction or a savepoint, and
    // each run of a kept statement that changes a schema.
    mutable uint64_t schemaEdits = 0;
    // The statement being prepared makes a view again from the text the
    // layer keeps of it: it makes that view in the connection's own file
    // and reads, nothing else.
    bool keptView = false;
    bool truncates = false;   // the statement being prepared is a TRUNCATE TABLE
    // ALTER VIEW: the view dropped and made again is the one that was there,
    // with its owner and permissions (dropping it needed the right to change it)
    bool altersView = false;
    // A table made again under a name of its own (a column change, a
    // constraint): making that table needs the right to change this one,
    // not a statement permission, and nothing is noted as made.
    QString rebuilding{};
    mutable QString truncatedSchema{}, truncatedTable{};  // ... of this table, as the callback met it
    DatabaseRights inside{};  // the user's rights inside the database
    // Statements of a procedure of dbo the user may execute: the ownership
    // chain reaches dbo's tables (set by the procedure's call).
    int chain = 0;
    // Set by the connection around its own prepare of a statement: what the
    // statement reads through views (and what it counts with no column
    // read, as SQLite reports a view it merged into the statement) is
    // judged once the whole statement is known (judgeReadsThroughViews).
    // Without it (SQLite preparing a statement again as it runs) such reads
    // need the view's and the table's own permissions.
    bool defers = false;
    mutable std::vector<std::pair<QString, QString>> throughViews{};  // (object read, view or trigger reading it)
    mutable QStringList bareReads{};                                  // tables read with no column
    // Objects of the connection's file the statement makes, drops or
    // renames (old, new): their owners and permissions are settled before
    // it runs (Database::settleOwners).
    mutable QStringList made{};
    mutable QStringList dropped{};
    mutable std::vector<std::pair<QString, QString>> renamed{};
    // DROP TABLE: the table whose own triggers go with it (schema, name)
    mutable QString droppingSchema{}, droppingTable{};
    void forgetNoted() const {
        droppingSchema.clear();
        droppingTable.clear();
        throughViews.clear();
        bareReads.clear();
        made.clear();
        dropped.clear();
        renamed.clear();
    }
    // the last refusal, for the error it gives
    mutable int deniedAction = 0;
    mutable QString deniedObject{};
    mutable QString deniedSchema{};
    mutable bool deniedTaken = false;       // the name is a catalogue's (2714)
    mutable bool deniedReferences = false;  // a foreign key to a table without REFERENCES
    // The text being prepared, while the connection prepares it: a table's
    // new name reaches the callback in no other way.
    const QString* statementText = nullptr;
};

// Whether no statement reads the table (users, role members, logins, server
// roles, temporary copies, procedure and view texts), so that no catalogue
// lists it either.
bool hiddenTable(const QString& name);
// Whether the name is a catalogue's (SQL Server's system tables and views,
// the layer's computed ones): no table, view or procedure of a user takes it.
bool catalogueName(const QString& name);
// Whether a text renames a table to a name of the layer's own ("ALTER
// TABLE t RENAME TO __kv_x"); such a statement is refused as making one is.
bool renamesToInternalName(const QString& text);

// The server's error for the last refusal: its text and native number
// ("Invalid object name" for the hidden tables, else a permission error).
QString refusalText(const StatementRights& rights, const QString& databaseName, int& native);

// The tables a text's foreign keys name ("REFERENCES t (a)").
QStringList referencedTables(const QString& text);
// The name a text renames a table to ("ALTER TABLE t RENAME TO x"), else "".
QString renamedTo(const QString& text);

// Judges what the statement just prepared (`text`, SQLite's) read through
// views, with `isView` telling views from triggers: SQLITE_OK, or
// SQLITE_DENY with the refusal recorded in `rights`. Clears what it judged.
int judgeReadsThroughViews(const StatementRights& rights, const QString& text,
                           const std::function<bool(const QString&)>& isView);

// The authorizer callback of SQLite; `rights` is a StatementRights.
int authorizeStatement(void* rights, int action, const char* a, const char* b, const char* database, const char* inner);

}  // namespace sql
