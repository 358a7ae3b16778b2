// ADO on the local server: logins, databases, T-SQL batches and stored
// procedures, the master catalogue.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sql/Collation.h"
#include "platform/sql/LocalServer.h"
#include "platform/sql/Passwords.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <sqlite3.h>

using namespace ADODB;

namespace {

class Server : public ::testing::Test {
protected:
    void SetUp() override { conn = server.createDatabase("Daten", kvtest::fixtureScript("ado_sample_server.sql")); }
    kv::Variant scalar(const QString& sql) { return conn->Execute(sql)->value(0); }
    kvtest::ServerFixture server;
    std::shared_ptr<Connection> conn;
};

}  // namespace

TEST_F(Server, LoginsAreCheckedAgainstSaltedHashes) {
    auto c = std::make_shared<Connection>();
    EXPECT_COM_ERROR(c->Open(server.connectString("Daten", kvtest::ServerFixture::adminUser(), "falsch")), err::AuthFailed);
    ASSERT_EQ(c->Errors()->Count(), 1);
    EXPECT_EQ(c->Errors()->at(0)->NativeError(), 18456);
    EXPECT_EQ(c->Errors()->at(0)->SQLState(), QStringLiteral("28000"));
    EXPECT_COM_ERROR(c->Open(server.connectString("Daten", "niemand", "x")), err::AuthFailed);
    EXPECT_COM_ERROR(c->Open(server.connectString("Fehlt")), err::E_FAIL);
    // the password is not stored in the clear (and no connection reads what is stored)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(sql::LocalServer::open(server.serverName())->masterFile().toUtf8().constData(), &db,
                                  SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sql::registerTextCollation(db);  // the names' index is in the layer's order
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT hash, typeof(hash) FROM __kv_logins WHERE name = 'kvadmin'", -1, &st, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "blob");
        EXPECT_EQ(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0))
                      .indexOf(kvtest::ServerFixture::adminPassword().toUtf8()),
                  -1);
        sqlite3_finalize(st);
        sqlite3_close_v2(db);
    }
    auto master = server.connect("master");
    EXPECT_TRUE(master->Execute("SELECT password FROM master..syslogins WHERE name = 'kvadmin'")->value(0).isNull());
    // integrated security maps to the operating-system user
    c->Open(QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=Daten;Data Source=%1").arg(server.serverName()));
    EXPECT_EQ(c->Execute("SELECT SYSTEM_USER")->value(0).toString(), sql::LocalServer::osUser());
}

TEST_F(Server, SystemVariablesAndFunctions) {
    auto s = sql::LocalServer::open(server.serverName());
    s->setVersion("Microsoft SQL Server 2005 - 9.00 Express Edition");
    EXPECT_EQ(scalar("Select @@Version As Version").toString(), QStringLiteral("Microsoft SQL Server 2005 - 9.00 Express Edition"));
    EXPECT_EQ(scalar("SELECT @@servername").toString(), server.serverName());
    EXPECT_EQ(scalar("SELECT DATABASEPROPERTYEX('Daten', 'Status')").toString(), QStringLiteral("ONLINE"));
    EXPECT_EQ(scalar("SELECT QUOTENAME('a]b')").toString(), QStringLiteral("[a]]b]"));
    EXPECT_EQ(scalar("SELECT LEN('ab  ')").toLong(), 2);
    EXPECT_EQ(scalar("SELECT ISNULL(NULL, 'x')").toString(), QStringLiteral("x"));
    EXPECT_EQ(scalar("SELECT COLUMNPROPERTY(OBJECT_ID('Kunden'), 'Ort', 'AllowsNull')").toLong(), 1);
    EXPECT_EQ(scalar("SELECT COLUMNPROPERTY(OBJECT_ID('Kunden'), 'Nr', 'IsIdentity')").toLong(), 1);
    EXPECT_TRUE(scalar("SELECT COLUMNPROPERTY(OBJECT_ID('Kunden'), 'Fehlt', 'AllowsNull')").isNull());
    EXPECT_FALSE(scalar("SELECT OBJECT_ID('KundenNachOrt')").isNull());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Kunden WHERE Name = 'MÜLLER'").toLong(), 1);  // text without case
    EXPECT_EQ(scalar("SELECT UPPER('straße')").toString(), QStringLiteral("STRAßE"));    // one character for one
    EXPECT_EQ(conn->Execute("SELECT Seit FROM Kunden WHERE Nr = 1")->field(0)->Type(), adDBTimeStamp);
    EXPECT_EQ(conn->Execute("SELECT Aktiv FROM Kunden WHERE Nr = 1")->value(0), kv::Variant(true));
}

