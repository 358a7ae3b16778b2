#include "settings/SettingsDb.h"

#include "platform/ado/Recordset.h"

#include <QDir>
#include <QFile>

namespace settingstest {

const char* dialectName(Dialect dialect) { return dialect == Dialect::Jet ? "Jet" : "Server"; }

QString schemaScript(Dialect dialect) {
    const QString path = QStringLiteral(KV_SOURCE_DIR "/settings/sql/") +
                         (dialect == Dialect::Jet ? QStringLiteral("settings_jet.sql")
                                                  : QStringLiteral("settings_server.sql"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

Db Databases::create(Dialect dialect, const QString& name) {
    Db db{dialect, QString()};
    std::shared_ptr<ADODB::Connection> connection;
    if (dialect == Dialect::Jet) {
        connection = kvtest::createJetDatabase(jetFile(name), schemaScript(dialect));
        db.connectString = kvtest::jetConnectString(jetFile(name));
    } else {
        connection = m_server.createDatabase(name, schemaScript(dialect));
        db.connectString = m_server.connectString(name);
    }
    connection->Close();
    return db;
}

QString Databases::jetFile(const QString& name) const { return m_dir.file(name + QStringLiteral(".mdb")); }

std::shared_ptr<ADODB::Connection> openConnection(const QString& connectString) {
    auto connection = std::make_shared<ADODB::Connection>();
    connection->Open(connectString);
    return connection;
}

QStringList rows(ADODB::Connection& connection, const QString& sql) {
    QStringList out;
    auto rs = connection.Execute(sql);
    while (!rs->isEOF()) {
        QStringList cells;
        for (int i = 0; i < rs->fieldCount(); ++i) {
            const kv::Variant v = rs->value(kv::Variant(int32_t(i)));
            cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        }
        out << cells.join(u'|');
        rs->MoveNext();
    }
    return out;
}

QString scalar(ADODB::Connection& connection, const QString& sql) {
    auto rs = connection.Execute(sql);
    if (rs->isEOF()) return QString();
    const kv::Variant v = rs->value(kv::Variant(int32_t(0)));
    return v.isNull() ? QString() : v.toString();
}

}  // namespace settingstest
