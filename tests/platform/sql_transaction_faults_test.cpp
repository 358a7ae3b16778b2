// No transaction level is ever left open behind the caller's back: every
// allocation and every file operation of a batch or procedure with a
// transaction of its own failing in turn, outside and inside the caller's
// BeginTrans, and a process killed in the middle of its transaction. After
// each: @@TRANCOUNT and the connection's levels are what the caller opened,
// the batch's rows are all there or none, and another connection writes
// without waiting. Both providers where they apply.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sql/Database.h"
#include "support/DbFixture.h"
#include "support/FaultInjection.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

using namespace ADODB;
using kvtest::faults::Kind;
using kvtest::faults::Outcome;

// ------------------------------------------------------------ the child
// The test program runs itself as a writer that is killed inside its
// transaction: KV_TX_CONNECT names the database, KV_TX_READY a file it makes
// once its transaction has written.
TEST(TxChild, WritesAndWaitsToBeKilled) {
    const QString connect = qEnvironmentVariable("KV_TX_CONNECT");
    if (connect.isEmpty()) GTEST_SKIP() << "runs only as the child of another test";
    auto c = std::make_shared<Connection>();
    c->Open(connect);
    c->BeginTrans();
    c->Execute("INSERT INTO t VALUES (20, 'halb')");
    c->Execute("UPDATE t SET s = 'halb' WHERE n = 1");
    QFile(qEnvironmentVariable("KV_TX_READY")).open(QIODevice::WriteOnly);
    for (;;) QThread::msleep(50);  // until killed
}

namespace {

struct Case {
    const char* name;
    bool server;
    Kind kind;
};

const Case kCases[] = {
    {"JetAllocation", false, Kind::Allocation},
    {"JetIo", false, Kind::Io},
    {"ServerAllocation", true, Kind::Allocation},
    {"ServerIo", true, Kind::Io},
};

class TransactionFaults : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (GetParam().server) {
            m_server = std::make_unique<kvtest::ServerFixture>();
            m_admin = m_server->createDatabase(
                "Daten", "CREATE TABLE t (n INT PRIMARY KEY, s VARCHAR(40))\nGO\n"
                         "CREATE PROCEDURE Buchen AS BEGIN TRAN INSERT INTO t VALUES (10, 'a') "
                         "UPDATE t SET s = 'b' WHERE n > 0 COMMIT TRAN\n");
            m_connect = m_server->connectString("Daten");
        } else {
            m_file = m_dir.file("daten.mdb");
            kvtest::createJetDatabase(m_file, "CREATE TABLE t (n LONG PRIMARY KEY, s TEXT(40));");
            m_connect = kvtest::jetConnectString(m_file);
        }
    }
    std::shared_ptr<Connection> connect() {
        auto c = std::make_shared<Connection>();
        c->Open(m_connect);
        return c;
    }
    void reset() {
        auto c = connect();
        c->Execute("DELETE FROM t");
        for (int i = 1; i <= 3; ++i) c->Execute(QStringLiteral("INSERT INTO t VALUES (%1, 'x')").arg(i));
    }
    QString rows() {
        QStringList out;
        for (auto rs = connect()->Execute("SELECT n, s FROM t ORDER BY n"); !rs->isEOF(); rs->MoveNext())
            out << rs->value(0).toString() + u'=' + rs->value(1).toString();
        return out.join(u' ');
    }
    // After each outcome: the levels the caller opened and no more, and
    // another connection writes at once.
    void expectNoLevelLeft(Connection& c, int callerLevels, const Outcome& o) {
        EXPECT_EQ(c.database().level(), callerLevels) << "n=" << o.n << " " << o.description.toStdString();
        if (GetParam().server) {
            EXPECT_EQ(c.Execute("SELECT @@TRANCOUNT")->value(0).toLong(), callerLevels) << "n=" << o.n;
        }
        for (int i = 0; i < callerLevels; ++i) c.RollbackTrans();
        EXPECT_EQ(c.database().level(), 0) << "n=" << o.n;
        auto other = connect();
        other->setCommandTimeout(1);
        EXPECT_NO_THROW(other->Execute("UPDATE t SET s = s WHERE n = 2")) << "n=" << o.n;
    }
    kvtest::TempDir m_dir;
    QString m_file, m_connect;
    std::unique_ptr<kvtest::ServerFixture> m_server;
    std::shared_ptr<Connection> m_admin;
};