TEST_F(Server, StoredProceduresWithOutputAndReturnValues) {
    auto cmd = std::make_shared<Command>();
    cmd->setActiveConnection(conn);
    cmd->setCommandText("KundenNachOrt");
    cmd->setCommandType(adCmdStoredProc);
    cmd->Parameters()->Append(cmd->createParameter("@RETURN_VALUE", adInteger, adParamReturnValue));
    cmd->Parameters()->Append(cmd->createParameter("[Ort]", adVarWChar, adParamInput, 40, kv::Variant("Köln")));
    cmd->Parameters()->Append(cmd->createParameter("@Anzahl", adInteger, adParamOutput));
    auto rs = cmd->Execute();
    ASSERT_FALSE(rs->isEOF());
    EXPECT_EQ(rs->value("Name").toString(), QStringLiteral("Meier"));
    EXPECT_EQ(cmd->Parameters()->at(2)->Value().toLong(), 1);
    EXPECT_EQ(cmd->Parameters()->at(0)->Value().toLong(), 7);
    // EXEC and a bare call in text, with named arguments
    auto r2 = conn->Execute("EXEC KundenNachOrt @Ort = 'Bonn'");
    EXPECT_EQ(r2->value("Name").toString(), QStringLiteral("Müller"));
    auto r3 = conn->Execute("KundenNachOrt 'Bonn'");
    EXPECT_EQ(r3->value("Nr").toLong(), 1);
    // a missing argument is an error
    EXPECT_COM_ERROR(conn->Execute("EXEC KundenNachOrt"), err::ErrorsInCommand);
    EXPECT_TRUE(conn->Errors()->at(0)->Description().contains(QLatin1String("@Ort")));
}

TEST_F(Server, ProcedureTextIsKeptAndCanBeAlteredAndDropped) {
    conn->Execute("CREATE PROCEDURE Verdoppeln (@x int, @y int OUTPUT) AS\nBEGIN\n  SET @y = @x * 2\n  IF @y > 10\n    RETURN 1\n  ELSE\n    RETURN 0\nEND");
    auto cmd = std::make_shared<Command>();
    cmd->setActiveConnection(conn);
    cmd->setCommandText("Verdoppeln");
    cmd->setCommandType(adCmdStoredProc);
    cmd->Parameters()->Refresh();
    ASSERT_EQ(cmd->Parameters()->Count(), 3);
    cmd->Parameters()->at(1)->setValue(kv::Variant(int32_t(6)));
    int n = 0;
    cmd->Execute(n, kv::Variant::missing(), adExecuteNoRecords);
    EXPECT_EQ(cmd->Parameters()->at(2)->Value().toLong(), 12);
    EXPECT_EQ(cmd->Parameters()->at(0)->Value().toLong(), 1);
    conn->Execute("ALTER PROCEDURE Verdoppeln (@x int, @y int OUTPUT) AS SET @y = @x * 3");
    cmd->Execute(n, kv::Variant::missing(), adExecuteNoRecords);
    EXPECT_EQ(cmd->Parameters()->at(2)->Value().toLong(), 18);
    EXPECT_COM_ERROR(conn->Execute("CREATE PROCEDURE Verdoppeln AS SELECT 1"), err::ErrorsInCommand);
    conn->Execute("DROP PROCEDURE Verdoppeln");
    EXPECT_COM_ERROR(conn->Execute("DROP PROCEDURE Verdoppeln"), err::ErrorsInCommand);
}

