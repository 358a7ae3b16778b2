// Transactions as SQL Server 2000 and Jet keep them, a table per rule:
// - with SET XACT_ABORT OFF an error of a statement (a key or constraint
//   violated, RAISERROR, COMMIT without a transaction) ends that statement and
//   the batch goes on, its COMMIT or ROLLBACK runs and @@ERROR tells; an error
//   that ends the batch (a text converted to a number, XACT_ABORT ON) undoes
//   what the batch began, never the levels its caller opened; the first error
//   reaches the caller once the batch ended
// - @@TRANCOUNT counts the levels of BEGIN TRANSACTION and BeginTrans only: a
//   batch or procedure sees its caller's count, COMMIT at 1 makes the work
//   permanent, ROLLBACK undoes every level, SAVE TRANSACTION keeps the count;
//   a procedure that ends with another count than it began with raises 266
// - identity and AutoNumber values are never handed out twice: the counter
//   stays where it was, whatever became of the rows
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sql/LocalServer.h"
#include "platform/sql/ProviderCodes.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

using namespace ADODB;

namespace {

QString keys(Connection& c, const char* sql) {
    QStringList out;
    auto rs = c.Execute(QString::fromLatin1(sql));
    for (; !rs->EOF_(); rs->MoveNext()) out << rs->value(0).toString();
    return out.join(u',');
}

// What a call raised (0: nothing).
int32_t raised(const std::function<void()>& call, QString* text = nullptr) {
    try {
        call();
    } catch (const kv::ComError& e) {
        if (text) *text = e.description();
        return e.number();
    }
    return 0;
}

class Transactions : public ::testing::Test {
protected:
    void SetUp() override {
        host = server.createDatabase(QStringLiteral("Tx"),
                                     QStringLiteral("CREATE TABLE U (k INT PRIMARY KEY)\nGO\n"
                                                    "CREATE TABLE I (id INT IDENTITY(1,1) PRIMARY KEY, v INT)\nGO\n"
                                                    "CREATE TABLE J (k INT PRIMARY KEY, n INT IDENTITY(1,1))\n"));
        other = server.connect(QStringLiteral("Tx"));
    }
    kvtest::ServerFixture server;
    std::shared_ptr<Connection> host, other;
};

}  // namespace