const QString kBase = QStringLiteral("1=x 2=x 3=x");
const QString kWhole = QStringLiteral("1=b 2=b 3=b 10=b");

}  // namespace

TEST_P(TransactionFaults, NoLevelIsLeftOpenByAFailure) {
    const bool server = GetParam().server;
    const struct {
        const char* what;
        bool inHostTransaction;
        bool procedure;
    } rows_[] = {
        {"the batch's own transaction", false, false},
        {"... inside the host's BeginTrans", true, false},
        {"a procedure's own transaction", false, true},
        {"... inside the host's BeginTrans", true, true},
    };
    for (const auto& row : rows_) {
        if (!server && row.procedure) continue;  // Jet runs one statement per command
        SCOPED_TRACE(row.what);
        std::shared_ptr<Connection> conn;
        const int points = kvtest::faults::loop(
            GetParam().kind, 3000,
            [&] {
                conn.reset();
                reset();
                conn = connect();
                if (row.inHostTransaction) conn->BeginTrans();
            },
            [&] {
                if (row.procedure) {
                    conn->Execute("EXEC Buchen");
                } else if (server) {
                    conn->Execute("BEGIN TRAN INSERT INTO t VALUES (10, 'a') UPDATE t SET s = 'b' WHERE n > 0 "
                                  "COMMIT TRAN");
                } else {
                    conn->Execute("BEGIN TRANSACTION");
                    try {
                        conn->Execute("INSERT INTO t VALUES (10, 'a')");
                        conn->Execute("UPDATE t SET s = 'b' WHERE n > 0");
                        conn->Execute("COMMIT");
                    } catch (...) {
                        kv::resumeNext([&] { conn->Execute("ROLLBACK"); }, kv::OnError::LeaveErr);
                        throw;
                    }
                }
            },
            [&](const Outcome& o) {
                const int callerLevels = row.inHostTransaction ? 1 : 0;
                if (!row.inHostTransaction) {
                    const QString now = rows();
                    EXPECT_TRUE(now == (o.failed ? kBase : kWhole) || (o.failed && now == kWhole))
                        << "n=" << o.n << ": " << now.toStdString();
                }
                expectNoLevelLeft(*conn, callerLevels, o);
                conn.reset();
                if (row.inHostTransaction) {
                    EXPECT_EQ(rows(), kBase) << "n=" << o.n;  // the host rolled back
                }
            },
            false, kvtest::faults::Sampling{400, 11});
        EXPECT_GT(points, 1);
    }
}

// A process killed inside its transaction: nothing of it stays, no lock
// either.
TEST_P(TransactionFaults, AProcessKilledInsideItsTransactionLeavesNothing) {
    if (GetParam().kind != Kind::Allocation) GTEST_SKIP() << "one run per provider";
    reset();
    const QString ready = m_dir.file("ready");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV_TX_CONNECT"), m_connect);
    env.insert(QStringLiteral("KV_TX_READY"), ready);
    if (m_server) env.insert(QStringLiteral("KV_SERVER_ROOT"), m_server->folder());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TxChild.*")});
    ASSERT_TRUE(child.waitForStarted(30000));
    while (!QFileInfo::exists(ready) && child.state() == QProcess::Running) QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(ready)) << child.readAllStandardError().toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));
    auto other = connect();
    other->setCommandTimeout(1);
    EXPECT_NO_THROW(other->Execute("UPDATE t SET s = 'y' WHERE n = 2"));
    EXPECT_EQ(rows(), QStringLiteral("1=x 2=y 3=x"));
}

INSTANTIATE_TEST_SUITE_P(Providers, TransactionFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