// Refresh of a server's own procedure lists its return value and raises
// nothing; the caller appends the arguments it passes, as for a call without
// Refresh. A name the server does not know stays unknown (2812).
TEST_F(Server, RefreshOfASystemProcedureListsItsReturnValue) {
    sql::LocalServer::open(server.serverName())->addLogin("Pruefer", "Pruefer-Pw-1");
    auto command = [&](const char* name) {
        auto cmd = std::make_shared<Command>();
        cmd->setActiveConnection(conn);
        cmd->setCommandText(QString::fromUtf8(name));
        cmd->setCommandType(adCmdStoredProc);
        return cmd;
    };
    for (const char* name : {"sp_grantdbaccess", "SP_ADDROLEMEMBER", "dbo.sp_revokedbaccess", "[sp_dropuser]",
                             "master..sp_cycle_errorlog", "master.dbo.sp_detach_db", "xp_get_tape_devices"}) {
        SCOPED_TRACE(name);
        auto cmd = command(name);
        EXPECT_NO_THROW(cmd->Parameters()->Refresh());
        ASSERT_EQ(cmd->Parameters()->Count(), 1);
        EXPECT_EQ(cmd->Parameters()->at(0)->Direction(), adParamReturnValue);
    }
    auto grant = command("sp_grantdbaccess");
    grant->Parameters()->Refresh();
    grant->Parameters()->Append(std::make_shared<Parameter>(QStringLiteral("@loginame"), adVarWChar, adParamInput, 128,
                                                            kv::Variant(QStringLiteral("Pruefer"))));
    int n = 0;
    grant->Execute(n, kv::Variant::missing(), adExecuteNoRecords);
    auto pruefer = std::make_shared<Connection>();
    EXPECT_NO_THROW(pruefer->Open(server.connectString("Daten", "Pruefer", "Pruefer-Pw-1")));
    for (const char* name : {"master..sp_gibtsnicht", "sp_gibtsnicht"}) {
        SCOPED_TRACE(name);
        EXPECT_COM_ERROR(command(name)->Parameters()->Refresh(), err::ErrorsInCommand);
        EXPECT_EQ(conn->Errors()->at(0)->NativeError(), 2812);
    }
}

// A procedure is parsed once per text: a call after ALTER runs the new text
// also when another connection altered it, and a dropped one is gone.
TEST_F(Server, ParsedProceduresFollowAlterAndDrop) {
    conn->Execute("CREATE PROCEDURE Mal (@x int) AS SELECT @x * 2 AS r");
    auto other = server.connect("Daten");
    auto call = [](const std::shared_ptr<Connection>& c) { return c->Execute("EXEC Mal 7")->value(0).toLong(); };
    EXPECT_EQ(call(conn), 14);
    EXPECT_EQ(call(conn), 14);
    other->Execute("ALTER PROCEDURE Mal (@x int) AS SELECT @x * 3 AS r");
    EXPECT_EQ(call(conn), 21);
    EXPECT_EQ(call(other), 21);
    conn->Execute("ALTER PROCEDURE Mal (@x int) AS SELECT @x * 4 AS r");
    EXPECT_EQ(call(other), 28);
    other->Execute("DROP PROCEDURE Mal");
    EXPECT_COM_ERROR(call(conn), err::ErrorsInCommand);
    EXPECT_EQ(conn->Errors()->at(0)->NativeError(), 2812);
    // made again with the first text: that text runs again
    conn->Execute("CREATE PROCEDURE Mal (@x int) AS SELECT @x * 2 AS r");
    EXPECT_EQ(call(other), 14);
}

TEST_F(Server, BatchesWithVariablesControlFlowAndGo) {
    auto rs = conn->Execute(
        "DECLARE @n int, @name nvarchar(50)\n"
        "SET @n = 0\n"
        "WHILE @n < 3\n"
        "BEGIN\n"
        "  SET @n = @n + 1\n"
        "  INSERT INTO Kunden (Name, Ort) VALUES ('Neu' + CONVERT(varchar(10), @n), 'Trier')\n"
        "END\n"
        "SELECT @name = Name FROM Kunden WHERE Ort = 'Trier' ORDER BY Name\n"
        "IF @name = 'Neu3' PRINT 'ok' ELSE RAISERROR('falsch', 16, 1)\n"
        "SELECT @name AS Letzter, @@ROWCOUNT AS Zeilen\n"
        "GO\n"
        "set rowcount 1\n"
        "GO\n"
        "SELECT Name FROM Kunden ORDER BY Nr\n"
        "GO\n"
        "set rowcount 0\n");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Kunden WHERE Ort = 'Trier'").toLong(), 3);
    auto r2 = conn->Execute("DECLARE @x int SET @x = 5 SELECT @x + 1 AS y");
    EXPECT_EQ(r2->value("y").toLong(), 6);
    // set rowcount limits the rows of a query
    conn->Execute("set rowcount 2");
    auto r3 = conn->Execute("SELECT Name FROM Kunden");
    int rows = 0;
    while (!r3->isEOF()) {
        ++rows;
        r3->MoveNext();
    }
    EXPECT_EQ(rows, 2);
    conn->Execute("set rowcount 0");
}

