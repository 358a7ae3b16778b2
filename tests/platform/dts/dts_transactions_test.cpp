// A package's Execute SQL task and the pump after it on the same server
// connection, as SQL Server runs their text: a statement error ends that
// statement (the task's own COMMIT runs), and a task whose text leaves a
// transaction open fails and rolls it back, so that no later step reports
// success for work that is silently undone when the package ends.
#include "PackageBuilder.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

using namespace DTS;

TEST(DtsTransactions, AnExecuteSqlTaskEndsTheTransactionsItBegins) {
    QTemporaryDir dir;
    const QString jetFile = dir.filePath(QStringLiteral("quelle.mdb"));
    auto jet = kvtest::createJetDatabase(jetFile, QStringLiteral("CREATE TABLE Q (Nr LONG PRIMARY KEY);\n"));
    for (int k = 1; k <= 10; ++k) jet->Execute(QStringLiteral("INSERT INTO Q (Nr) VALUES (%1)").arg(100 + k));
    jet->Close();
    kvtest::ServerFixture server;
    server.createDatabase(QStringLiteral("Ziel"), QStringLiteral("CREATE TABLE Q (Nr INT PRIMARY KEY)"))->Close();
    const struct {
        const char* what;
        const char* sql;      // the Execute SQL task's text, before the pump of 10 rows
        bool sqlSucceeds;
        int rows;             // rows in the table once the package ended
    } rows[] = {
        // the findings
        {"a transaction left open", "BEGIN TRANSACTION DELETE FROM Q INSERT INTO Q VALUES (1)", false, 11},
        {"a duplicate key inside the task's own transaction",
         "BEGIN TRAN INSERT INTO Q VALUES (1) INSERT INTO Q VALUES (1) COMMIT", false, 12},
        // the neighbours
        {"a transaction committed", "BEGIN TRANSACTION INSERT INTO Q VALUES (2) COMMIT", true, 12},
        {"no transaction", "INSERT INTO Q VALUES (2)", true, 12},
        {"left open in an earlier batch", "BEGIN TRANSACTION\nGO\nINSERT INTO Q VALUES (2)\nGO\n", false, 11},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        {
            auto c = server.connect(QStringLiteral("Ziel"));
            c->Execute(QStringLiteral("DELETE FROM Q"));
            c->Execute(QStringLiteral("INSERT INTO Q VALUES (3)"));
        }
        Package p;
        p.m_name = QStringLiteral("Laden");
        addJetToServer(p, jetFile, server, QStringLiteral("Ziel"));
        addSql(p, QStringLiteral("Vorher"), 2, QString::fromLatin1(row.sql));
        addPump(p, QStringLiteral("Kopie"), 1, QStringLiteral("SELECT Nr FROM Q"), 2, QStringLiteral("Q"));
        addStep(p, QStringLiteral("Schritt Vorher"), QStringLiteral("Vorher"));
        addStep(p, QStringLiteral("Schritt Kopie"), QStringLiteral("Kopie"));
        p.Execute();
        const auto result = [&](int i) { return as<Step>(p.steps().Item(kv::Variant(int32_t(i))))->ExecutionResult(); };
        EXPECT_EQ(result(1) == DTSStepExecResult_Success, row.sqlSucceeds);
        EXPECT_EQ(result(2), DTSStepExecResult_Success);
        p.UnInitialize();
        auto c = server.connect(QStringLiteral("Ziel"));
        EXPECT_EQ(c->Execute(QStringLiteral("SELECT COUNT(*) FROM Q"))->value(0).toLong(), row.rows);
    }
}