TEST_F(Transactions, BatchesAndProceduresAsTheServerRunsThem) {
    const struct {
        const char* what;
        const char* procedures;  // made before the batch runs ("" for none)
        bool hostTransaction;    // run inside the host's BeginTrans, after its own row 100
        const char* batch;
        bool raises;
        int trancount;     // @@TRANCOUNT afterwards
        const char* kept;  // the rows of U another connection reads at the end (the host committed)
    } rows[] = {
        // the findings: a level left open that nobody knows of
        {"a duplicate key inside the batch's own transaction", "", false,
         "BEGIN TRAN INSERT INTO U VALUES (1) INSERT INTO U VALUES (1) COMMIT", true, 0, "1"},
        {"the server's own idiom", "", false,
         "BEGIN TRAN INSERT INTO U VALUES (1) INSERT INTO U VALUES (1) IF @@ERROR <> 0 BEGIN ROLLBACK TRAN "
         "RAISERROR('failed', 16, 1) RETURN END COMMIT",
         true, 0, ""},
        {"a procedure failing inside its own transaction, in the host's",
         "CREATE PROCEDURE P AS BEGIN TRAN INSERT INTO U VALUES (1) INSERT INTO U VALUES (1) COMMIT", true, "EXEC P",
         true, 1, "1,100"},
        {"the idiom in a procedure, in the host's transaction: ROLLBACK undoes every level",
         "CREATE PROCEDURE P AS BEGIN TRAN INSERT INTO U VALUES (1) INSERT INTO U VALUES (1) IF @@ERROR <> 0 BEGIN "
         "ROLLBACK TRAN RAISERROR('failed', 16, 1) RETURN END COMMIT",
         true, "EXEC P", true, 0, ""},
        // the neighbours
        {"the same with ROLLBACK", "", false, "BEGIN TRAN INSERT INTO U VALUES (1) INSERT INTO U VALUES (1) ROLLBACK",
         true, 0, ""},
        {"no transaction: the batch goes on", "", false,
         "INSERT INTO U VALUES (1) INSERT INTO U VALUES (1) INSERT INTO U VALUES (2)", true, 0, "1,2"},
        {"the idiom without an error commits", "", false,
         "BEGIN TRAN INSERT INTO U VALUES (1) INSERT INTO U VALUES (2) IF @@ERROR <> 0 BEGIN ROLLBACK TRAN RETURN END "
         "COMMIT",
         false, 0, "1,2"},
        {"@@ERROR tells the failed statement, the next one clears it", "", false,
         "INSERT INTO U VALUES (1) INSERT INTO U VALUES (1) INSERT INTO U VALUES (CASE WHEN @@ERROR <> 0 THEN 2 ELSE 3 "
         "END) INSERT INTO U VALUES (CASE WHEN @@ERROR = 0 THEN 4 ELSE 5 END)",
         true, 0, "1,2,4"},
        {"RAISERROR ends a statement only", "", false,
         "INSERT INTO U VALUES (1) RAISERROR('x', 16, 1) INSERT INTO U VALUES (2)", true, 0, "1,2"},
        {"RAISERROR of severity 10 is a message", "", false,
         "INSERT INTO U VALUES (1) RAISERROR('x', 10, 1) INSERT INTO U VALUES (2)", false, 0, "1,2"},
        {"COMMIT without a transaction ends a statement only", "", false,
         "INSERT INTO U VALUES (1) COMMIT INSERT INTO U VALUES (2)", true, 0, "1,2"},
        {"an error inside IF and WHILE ends that statement", "", false,
         "DECLARE @i INT SET @i = 0 WHILE @i < 3 BEGIN SET @i = @i + 1 INSERT INTO U VALUES (1) END "
         "IF 1 = 1 INSERT INTO U VALUES (1) INSERT INTO U VALUES (2)",
         true, 0, "1,2"},
        {"a text converted to a number ends the batch and undoes what it began", "", false,
         "BEGIN TRAN INSERT INTO U VALUES (1) INSERT INTO U VALUES ('x') COMMIT", true, 0, ""},
        {"... never the host's level", "", true,
         "BEGIN TRAN INSERT INTO U VALUES (1) INSERT INTO U VALUES ('x') COMMIT", true, 1, "100"},
        {"... nor what the batch committed before", "", false,
         "BEGIN TRAN INSERT INTO U VALUES (1) COMMIT BEGIN TRAN INSERT INTO U VALUES (2) INSERT INTO U VALUES ('x')",
         true, 0, "1"},
        {"SET XACT_ABORT ON: any error ends the batch", "", false,
         "SET XACT_ABORT ON BEGIN TRAN INSERT INTO U VALUES (1) INSERT INTO U VALUES (1) COMMIT", true, 0, ""},
        {"a procedure without a transaction of its own goes on",
         "CREATE PROCEDURE P AS INSERT INTO U VALUES (1) "
         "INSERT INTO U VALUES (1) INSERT INTO U VALUES (2)",
         false, "EXEC P", true, 0, "1,2"},
        {"a failing procedure, the batch around it goes on",
         "CREATE PROCEDURE P AS INSERT INTO U VALUES (1) "
         "INSERT INTO U VALUES (1)",
         false, "EXEC P INSERT INTO U VALUES (2)", true, 0, "1,2"},
        // @@TRANCOUNT (rows of 10 + the count the statement saw)
        {"a batch that writes: its unit is none of the caller's", "", false,
         "INSERT INTO U VALUES (10 + @@TRANCOUNT) INSERT INTO U VALUES (20 + @@TRANCOUNT)", false, 0, "10,20"},
        {"... in the host's transaction", "", true,
         "INSERT INTO U VALUES (10 + @@TRANCOUNT) INSERT INTO U VALUES (20 + @@TRANCOUNT)", false, 1, "11,21,100"},
        {"BEGIN TRAN counts", "", false, "BEGIN TRAN INSERT INTO U VALUES (10 + @@TRANCOUNT) COMMIT", false, 0, "11"},
        {"a procedure sees its caller's count", "CREATE PROCEDURE P AS INSERT INTO U VALUES (10 + @@TRANCOUNT)", false,
         "EXEC P", false, 0, "10"},
        {"... in the host's transaction", "CREATE PROCEDURE P AS INSERT INTO U VALUES (10 + @@TRANCOUNT)", true,
         "EXEC P", false, 1, "11,100"},
        {"... called by a procedure in its transaction",
         "CREATE PROCEDURE P2 AS INSERT INTO U VALUES (10 + @@TRANCOUNT)\nGO\n"
         "CREATE PROCEDURE P AS BEGIN TRAN EXEC P2 COMMIT",
         true, "EXEC P", false, 1, "12,100"},
        {"IF @@TRANCOUNT > 0 ROLLBACK in a procedure outside any transaction",
         "CREATE PROCEDURE P AS INSERT INTO U VALUES (1) IF @@TRANCOUNT > 0 ROLLBACK TRAN INSERT INTO U VALUES (2)",
         false, "EXEC P", false, 0, "1,2"},
        {"IF @@TRANCOUNT > 0 COMMIT in a procedure outside any transaction",
         "CREATE PROCEDURE P AS INSERT INTO U VALUES (1) IF @@TRANCOUNT > 0 COMMIT TRAN", false, "EXEC P", false, 0,
         "1"},
        {"... in the host's transaction: it commits the host's work, and says so (266)",
         "CREATE PROCEDURE P AS INSERT INTO U VALUES (1) IF @@TRANCOUNT > 0 COMMIT TRAN", true, "EXEC P", true, 0,
         "1,100"},
        {"a procedure that leaves a level open says so, the level stays",
         "CREATE PROCEDURE P AS BEGIN TRAN INSERT INTO U VALUES (1)", true, "EXEC P", true, 2, "1,100"},
        {"SAVE TRANSACTION: ROLLBACK to it keeps the count", "", false,
         "BEGIN TRAN INSERT INTO U VALUES (1) SAVE TRAN s INSERT INTO U VALUES (2) ROLLBACK TRAN s "
         "INSERT INTO U VALUES (10 + @@TRANCOUNT) COMMIT",
         false, 0, "1,11"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        host->Execute(QStringLiteral("DELETE FROM U"));
        host->Execute(QStringLiteral("IF OBJECT_ID('P') IS NOT NULL DROP PROCEDURE P"));
        host->Execute(QStringLiteral("IF OBJECT_ID('P2') IS NOT NULL DROP PROCEDURE P2"));
        if (*row.procedures) host->Execute(QString::fromLatin1(row.procedures));
        if (row.hostTransaction) {
            host->BeginTrans();
            host->Execute(QStringLiteral("INSERT INTO U VALUES (100)"));
        }
        QString text;
        EXPECT_EQ(raised([&] { host->Execute(QString::fromLatin1(row.batch)); }, &text) != 0, row.raises)
            << text.toStdString();
        EXPECT_EQ(host->Execute(QStringLiteral("SELECT @@TRANCOUNT"))->value(0).toLong(), row.trancount);
        EXPECT_EQ(host->transactionLevel(), row.trancount);
        // the host ends what it began: an error when a statement ended it already
        if (row.hostTransaction) {
            EXPECT_EQ(raised([&] { host->CommitTrans(); }) != 0, row.trancount == 0);
        }
        while (host->transactionLevel() > 0) host->Execute(QStringLiteral("COMMIT"));
        EXPECT_EQ(keys(*other, "SELECT k FROM U ORDER BY k"), QString::fromLatin1(row.kept));
    }
}

TEST_F(Transactions, AStatementErrorOfABatchReachesTheCallerWithItsNumber) {
    QString text;
    const int32_t number = raised(
        [&] {
            host->Execute(QStringLiteral("INSERT INTO U VALUES (1) INSERT INTO U VALUES (1) INSERT INTO U VALUES (2)"));
        },
        &text);
    EXPECT_EQ(number, sql::err::IntegrityViolation) << text.toStdString();
    ASSERT_GE(host->Errors()->Count(), 1);
    // the first error, not a later one
    host->Execute(QStringLiteral("DELETE FROM U"));
    EXPECT_EQ(raised(
                  [&] {
                      host->Execute(
                          QStringLiteral("RAISERROR('erster', 16, 1) INSERT INTO U VALUES (1) "
                                         "RAISERROR('zweiter', 16, 1)"));
                  },
                  &text),
              sql::err::ErrorsInCommand);
    EXPECT_EQ(text, QStringLiteral("erster"));
    EXPECT_EQ(keys(*other, "SELECT k FROM U"), QStringLiteral("1"));
}

// Identity (server) and AutoNumber (Jet) values handed out inside a
// transaction that was undone are not handed out again.
namespace {

enum class Undo { RollbackTrans, TextRollback, RecordsetBatch, FailedBatch, Committed };

struct IdentityCase {
    const char* what;
    Undo undo;
    const char* table;  // its counter column is "id" or "n"
    const char* insert;
    int next;  // the number another connection's row gets after it
};

void handOutAndUndo(Connection& c, const IdentityCase& row, bool jet) {
    const QString insert = QString::fromLatin1(row.insert);
    switch (row.undo) {
    case Undo::RollbackTrans:
        c.BeginTrans();
        c.Execute(insert);
        c.RollbackTrans();
        return;
    case Undo::TextRollback:
        if (jet) {
            c.Execute(QStringLiteral("BEGIN TRANSACTION"));
            c.Execute(insert);
            c.Execute(QStringLiteral("ROLLBACK"));
        } else {
            c.Execute(QStringLiteral("BEGIN TRAN ") + insert + QStringLiteral(" ROLLBACK"));
        }
        return;
    case Undo::RecordsetBatch: {
        c.BeginTrans();
        auto rs = std::make_shared<Recordset>();
        rs->setCursorLocation(adUseClient);
        rs->Open(QStringLiteral("SELECT id, v FROM I"), c.shared_from_this(), adOpenStatic, adLockBatchOptimistic);
        rs->AddNew();
        rs->setValue("v", kv::Variant(int32_t(7)));
        rs->Update();
        rs->UpdateBatch();
        c.RollbackTrans();
        return;
    }
    case Undo::FailedBatch:
        // a batch that writes runs as a unit; an error that ends it undoes the unit
        raised([&] { c.Execute(insert + QStringLiteral(" INSERT INTO U VALUES ('x')")); });
        return;
    case Undo::Committed:
        c.Execute(insert);
        c.Execute(QString::fromLatin1("DELETE FROM %1").arg(QString::fromLatin1(row.table)));
        return;
    }
}

}  // namespace

TEST_F(Transactions, AnIdentityValueIsNeverHandedOutTwice) {
    const IdentityCase rows[] = {
        // the finding
        {"client recordset AddNew + UpdateBatch in BeginTrans, RollbackTrans", Undo::RecordsetBatch, "I",
         "INSERT INTO I (v) VALUES (1)", 2},
        // the neighbours
        {"INSERT in BeginTrans, RollbackTrans", Undo::RollbackTrans, "I", "INSERT INTO I (v) VALUES (1)", 2},
        {"BEGIN TRAN ... ROLLBACK", Undo::TextRollback, "I", "INSERT INTO I (v) VALUES (1)", 2},
        {"a batch that failed", Undo::FailedBatch, "I", "INSERT INTO I (v) VALUES (1)", 2},
        {"a counter beside the key", Undo::RollbackTrans, "J", "INSERT INTO J (k) VALUES (1)", 2},
        {"... BEGIN TRAN ... ROLLBACK", Undo::TextRollback, "J", "INSERT INTO J (k) VALUES (1)", 2},
        {"committed and deleted", Undo::Committed, "I", "INSERT INTO I (v) VALUES (1)", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString table = QString::fromLatin1(row.table);
        host->Execute(QStringLiteral("TRUNCATE TABLE ") + table);
        handOutAndUndo(*host, row, false);
        const QString counter = table == QLatin1String("I") ? QStringLiteral("id") : QStringLiteral("n");
        other->Execute(table == QLatin1String("I") ? QStringLiteral("INSERT INTO I (v) VALUES (2)")
                                                   : QStringLiteral("INSERT INTO J (k) VALUES (2)"));
        EXPECT_EQ(other->Execute(QStringLiteral("SELECT MAX(%1) FROM %2").arg(counter, table))->value(0).toLong(),
                  row.next);
    }
}

TEST(JetTransactions, AnAutoNumberIsNeverHandedOutTwice) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("tx.mdb"));
    auto c = kvtest::createJetDatabase(file, QStringLiteral("CREATE TABLE I (id COUNTER PRIMARY KEY, v LONG);\n"
                                                            "CREATE TABLE U (k LONG PRIMARY KEY);\n"));
    auto other = std::make_shared<Connection>();
    other->Open(kvtest::jetConnectString(file));
    const IdentityCase rows[] = {
        {"client recordset AddNew + UpdateBatch in BeginTrans, RollbackTrans", Undo::RecordsetBatch, "I", "", 2},
        {"INSERT in BeginTrans, RollbackTrans", Undo::RollbackTrans, "I", "INSERT INTO I (v) VALUES (1)", 2},
        {"BEGIN TRANSACTION ... ROLLBACK", Undo::TextRollback, "I", "INSERT INTO I (v) VALUES (1)", 2},
        {"committed and deleted", Undo::Committed, "I", "INSERT INTO I (v) VALUES (1)", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        c->Execute(QStringLiteral("DROP TABLE I"));
        c->Execute(QStringLiteral("CREATE TABLE I (id COUNTER PRIMARY KEY, v LONG)"));
        handOutAndUndo(*c, row, true);
        other->Execute(QStringLiteral("INSERT INTO I (v) VALUES (2)"));
        EXPECT_EQ(other->Execute(QStringLiteral("SELECT MAX(id) FROM I"))->value(0).toLong(), row.next);
    }
}

// Locks. A transaction takes its database's write lock with its first write
// (ADO's BeginTrans, BEGIN TRANSACTION alone take none); until then each
// statement reads the latest committed data and blocks no writer. A write
// waits for another connection's lock up to its time-out; a connection
// without a time-out never waits for a lock that another connection of its
// own thread holds (nothing could end that wait): it fails at once. Both
// providers.
namespace {

enum class HostDoes { Nothing, Reads, ReaderLeftOpen, TextBegin, Writes, WritesThenRollsBack };
enum class OtherIs { Sibling, SecondConnection };

struct LockRow {
    const char* what;
    HostDoes host;
    OtherIs other;
    bool otherWrites;  // deletes row 3, else reads the rows
    bool otherSucceeds;
    const char* otherSees;  // what the other connection reads ("" when it writes)
    const char* kept;       // the rows at the end (the host committed)
};

const LockRow kLockRows[] = {
    // the finding: a transaction that has only read blocks the panel's own connection (time-outs 0) for ever
    {"BeginTrans, reads: the component's own connection deletes", HostDoes::Reads, OtherIs::Sibling, true, true, "",
     "1,2,4"},
    // the neighbours
    {"BeginTrans alone", HostDoes::Nothing, OtherIs::Sibling, true, true, "", "1,2,4"},
    {"BeginTrans, a forward-only reader left open", HostDoes::ReaderLeftOpen, OtherIs::Sibling, true, true, "",
     "1,2,4"},
    {"BEGIN TRANSACTION as text, reads", HostDoes::TextBegin, OtherIs::Sibling, true, true, "", "1,2,4"},
    {"another connection deletes", HostDoes::Reads, OtherIs::SecondConnection, true, true, "", "1,2,4"},
    {"BeginTrans, written: the own connection fails at once, never waits", HostDoes::Writes, OtherIs::Sibling, true,
     false, "", "1,2,3,4"},
    {"... another connection fails at its time-out", HostDoes::Writes, OtherIs::SecondConnection, true, false, "",
     "1,2,3,4"},
    {"... reading is never blocked and sees the committed rows", HostDoes::Writes, OtherIs::Sibling, false, true,
     "1,2,3", "1,2,3,4"},
    {"written, then rolled back: the lock is gone", HostDoes::WritesThenRollsBack, OtherIs::Sibling, true, false, "",
     "1,2"},
};

// The host's side of a row: its transaction and what it does in it.
void hostBegins(Connection& host, HostDoes does, bool jet, std::shared_ptr<Recordset>& reader) {
    if (does == HostDoes::TextBegin)
        host.Execute(jet ? QStringLiteral("BEGIN TRANSACTION") : QStringLiteral("BEGIN TRAN"));
    else host.BeginTrans();
    switch (does) {
    case HostDoes::Nothing: break;
    case HostDoes::Reads:
    case HostDoes::TextBegin: host.Execute(QStringLiteral("SELECT COUNT(*) FROM U"))->value(0); break;
    case HostDoes::ReaderLeftOpen: reader = host.Execute(QStringLiteral("SELECT k FROM U ORDER BY k")); break;
    case HostDoes::Writes:
    case HostDoes::WritesThenRollsBack: host.Execute(QStringLiteral("INSERT INTO U (k) VALUES (5)")); break;
    }
}

void runLockRows(Connection& host, const std::function<std::shared_ptr<Connection>()>& second, bool jet) {
    for (const LockRow& row : kLockRows) {
        SCOPED_TRACE(row.what);
        host.Execute(QStringLiteral("DELETE FROM U"));
        for (int k = 1; k <= 3; ++k) host.Execute(QStringLiteral("INSERT INTO U (k) VALUES (%1)").arg(k));
        std::shared_ptr<Recordset> reader;
        hostBegins(host, row.host, jet, reader);
        // the component's own connection has no time-outs at all; another one a second
        const auto other = row.other == OtherIs::Sibling ? host.openSibling(0, 0) : second();
        QString text;
        QString seen;
        const int32_t error = raised(
            [&] {
                if (row.otherWrites) other->Execute(QStringLiteral("DELETE FROM U WHERE k = 3"));
                else seen = keys(*other, "SELECT k FROM U ORDER BY k");
            },
            &text);
        EXPECT_EQ(error == 0, row.otherSucceeds) << text.toStdString();
        if (!row.otherWrites) {
            EXPECT_EQ(seen.toStdString(), row.otherSees);
        }
        if (!row.otherSucceeds) {
            EXPECT_TRUE(text.contains(QLatin1String("another connection")) ||
                        text.contains(QLatin1String("another session")))
                << text.toStdString();
        }
        if (row.host == HostDoes::WritesThenRollsBack) {
            host.RollbackTrans();
            EXPECT_EQ(raised([&] { other->Execute(QStringLiteral("DELETE FROM U WHERE k = 3")); }), 0);
            host.BeginTrans();
        }
        // read committed: the host sees the other's delete, and its own write after it succeeds
        if (row.otherWrites && row.otherSucceeds) {
            EXPECT_EQ(keys(host, "SELECT k FROM U ORDER BY k").toStdString(), "1,2");
        }
        if (row.host != HostDoes::WritesThenRollsBack) {
            EXPECT_EQ(raised([&] { host.Execute(QStringLiteral("DELETE FROM U WHERE k = 5")); }, &text), 0)
                << text.toStdString();
            EXPECT_EQ(raised([&] { host.Execute(QStringLiteral("INSERT INTO U (k) VALUES (4)")); }, &text), 0)
                << text.toStdString();
        }
        reader.reset();
        if (row.host == HostDoes::TextBegin) host.Execute(QStringLiteral("COMMIT"));
        else host.CommitTrans();
        EXPECT_EQ(keys(*other, "SELECT k FROM U ORDER BY k").toStdString(), row.kept);
    }
}

}  // namespace

TEST_F(Transactions, ATransactionLocksWithItsFirstWrite) {
    runLockRows(
        *host,
        [this] {
            auto c = server.connect(QStringLiteral("Tx"));
            c->setCommandTimeout(1);
            return c;
        },
        false);
    // @@TRANCOUNT counts the transaction before its first write
    host->BeginTrans();
    EXPECT_EQ(host->Execute(QStringLiteral("SELECT @@TRANCOUNT"))->value(0).toLong(), 1);
    host->RollbackTrans();
}

TEST(JetTransactions, ATransactionLocksWithItsFirstWrite) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("locks.mdb"));
    auto host = kvtest::createJetDatabase(file, QStringLiteral("CREATE TABLE U (k LONG PRIMARY KEY);\n"));
    runLockRows(
        *host,
        [&] {
            auto c = std::make_shared<Connection>();
            c->Open(kvtest::jetConnectString(file));
            c->setCommandTimeout(1);
            return c;
        },
        true);
}