// As the server runs a batch (XACT_ABORT OFF): a statement that fails ends
// alone, what the batch did before it stays, and the error reaches the caller.
TEST_F(Server, AFailingStatementOfABatchEndsAlone) {
    EXPECT_COM_ERROR(conn->Execute("INSERT INTO Kunden (Name) VALUES ('A')\nINSERT INTO Kunden (Name) VALUES (NULL)"),
                     err::IntegrityViolation);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Kunden WHERE Name = 'A'").toLong(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Kunden WHERE Name IS NULL").toLong(), 0);
    EXPECT_COM_ERROR(conn->Execute("RAISERROR('Abbruch %s', 16, 1, 'jetzt')"), err::ErrorsInCommand);
    EXPECT_EQ(conn->Errors()->at(0)->Description(), QStringLiteral("Abbruch jetzt"));
    EXPECT_COM_ERROR(conn->Execute("CREATE TRIGGER t ON Kunden FOR INSERT AS SELECT 1"), err::ErrorsInCommand);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Kunden").toLong(), 3);
}

TEST_F(Server, ViewsDatabasesAndTheMasterCatalogue) {
    conn->Execute("CREATE VIEW dbo.BonnerKunden AS SELECT Nr, Name FROM Kunden WHERE Ort = 'Bonn'");
    EXPECT_EQ(scalar("SELECT Name FROM BonnerKunden").toString(), QStringLiteral("Müller"));
    conn->Execute("CREATE DATABASE Zweite");
    auto s = sql::LocalServer::open(server.serverName());
    ASSERT_TRUE(s->database("zweite").has_value());
    auto z = server.connect("Zweite");
    z->Execute("CREATE TABLE x (a int)");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM master.sysdatabases WHERE name = 'Zweite'").toLong(), 1);
    z->Close();
    conn->Execute("DROP DATABASE Zweite");
    EXPECT_FALSE(s->database("Zweite").has_value());
    // status flags
    s->setDatabaseStatus("Daten", sql::dbStatusReadOnly);
    auto ro = server.connect("Daten");
    EXPECT_COM_ERROR(ro->Execute("DELETE FROM Kunden"), err::ReadOnly);
    s->setDatabaseStatus("Daten", sql::dbStatusSuspect);
    auto c = std::make_shared<Connection>();
    EXPECT_COM_ERROR(c->Open(server.connectString("Daten")), err::E_FAIL);
    s->setDatabaseStatus("Daten", 0);
}

// A password verified once is not hashed again when the next connection
// opens, even after the last connection of the server closed; a changed
// password or a dropped login is not served from that memory.
TEST(LocalServer, AVerifiedPasswordIsRememberedUntilItChanges) {
    kvtest::ServerFixture f;
    f.createDatabase("Daten")->Close();
    sql::LocalServer::open(f.serverName())->addLogin("Pruefer", "Alt-Pw-1");
    auto openAs = [&](const QString& password) {
        auto c = std::make_shared<Connection>();
        c->Open(f.connectString("master", "Pruefer", password));
        c->Close();
    };
    openAs("Alt-Pw-1");
    const quint64 hashes = sql::passwords::hashesComputed();
    openAs("Alt-Pw-1");
    openAs("Alt-Pw-1");
    EXPECT_EQ(sql::passwords::hashesComputed(), hashes);
    EXPECT_COM_ERROR(openAs("alt-pw-1"), err::AuthFailed);

    sql::LocalServer::open(f.serverName())->setPassword("pruefer", "Neu-Pw-2");
    EXPECT_COM_ERROR(openAs("Alt-Pw-1"), err::AuthFailed);
    openAs("Neu-Pw-2");
    const quint64 afterChange = sql::passwords::hashesComputed();
    openAs("Neu-Pw-2");
    EXPECT_EQ(sql::passwords::hashesComputed(), afterChange);

    sql::LocalServer::open(f.serverName())->removeLogin("PRUEFER");
    EXPECT_COM_ERROR(openAs("Neu-Pw-2"), err::AuthFailed);
    // a login made anew under the same name and password is checked anew
    sql::LocalServer::open(f.serverName())->addLogin("Pruefer", "Neu-Pw-2");
    const quint64 beforeNew = sql::passwords::hashesComputed();
    openAs("Neu-Pw-2");
    EXPECT_EQ(sql::passwords::hashesComputed(), beforeNew + 1);
}

