// The local server's batches and procedures: statement boundaries without
// ";" and the transactions a failing procedure leaves behind.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

using namespace ADODB;

namespace {

class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        conn = server.createDatabase("Daten");
        conn->Execute("CREATE TABLE Werte (Nr int NOT NULL PRIMARY KEY, Text nvarchar(20) NULL)");
        conn->Execute("INSERT INTO Werte (Nr, Text) VALUES (1, 'alt')");
        conn->Execute("INSERT INTO Werte (Nr, Text) VALUES (2, 'alt')");
    }
    kv::Variant scalar(const QString& sql) { return conn->Execute(sql)->value(0); }
    // The first value of each result set of a text, joined by commas.
    std::string firstValues(const char* text) {
        QStringList results;
        for (auto rs = conn->Execute(QString::fromUtf8(text)); rs; rs = rs->nextRecordset())
            if (rs->State() == adStateOpen && !rs->isEOF()) results << rs->value(0).toString();
        return results.join(u',').toStdString();
    }
    void call(const QString& procedure) {
        int affected = 0;
        auto cmd = std::make_shared<Command>();
        cmd->setActiveConnection(conn);
        cmd->setCommandText(procedure);
        cmd->setCommandType(adCmdStoredProc);
        cmd->Execute(affected, kv::Variant::missing(), adExecuteNoRecords);
    }
    kvtest::ServerFixture server;
    std::shared_ptr<Connection> conn;
};

}  // namespace

// A SET option on its own line ends before the next statement, whichever
// word starts it; "ON DELETE" of a foreign key stays one statement.
TEST_F(Batch, SetOptionWithoutSemicolonEndsAtTheLine) {
    const struct {
        const char* body;
        const char* check;
        int expected;
    } cases[] = {
        {"SET NOCOUNT ON\n  UPDATE Werte SET Text = 'neu' WHERE Nr = 1", "SELECT COUNT(*) FROM Werte WHERE Text = 'neu'", 1},
        {"SET NOCOUNT ON\n  DELETE FROM Werte WHERE Nr = 2", "SELECT COUNT(*) FROM Werte", 1},
        {"SET NOCOUNT ON\n  INSERT INTO Werte (Nr, Text) VALUES (3, 'neu')", "SELECT COUNT(*) FROM Werte", 3},
        {"SET XACT_ABORT ON\n  SET NOCOUNT OFF\n  UPDATE Werte SET Text = 'neu'", "SELECT COUNT(*) FROM Werte WHERE Text = 'neu'", 2},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        conn->Execute("DELETE FROM Werte");
        conn->Execute("INSERT INTO Werte (Nr, Text) VALUES (1, 'alt')");
        conn->Execute("INSERT INTO Werte (Nr, Text) VALUES (2, 'alt')");
        const QString name = QStringLiteral("p%1").arg(++i);
        conn->Execute(QStringLiteral("CREATE PROCEDURE %1 AS\nBEGIN\n  %2\nEND").arg(name, QString::fromUtf8(c.body)));
        call(name);
        EXPECT_EQ(scalar(QString::fromUtf8(c.check)).toLong(), c.expected);
        // the same text as a plain batch
        conn->Execute("DELETE FROM Werte");
        conn->Execute("INSERT INTO Werte (Nr, Text) VALUES (1, 'alt')");
        conn->Execute("INSERT INTO Werte (Nr, Text) VALUES (2, 'alt')");
        conn->Execute(QString::fromUtf8(c.body));
        EXPECT_EQ(scalar(QString::fromUtf8(c.check)).toLong(), c.expected);
    }

    conn->Execute("CREATE TABLE Kinder (Nr int NOT NULL, Eltern int NULL REFERENCES Werte (Nr) ON DELETE CASCADE "
                  "ON UPDATE CASCADE)");
    conn->Execute("INSERT INTO Kinder (Nr, Eltern) VALUES (1, 1)");
    conn->Execute("DELETE FROM Werte WHERE Nr = 1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Kinder").toLong(), 0);
}

