#pragma once
// The local server: what "SQLOLEDB.1" connects to.
//
// A server name maps to a folder: $KV_SERVER_ROOT/<name> (or the folder set
// with setRootFolder), by default <XDG data folder>/kvcomponents/servers/
// <name>; ".", "(local)" and "localhost" are the server "local". The folder
// holds the master catalogue "master.sqlite" (databases with their status
// flags, logins with salted password hashes, server roles, backup devices,
// the error log, settings such as the @@Version text), "msdb.sqlite"
// (backup history, agent jobs) and one SQLite file per database.
//
// A server is made by an administrative step (create, or `kvhost server
// create NAME`), never by connecting: open answers the provider's "does not
// exist or access denied" error for a name without a server. A new server
// gets one administrator login (member of "sysadmin") whose name and
// password are given to create or come from the environment
// (KV_SERVER_ADMIN_USER, KV_SERVER_ADMIN_PASSWORD); a name without a password
// is refused; without a name the server has no SQL login and is reached with
// integrated security only. Folders and files of a server are readable by
// their owner only.
//
// The login table with its salts and hashes is kept in "__kv_logins" of the
// master file, the server roles in "sysserverroles"; connections read
// neither, but see logins with their roles through "syslogins", a table
// each connection computes, which shows a login without sysadmin or
// securityadmin only its own row and no password.
//
// Its records are declared by role in the Server*.h headers beside this
// one; its members are defined by role in LocalServer.cpp (start, folder,
// catalogues) and the Server*.cpp units (see LocalServer_p.h).

#include "platform/object/Export.h"
#include "platform/sql/ServerAccess.h"
#include "platform/sql/ServerBackups.h"
#include "platform/sql/ServerDatabases.h"
#include "platform/sql/ServerErrorLog.h"
#include "platform/sql/ServerJobs.h"
#include "platform/sql/ServerLogins.h"
#include "platform/sql/ServerUsers.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>

struct sqlite3;

namespace sql KV_PUBLIC {

struct CatalogueStamp;  // which catalogue files, at which schema (LocalServer.cpp)

class LocalServer final : public ServerAccess {
public:
    // The server of that name; one object per server per process. Raises
    // when no server of that name was made.
    static std::shared_ptr<LocalServer> open(const QString& serverName);
    static bool exists(const QString& serverName);
    // Makes a new server (raises when it exists or when a login name comes
    // without a password); an empty login name: integrated security only.
    static std::shared_ptr<LocalServer> create(const QString& serverName, const QString& adminUser,
                                               const QString& adminPassword);
    // The same with the administrator login from the environment.
    static std::shared_ptr<LocalServer> create(const QString& serverName);
    static QString rootFolder();
    static void setRootFolder(const QString& folder);  // empty: back to the environment/default
    static QString folderFor(const QString& serverName);
    // The operating-system user that integrated security maps to: the
    // process's own user, written as the platform writes such a login
    // ("MACHINE\\user"). No SQL login can take that name (a SQL login's
    // name holds no backslash), so only a connection with integrated
    // security is this user.
    static QString osUser();

    QString name() const override { return m_name; }
    QString folder() const { return m_folder; }
    QString masterFile() const override;
    QString msdbFile() const override;
    QString version() const override;  // @@Version text
    void setVersion(const QString& text);

    // Databases ("master" and "msdb" are listed as system databases).
    QVector<DatabaseInfo> databases() const override;
    std::optional<DatabaseInfo> database(const QString& name) const override;  // name without case
    // Creates an empty database file in the server folder (or `file`, where
    // placeNewDatabaseFile allows it; `anyFolder` as there).
    DatabaseInfo createDatabase(const QString& name, const QString& file = QString(), bool anyFolder = true);
    // Where a new database file may be made (CREATE DATABASE, RESTORE to a
    // new file): in a folder that exists, under a name where nothing is yet
    // (no file, link or pipe); in the server's folder, or, for a sysadmin
    // (`anyFolder`), in another folder named without links; never in another
    // server's folder, on the registry store's file or on a journal's name.
    // Answers the file's real path (its folder's links resolved), or an empty
    // text and why.
    enum class NewFileRefusal { None, NoFolder, Exists, Denied };
    QString placeNewDatabaseFile(const QString& file, bool anyFolder, NewFileRefusal* refusal) const;
    // Registers an existing file; raises when the name is taken or the file
    // is not attachable (see checkAttachable).
    // A file outside the server's folder only with `anyFolder` (sysadmin).
    DatabaseInfo attachDatabase(const QString& name, const QString& file, bool anyFolder = true);
    // Whether a path, its links resolved, lies in the server's folder or below.
    bool inOwnFolder(const QString& path) const;
    // Whether a path, its links resolved, lies where this server's work never
    // reaches: another server's folder, the folder of all servers, the
    // registry store's file.
    bool othersPlace(const QString& path) const;
    // Raises unless the file is a regular database file of the layer (no
    // catalogue, journal or other store) that no database of this server
    // uses and no connection holds ("in use"), and lies in no other server's
    // folder and not where the registry store belongs.
    void checkAttachable(const QString& file) const;
    // Whether a database of this server uses the file (master and msdb
    // too) or a connection (of this process or another) holds it.
    bool fileInUse(const QString& file) const;
    // Both refuse a database that a connection holds ("in use"); a
    // detached file keeps no log beside it.
    void detachDatabase(const QString& name);  // the file stays
    void dropDatabase(const QString& name);    // removes the file too
    void renameDatabase(const QString& name, const QString& newName);
    void setDatabaseStatus(const QString& name, int status);
    // Size of the file and the room left in it (free pages).
    DatabaseSpace databaseSpace(const QString& name) const;