TEST(LocalServer, LoginsRolesBackupsAndJobs) {
    kvtest::ServerFixture f;
    auto s = sql::LocalServer::open(f.serverName());
    EXPECT_TRUE(s->isRoleMember("sysadmin", kvtest::ServerFixture::adminUser()));
    s->addLogin("KORVANT", "geheim");
    EXPECT_TRUE(s->checkPassword("korvant", "geheim"));
    EXPECT_FALSE(s->checkPassword("KORVANT", "Geheim"));
    EXPECT_COM_ERROR(s->addLogin("KORVANT", "x"), err::ErrorsInCommand);
    s->setPassword("KORVANT", "neu");
    EXPECT_TRUE(s->checkPassword("KORVANT", "neu"));
    s->addRoleMember("sysadmin", "KORVANT");
    EXPECT_TRUE(s->roleMembers("SYSADMIN").contains("KORVANT"));
    EXPECT_COM_ERROR(s->addRoleMember("keinerolle", "KORVANT"), err::ErrorsInCommand);
    s->removeLogin("KORVANT");
    EXPECT_FALSE(s->loginExists("KORVANT"));
    s->addBackupRecord({"Daten", "D", 45000.0, 45000.5, "disk", "/tmp/d.bak"});
    s->addBackupRecord({"Daten", "D", 45100.0, 45100.5, "disk", "/tmp/d2.bak"});
    auto master = f.createDatabase("Daten");
    auto rs = master->Execute("select backup_finish_date from msdb..backupset where type = 'D' and database_name = 'Daten' order by backup_finish_date desc");
    EXPECT_EQ(rs->value(0), kv::Variant::date(45100.5));
    sql::JobInfo job;
    job.name = "Sicherung";
    job.owner = "sa";
    job.steps.append(sql::JobStepInfo{1, "Step 1", "TSQL", "Daten", "BACKUP DATABASE Daten", 0});
    job.schedules.append(sql::JobScheduleInfo{"Täglich", true, 8, 62, 1, 23000, 20240307});
    s->saveJob(job);
    auto back = s->job("sicherung");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->schedules.value(0).activeStartTime, 23000);
    EXPECT_EQ(back->steps.value(0).command, QStringLiteral("BACKUP DATABASE Daten"));
    EXPECT_EQ(s->jobNames(), QStringList{"Sicherung"});
    EXPECT_TRUE(s->removeJob("Sicherung"));
    EXPECT_FALSE(s->removeJob("Sicherung"));
}

