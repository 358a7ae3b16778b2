#include "platform/demo/DemoDatabase.h"

#include "platform/ado/Connection.h"
#include "platform/sql/Batch.h"
#include "platform/sql/Database.h"
#include "platform/sql/Tokenizer.h"

#include <QFile>
#include <QFileInfo>

namespace kvdemo {

QString demoScript(Dialect dialect) {
    QFile file(dialect == Dialect::Jet ? QStringLiteral(":/kvdemo/demo_jet.sql") : QStringLiteral(":/kvdemo/demo_server.sql"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

namespace {

// BEGIN TRANSACTION, COMMIT [TRANSACTION | WORK] and ROLLBACK [TRANSACTION |
// WORK] of a Jet script: the connection's transaction levels. A ROLLBACK
// inside a caller's transaction (a transaction floor) ends all of them.
bool runJetTransactionStatement(ADODB::Connection& connection, const QString& statement) {
    QStringList words;
    for (const sql::Token& t : sql::tokenize(statement, sql::Dialect::Jet)) {
        if (t.type == sql::Tok::Space || t.type == sql::Tok::Comment) continue;
        if (t.type != sql::Tok::Word || words.size() == 2) return false;
        words << sql::text(statement, t).toString().toUpper();
    }
    if (words.isEmpty()) return false;
    const QString second = words.value(1);
    if (words[0] == QLatin1String("BEGIN")) {
        if (second != QLatin1String("TRANSACTION")) return false;
        connection.BeginTrans();
        return true;
    }
    if (words[0] != QLatin1String("COMMIT") && words[0] != QLatin1String("ROLLBACK")) return false;
    if (!second.isEmpty() && second != QLatin1String("TRANSACTION") && second != QLatin1String("WORK")) return false;
    if (words[0] == QLatin1String("COMMIT")) {
        connection.CommitTrans();
    } else if (connection.database().transactionFloor() > 0) {
        while (connection.transactionLevel() > 0) connection.RollbackTrans();
    } else {
        connection.RollbackTrans();
    }
    return true;
}

}  // namespace

void runSqlScript(ADODB::Connection& connection, const QString& script) {
    if (script.trimmed().isEmpty()) return;
    if (connection.isServer()) {
        for (const QString& batch : sql::splitGo(script)) connection.Execute(batch);
        return;
    }
    // statements end at semicolons outside parentheses; one of blanks and comments alone is none
    int start = 0, depth = 0;
    bool significant = false;
    auto flush = [&](int end) {
        if (!significant) return;
        significant = false;
        const QString statement = script.mid(start, end - start).trimmed();
        if (!runJetTransactionStatement(connection, statement)) connection.Execute(statement);
    };
    for (const auto& t : sql::tokenize(script, sql::Dialect::Jet)) {
        if (t.type == sql::Tok::Semicolon && depth == 0) {
            flush(t.start);
            start = t.start + 1;
            continue;
        }
        if (t.type == sql::Tok::LParen) ++depth;
        else if (t.type == sql::Tok::RParen) --depth;
        if (t.type != sql::Tok::Space && t.type != sql::Tok::Comment) significant = true;
    }
    flush(int(script.size()));
}

void fillDemoDatabase(ADODB::Connection& connection) {
    runSqlScript(connection, demoScript(connection.isServer() ? Dialect::Server : Dialect::Jet));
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
