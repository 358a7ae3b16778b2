// The log beside a database file (its write-ahead log, "-wal") stays bounded
// while several processes write at once and while another connection sits
// idle between its reads: checkpoints finish and the log starts again from
// its beginning, its file cut back to a limit. Both providers.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sql/LocalServer.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>

using namespace ADODB;

// ------------------------------------------------------------ the writer
// The test program runs itself as a writer: KV_LOG_CONNECT names the
// database, KV_LOG_WRITER the writer's number, KV_LOG_STOP a file whose
// appearance ends the writing (KV_SERVER_ROOT the local server's folder).

TEST(LogChild, Writer) {
    const QString connect = qEnvironmentVariable("KV_LOG_CONNECT");
    if (connect.isEmpty()) GTEST_SKIP() << "runs only as the child of another test";
    const QString stop = qEnvironmentVariable("KV_LOG_STOP");
    const int writer = qEnvironmentVariableIntValue("KV_LOG_WRITER");
    auto c = std::make_shared<Connection>();
    c->Open(connect);
    c->setCommandTimeout(60);
    const QString filler(2000, QLatin1Char('x'));
    int written = 0;
    for (int i = 0; !QFileInfo::exists(stop); ++i) {
        c->Execute(QStringLiteral("INSERT INTO t (w, n, s) VALUES (%1, %2, '%3')").arg(writer).arg(i).arg(filler));
        // the file itself stays small: the writer keeps its last rows only
        if (i % 100 == 99) c->Execute(QStringLiteral("DELETE FROM t WHERE w = %1 AND n < %2").arg(writer).arg(i - 50));
        ++written;
    }
    std::printf("written %d\n", written);
}

namespace {

struct Provider {
    const char* name;
    bool server;
};

// What the connection of the test process does while the writers write.
enum class Reader {
    None,           // no connection of its own
    Idle,           // holds a forward-only recordset on its only row
    OpenRecordset,  // holds a client-side recordset it read whole
    // holds a forward-only recordset (Connection.Execute's) left on its
    // second of 200 rows
    ForwardOnlyBeforeItsEnd,
};

struct Case {
    int writers;
    Reader reader;
};

class LogSize : public ::testing::TestWithParam<Provider> {
protected:
    void SetUp() override {
        const char* script = "CREATE TABLE t (w INT, n INT, s VARCHAR(4000))";
        if (GetParam().server) {
            server = std::make_unique<kvtest::ServerFixture>();
            server->createDatabase("Daten", script);
            connectString = server->connectString("Daten");
        } else {
            file = dir.file(QStringLiteral("daten.mdb"));
            kvtest::createJetDatabase(file, "CREATE TABLE t (w LONG, n LONG, s MEMO)");
            connectString = kvtest::jetConnectString(file);
        }
    }
    // The file the writers write: the Jet file, or the server's file of the
    // database.
    QString databaseFile() const {
        if (!GetParam().server) return file;
        sql::LocalServer::setRootFolder(server->folder());
        return sql::LocalServer::open(server->serverName())->database(QStringLiteral("Daten"))->file;
    }
    QProcess* startWriter(int number, const QString& stop, QObject* owner) {
        auto* p = new QProcess(owner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV_LOG_CONNECT"), connectString);
        env.insert(QStringLiteral("KV_LOG_WRITER"), QString::number(number));
        env.insert(QStringLiteral("KV_LOG_STOP"), stop);
        if (server) env.insert(QStringLiteral("KV_SERVER_ROOT"), server->folder());
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LogChild.Writer")});
        return p;
    }
    kvtest::TempDir dir;
    QString file;
    QString connectString;
    std::unique_ptr<kvtest::ServerFixture> server;
};

}  // namespace

// Writers write for a while; the log's largest size on the way stays within
// a few checkpoints' worth of pages.
TEST_P(LogSize, StaysBoundedWhileProcessesWrite) {
    const Case cases[] = {
        {4, Reader::None}, {1, Reader::Idle}, {3, Reader::OpenRecordset}, {1, Reader::ForwardOnlyBeforeItsEnd}};
    constexpr qint64 kBound = 16 << 20;  // the log starts again at about 4 MiB
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.writers << " writers, reader " << int(k.reader));
        std::shared_ptr<Connection> reader;
        std::shared_ptr<Recordset> rows;
        if (k.reader != Reader::None) {
            reader = std::make_shared<Connection>();
            reader->Open(connectString);
            if (k.reader == Reader::ForwardOnlyBeforeItsEnd) {
                const QString filler(2000, QLatin1Char('r'));
                reader->Execute(QStringLiteral("DELETE FROM t WHERE w = 0"));
                for (int i = 0; i < 200; ++i)
                    reader->Execute(
                        QStringLiteral("INSERT INTO t (w, n, s) VALUES (0, %1, '%2')").arg(i).arg(filler));
                rows = reader->Execute("SELECT n, s FROM t WHERE w = 0 ORDER BY n");
                rows->MoveNext();
                ASSERT_FALSE(rows->isEOF());
            } else if (k.reader == Reader::Idle) {
                // a count read and left open, as a caller keeps it
                rows = reader->Execute("SELECT COUNT(*) FROM t");
                ASSERT_FALSE(rows->isEOF());
            } else {
                rows = std::make_shared<Recordset>();
                rows->setCursorLocation(adUseClient);
                rows->Open(QStringLiteral("SELECT w, n FROM t"), reader, adOpenStatic, adLockOptimistic);
            }
        }
        const QString stop = dir.file(QStringLiteral("stop%1").arg(int(k.reader)));
        const QString log = databaseFile() + QStringLiteral("-wal");
        QObject owner;
        QList<QProcess*> writers;
        for (int i = 0; i < k.writers; ++i) writers << startWriter(i + 1, stop, &owner);
        for (QProcess* p : writers) ASSERT_TRUE(p->waitForStarted(30000));
        qint64 largest = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            largest = std::max(largest, QFileInfo(log).size());
            QThread::msleep(5);
        }
        QFile(stop).open(QIODevice::WriteOnly);
        int written = 0;
        for (QProcess* p : writers) {
            ASSERT_TRUE(p->waitForFinished(60000));
            const QByteArray out = p->readAllStandardOutput();
            EXPECT_EQ(p->exitCode(), 0) << out.toStdString() << p->readAllStandardError().toStdString();
            const qsizetype at = out.indexOf("written ");
            if (at >= 0) written += out.mid(at + 8).split('\n').value(0).trimmed().toInt();
        }
        largest = std::max(largest, QFileInfo(log).size());
        std::printf("[ log      ] %d writers: %d rows, largest log %lld KiB\n", k.writers, written, largest / 1024);
        EXPECT_GT(written, 100);
        EXPECT_LE(largest, kBound);
        // the recordset left open reads on to its end, each row as it was
        if (k.reader == Reader::ForwardOnlyBeforeItsEnd) {
            int n = 1;
            for (; !rows->isEOF(); rows->MoveNext(), ++n) {
                EXPECT_EQ(rows->value(0).toLong(), n);
                EXPECT_EQ(rows->value(1).toString().size(), 2000);
            }
            EXPECT_EQ(n, 200);
        }
        // what the writers committed is there
        if (rows) rows->Close();
        auto check = reader ? reader : std::make_shared<Connection>();
        if (!reader) check->Open(connectString);
        EXPECT_GT(check->Execute("SELECT COUNT(*) FROM t")->value(0).toLong(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Providers, LogSize, ::testing::Values(Provider{"Jet", false}, Provider{"Server", true}),
                         [](const auto& info) { return std::string(info.param.name); });
