// Waiting for locks: a write waits for another connection's transaction up
// to the command's time-out, also while a forward-only recordset of the
// same connection is still reading; a conflict with the connection's own
// recordset says so; concurrent writers all get their turn. Both providers.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace ADODB;

namespace {

struct Provider {
    const char* name;
    bool server;
};

class Locks : public ::testing::TestWithParam<Provider> {
protected:
    void SetUp() override {
        if (GetParam().server) {
            server = std::make_unique<kvtest::ServerFixture>();
            server->createDatabase("Daten",
                                   "CREATE TABLE t (n INT, s VARCHAR(20)); INSERT INTO t VALUES (1, 'a'); "
                                   "INSERT INTO t VALUES (2, 'b');");
        } else {
            file = dir.file("daten.mdb");
            kvtest::createJetDatabase(file,
                                      "CREATE TABLE t (n LONG, s TEXT(20)); INSERT INTO t VALUES (1, 'a'); "
                                      "INSERT INTO t VALUES (2, 'b');");
        }
    }
    std::shared_ptr<Connection> connect(int commandTimeout = 30) {
        std::shared_ptr<Connection> c;
        if (server) {
            c = server->connect("Daten");
        } else {
            c = std::make_shared<Connection>();
            c->Open(kvtest::jetConnectString(file));
        }
        c->setCommandTimeout(commandTimeout);
        return c;
    }
    int count(const std::shared_ptr<Connection>& c) { return c->Execute("SELECT COUNT(*) FROM t")->value(0).toLong(); }
    kvtest::TempDir dir;
    QString file;
    std::unique_ptr<kvtest::ServerFixture> server;
};

}  // namespace

// Another connection holds a write transaction and ends it a little later:
// the write of a connection that still reads a forward-only recordset waits
// for it and succeeds; the recordset reads on.
TEST_P(Locks, AWriteBesideAnOpenRecordsetWaitsForAnotherTransaction) {
    for (const char* write : {"INSERT INTO t VALUES (3, 'c')", "UPDATE t SET s = 'x' WHERE n = 2", "BEGIN"}) {
        SCOPED_TRACE(write);
        auto reader = connect();
        auto other = connect();
        auto rs = reader->Execute("SELECT n FROM t ORDER BY n");
        ASSERT_EQ(rs->value(0).toLong(), 1);
        other->BeginTrans();
        other->Execute("UPDATE t SET s = s");
        std::thread ends([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other->CommitTrans();
        });
        QString error;
        try {
            if (QByteArray(write) == "BEGIN") {
                reader->BeginTrans();
                reader->RollbackTrans();
            } else {
                reader->Execute(write);
            }
        } catch (const kv::ComError& e) {
            error = e.description();
        }
        ends.join();
        EXPECT_EQ(error, QString());
        rs->MoveNext();
        EXPECT_EQ(rs->value(0).toLong(), 2);
        rs->MoveNext();
        EXPECT_TRUE(rs->isEOF());
        reader->Execute("DELETE FROM t WHERE n = 3");
    }
}

// A transaction that outlasts the command's time-out: the provider's own
// time-out error, the recordset still readable.
TEST_P(Locks, AWriteGivesUpAtTheCommandTimeout) {
    auto reader = connect(1);
    auto other = connect();
    auto rs = reader->Execute("SELECT n FROM t ORDER BY n");
    other->BeginTrans();
    other->Execute("UPDATE t SET s = s");
    try {
        reader->Execute("INSERT INTO t VALUES (3, 'c')");
        ADD_FAILURE() << "the write did not wait for the lock";
    } catch (const kv::ComError& e) {
        if (GetParam().server) {
            EXPECT_EQ(e.number(), err::Timeout);
            EXPECT_TRUE(e.description().startsWith(QLatin1String("Timeout expired"))) << e.description().toStdString();
        } else {
            EXPECT_TRUE(e.description().startsWith(QLatin1String("Could not update; currently locked")))
                << e.description().toStdString();
        }
    }
    other->RollbackTrans();
    EXPECT_EQ(rs->value(0).toLong(), 1);
    EXPECT_NO_THROW(reader->Execute("INSERT INTO t VALUES (3, 'c')"));
    EXPECT_EQ(count(other), 3);
}

