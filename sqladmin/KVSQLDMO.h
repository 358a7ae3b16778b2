#pragma once
// KVSQLDMO: the administration class of a SQL server for the host and the
// database update wizard. One object holds one server object (SQL-DMO
// SQLServer), made by the first Connect and reused by every later one, and
// works through it on databases, their objects, logins and users, database
// files, backup information, agent jobs, queries and scripts.
//
// Names of databases, logins, users, roles and objects reach T-SQL only as
// quoted identifiers or as values with their quotes doubled; a name that
// cannot be quoted (empty, longer than 128 characters) is refused.

#include "platform/object/Variant.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

namespace SQLDMO {
class SQLServer;
class Database;
}  // namespace SQLDMO
namespace ADODB {
class Recordset;
}

namespace KVBSql7Uti {

enum AttachEnum { attachReplace = 0, attachAdd = 1, attachNoFileCopy = 2 };

enum SQLDMOErrors : int32_t {
    sqlDMOErrCopyFile = int32_t(0x80040000u + 2000),
    sqlDMOErrDeleteFile = int32_t(0x80040000u + 2001),
    sqlDMOErrAttach = int32_t(0x80040000u + 2002),
    sqlDMOErrDetach = int32_t(0x80040000u + 2003),
};

// Raised by Connect for a blank user name, before the server is asked.
constexpr int32_t kErrBlankLogin = 2012;

// Server messages carry the driver names in front ("[Microsoft][ODBC SQL
// Server Driver][SQL Server]text"): each line keeps the text after its last
// "]", and every line ends in CR LF.
QString removeDriverNames(const QString& message);
// Schedule numbers of the agent: yyyymmdd and hhmmss.
int32_t dateToNumber(const QDate& date);
int32_t timeToNumber(const QTime& time);
QTime numberToTime(int32_t number);
// A name as a T-SQL identifier ([name], "]" doubled); raises 5 for a name
// that cannot be quoted.
QString quotedName(const QString& name);
// A T-SQL string literal N'...' with its quotes doubled.
QString quotedText(const QString& text);
// The field names of a query result: unnamed columns "Ergebnis1",
// "Ergebnis2", ...; a name that repeats an earlier one gets "_2", "_3", ...
QStringList resultFieldNames(const QStringList& columnNames);
// The procedure or view text with its name in the CREATE header (only
// there) changed from oldName to newName; the rest of the text stays.
QString renameInHeader(const QString& text, const QString& oldName, const QString& newName);

class KVSQLDMO : public QObject {
    Q_OBJECT
    Q_CLASSINFO("InterfaceId", "{6F0D3B7E-5C1A-4E61-9D0B-2F8E4A7C1B35}")
    Q_PROPERTY(QString servername READ servername)
    Q_PROPERTY(kv::ObjectRef SQLServer READ SQLServer)
    Q_PROPERTY(kv::ObjectRef DatabaseList READ DatabaseList)
    Q_PROPERTY(kv::ObjectRef TapeDevices READ TapeDevices)
    Q_PROPERTY(kv::ObjectRef JobList READ JobList)
public:
    explicit KVSQLDMO(QObject* parent = nullptr);
    ~KVSQLDMO() override;

    // --- server connection ---
    QString servername() const;
    kv::ObjectRef SQLServer() const;
    Q_INVOKABLE void Connect(const QString& servername, const QString& username, const QString& pwd);
    Q_INVOKABLE void ConnectWithNTSecurity(const kv::Variant& servername);
    Q_INVOKABLE QString RemoveDriverNamesFromMsg(const QString& message) const { return removeDriverNames(message); }

    // --- databases, their objects and states ---
    Q_INVOKABLE bool DBExists(const QString& dbname);
    Q_INVOKABLE bool SPExists(const QString& dbname, const QString& SPName);
    Q_INVOKABLE kv::ObjectRef GetDB(const QString& dbname);
    Q_INVOKABLE void UpdateStoredProcedure(const QString& dbname, const QString& proctext, const QString& procname);
    Q_INVOKABLE void InsertStoredProcedure(const QString& dbname, const QString& proctext, const QString& procname);
    Q_INVOKABLE void UpdateView(const QString& dbname, const QString& viewtext, const QString& viewname);
    Q_INVOKABLE void InsertView(const QString& dbname, const QString& viewtext, const QString& viewname);
    Q_INVOKABLE void RenameStoredProcedure(const QString& dbname, const QString& oldName, const QString& newName);
    Q_INVOKABLE void RenameView(const QString& dbname, const QString& oldName, const QString& newName);
    Q_INVOKABLE void RenameTable(const QString& dbname, const QString& oldName, const QString& newName);
    Q_INVOKABLE void DeleteStoredProcedure(const QString& dbname, const QString& procname);
    Q_INVOKABLE void DeleteView(const QString& dbname, const QString& viewname);
    Q_INVOKABLE void DeleteTable(const QString& dbname, const QString& tableName);
    Q_INVOKABLE void DeleteDB(const QString& dbname);
    Q_INVOKABLE void DropDB(const QString& db);
    Q_INVOKABLE QString GetStoredProcedureText(const QString& dbname, const QString& procname);
    Q_INVOKABLE QString GetViewText(const QString& dbname, const QString& viewname);
    Q_INVOKABLE bool IsSuspectedDB(const QString& dbname);
    Q_INVOKABLE bool IsSingleUserModeDB(const QString& dbname);
    Q_INVOKABLE bool IsDBReadOnly(const QString& dbname);