// Who a connection is, as SQL Server answers it: SYSTEM_USER, SUSER_SNAME()
// and SUSER_NAME() the login as the server keeps its name (not as typed at
// login), USER_NAME(), CURRENT_USER and SESSION_USER the database user: dbo
// for sysadmin and the database's owner, else the user mapped to the login,
// else (in master and msdb) guest.
// ALTER COLUMN by a user who may read and write a table but not change it is
// refused before any row is converted: the refusal shows none of its values.
TEST_F(Server, AColumnChangeWithoutTheRightShowsNoValue) {
    auto s = sql::LocalServer::open(server.serverName());
    s->addLogin("plain", "Plain-Pw-1");
    conn->Execute("EXEC sp_grantdbaccess 'plain'");
    conn->Execute("CREATE TABLE geheim (nr int NOT NULL PRIMARY KEY, code varchar(20))");
    conn->Execute("INSERT INTO geheim VALUES (1, 'Tresor-4711')");
    conn->Execute("GRANT SELECT, INSERT, UPDATE, DELETE ON geheim TO plain");
    auto c = std::make_shared<Connection>();
    c->Open(server.connectString("Daten", "plain", "Plain-Pw-1"));
    for (const char* change :
         {"ALTER TABLE geheim ALTER COLUMN code int", "ALTER TABLE geheim ALTER COLUMN code varchar(5)",
          "ALTER TABLE geheim ALTER COLUMN code varchar(30) NULL"}) {
        SCOPED_TRACE(change);
        try {
            c->Execute(change);
            ADD_FAILURE() << "the change ran";
        } catch (const kv::ComError& e) {
            EXPECT_EQ(c->Errors()->at(0)->NativeError(), 3704) << e.what();
            EXPECT_FALSE(e.description().contains(QLatin1String("Tresor"))) << e.what();
        }
    }
    EXPECT_EQ(scalar("SELECT code FROM geheim").toString(), "Tresor-4711");
    // the table's owner's side: dbo changes it
    conn->Execute("ALTER TABLE geheim ALTER COLUMN code varchar(30) NULL");
}

TEST_F(Server, TheLoginAndTheDatabaseUserAsTheServerKeepsThem) {
    auto s = sql::LocalServer::open(server.serverName());
    s->addLogin("nouser", "Nouser-Pw-1");
    s->addLogin("plain", "Plain-Pw-1");
    s->addLogin("chef", "Chef-Pw-1");
    s->addRoleMember("sysadmin", "chef");
    conn->Execute("EXEC sp_grantdbaccess 'nouser', 'lagerist'");
    conn->Execute("EXEC sp_grantdbaccess 'plain'");
    struct Row {
        const char* login;  // as typed
        const char* password;
        const char* database;
        const char* expected;  // SYSTEM_USER SUSER_SNAME() SUSER_NAME() USER_NAME() CURRENT_USER SESSION_USER
    };
    const QString admin = kvtest::ServerFixture::adminUser();
    const std::vector<Row> table{
        {"NoUser", "Nouser-Pw-1", "Daten", "nouser nouser nouser lagerist lagerist lagerist"},
        {"nouser", "Nouser-Pw-1", "Daten", "nouser nouser nouser lagerist lagerist lagerist"},
        {"plain ", "Plain-Pw-1", "Daten", "plain plain plain plain plain plain"},
        {"PLAIN", "Plain-Pw-1", "Daten", "plain plain plain plain plain plain"},
        {"Chef", "Chef-Pw-1", "Daten", "chef chef chef dbo dbo dbo"},
        {"nouser", "Nouser-Pw-1", "master", "nouser nouser nouser guest guest guest"},
        {"chef", "Chef-Pw-1", "master", "chef chef chef dbo dbo dbo"},
    };
    const QString query = QStringLiteral(
        "SELECT SYSTEM_USER + ' ' + SUSER_SNAME() + ' ' + SUSER_NAME() + ' ' + USER_NAME() + ' ' + CURRENT_USER + ' ' + "
        "SESSION_USER");
    for (const Row& row : table) {
        auto c = std::make_shared<Connection>();
        c->Open(server.connectString(row.database, row.login, row.password));
        EXPECT_EQ(c->Execute(query)->value(0).toString().toStdString(), row.expected)
            << "[" << row.login << "] in " << row.database;
    }
    // the database's owner is its dbo
    s->addRoleMember("dbcreator", "plain");
    auto own = std::make_shared<Connection>();
    own->Open(server.connectString("master", "plain", "Plain-Pw-1"));
    own->Execute("CREATE DATABASE Eigenes");
    own->Close();
    own->Open(server.connectString("Eigenes", "plain", "Plain-Pw-1"));
    EXPECT_EQ(own->Execute(query)->value(0).toString(), "plain plain plain dbo dbo dbo");
    EXPECT_EQ(conn->Execute("SELECT USER_NAME()")->value(0).toString(), "dbo");
    EXPECT_EQ(conn->Execute("SELECT SYSTEM_USER")->value(0).toString(), admin);
}
