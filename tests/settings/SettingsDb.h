#pragma once
// Databases for the settings store's tests and benchmark: Jet files and
// databases on a local server of their own, with the schema scripts of
// settings/sql/ run on them.

#include "platform/ado/Connection.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

// Readable test output for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace settingstest {

enum class Dialect { Jet, Server };

const char* dialectName(Dialect dialect);
inline void PrintTo(Dialect dialect, std::ostream* os) { *os << dialectName(dialect); }

// The schema script of a dialect (settings/sql/).
QString schemaScript(Dialect dialect);

struct Db {
    Dialect dialect = Dialect::Jet;
    QString connectString;
};

// The databases of one test: Jet files in a temporary folder and databases
// on a local server in another one.
class Databases {
public:
    // A new database with the settings tables (and procedures).
    Db create(Dialect dialect, const QString& name = QStringLiteral("Settings"));
    QString jetFile(const QString& name = QStringLiteral("Settings")) const;
    QString folder() const { return m_dir.path(); }
    // What a second process needs to reach the same local server.
    QString serverFolder() const { return m_server.folder(); }
    QString serverName() const { return m_server.serverName(); }
    // A server database reached with another login.
    QString serverConnectString(const QString& name, const QString& login, const QString& password) const {
        return m_server.connectString(name, login, password);
    }

private:
    kvtest::TempDir m_dir;
    kvtest::ServerFixture m_server;
};

std::shared_ptr<ADODB::Connection> openConnection(const QString& connectString);

// Rows of a query as "a|b|c" lines (Null as "<null>"), in the order returned.
QStringList rows(ADODB::Connection& connection, const QString& sql);
// The first column of the first row, as text.
QString scalar(ADODB::Connection& connection, const QString& sql);

}  // namespace settingstest
