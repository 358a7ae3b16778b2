#pragma once
// Real databases for tests: a Jet file or a local-server database made
// from a schema script of tests/fixtures.

#include "platform/ado/Connection.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kvtest {

// The text of tests/fixtures/<name>.
QString fixtureScript(const QString& name);
// Runs a script: statements end with ";" (Jet) or batches end with a "GO"
// line (server); comments and strings are respected.
void runScript(ADODB::Connection& connection, const QString& script);

// The Jet connect string of a file.
QString jetConnectString(const QString& file);
// Creates a new Jet file, runs the script on it and returns an open connection.
std::shared_ptr<ADODB::Connection> createJetDatabase(const QString& file, const QString& script = QString());

// A local server in a temporary folder, with an administrator login.
class ServerFixture {
public:
    ServerFixture();
    ~ServerFixture();
    QString serverName() const { return m_name; }
    QString folder() const { return m_dir.path(); }
    static QString adminUser() { return QStringLiteral("kvadmin"); }
    static QString adminPassword() { return QStringLiteral("Test-Admin-Pw1"); }
    QString connectString(const QString& database, const QString& user = adminUser(),
                          const QString& password = adminPassword()) const;
    // Creates the database, runs the script and returns an open connection.
    std::shared_ptr<ADODB::Connection> createDatabase(const QString& name, const QString& script = QString());
    std::shared_ptr<ADODB::Connection> connect(const QString& database) const;

private:
    QTemporaryDir m_dir;
    QString m_name;
};

}  // namespace kvtest