// A login without rights holds no lock: its BeginTrans, its refused reads
// and writes leave every writer of the database its turn, the
// administrator's own commands among them. A writer that does meet a
// transaction that has written is told so when its time-out ends: another
// connection holds the database (both providers: ATransactionLocksWithItsFirstWrite).
TEST_F(Transactions, ALoginWithoutRightsHoldsNoLock) {
    auto local = sql::LocalServer::open(server.serverName());
    local->addLogin(QStringLiteral("Gast"), QStringLiteral("Gast-Pw-123"));
    host->Execute(QStringLiteral("EXEC sp_grantdbaccess 'Gast'"));
    const struct {
        const char* what;
        const char* guestDoes;  // inside its BeginTrans ("" nothing); refused
    } rows[] = {
        {"BeginTrans alone", ""},
        {"a refused read", "SELECT k FROM U"},
        {"a refused write", "INSERT INTO U (k) VALUES (9)"},
        {"a refused procedure call", "EXEC Zaehlen"},
    };
    host->Execute(QStringLiteral("CREATE PROCEDURE Zaehlen AS INSERT INTO U (k) VALUES (8)"));
    const struct {
        const char* what;
        const char* sql;
    } writers[] = {
        {"another connection deletes", "DELETE FROM U WHERE k = 3"},
        {"the administrator grants", "GRANT SELECT ON J TO Gast"},
        {"the administrator revokes", "REVOKE SELECT ON J FROM Gast"},
    };
    for (const auto& row : rows)
        for (const auto& writer : writers) {
            SCOPED_TRACE(std::string(row.what) + ", " + writer.what);
            host->Execute(QStringLiteral("DELETE FROM U"));
            for (int k = 1; k <= 3; ++k) host->Execute(QStringLiteral("INSERT INTO U (k) VALUES (%1)").arg(k));
            auto guest = std::make_shared<Connection>();
            guest->Open(server.connectString(QStringLiteral("Tx"), QStringLiteral("Gast"), QStringLiteral("Gast-Pw-123")));
            guest->BeginTrans();
            if (*row.guestDoes) {
                EXPECT_NE(raised([&] { guest->Execute(QString::fromLatin1(row.guestDoes)); }), 0);
            }
            other->setCommandTimeout(1);
            QString text;
            EXPECT_EQ(raised([&] { other->Execute(QString::fromLatin1(writer.sql)); }, &text), 0)
                << text.toStdString();
            guest->RollbackTrans();
            guest->Close();
            EXPECT_EQ(keys(*other, "SELECT k FROM U ORDER BY k").toStdString(),
                      writer.sql[0] == 'D' ? "1,2" : "1,2,3");
        }
}