TEST_F(Batch, XactAbortRollsBackTheProcedureTransactionOnError) {
    conn->Execute(
        "CREATE PROCEDURE Abbruch AS\nBEGIN\n  SET NOCOUNT ON\n  SET XACT_ABORT ON\n  BEGIN TRAN\n"
        "  UPDATE Werte SET Text = 'neu' WHERE Nr = 1\n  INSERT INTO Werte (Nr, Text) VALUES (1, 'doppelt')\n"
        "  COMMIT TRAN\nEND");
    EXPECT_ANY_THROW(call("Abbruch"));
    EXPECT_EQ(conn->transactionLevel(), 0);
    EXPECT_EQ(scalar("SELECT Text FROM Werte WHERE Nr = 1").toString(), QStringLiteral("alt"));

    // The caller's own transaction stays open; only the procedure's work goes.
    conn->BeginTrans();
    conn->Execute("UPDATE Werte SET Text = 'Aufrufer' WHERE Nr = 2");
    EXPECT_ANY_THROW(call("Abbruch"));
    EXPECT_EQ(conn->transactionLevel(), 1);
    EXPECT_EQ(scalar("SELECT Text FROM Werte WHERE Nr = 1").toString(), QStringLiteral("alt"));
    EXPECT_EQ(scalar("SELECT Text FROM Werte WHERE Nr = 2").toString(), QStringLiteral("Aufrufer"));
    conn->CommitTrans();
    EXPECT_EQ(scalar("SELECT Text FROM Werte WHERE Nr = 2").toString(), QStringLiteral("Aufrufer"));

    // Without the option the failing INSERT ends alone, the procedure's COMMIT runs: no level is left open.
    conn->Execute(
        "CREATE PROCEDURE OhneAbbruch AS\nBEGIN\n  BEGIN TRAN\n"
        "  INSERT INTO Werte (Nr, Text) VALUES (1, 'doppelt')\n  COMMIT TRAN\nEND");
    EXPECT_ANY_THROW(call("OhneAbbruch"));
    EXPECT_EQ(conn->transactionLevel(), 0);
    while (conn->transactionLevel() > 0) conn->RollbackTrans();

    EXPECT_COM_ERROR(conn->Execute("SET XACT_ABORT VIELLEICHT"), err::ErrorsInCommand);
}

