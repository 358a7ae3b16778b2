#pragma once
// The server-administration objects (SQL-DMO) on the local server, as far
// as the components use them so far: connecting to a server with a SQL
// login or Windows authentication, its databases by name or position, and
// a database's stored procedures (list, text, add and remove).
//
// The objects are created by ProgID ("SQLDMO.SQLServer",
// "SQLDMO.StoredProcedure") and called late-bound, so a component works
// without this library until it needs it. Collections are read fresh from
// the server on every access; an object taken from a collection holds its
// server, which keeps it usable for as long as the caller keeps it.

#include "platform/Variant.h"
#include "platform/ado/Connection.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace sql {
class LocalServer;
}

namespace SQLDMO {

// Errors of the administration objects (source "Microsoft SQL-DMO").
constexpr int32_t SQLDMO_E_NOTFOUND = int32_t(0x80045510u);       // name or position not in the collection
constexpr int32_t SQLDMO_E_NOTCONNECTED = int32_t(0x80045007u);   // the server object is not connected
constexpr int32_t SQLDMO_E_ALREADYCONNECTED = int32_t(0x80045008u);
constexpr int32_t SQLDMO_E_NOTEXT = int32_t(0x80045019u);         // a procedure without text
constexpr int32_t SQLDMO_E_ALREADYLISTED = int32_t(0x80045016u);  // object already belongs to a collection

class Databases;
class Database;
class StoredProcedures;
class StoredProcedure;

class SQLServer : public QObject, public std::enable_shared_from_this<SQLServer> {
    Q_OBJECT
    Q_CLASSINFO("InterfaceId", "{5313E414-16C0-4A4E-86DE-6B78E3E374A7}")
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(bool LoginSecure READ LoginSecure WRITE setLoginSecure)
    Q_PROPERTY(QString Login READ Login WRITE setLogin)
    Q_PROPERTY(QString Password READ Password WRITE setPassword)
public:
    explicit SQLServer(QObject* parent = nullptr);
    ~SQLServer() override;

    QString Name() const { return m_name; }
    void setName(const QString& name);
    bool LoginSecure() const { return m_loginSecure; }
    void setLoginSecure(bool secure) { m_loginSecure = secure; }
    QString Login() const { return m_login; }
    void setLogin(const QString& login) { m_login = login; }
    QString Password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }

    // Connects to the server (default: Name, else the local server) with
    // Windows authentication when LoginSecure is set, else with the login
    // and password (given here or set before).
    Q_INVOKABLE void Connect(const kv::Variant& ServerName = kv::Variant::missing(),
                             const kv::Variant& Login = kv::Variant::missing(),
                             const kv::Variant& Password = kv::Variant::missing());
    Q_INVOKABLE void DisConnect();
    Q_INVOKABLE void Close() { DisConnect(); }
    // Without an argument the collection, with a name or 1-based position
    // one database.
    Q_INVOKABLE kv::ObjectRef Databases(const kv::Variant& Index = kv::Variant::missing());

    // --- for the administration objects and C++ callers ---
    bool isConnected() const { return m_connection != nullptr; }
    std::shared_ptr<SQLDMO::Databases> databases();
    std::shared_ptr<SQLDMO::Database> database(const kv::Variant& index);
    std::shared_ptr<sql::LocalServer> localServer() const;  // raises when not connected
    // A new open ADO connection to `database` as this object's login.
    std::shared_ptr<ADODB::Connection> openConnection(const QString& database) const;
    void requireConnected() const;

private:
    QString connectString(const QString& database) const;
    QString m_name;
    bool m_loginSecure = false;
    QString m_login;
    QString m_password;
    std::shared_ptr<ADODB::Connection> m_connection;  // to "master" while connected
};

class Databases : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Item")
    Q_CLASSINFO("DispId.0", "Item")
    Q_CLASSINFO("DispId.-4", "NewEnum")
    Q_PROPERTY(int Count READ Count)
public:
    explicit Databases(std::shared_ptr<SQLServer> server);
    int Count() const;
    // By name (without regard to case) or 1-based position.
    Q_INVOKABLE kv::ObjectRef Item(const kv::Variant& Index) const;
    Q_INVOKABLE kv::Variant NewEnum() const;
    std::shared_ptr<Database> item(const kv::Variant& index) const;
    QStringList names() const;

private:
    std::shared_ptr<SQLServer> m_server;
};

class Database : public QObject, public std::enable_shared_from_this<Database> {
    Q_OBJECT
    Q_CLASSINFO("InterfaceId", "{9D9CBD15-9D3B-41B0-86C0-2F00D451011F}")
    Q_PROPERTY(QString Name READ Name)
public:
    Database(std::shared_ptr<SQLServer> server, QString name);
    ~Database() override;
    QString Name() const { return m_name; }
    // Without an argument the collection, with a name or 1-based position
    // one procedure.
    Q_INVOKABLE kv::ObjectRef StoredProcedures(const kv::Variant& Index = kv::Variant::missing());

    std::shared_ptr<SQLDMO::StoredProcedures> storedProcedures();
    std::shared_ptr<SQLServer> server() const { return m_server; }
    // The database's ADO connection, opened on first use.
    std::shared_ptr<ADODB::Connection> connection();

private:
    std::shared_ptr<SQLServer> m_server;
    QString m_name;
    std::shared_ptr<ADODB::Connection> m_connection;
};

class StoredProcedures : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Item")
    Q_CLASSINFO("DispId.0", "Item")
    Q_CLASSINFO("DispId.-4", "NewEnum")
    Q_PROPERTY(int Count READ Count)
public:
    explicit StoredProcedures(std::shared_ptr<Database> database);
    int Count() const;
    Q_INVOKABLE kv::ObjectRef Item(const kv::Variant& Index) const;
    // Creates the procedure on the server from its Text (a complete CREATE
    // PROCEDURE text); the object then belongs to this collection.
    Q_INVOKABLE void Add(const kv::Variant& Object);
    // Drops the procedure (by name or 1-based position).
    Q_INVOKABLE void Remove(const kv::Variant& Index);
    Q_INVOKABLE kv::Variant NewEnum() const;

    std::shared_ptr<StoredProcedure> item(const kv::Variant& index) const;
    void add(StoredProcedure& procedure);
    QStringList names() const;

private:
    QString nameAt(const kv::Variant& index) const;  // raises when missing
    std::shared_ptr<Database> m_database;
};

class StoredProcedure : public QObject {
    Q_OBJECT
    Q_CLASSINFO("InterfaceId", "{E861983A-DE49-4FF9-ADA9-A83130916E78}")
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(QString Owner READ Owner)
public:
    explicit StoredProcedure(QObject* parent = nullptr);

    QString Name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString Text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }
    QString Owner() const { return QStringLiteral("dbo"); }

    // The database the procedure belongs to (null before Add).
    std::shared_ptr<Database> database() const { return m_database; }
    void bind(std::shared_ptr<Database> database, const QString& name, const QString& text);

private:
    QString m_name;
    QString m_text;
    std::shared_ptr<Database> m_database;
};

}  // namespace SQLDMO
