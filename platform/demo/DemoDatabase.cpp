#include "platform/demo/DemoDatabase.h"

#include "platform/ado/Connection.h"
#include "platform/ado/ScriptRunner.h"
#include "platform/sql/Database.h"

#include <QFile>
#include <QFileInfo>

namespace kvdemo {

QString demoScript(Dialect dialect) {
    QFile file(dialect == Dialect::Jet ? QStringLiteral(":/kvdemo/demo_jet.sql") : QStringLiteral(":/kvdemo/demo_server.sql"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

void fillDemoDatabase(ADODB::Connection& connection) {
    ADODB::runSqlScript(connection, demoScript(connection.isServer() ? Dialect::Server : Dialect::Jet));
}

void ensureDemoJetFile(const QString& path) {
    if (QFileInfo::exists(path)) return;
    const QString temp = path + QStringLiteral(".new");
    QFile::remove(temp);
    {
        sql::Database::createFile(temp);
        auto conn = std::make_shared<ADODB::Connection>();  // its recordsets hold it weakly
        conn->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;").arg(temp));
        fillDemoDatabase(*conn);
        conn->Close();
    }
    QFile::rename(temp, path);
}

}  // namespace kvdemo
