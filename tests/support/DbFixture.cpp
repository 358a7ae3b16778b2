/*
 * Builds real databases for tests: a Jet file opened through its connect string, or a database on
 * a local server in a temporary folder. ServerFixture creates a uniquely named server with an
 * admin login and sets the process-wide root folder. createDatabase and connect set that root
 * again before each use, so they still work after another fixture has changed it. Schema scripts
 * are read from the fixture folder and run on the open connection.
 */
#include "support/DbFixture.h"

#include "platform/ado/ScriptRunner.h"
#include "platform/sql/Database.h"
#include "platform/sql/LocalServer.h"

#include <QFile>
#include <QUuid>

namespace kvtest {

QString fixtureScript(const QString& name) {
    QFile f(QStringLiteral(KV_FIXTURE_DIR) + u'/' + name);
    // A missing or unreadable file gives an empty script rather than an error.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

void runScript(ADODB::Connection& connection, const QString& script) { ADODB::runSqlScript(connection, script); }

QString jetConnectString(const QString& file) {
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file + u';';
}

std::shared_ptr<ADODB::Connection> createJetDatabase(const QString& file, const QString& script) {
    sql::Database::createFile(file);
    auto conn = std::make_shared<ADODB::Connection>();
    conn->Open(jetConnectString(file));
    runScript(*conn, script);
    return conn;
}

ServerFixture::ServerFixture() {
    // "KVTEST" plus the first eight digits of a random UUID in upper case keeps servers of
    // different fixtures apart.
    m_name = QStringLiteral("KVTEST") + QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
    sql::LocalServer::setRootFolder(m_dir.path());
    sql::LocalServer::create(m_name, adminUser(), adminPassword());
}

// Resets the root so nothing later opens servers in the folder m_dir deletes.
ServerFixture::~ServerFixture() { sql::LocalServer::setRootFolder(QString()); }

QString ServerFixture::connectString(const QString& database, const QString& user, const QString& password) const {
    return QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=%1;Data Source=%2;Persist Security Info=True;Password=%3;User ID=%4")
        .arg(database, m_name, password, user);
}

std::shared_ptr<ADODB::Connection> ServerFixture::createDatabase(const QString& name, const QString& script) {
    sql::LocalServer::setRootFolder(m_dir.path());
    sql::LocalServer::open(m_name)->createDatabase(name);
    auto conn = connect(name);
    runScript(*conn, script);
    return conn;
}

std::shared_ptr<ADODB::Connection> ServerFixture::connect(const QString& database) const {
    sql::LocalServer::setRootFolder(m_dir.path());
    auto conn = std::make_shared<ADODB::Connection>();
    conn->Open(connectString(database));
    return conn;
}

}  // namespace kvtest