    // Who opens a database: sysadmin, its owner (the login that made it),
    // a login mapped to one of its users (by login id), or anyone while its
    // "guest" user is enabled; master and msdb are open to every login.
    // `file` is a connection to the database's file, read here. nullopt:
    // the login may not open it.
    std::optional<DatabaseAccess> databaseAccess(const QString& login, const QString& database,
                                                 sqlite3* file) const override;
    // What the login's user may do inside the database (Authorizer.h):
    // sysadmin, the owner and db_owner everything, other users what their
    // fixed roles and the permissions granted to them, their roles and
    // public allow. Master and msdb: as their catalogues' own checks allow.
    // A file of an earlier build first gives its users what they could do
    // before (earlierUsersMayReadAndWrite).
    DatabaseRights databaseRights(const QString& login, const DatabaseAccess& access, const QString& database,
                                  sqlite3* file) override;
    // Users of a database file of an earlier build, which knew no rights
    // inside a database, are given db_datareader and db_datawriter once
    // (the error log says so); the file then holds its permissions table.
    void earlierUsersMayReadAndWrite(const QString& database, sqlite3* through);
    // The login id (SID) of a login, empty for an unknown name. A login made
    // anew under an old name gets a new id: it is not the one users and
    // databases of the old login were mapped to.
    QString loginSid(const QString& login) const;
    LoginId loginId(const QString& login) const { return LoginId{loginSid(login)}; }
    // The login owning the database; empty when none is known (databases
    // of earlier builds) or its login was removed.
    QString databaseOwner(const QString& database) const;
    void setDatabaseOwner(const QString& database, const LoginId& owner);
    // The name of the login with that id ("" when none has it now).
    QString loginOfSid(const QString& sid) const;
    // Users of a database file of an earlier build are mapped to logins by
    // name: once, to the id of the login that has that name then.
    // `through`: a connection to its file that does it.
    void adoptEarlierUsers(const QString& database, sqlite3* through = nullptr);

    // Users and roles of one database, kept in that database's file. The
    // fixed roles ("db_owner", "db_datareader", ...) always exist; "dbo"
    // is always a user. A change made by a statement of a connection to
    // that database goes through that connection (`through`), inside its
    // transaction.
    static QStringList fixedDatabaseRoles();
    // Who adds and removes a database's users: sysadmin, or a user of the
    // database in db_owner or db_accessadmin; its role members: sysadmin or
    // a user in db_owner. securityadmin manages logins and server roles only.
    bool managesUsers(const LoginId& login, const QString& database) const;
    bool managesRoleMembers(const LoginId& login, const QString& database) const;
    // Whether the login is sysadmin or a user of the database in one of the
    // (fixed) database roles.
    bool inDatabaseRole(const LoginId& login, const QString& database, const QStringList& roles) const;
    QVector<DatabaseUser> databaseUsers(const QString& database, sqlite3* through = nullptr) const;
    void addDatabaseUser(const QString& database, const QString& user, const QString& login, sqlite3* through = nullptr);
    void removeDatabaseUser(const QString& database, const QString& user, sqlite3* through = nullptr);
    QStringList databaseRoleMembers(const QString& database, const QString& role) const;
    void addDatabaseRoleMember(const QString& database, const QString& role, const QString& user,
                               sqlite3* through = nullptr);
    void removeDatabaseRoleMember(const QString& database, const QString& role, const QString& user,
                                  sqlite3* through = nullptr);

    // Backups in a file format of our own: a header (database, dates,
    // size, files) followed by a consistent copy made with SQLite's online
    // backup. The database may be in use meanwhile.
    BackupHeader backupDatabase(const QString& name, const QString& file, const QString& backupName = QString(),
                                const QString& userName = QString());
    static BackupHeader readBackupHeader(const QString& file);
    // Raises the device's refusal for a backup in another server's folder
    // (or the registry store's place): its databases are not this server's.
    void checkBackupSource(const QString& file) const;
    // Restores into the database `name` (the backup's own when empty).
    // An existing database is overwritten only with `replace` and when no
    // connection holds it; `moves` maps logical file names to new paths,
    // which must not exist (only the database's own file is overwritten).
    // Waits at most `waitSeconds` (0: five minutes) for locks taken
    // meanwhile. A new file goes where placeNewDatabaseFile allows it.
    DatabaseInfo restoreDatabase(const QString& name, const QString& file, bool replace,
                                 const QHash<QString, QString>& moves = {}, int waitSeconds = 30,
                                 bool anyFolder = true);