    // --- logins and users ---
    Q_INVOKABLE void AddLogin(const QString& username, const QString& pwd);
    Q_INVOKABLE void AddLoginWithType(const QString& username, const QString& pwd, int typ = 2);
    Q_INVOKABLE void AddServerRole(const QString& username, const QString& rolename);
    Q_INVOKABLE void RemoveLogin(const QString& username);
    Q_INVOKABLE void ChangePassword(const QString& username, const QString& pwd);
    Q_INVOKABLE void AddUser(const QString& username, const QString& dbname, kv::Variant& roles);
    Q_INVOKABLE void AddUserByRolesCol(const QString& name, const QString& username, const QString& dbname,
                                       const kv::Variant& roles);
    Q_INVOKABLE void DeleteUser(const QString& dbname, const QString& user);
    Q_INVOKABLE kv::ObjectRef Users();
    Q_INVOKABLE kv::ObjectRef DBUsers(const QString& dbname);

    // --- attach, detach, database files ---
    Q_INVOKABLE QString SaveAttach(const QString& dbname, const QString& sourcefile, const QString& targetfile,
                                   kv::Variant& modifieddbname, kv::Variant& modifiedtargetfile, int attachtype);
    Q_INVOKABLE QString AttachDB(const QString& dbname, const QString& filename);
    Q_INVOKABLE QString DetachDB(const QString& dbname);
    Q_INVOKABLE QString DBFileName(const QString& dbname);

    // --- lists and backup information ---
    Q_INVOKABLE kv::ObjectRef BackupDeviceList(int devicetype = -1);
    kv::ObjectRef DatabaseList();
    Q_INVOKABLE kv::ObjectRef StoredProcedures(const QString& dbname);
    Q_INVOKABLE kv::ObjectRef Views(const QString& dbname);
    Q_INVOKABLE kv::ObjectRef Tables(const QString& dbname);
    Q_INVOKABLE kv::ObjectRef BackupInfos(kv::Variant& rest);
    Q_INVOKABLE kv::ObjectRef BackupHeader(kv::Variant& rest);
    kv::ObjectRef TapeDevices();
    Q_INVOKABLE kv::ObjectRef AvailableMedia(int media = 15);
    Q_INVOKABLE kv::ObjectRef ErrorLog(int lognumber = 0);
    Q_INVOKABLE void GetBackupDates(const QString& dbname, kv::Variant& dbbackupdate,
                                    kv::Variant& incrementalbackupdate, kv::Variant& transactionlogbackupdate);

    // --- agent jobs ---
    kv::ObjectRef JobList();
    Q_INVOKABLE void GetJobStep(const QString& jobname, int stepID, kv::Variant& sDatabase, kv::Variant& sCommand);
    Q_INVOKABLE void GetJobSchedule(const QString& jobname, kv::Variant& weekdays, kv::Variant& starttime);
    Q_INVOKABLE void CreateDailySQLJob(const QString& dbname, const QString& jobname, const QString& sqlcommand,
                                       int weekdays, const kv::Variant& starttime);
    Q_INVOKABLE void CreateDailyMultiStepJob(const QString& jobname, int weekdays, const kv::Variant& starttime,
                                             kv::Variant& steps);
    Q_INVOKABLE void DeleteJob(const QString& jobname);

    // --- queries and scripts ---
    Q_INVOKABLE kv::ObjectRef ExecuteQuery(const QString& query, const QString& dbname,
                                           kv::Variant& message);
    Q_INVOKABLE kv::ObjectRef ExecuteQuery(const QString& query, const QString& dbname);
    Q_INVOKABLE void ExecuteSQLScript(const QString& script, const QString& dbname);
    Q_INVOKABLE void ScriptDB(const QString& dbname, const QString& scriptfile);

private:
    std::shared_ptr<SQLDMO::SQLServer> server() const;  // raises 91 while there is none
    std::shared_ptr<SQLDMO::Database> database(const QString& dbname) const;
    void prepareConnect();
    QString attachDatabaseFile(const QString& sourcefile, const QString& targetfile, const QString& dbname,
                               bool& attached);
    void refuseOthersFiles(const QString& sourcefile, const QString& targetfile) const;
    void updateTextObject(const QString& dbname, const QString& kind, const QString& text, const QString& name);
    void replaceTextObject(const QString& dbname, const QString& kind, const QString& text, const QString& name,
                           bool setName);
    void renameTextObject(const QString& dbname, const QString& kind, const QString& oldName,
                          const QString& newName);
    void createJob(const QString& jobname, int weekdays, const kv::Variant& starttime, const QString& description,
                   const QVector<kv::ObjectRef>& steps);

    std::shared_ptr<SQLDMO::SQLServer> m_server;
    // Databases handed out and still held by a caller, by folded name: every
    // operation on such a database goes through that object and its one
    // connection, so a caller's transaction on it covers the operation.
    mutable std::map<QString, std::weak_ptr<SQLDMO::Database>> m_held;
};

}  // namespace KVBSql7Uti