// Dropping a table that a recordset of the same connection still reads
// (a result larger than what a recordset reads ahead when it opens):
// inside a transaction that has written it is refused with its own error, not one about
// another connection; outside one the recordset first reads the rest of its
// rows into memory, the table goes and the recordset goes on with its rows.
TEST_P(Locks, AConflictWithTheConnectionsOwnRecordsetSaysSo) {
    auto conn = connect(1);
    conn->BeginTrans();
    for (int n = 3; n <= 5000; ++n) conn->Execute(QStringLiteral("INSERT INTO t VALUES (%1, 'x')").arg(n));
    conn->CommitTrans();
    conn->BeginTrans();
    conn->Execute("UPDATE t SET s = s");  // a transaction that wrote (one that only read reads as outside one)
    auto rs = conn->Execute("SELECT n FROM t ORDER BY n");
    try {
        conn->Execute("DROP TABLE t");
        ADD_FAILURE() << "the table was dropped under its recordset";
    } catch (const kv::ComError& e) {
        EXPECT_TRUE(e.description().contains(QLatin1String("open recordset of this connection")))
            << e.description().toStdString();
        EXPECT_FALSE(e.description().contains(QLatin1String("another"))) << e.description().toStdString();
    }
    EXPECT_EQ(rs->value(0).toLong(), 1);
    rs.reset();
    EXPECT_NO_THROW(conn->Execute("DROP TABLE t"));
    conn->RollbackTrans();
    rs = conn->Execute("SELECT n FROM t ORDER BY n");
    EXPECT_NO_THROW(conn->Execute("DROP TABLE t"));
    ASSERT_FALSE(rs->isEOF());
    EXPECT_EQ(rs->value(0).toLong(), 1);
    rs->MoveNext();
    EXPECT_EQ(rs->value(0).toLong(), 2);
}

// Eight connections writing at once, each in its own thread: every one of
// them gets its writes done (none starves, none times out).
TEST_P(Locks, ConcurrentWritersAllGetTheirTurn) {
    constexpr int kWriters = 8, kWrites = 25;
    std::vector<std::shared_ptr<Connection>> conns;
    for (int i = 0; i < kWriters; ++i) conns.push_back(connect());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < kWrites; ++k) {
                try {
                    conns[size_t(i)]->Execute(QStringLiteral("INSERT INTO t VALUES (%1, 'w')").arg(100 + i));
                } catch (const kv::ComError&) {
                    ++failures;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count(conns[0]), 2 + kWriters * kWrites);
}