    // Logins. A name is compared as T-SQL compares names: without case and
    // without trailing blanks ("bob " is "bob"); leading blanks count. A
    // name holds no control character.
    QVector<LoginInfo> logins() const override;
    bool loginExists(const QString& name) const;
    void addLogin(const QString& name, const QString& password, int type = 2);
    // Refused while a session of the login is open in any process of the
    // machine, and while the login owns a job.
    void removeLogin(const QString& name);
    void setPassword(const QString& name, const QString& password);
    // The database a login names as its own (sp_defaultdb); one the server has.
    void setDefaultDatabase(const QString& name, const QString& database);
    // Whether the password is the login's. A failed check costs as long for
    // a name no login has, and is written to the error log (a name longer
    // than a login's name can be is cut there).
    bool checkPassword(const QString& name, const QString& password) const;
    // Logins are named as the server's names are: at most 128 characters.
    static constexpr int kMaxNameLength = 128;

    // Server roles ("sysadmin", "dbcreator", "securityadmin", "serveradmin",
    // "setupadmin", "processadmin", "diskadmin", "bulkadmin").
    QStringList serverRoles() const override;
    QStringList roleMembers(const QString& role) const override;
    bool isRoleMember(const QString& role, const QString& login) const;
    void addRoleMember(const QString& role, const QString& login);  // raises for an unknown role/login
    void removeRoleMember(const QString& role, const QString& login);
    // Whether the login (by its id: a session's login, see LoginId) is a
    // member of one of the roles ("sysadmin" always counts); a removed
    // login has none. requireRole raises the server's permission error
    // otherwise.
    bool hasRole(const LoginId& login, const QStringList& roles) const;
    void requireRole(const LoginId& login, const QStringList& roles, const QString& deniedText) const;

    // Backup devices (name, type, physical name).
    struct Device { QString name; int type = 2; QString physicalName; };
    QVector<Device> backupDevices() const;
    void addBackupDevice(const Device& device);

    // msdb: backup history and agent jobs.
    void addBackupRecord(const BackupRecord& record);
    QVector<BackupRecord> backupHistory(const QString& databaseName = QString()) const;
    QStringList jobNames() const;
    std::optional<JobInfo> job(const QString& name) const;
    void saveJob(const JobInfo& job);  // replaces a job of that name
    bool removeJob(const QString& name);
    void addJobHistory(const QString& job, const JobHistoryEntry& entry);
    // How many jobs the login id owns.
    int jobsOwnedBy(const QString& sid) const;
    QVector<JobHistoryEntry> jobHistory(const QString& job) const;

    // The server's error log: archive 0 is the current log; a cycle (on
    // request, or when the current log grows past 1 MiB of text) begins a
    // new one and keeps six before it. The server writes its start in a
    // process, failed logins, backups, restores, attaches and detaches, and
    // failed job steps, one line each: line breaks and other control
    // characters in what it writes are escaped, and a line is cut at
    // kMaxLogLine characters. Where the server's folder cannot be written, lines
    // are counted instead, and their number is noted once it can again.
    QVector<ErrorLogLine> errorLog(int archive = 0) const;
    QVector<ErrorLogArchive> errorLogs() const;
    static constexpr int kMaxLogLine = 1024;
    void appendErrorLog(const QString& text) const;
    // A line with the time and the part of the server that writes it.
    void log(const QString& source, const QString& text) const;
    void cycleErrorLog();

    ~LocalServer();

private:
    explicit LocalServer(QString name, QString folder);
    void connectFiles(bool create);
    // Sets up or upgrades the catalogues; false when they could not be
    // written (read-only) or not all of it was done.
    bool initialise(const QString& adminUser, const QString& adminPassword, bool fresh);
    std::optional<CatalogueStamp> catalogueStamp() const;
    void logFailedLogin(const QString& name) const;
    QString storedLogin(const QString& name) const;
    bool catalogueWritable() const;
    // The current error log's size and its cycle (ServerErrorLog.cpp).
    qint64 currentLogSize() const;
    void shiftArchives() const;
    void logReinitialized() const;
    bool protectedPlace(const QString& realPath) const;
    QString recordedPath(const QString& file) const;
    QString filePath(const QString& recorded) const;
    class TemporaryFile;
    void listTemporary(const QString& path, bool add) const;
    // `sweepFolder`: also the copies in the folder that no list names.
    void removeLeftovers(bool sweepFolder);
    struct Impl;
    QString m_name;
    QString m_folder;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sql
