#pragma once
// ADO Connection over the embedded engine.
//
// Providers (named by "Provider=" in the connect string):
//  - "Microsoft.Jet.OLEDB.4.0" (any "Microsoft.Jet..."): the database file
//    named by "Data Source"; Jet SQL.
//  - "SQLOLEDB.1" (any provider starting with "SQL"): the local server named
//    by "Data Source", database "Initial Catalog", login "User ID" /
//    "Password" or "Integrated Security=SSPI"; T-SQL with stored procedures.
//
// Every failure fills Errors before the kv::ComError is raised; the
// connection stays usable.

#include "platform/object/Export.h"

#include "platform/ado/AdoEnums.h"
#include "platform/ado/Error.h"
#include "platform/object/Variant.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace sql KV_PUBLIC {
class Database;
}

namespace ADODB KV_PUBLIC {

class Recordset;
class Command;
struct RecordsetData;

class Connection : public QObject, public std::enable_shared_from_this<Connection> {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "ConnectionString")
    Q_PROPERTY(QString ConnectionString READ ConnectionString WRITE setConnectionString)
    Q_PROPERTY(QString Provider READ Provider WRITE setProvider)
    Q_PROPERTY(int State READ State)
    Q_PROPERTY(int CommandTimeout READ CommandTimeout WRITE setCommandTimeout)
    Q_PROPERTY(int ConnectionTimeout READ ConnectionTimeout WRITE setConnectionTimeout)
    Q_PROPERTY(int CursorLocation READ CursorLocation WRITE setCursorLocation)
    Q_PROPERTY(int IsolationLevel READ IsolationLevel WRITE setIsolationLevel)
    Q_PROPERTY(int Mode READ Mode WRITE setMode)
    Q_PROPERTY(QString DefaultDatabase READ DefaultDatabase)
    Q_PROPERTY(QString Version READ Version)
    Q_PROPERTY(kv::Variant Errors READ errorsVariant)
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    QString ConnectionString() const;
    void setConnectionString(const QString& cs);  // 3705 while open
    // The provider as named in the connect string ("" before one is set).
    QString Provider() const { return m_provider; }
    void setProvider(const QString& p);
    int State() const;
    int CommandTimeout() const { return m_commandTimeout; }
    void setCommandTimeout(int seconds);
    int ConnectionTimeout() const { return m_connectionTimeout; }
    void setConnectionTimeout(int seconds) { m_connectionTimeout = seconds; }
    int CursorLocation() const { return m_cursorLocation; }
    void setCursorLocation(int location);
    int IsolationLevel() const { return m_isolation; }
    void setIsolationLevel(int level) { m_isolation = level; }
    // What the connection was opened for and what it denies others
    // (ConnectModeEnum); set while closed (3705 while open). An open Jet
    // connection reads back the mode it holds: the one given, else the
    // connect string's "Mode", else adModeShareDenyNone.
    int Mode() const;
    void setMode(int mode);
    QString DefaultDatabase() const;
    QString Version() const { return QStringLiteral("2.8"); }
    std::shared_ptr<ADODB::Errors> Errors() const { return m_errors; }

    // Open with the given or the stored connect string; user and password
    // given here win over those in the string. Any place may be left out.
    Q_INVOKABLE void Open(const kv::Variant& ConnectionString = kv::Variant::missing(),
                          const kv::Variant& UserID = kv::Variant::missing(),
                          const kv::Variant& Password = kv::Variant::missing(),
                          const kv::Variant& Options = kv::Variant::missing());
    // Closes every recordset opened on this connection (their pending
    // changes are lost; a disconnected one stays open) and sets the
    // ActiveConnection of its commands to Nothing. Raises 3246 while a
    // transaction begun with BeginTrans is pending: nothing is committed
    // and the connection stays open. (A connection released without Close
    // rolls its transaction back.)
    Q_INVOKABLE void Close();

    // Transactions nest: the first level is a database transaction, deeper
    // levels are savepoints. BeginTrans returns the new level.
    Q_INVOKABLE int BeginTrans();
    Q_INVOKABLE void CommitTrans();
    Q_INVOKABLE void RollbackTrans();
    int transactionLevel() const;

    // Execute: returns the rows of a query (forward-only, read-only) or a
    // closed recordset; nullptr with adExecuteNoRecords.
    std::shared_ptr<Recordset> Execute(const QString& commandText);
    std::shared_ptr<Recordset> Execute(const char* commandText) { return Execute(QString::fromUtf8(commandText)); }
    std::shared_ptr<Recordset> Execute(const QString& commandText, int& recordsAffected,
                                       int options = adCmdUnspecified);
    // Late-bound forms (return the recordset as an object in a Variant, or Nothing).
    Q_INVOKABLE kv::Variant Execute(const kv::Variant& CommandText);
    Q_INVOKABLE kv::Variant Execute(const kv::Variant& CommandText, kv::Variant& RecordsAffected,
                                    const kv::Variant& Options = kv::Variant::missing());

    // Schema rowsets are not offered; raises 3251.
    Q_INVOKABLE kv::Variant OpenSchema(int Schema);
    Q_INVOKABLE void Cancel() {}

    // --- for the layer's own classes ---
    // The open engine; raises 3704 when closed.
    sql::Database& database() const;
    std::shared_ptr<sql::Database> databasePtr() const { return m_db; }
    bool isServer() const;  // provider starts with "SQL"
    // A second open connection to the same database with the same login,
    // also when the password is no longer part of ConnectionString (it is
    // kept in this object's memory only, never shown). Raises 3704 when
    // this connection is closed.
    std::shared_ptr<Connection> openSibling(int commandTimeout, int connectionTimeout) const;
    // What Close closes or lets go of: recordsets opened on this connection
    // and commands given it as their ActiveConnection (remembered weakly).
    void track(const std::shared_ptr<RecordsetData>& recordset);
    void track(const std::shared_ptr<Command>& command);
    // Record a failure in Errors (cleared first) and raise it.
    [[noreturn]] void fail(const kv::ComError& error, int nativeError = 0, const QString& sqlState = QString());
    void clearErrors();
    kv::Variant errorsVariant() const;

signals:
    void ConnectComplete();
    void Disconnect();
    void ExecuteComplete(int RecordsAffected);

private:
    QString m_connectionString;
    // What Open was given, the password included; memory only, for openSibling.
    QString m_openedWith, m_openedUser, m_openedPassword;
    QString m_provider;
    int m_commandTimeout = 30;
    int m_connectionTimeout = 15;
    int m_cursorLocation = adUseServer;
    int m_isolation = adXactReadCommitted;
    int m_mode = 0;
    std::shared_ptr<ADODB::Errors> m_errors;
    int m_openMode = 0;            // what the open connection holds
    std::shared_ptr<void> m_share;  // a Jet file's share, while open
    std::shared_ptr<sql::Database> m_db;
    int m_beganTrans = 0;  // levels begun by BeginTrans and not yet ended
    std::vector<std::weak_ptr<RecordsetData>> m_recordsets;
    std::vector<std::weak_ptr<Command>> m_commands;
};

}  // namespace ADODB