INSTANTIATE_TEST_SUITE_P(Providers, Locks, ::testing::Values(Provider{"Jet", false}, Provider{"Server", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Jet's share modes (Connection.Mode, ConnectModeEnum): an open that would
// read or write what an open connection denies fails ("... already opened
// exclusively by another user ..."), an open that would deny what an open
// connection does fails ("Could not use ...; file already in use."); the
// share ends with Close or the connection's end. Mode is set while closed
// and reads back the mode the open connection holds.
namespace {

enum class Second { Opens, DeniedByFirst, FileInUse };

struct ModeRow {
    const char* what;
    int first;                // Mode of the first connection (-1: "Mode=..." of its connect string instead)
    const char* firstString;  // the connect string's Mode when first is -1
    int firstReads;           // Mode the open first connection reads back
    int second;               // Mode of the second connection
    Second result;
};

const ModeRow kModeRows[] = {
    // the finding: share-exclusive was ignored, Mode read 0, a second open succeeded
    {"share exclusive, a second open", adModeShareExclusive, "", adModeShareExclusive, adModeUnknown,
     Second::DeniedByFirst},
    {"... as the connect string's Mode", -1, "Share Exclusive", adModeShareExclusive, adModeUnknown,
     Second::DeniedByFirst},
    {"... a second open to read only", adModeShareExclusive, "", adModeShareExclusive, adModeRead,
     Second::DeniedByFirst},
    {"... a second share exclusive", adModeShareExclusive, "", adModeShareExclusive, adModeShareExclusive,
     Second::DeniedByFirst},
    {"an open connection, then share exclusive", adModeUnknown, "", adModeShareDenyNone, adModeShareExclusive,
     Second::FileInUse},
    // the neighbours
    {"two opens without a mode", adModeUnknown, "", adModeShareDenyNone, adModeUnknown, Second::Opens},
    {"share deny none", adModeShareDenyNone, "", adModeShareDenyNone, adModeReadWrite, Second::Opens},
    {"share deny write, a second open to read", adModeShareDenyWrite, "", adModeShareDenyWrite, adModeRead,
     Second::Opens},
    {"share deny write, a second open to write", adModeShareDenyWrite, "", adModeShareDenyWrite, adModeReadWrite,
     Second::DeniedByFirst},
    {"... as the connect string's Mode", -1, "ReadWrite|Share Deny Write", adModeReadWrite | adModeShareDenyWrite,
     adModeUnknown, Second::DeniedByFirst},
    {"share deny read, a second open", adModeShareDenyRead, "", adModeShareDenyRead, adModeUnknown,
     Second::DeniedByFirst},
    {"read only, then share deny write", adModeRead, "", adModeRead, adModeShareDenyWrite, Second::Opens},
    {"read/write, then share deny write", adModeReadWrite, "", adModeReadWrite, adModeShareDenyWrite,
     Second::FileInUse},
    {"read only as the connect string's Mode, then share exclusive", -1, "Read", adModeRead, adModeShareExclusive,
     Second::FileInUse},
};

}  // namespace

TEST(JetModes, ASecondOpenAsTheSharesOfTheFirstAllow) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("modes.mdb"));
    kvtest::createJetDatabase(file, QStringLiteral("CREATE TABLE t (n LONG);\n"))->Close();
    for (const ModeRow& row : kModeRows) {
        SCOPED_TRACE(row.what);
        auto first = std::make_shared<Connection>();
        if (row.first >= 0) first->setMode(row.first);
        first->Open(kvtest::jetConnectString(file) +
                    (row.first < 0 ? QStringLiteral(";Mode=%1").arg(QLatin1String(row.firstString)) : QString()));
        EXPECT_EQ(first->Mode(), row.firstReads);
        auto second = std::make_shared<Connection>();
        second->setMode(row.second);
        QString text;
        const int32_t error = [&] {
            try {
                second->Open(kvtest::jetConnectString(file));
            } catch (const kv::ComError& e) {
                text = e.description();
                return e.number();
            }
            return 0;
        }();
        switch (row.result) {
        case Second::Opens: EXPECT_EQ(error, 0) << text.toStdString(); break;
        case Second::DeniedByFirst:
            EXPECT_EQ(error, err::E_FAIL);
            EXPECT_TRUE(text.contains(QLatin1String("already opened exclusively by another user"))) << text.toStdString();
            EXPECT_TRUE(text.contains(file)) << text.toStdString();
            break;
        case Second::FileInUse:
            EXPECT_EQ(error, err::E_FAIL);
            EXPECT_EQ(text, QStringLiteral("Could not use '%1'; file already in use.").arg(file));
            break;
        }
        EXPECT_EQ(second->State(), error == 0 ? adStateOpen : adStateClosed);
        // the holder works on; its share ends with Close
        if ((first->Mode() & adModeReadWrite) != adModeRead) {
            EXPECT_NO_THROW(first->Execute(QStringLiteral("INSERT INTO t (n) VALUES (1)")));
        }
        if (error == 0) second->Close();
        first->Close();
        auto after = std::make_shared<Connection>();
        after->setMode(row.second);
        EXPECT_NO_THROW(after->Open(kvtest::jetConnectString(file)));
    }
}

TEST(JetModes, ModeIsSetWhileClosedAndTheShareEndsWithTheConnection) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("modes.mdb"));
    kvtest::createJetDatabase(file, QStringLiteral("CREATE TABLE t (n LONG);\n"))->Close();
    auto first = std::make_shared<Connection>();
    first->setMode(adModeShareExclusive);
    first->Open(kvtest::jetConnectString(file));
    EXPECT_COM_ERROR(first->setMode(adModeShareDenyNone), err::ObjectOpen);
    EXPECT_EQ(first->Mode(), adModeShareExclusive);
    // a connection let go without Close lets go of its share too
    first.reset();
    auto second = std::make_shared<Connection>();
    EXPECT_NO_THROW(second->Open(kvtest::jetConnectString(file)));
    EXPECT_EQ(second->Mode(), adModeShareDenyNone);
    second->Close();
    EXPECT_EQ(second->Mode(), adModeUnknown);  // what was set
}