// Statements whose words include ones that start a statement elsewhere: a
// permission list (GRANT SELECT, DENY INSERT) and DROP ... IF EXISTS stay one
// statement, alone and followed by another on the next line.
TEST_F(Batch, PermissionsAndDropIfExistsAreOneStatement) {
    conn->Execute("CREATE PROCEDURE p_weg AS SELECT 1");
    conn->Execute("CREATE VIEW v_weg AS SELECT Nr FROM Werte");
    const char* statements[] = {
        "GRANT SELECT ON Werte TO public",
        "GRANT SELECT, INSERT, UPDATE, DELETE ON dbo.Werte TO public WITH GRANT OPTION",
        "GRANT EXECUTE ON p_weg TO public",
        "GRANT CREATE TABLE TO public",
        "DENY INSERT ON Werte TO public",
        "REVOKE UPDATE ON Werte FROM public CASCADE",
        "DROP PROCEDURE IF EXISTS p_weg",
        "DROP PROCEDURE IF EXISTS p_nie",
        "DROP VIEW IF EXISTS v_weg",
    };
    for (const char* statement : statements) {
        SCOPED_TRACE(statement);
        EXPECT_NO_THROW(conn->Execute(QString::fromUtf8(statement)));
        EXPECT_NO_THROW(conn->Execute(QString::fromUtf8(statement) + "\nUPDATE Werte SET Text = 'neu' WHERE Nr = 1"));
        EXPECT_EQ(scalar("SELECT Text FROM Werte WHERE Nr = 1").toString(), "neu");
        conn->Execute("UPDATE Werte SET Text = 'alt'");
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sysobjects WHERE name IN ('p_weg', 'v_weg')").toLong(), 0);
}

// GO lines cut a text into batches, each run with its own variables: GO at
// the start, twice in a row, with blanks around it, in small letters and at
// the very end; a "GO" in a string or a comment cuts nothing.
TEST_F(Batch, GoLinesCutTheTextIntoBatches) {
    const struct {
        const char* text;
        const char* results;  // the first value of each result set
    } cases[] = {
        {"SELECT 1\nGO\nSELECT 2", "1,2"},
        {"GO\nSELECT 1\nGO\n\nGO\n  GO  \nSELECT 2\ngo", "1,2"},
        {"SELECT 'GO'\nGO\nSELECT 'x' -- GO\n/* GO\n*/ SELECT 3", "GO,x,3"},
        {"-- nur ein Kommentar\nGO\nDECLARE @x int\nSET @x = 5\nSELECT @x\nGO\nDECLARE @x int\nSET @x = 6\nSELECT @x",
         "5,6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(firstValues(c.text), c.results);
    }
    // a variable of the first batch is unknown in the second
    EXPECT_THROW(conn->Execute("DECLARE @y int\nSET @y = 1\nGO\nSELECT @y"), kv::ComError);
}

// Without semicolons a statement ends where a word starts the next one, in
// any case of its letters; words that only continue a statement (a set
// operation's SELECT, CASE ... END, INSERT ... SELECT, the name of a
// transaction, the options of SET) keep it whole. Each result set shows one
// statement that returned rows.
TEST_F(Batch, StatementsEndWhereTheNextOneStarts) {
    const struct {
        const char* text;
        const char* results;  // the first value of each result set
    } cases[] = {
        {"SELECT 1 UNION ALL SELECT 2 SELECT 3", "1,3"},
        {"sElEcT 1 union select 2 except SELECT 2 select 4", "1,4"},
        {"SELECT CASE WHEN Nr = 1 THEN 'a' ELSE 'b' END FROM Werte WHERE Nr = 1 SELECT 'c'", "a,c"},
        {"INSERT INTO Werte (Nr, Text) SELECT 3, 'x' SELECT COUNT(*) FROM Werte", "3"},
        {"INSERT INTO Werte (Nr, Text) VALUES (3, 'x') SELECT COUNT(*) FROM Werte", "3"},
        {"UPDATE Werte SET Text = 'neu' WHERE Nr = 1 SELECT Text FROM Werte WHERE Nr = 1", "neu"},
        {"begin tran t1\nupdate Werte set Text = 'neu'\ncommit tran t1\nselect count(*) from Werte where Text = 'neu'",
         "2"},
        {"BEGIN TRANSACTION\nSELECT 1\nCOMMIT WORK\nSELECT 2", "1,2"},
        {"BEGIN TRAN SELECT 1 ROLLBACK SELECT 2", "1,2"},
        {"IF 1 = 1 SELECT 'ja' ELSE SELECT 'nein' SELECT 'danach'", "ja,danach"},
        {"IF 1 = 0 BEGIN SELECT 'ja' END ELSE BEGIN SELECT 'nein' END; SELECT 'danach'", "nein,danach"},
        {"WHILE (SELECT COUNT(*) FROM Werte) < 4 INSERT INTO Werte (Nr, Text) SELECT MAX(Nr) + 1, 'w' FROM Werte "
         "SELECT COUNT(*) FROM Werte",
         "4"},
        {"DECLARE @n int SET @n = 7 SELECT @n", "7"},
        {"DECLARE @n int SELECT @n = COUNT(*) FROM Werte SELECT @n", "2"},
        {"BEGIN SELECT 1 END SELECT 2", "1,2"},
        {"ALTER TABLE Werte ADD Extra int NULL SELECT COUNT(*) FROM Werte", "2"},
        {"EXEC ('SELECT 9') SELECT 10", "9,10"},
        {"SET ROWCOUNT 1 SELECT Nr FROM Werte SET ROWCOUNT 0 SELECT COUNT(*) FROM Werte", "1,2"},
        {"SET NOCOUNT ON SELECT 5", "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        conn->Execute("DELETE FROM Werte WHERE Nr > 2");
        conn->Execute("UPDATE Werte SET Text = 'alt'");
        EXPECT_EQ(firstValues(c.text), c.results);
        EXPECT_EQ(conn->transactionLevel(), 0);
        if (QByteArray(c.text).startsWith("ALTER")) conn->Execute("ALTER TABLE Werte DROP COLUMN Extra");
    }
}

// A # table a procedure makes ends with the procedure, whether it returns or
// fails, each nested procedure with its own; a # table of the caller stays.
TEST_F(Batch, TemporaryTablesOfAProcedureEndWithIt) {
    conn->Execute(
        "CREATE PROCEDURE zaehle AS\nCREATE TABLE #z (a INT)\nINSERT INTO #z (a) VALUES (1)\n"
        "SELECT COUNT(*) FROM #z");
    conn->Execute(
        "CREATE PROCEDURE bedingt @k INT AS\nIF @k = 1 CREATE TABLE #p (a INT)\n"
        "ELSE CREATE TABLE #p (z VARCHAR(5), a INT)\nINSERT INTO #p (a) VALUES (@k)\nSELECT a FROM #p");
    conn->Execute(
        "CREATE PROCEDURE scheitert AS\nCREATE TABLE #e (a INT)\n"
        "INSERT INTO Werte (Nr, Text) VALUES (1, 'doppelt')");
    conn->Execute(
        "CREATE PROCEDURE innen AS\nCREATE TABLE #i (a INT)\nINSERT INTO #i (a) VALUES (5)\n"
        "INSERT INTO #o (a) SELECT a FROM #i");
    conn->Execute(
        "CREATE PROCEDURE aussen AS\nCREATE TABLE #o (a INT)\nEXEC innen\nEXEC innen\n"
        "SELECT SUM(a) FROM #o");
    conn->Execute("CREATE PROCEDURE raeumt AS\nCREATE TABLE #r (a INT)\nDROP TABLE #r\nSELECT 7");
    const struct {
        const char* call;
        const char* result;
    } calls[] = {
        {"EXEC zaehle", "1"},    {"EXEC zaehle", "1"},
        {"EXEC bedingt 1", "1"}, {"EXEC bedingt 2", "2"},
        {"EXEC bedingt 1", "1"}, {"EXEC aussen", "10"},
        {"EXEC aussen", "10"},   {"EXEC raeumt", "7"},
        {"EXEC raeumt", "7"},    {"EXEC zaehle\nEXEC zaehle", "1,1"},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(firstValues(c.call), c.result);
    }
    for (int i = 0; i < 2; ++i) EXPECT_COM_ERROR(call("scheitert"), err::IntegrityViolation);
    // failing inside its own transaction: the INSERT ends alone and the COMMIT runs
    conn->Execute(
        "CREATE PROCEDURE haengt AS\nBEGIN TRAN\nCREATE TABLE #h (a INT)\n"
        "INSERT INTO Werte (Nr, Text) VALUES (1, 'doppelt')\nCOMMIT TRAN");
    for (int i = 0; i < 2; ++i) {
        EXPECT_COM_ERROR(call("haengt"), err::IntegrityViolation);
        EXPECT_EQ(conn->transactionLevel(), 0);
        while (conn->transactionLevel() > 0) conn->CommitTrans();
    }
    for (const char* table : {"#z", "#p", "#e", "#h", "#i", "#o", "#r"}) {
        SCOPED_TRACE(table);
        EXPECT_COM_ERROR(conn->Execute(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))),
                         err::NoSuchTable);
    }

    // the caller's own # table: the procedure uses it, and it stays
    conn->Execute("CREATE TABLE #o (a INT)");
    conn->Execute("EXEC innen");
    EXPECT_EQ(scalar("SELECT SUM(a) FROM #o").toLong(), 5);
    EXPECT_COM_ERROR(conn->Execute("SELECT COUNT(*) FROM #i"), err::NoSuchTable);

    // inside the caller's transaction, committed or rolled back
    for (const bool commit : {true, false}) {
        conn->BeginTrans();
        EXPECT_EQ(firstValues("EXEC zaehle"), "1");
        if (commit) conn->CommitTrans();
        else conn->RollbackTrans();
        EXPECT_COM_ERROR(conn->Execute("SELECT COUNT(*) FROM #z"), err::NoSuchTable);
        EXPECT_EQ(firstValues("EXEC zaehle"), "1");
    }
}
