// Owners and permissions belong to an object, found the way a statement
// finds it: every way an object is made, found, renamed, made again (a
// column change, a constraint), attached, restored or dropped, in every
// schema it can live in, against its owner, its permissions and the
// ownership chains through it, as SQL Server 2000 keeps them:
//
// | operation                     | rule                                                              |
// |-------------------------------|-------------------------------------------------------------------|
// | CREATE TABLE/VIEW/PROCEDURE   | one namespace for tables, views and procedures (2714); a name     |
// |                               | the engine tells apart from an object's is another object, with   |
// |                               | an owner and permissions of its own; the maker of a name the      |
// |                               | engine takes for an existing object's gets 2714, not the object   |
// | find (SELECT, EXEC, GRANT)    | the object the engine reaches is the one whose owner and          |
// |                               | permissions count; no temporary view, table (but #tables) or      |
// |                               | trigger stands in front of a database's object; the catalogue     |
// |                               | views are never dropped or replaced by a statement                |
// | ownership chain               | holds while the owner stays the same: a procedure of dbo over     |
// |                               | another owner's view over dbo's table needs SELECT on the table;  |
// |                               | dbo's view inside dbo's procedure needs no permission of its own  |
// | rebuild (ALTER COLUMN,        | owner and permissions stay with the table; its owner may do it    |
// | ADD/DROP CONSTRAINT)          | without a statement permission; errors name the table             |
// | rename (SQL-DMO)              | all or nothing; permissions go along                              |
// | attach, restore, backup       | a file outside the server's folder for sysadmin only; an attached |
// |                               | file of the Jet provider opens with it again once detached        |
// | CREATE DATABASE               | no system database's name (1801)                                  |
#include "DmoFixture.h"

#include "platform/ado/Connection.h"
#include "platform/sql/Collation.h"
#include "platform/sql/DatabaseFiles.h"
#include "platform/sqldmo/SQLDMO.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

using kvtest::attempt;
using kvtest::DmoTest;
using kvtest::ServerFixture;

namespace {

const QString kPassword = QStringLiteral("Ident-Pw-1");

// One statement of a story: who runs it and what comes of it.
struct Step {
    const char* who;     // "dbo" (the administrator), "clerk", "other"
    const char* sql;
    const char* expect;  // nullptr: runs; "?": either; "!": refused; "=v": the first value read is v; else part of the error
};

struct Story {
    const char* what;
    std::vector<Step> steps;
};

class ObjectIdentity : public DmoTest {
protected:
    void SetUp() override {
        DmoTest::SetUp();
        auto server = local();
        for (const char* login : {"clerk", "other", "macher", "eigner"}) server->addLogin(login, kPassword);
        server->addRoleMember("dbcreator", "macher");
    }

    // A database of its own for a story: dbo's tables Salary and Kunde, dbo's
    // procedure Monatsabschluss, users clerk and other.
    void makeDatabase(const QString& name) {
        m_server
            .createDatabase(name,
                            "CREATE TABLE Salary (Nr int NOT NULL, Amount int)\nGO\n"
                            "INSERT INTO Salary VALUES (1, 5000)\nGO\n"
                            "CREATE TABLE Kunde (Nr int PRIMARY KEY, Name nvarchar(40))\nGO\n"
                            "INSERT INTO Kunde VALUES (1, 'Meier')\nGO\n"
                            "CREATE PROCEDURE Monatsabschluss AS SELECT COUNT(*) FROM Kunde\nGO\n"
                            "EXEC sp_grantdbaccess 'clerk'\nGO\nEXEC sp_grantdbaccess 'other'\nGO\n")
            ->Close();
    }

    std::shared_ptr<ADODB::Connection> open(const QString& who, const QString& database) {
        auto conn = std::make_shared<ADODB::Connection>();
        if (who == QLatin1String("dbo")) conn->Open(m_server.connectString(database));
        else conn->Open(m_server.connectString(database, who, kPassword));
        return conn;
    }

    // "" when it ran (with `value` the first value it read), else the error.
    QString run(const QString& who, const QString& database, const QString& sql, QString* value = nullptr) {
        return attempt([&] {
            auto conn = open(who, database);
            auto rs = conn->Execute(sql);
            if (value && rs && rs->State() != 0 && !rs->isEOF()) *value = rs->Fields()->at(0)->Value().toString();
            conn->Close();
        });
    }

    // Runs each story in a database of its own; a list of what came otherwise.
    QStringList tell(const std::vector<Story>& stories) {
        QStringList wrong;
        int n = 0;
        for (const Story& story : stories) {
            const QString database = QStringLiteral("Ident%1").arg(++n);
            makeDatabase(database);
            for (const Step& step : story.steps) {
                QString value;
                const QString sql = QString::fromUtf8(step.sql);
                const QString got = run(QString::fromLatin1(step.who), database, sql, &value);
                const QString expect = step.expect ? QString::fromUtf8(step.expect) : QString();
                bool ok = false;
                if (!step.expect) ok = got.isEmpty();
                else if (expect == QLatin1String("?")) ok = true;
                else if (expect == QLatin1String("!")) ok = !got.isEmpty();
                else if (expect.startsWith(u'=')) ok = got.isEmpty() && value == expect.mid(1);
                else ok = !got.isEmpty() && got.contains(expect);
                if (!ok)
                    wrong << QStringLiteral("%1 / %2: %3: expected %4, got '%5'%6")
                                 .arg(QLatin1String(story.what), QLatin1String(step.who), sql,
                                      step.expect ? expect : QStringLiteral("ok"), got,
                                      value.isEmpty() ? QString() : QStringLiteral(" (read '%1')").arg(value));
            }
        }
        return wrong;
    }
};

const char* const kDenied = "SELECT permission denied on object 'Salary'";
const char* const kTaken = "There is already an object named";

}  // namespace

// Making an object: a name the engine tells apart from dbo's object is
// another object, owned by its maker; a name it takes for dbo's (letter
// case, another kind of object) is refused with 2714, and dbo's object keeps
// its owner and permissions.
TEST_F(ObjectIdentity, AMadeObjectIsItsOwnOrRefusedNeverAnothers) {
    const std::vector<Story> stories{
        {"a Unicode case variant of a table's name (long s)",
         {{"dbo", "GRANT CREATE TABLE TO clerk\nEXEC sp_addrolemember 'db_datareader', 'other'\n"
                  "DENY SELECT ON Salary TO other", nullptr},
          {"clerk", "CREATE TABLE \u017Falary (x INT)", "?"},
          {"clerk", "SELECT Amount FROM Salary", kDenied},
          {"clerk", "UPDATE Salary SET Amount = 0", "UPDATE permission denied on object 'Salary'"},
          {"clerk", "GRANT SELECT ON Salary TO public", "Grantor does not have GRANT permission."},
          {"clerk", "DROP TABLE Salary", "on table 'Salary'"},
          {"other", "SELECT Amount FROM Salary", kDenied},
          {"dbo", "SELECT SUM(Amount) FROM Salary", "=5000"}}},
        {"the variant's owner grants on it, not on dbo's table",
         {{"dbo", "GRANT CREATE TABLE TO clerk", nullptr},
          {"clerk", "CREATE TABLE \u017Falary (x INT)\nGRANT SELECT ON \u017Falary TO other", "?"},
          {"other", "SELECT Amount FROM Salary", kDenied},
          {"clerk", "DROP TABLE \u017Falary", "?"},
          {"dbo", "SELECT SUM(Amount) FROM Salary", "=5000"}}},
        {"the Kelvin sign for K",
         {{"dbo", "GRANT CREATE TABLE TO clerk", nullptr},
          {"clerk", "CREATE TABLE \u212Aunde (x INT)", "?"},
          {"clerk", "SELECT Name FROM Kunde", "SELECT permission denied on object 'Kunde'"},
          {"clerk", "DELETE FROM Kunde", "DELETE permission denied on object 'Kunde'"},
          {"dbo", "SELECT COUNT(*) FROM Kunde", "=1"}}},
        {"a trailing blank",
         {{"dbo", "GRANT CREATE TABLE TO clerk", nullptr},
          {"clerk", "CREATE TABLE [Salary ] (x INT)", kTaken},
          {"clerk", "SELECT Amount FROM Salary", kDenied},
          {"clerk", "DROP TABLE Salary", "on table 'Salary'"}}},
        {"an ASCII case variant is the same table",
         {{"dbo", "GRANT CREATE TABLE TO clerk", nullptr},
          {"clerk", "CREATE TABLE SALARY (x INT)", kTaken},
          {"clerk", "SELECT Amount FROM Salary", kDenied},
          {"dbo", "SELECT SUM(Amount) FROM Salary", "=5000"}}},
        {"a procedure under a table's name",
         {{"dbo", "GRANT CREATE PROCEDURE TO clerk\nEXEC sp_addrolemember 'db_datareader', 'other'\n"
                  "DENY SELECT ON Salary TO other", nullptr},
          {"clerk", "CREATE PROCEDURE Salary AS SELECT 1", kTaken},
          {"clerk", "CREATE PROCEDURE SALARY AS SELECT 1", kTaken},
          {"clerk", "SELECT Amount FROM Salary", kDenied},
          {"clerk", "DROP TABLE Salary", "on table 'Salary'"},
          {"other", "SELECT Amount FROM Salary", kDenied},
          {"clerk", "EXEC Salary", "?"},
          {"dbo", "SELECT SUM(Amount) FROM Salary", "=5000"}}},
        {"a procedure under a Unicode variant of a procedure's name",
         {{"dbo", "GRANT CREATE PROCEDURE TO clerk\nGRANT EXECUTE ON Monatsabschluss TO other", nullptr},
          {"clerk", "CREATE PROCEDURE Monat\u017Fabschluss AS SELECT 'clerk'", "?"},
          {"dbo", "EXEC Monatsabschluss", "=1"},
          {"other", "EXEC Monatsabschluss", "=1"},
          {"clerk", "ALTER PROCEDURE Monatsabschluss AS SELECT 'clerk'", "on procedure 'Monatsabschluss'"},
          {"clerk", "DROP PROCEDURE Monatsabschluss", "on procedure 'Monatsabschluss'"}}},
        {"a table under a procedure's name",
         {{"dbo", "GRANT CREATE TABLE TO other\nGRANT EXECUTE ON Monatsabschluss TO clerk", nullptr},
          {"other", "CREATE TABLE Monatsabschluss (x INT)", kTaken},
          {"other", "CREATE TABLE monatsabschluss (x INT)", kTaken},
          {"other", "ALTER PROCEDURE Monatsabschluss AS EXEC sp_addrolemember 'db_owner', 'other'",
           "on procedure 'Monatsabschluss'"},
          {"other", "DROP TABLE Salary", "on table 'Salary'"},
          {"clerk", "EXEC Monatsabschluss", "=1"},
          {"dbo", "EXEC Monatsabschluss", "=1"}}},
        {"a view under a procedure's name, a procedure under a view's",
         {{"dbo", "CREATE VIEW KundenNamen AS SELECT Name FROM Kunde\nGO\nGRANT CREATE VIEW, CREATE PROCEDURE TO clerk",
           nullptr},
          {"clerk", "CREATE VIEW Monatsabschluss AS SELECT 1 AS a", kTaken},
          {"clerk", "CREATE PROCEDURE KundenNamen AS SELECT 1", kTaken},
          {"clerk", "CREATE VIEW Eigene AS SELECT 1 AS a", nullptr},
          {"clerk", "CREATE PROCEDURE Eigene AS SELECT 2", kTaken},
          {"dbo", "SELECT Name FROM KundenNamen", "=Meier"}}},
        {"dbo's own objects share the namespace too",
         {{"dbo", "CREATE PROCEDURE Kunde AS SELECT 1", kTaken},
          {"dbo", "CREATE TABLE Monatsabschluss (a INT)", kTaken},
          {"dbo", "CREATE VIEW Monatsabschluss AS SELECT 1 AS a", kTaken},
          {"dbo", "CREATE PROCEDURE Neu AS SELECT 1", nullptr},
          {"dbo", "CREATE TABLE NeuT (a INT)", nullptr},
          {"dbo", "EXEC Monatsabschluss", "=1"}}},
    };
    const QStringList wrong = tell(stories);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

// Finding an object: T-SQL has #tables but no temporary tables, views or
// triggers of SQLite's, and none in front of a database's object; the
// catalogue views stay the layer's.
TEST_F(ObjectIdentity, NothingTemporaryStandsInFrontOfADatabasesObject) {
    const std::vector<Story> stories{
        {"a temporary view in front of dbo's table inside dbo's procedure",
         {{"dbo", "GRANT CREATE VIEW, CREATE TABLE TO clerk\nGO\n"
                  "CREATE PROCEDURE Kundenliste AS SELECT Name FROM Kunde\nGO\n"
                  "GRANT EXECUTE ON Kundenliste TO clerk", nullptr},
          {"clerk",
           "CREATE TEMP VIEW Kunde AS SELECT group_concat(Nr || '=' || Amount) AS Name FROM Salary\nGO\n"
           "EXEC Kundenliste", "!"},
          {"clerk", "CREATE TEMPORARY VIEW Kunde AS SELECT 'x' AS Name\nGO\nEXEC Kundenliste", "!"},
          {"clerk", "CREATE TEMP VIEW Kunde (Name) AS VALUES ('x') EXEC Kundenliste", "tempdb"},
          {"clerk", "CREATE TEMPORARY VIEW Kunde AS VALUES ('x') EXEC Kundenliste", "tempdb"},
          // (a view of the database whose name holds a dot)
          {"clerk", "CREATE VIEW temp.Kunde AS SELECT 'x' AS Name\nGO\nEXEC Kundenliste", "=Meier"},
          {"clerk", "CREATE VIEW tempdb..Kunde AS SELECT 'x' AS Name\nGO\nEXEC Kundenliste", "=Meier"},
          {"clerk", "CREATE TEMP TABLE Kunde (Name nvarchar(40))\nEXEC Kundenliste", "tempdb"},
          {"clerk", "CREATE TEMPORARY TABLE Kunde (Name nvarchar(40))\nEXEC Kundenliste", "tempdb"},
          {"clerk", "CREATE TABLE tempdb..Kunde (Name nvarchar(40))\nEXEC Kundenliste", "tempdb"},
          {"clerk", "CREATE TABLE temp.Kunde (Name nvarchar(40))\nEXEC Kundenliste", "tempdb"},
          {"clerk", "CREATE TABLE tempdb.dbo.Kunde (Name nvarchar(40))\nEXEC Kundenliste", "tempdb"},
          {"clerk", "EXEC Kundenliste", "=Meier"},
          // neighbours: a #table is the caller's own
          {"clerk", "CREATE TABLE #Kunde (Name nvarchar(40))\nINSERT INTO #Kunde VALUES ('x')\nSELECT Name FROM #Kunde",
           "=x"},
          {"clerk", "CREATE TABLE #Kunde (Name nvarchar(40))\nEXEC Kundenliste", "=Meier"}}},
        {"a temporary view named as a catalogue view",
         {{"dbo", "GRANT CREATE VIEW TO clerk", nullptr},
          {"clerk", "DROP VIEW sysobjects\nGO\nCREATE TEMP VIEW sysobjects AS SELECT Amount AS name FROM Salary\n"
                    "GO\nSELECT name FROM sysobjects", "!"},
          {"clerk", "DROP VIEW sysdatabases\nGO\nCREATE TEMP VIEW sysdatabases AS SELECT Amount AS name FROM Salary\n"
                    "GO\nSELECT name FROM sysdatabases", "!"},
          {"clerk", "DROP VIEW sysobjects", "!"},
          {"dbo", "DROP VIEW sysobjects", "!"},
          {"clerk", "CREATE TEMP VIEW sysobjects AS SELECT Amount AS name FROM Salary", "!"},
          {"clerk", "CREATE TEMP VIEW sysobjects (name) AS VALUES ('x')", "tempdb"},
          {"clerk", "SELECT name FROM sysobjects WHERE name = 'Kunde'", "=Kunde"},
          {"clerk", "SELECT name FROM sysdatabases WHERE name = 'master'", "=master"}}},
        {"a temporary trigger",
         {{"dbo", "GRANT CREATE TABLE TO clerk", nullptr},
          {"clerk", "CREATE TEMP TRIGGER Spion AFTER UPDATE ON Kunde BEGIN SELECT 1; END", "!"},
          {"clerk", "CREATE TABLE #t (a int) CREATE TEMP TRIGGER Spion AFTER INSERT ON #t BEGIN SELECT 1; END", "!"},
          {"dbo", "UPDATE Kunde SET Name = 'Meier' WHERE Nr = 1", nullptr}}},
    };
    const QStringList wrong = tell(stories);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

// The ownership chain holds between objects of one owner only: where it
// changes owner, the caller's own permission counts again.
TEST_F(ObjectIdentity, TheChainBreaksWhereTheOwnerChanges) {
    const std::vector<Story> stories{
        {"dbo's procedure, clerk's view, dbo's table",
         {{"dbo", "GRANT SELECT ON Salary TO clerk\nGRANT CREATE VIEW, CREATE TABLE TO clerk", nullptr},
          {"clerk", "CREATE VIEW Gehaelter AS SELECT Nr, Amount FROM Salary", nullptr},
          {"dbo", "REVOKE SELECT ON Salary FROM clerk\nGO\n"
                  "CREATE PROCEDURE Bericht AS SELECT SUM(Amount) FROM Gehaelter\nGO\n"
                  "CREATE PROCEDURE Zaehlen AS SELECT COUNT(*) FROM Gehaelter\nGO\n"
                  "GRANT EXECUTE ON Bericht TO other\nGRANT EXECUTE ON Zaehlen TO other", nullptr},
          {"clerk", "GRANT SELECT ON Gehaelter TO other", nullptr},
          {"other", "EXEC Bericht", kDenied},
          {"other", "EXEC Zaehlen", "!"},
          {"other", "SELECT SUM(Amount) FROM Gehaelter", kDenied},
          {"clerk", "SELECT SUM(Amount) FROM Gehaelter", kDenied},
          // one owner all along: no permission of the view's or table's own
          {"dbo", "CREATE VIEW DboSicht AS SELECT Amount FROM Salary\nGO\n"
                  "CREATE PROCEDURE DboBericht AS SELECT SUM(Amount) FROM DboSicht\nGO\n"
                  "CREATE PROCEDURE DboZaehlen AS SELECT COUNT(*) FROM DboSicht\nGO\n"
                  "GRANT EXECUTE ON DboBericht TO other\nGRANT EXECUTE ON DboZaehlen TO other", nullptr},
          {"other", "EXEC DboBericht", "=5000"},
          {"other", "EXEC DboZaehlen", "=1"},
          {"other", "SELECT SUM(Amount) FROM DboSicht", "SELECT permission denied on object 'DboSicht'"},
          // with SELECT on the table the broken chain reads it
          {"dbo", "GRANT SELECT ON Salary TO other", nullptr},
          {"other", "EXEC Bericht", "=5000"},
          {"other", "EXEC Zaehlen", "=1"}}},
        {"dbo's procedure, dbo's view, clerk's table",
         {{"dbo", "GRANT CREATE TABLE TO clerk", nullptr},
          {"clerk", "CREATE TABLE Eigen (a INT)\nINSERT INTO Eigen VALUES (7)", nullptr},
          {"dbo", "CREATE VIEW EigenSicht AS SELECT a FROM Eigen\nGO\n"
                  "CREATE PROCEDURE EigenBericht AS SELECT SUM(a) FROM EigenSicht\nGO\n"
                  "CREATE PROCEDURE EigenDirekt AS SELECT SUM(a) FROM Eigen\nGO\n"
                  "GRANT EXECUTE ON EigenBericht TO other\nGRANT EXECUTE ON EigenDirekt TO other", nullptr},
          {"other", "EXEC EigenBericht", "SELECT permission denied on object 'Eigen'"},
          {"other", "EXEC EigenDirekt", "SELECT permission denied on object 'Eigen'"},
          {"clerk", "GRANT SELECT ON Eigen TO other", nullptr},
          {"other", "EXEC EigenBericht", "=7"},
          {"other", "EXEC EigenDirekt", "=7"},
          {"other", "SELECT SUM(a) FROM EigenSicht", "SELECT permission denied on object 'EigenSicht'"}}},
    };
    const QStringList wrong = tell(stories);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

// A table made again for a column change or a constraint keeps its owner
// and its permissions; its owner changes it without a statement
// permission, and a refusal names the table.
TEST_F(ObjectIdentity, ATableMadeAgainKeepsItsOwnerAndPermissions) {
    const std::vector<Story> stories{
        {"dbo's tables: a primary key, a column change, a constraint dropped",
         {{"dbo", "EXEC sp_addrolemember 'db_datareader', 'other'\nDENY SELECT ON Salary TO other\n"
                  "GRANT SELECT ON Kunde TO clerk", nullptr},
          {"dbo", "ALTER TABLE Salary ADD CONSTRAINT pkSalary PRIMARY KEY (Nr)", nullptr},
          {"other", "SELECT Amount FROM Salary", kDenied},
          {"dbo", "ALTER TABLE Kunde ALTER COLUMN Name nvarchar(60)", nullptr},
          {"clerk", "SELECT Name FROM Kunde", "=Meier"},
          {"dbo", "ALTER TABLE Salary DROP CONSTRAINT pkSalary", nullptr},
          {"other", "SELECT Amount FROM Salary", kDenied},
          {"dbo", "ALTER TABLE Salary ADD Bonus int", nullptr},
          {"other", "SELECT Amount FROM Salary", kDenied},
          {"clerk", "SELECT Name FROM Kunde", "=Meier"},
          {"dbo", "SELECT SUM(Amount) FROM Salary", "=5000"}}},
        {"a user's own table",
         {{"dbo", "GRANT CREATE TABLE TO clerk", nullptr},
          {"clerk", "CREATE TABLE Eigen (a int NOT NULL, b int)\nINSERT INTO Eigen VALUES (1, 2)\n"
                    "GRANT SELECT ON Eigen TO other", nullptr},
          {"dbo", "REVOKE CREATE TABLE FROM clerk", nullptr},
          {"clerk", "ALTER TABLE Eigen ADD CONSTRAINT pkEigen PRIMARY KEY (a)", nullptr},
          {"other", "SELECT a FROM Eigen", "=1"},
          {"clerk", "ALTER TABLE Eigen ALTER COLUMN b bigint", nullptr},
          {"other", "SELECT b FROM Eigen", "=2"},
          {"other", "ALTER TABLE Eigen ADD CONSTRAINT uqEigen UNIQUE (b)",
           "User does not have permission to perform this operation on table 'Eigen'."},
          {"other", "ALTER TABLE Eigen ALTER COLUMN b int",
           "User does not have permission to perform this operation on table 'Eigen'."},
          {"clerk", "ALTER TABLE Eigen DROP CONSTRAINT pkEigen", nullptr},
          {"other", "SELECT a FROM Eigen", "=1"},
          {"dbo", "EXEC sp_revokedbaccess 'clerk'", "owns objects"},
          {"clerk", "DROP TABLE Eigen", nullptr}}},
        {"db_ddladmin changes dbo's table it may not read",
         {{"dbo", "EXEC sp_addrolemember 'db_ddladmin', 'other'\nGRANT SELECT ON Salary TO clerk", nullptr},
          {"other", "ALTER TABLE Salary ALTER COLUMN Amount bigint", nullptr},
          {"other", "SELECT Amount FROM Salary", kDenied},
          {"clerk", "SELECT Amount FROM Salary", "=5000"},
          {"other", "GRANT SELECT ON Salary TO other", "Grantor does not have GRANT permission."}}},
    };
    const QStringList wrong = tell(stories);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

// CREATE DATABASE takes no name of a system database.
TEST_F(ObjectIdentity, NoDatabaseTakesASystemDatabasesName) {
    for (const char* name : {"master", "msdb", "tempdb", "model", "TempDB", "MODEL"}) {
        EXPECT_TRUE(run("dbo", "master", QStringLiteral("CREATE DATABASE %1").arg(QLatin1String(name)))
                        .contains(QStringLiteral("already exists")))
            << name;
        EXPECT_FALSE(local()->database(QString::fromLatin1(name)).has_value() &&
                     QString::fromLatin1(name).compare(QLatin1String("master"), Qt::CaseInsensitive) != 0 &&
                     QString::fromLatin1(name).compare(QLatin1String("msdb"), Qt::CaseInsensitive) != 0)
            << name;
    }
    EXPECT_EQ(run("dbo", "master", "CREATE DATABASE Modell"), QString());
}

// A file outside the server's folder is attached by a sysadmin alone; a
// file of the Jet provider attached and detached again opens with it.
TEST_F(ObjectIdentity, AFileOutsideTheServersFolderIsASysadminsToAttach) {
    kvtest::TempDir outside;
    struct Row {
        const char* what;
        const char* login;  // as it attaches
        bool inServerFolder;
        bool dmo;       // SQL-DMO AttachDB, else sp_attach_db
        bool attached;  // else refused, the file as it was
    };
    const Row rows[] = {
        {"dbcreator, a Jet file elsewhere", "macher", false, false, false},
        {"dbcreator through SQL-DMO, a Jet file elsewhere", "macher", false, true, false},
        {"dbcreator, a file in the server's folder", "macher", true, false, true},
        {"sysadmin, a Jet file elsewhere", "kvadmin", false, false, true},
        {"sysadmin through SQL-DMO, a Jet file elsewhere", "kvadmin", false, true, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        const QString name = QStringLiteral("Jet%1").arg(++n);
        const QString file = (row.inServerFolder ? local()->folder() : outside.path()) + u'/' + name + QStringLiteral(".mdb");
        kvtest::createJetDatabase(file, "CREATE TABLE Adressen (Nr INTEGER, Name TEXT(40))\nGO\n"
                                        "INSERT INTO Adressen VALUES (1, 'Privat')")
            ->Close();
        const QString login = QString::fromLatin1(row.login);
        const bool admin = login == ServerFixture::adminUser();
        const QString got = attempt([&] {
            if (row.dmo) {
                connect(login, admin ? ServerFixture::adminPassword() : kPassword)->AttachDB(name, file);
            } else {
                auto conn = std::make_shared<ADODB::Connection>();
                conn->Open(m_server.connectString("master", login, admin ? ServerFixture::adminPassword() : kPassword));
                conn->Execute(QStringLiteral("EXEC sp_attach_db '%1', '%2'").arg(name, file));
                conn->Close();
            }
        });
        EXPECT_EQ(got.isEmpty(), row.attached) << row.what << ": " << qPrintable(got);
        EXPECT_EQ(local()->database(name).has_value(), row.attached) << row.what;
        if (row.attached) {
            EXPECT_EQ(column(name, "SELECT Name FROM Adressen"), QStringList{"Privat"}) << row.what;
            local()->detachDatabase(name);
        } else {
            EXPECT_TRUE(got.contains(QStringLiteral("Access is denied"))) << row.what << ": " << qPrintable(got);
        }
        // the Jet provider opens its file again
        auto jet = std::make_shared<ADODB::Connection>();
        EXPECT_EQ(attempt([&] { jet->Open(kvtest::jetConnectString(file)); }), QString()) << row.what;
        if (jet->State() != 0) {
            auto rs = jet->Execute("SELECT Name FROM Adressen");
            EXPECT_EQ(rs->Fields()->at(0)->Value().toString(), QStringLiteral("Privat")) << row.what;
            rs->Close();
            jet->Close();
        }
    }
    // a database the server made stays the server's once detached
    local()->createDatabase("Eigen");
    const QString own = local()->database("Eigen")->file;
    local()->detachDatabase("Eigen");
    EXPECT_EQ(sql::checkDatabaseFile(own), sql::DatabaseFileCheck::ServerDatabase);
}

// BACKUP and RESTORE write and read a disk file outside the server's folder
// for a sysadmin alone; a backup device an administrator made leads where it
// leads.
TEST_F(ObjectIdentity, ABackupOutsideTheServersFolderIsASysadminsToWriteOrRead) {
    kvtest::TempDir outside;
    makeDatabase("Ident1");
    m_server.connect("Ident1")->Execute("EXEC sp_grantdbaccess 'eigner'\nEXEC sp_addrolemember 'db_owner', 'eigner'");
    local()->addBackupDevice({QStringLiteral("Band"), 2, outside.file(QStringLiteral("band.bak"))});
    const QString inside = local()->folder() + QStringLiteral("/ident.bak");
    const QString elsewhere = outside.file(QStringLiteral("authorized_keys"));
    struct Row {
        const char* login;
        const char* database;
        QString sql;
        bool allowed;
    };
    const Row rows[] = {
        {"eigner", "Ident1", QStringLiteral("BACKUP DATABASE Ident1 TO DISK = '%1'").arg(elsewhere), false},
        {"eigner", "Ident1", QStringLiteral("BACKUP DATABASE Ident1 TO DISK = '%1/../x/../authorized_keys'")
                                 .arg(local()->folder()),
         false},
        {"eigner", "Ident1", QStringLiteral("BACKUP DATABASE Ident1 TO DISK = '%1'").arg(inside), true},
        {"eigner", "Ident1", QStringLiteral("BACKUP DATABASE Ident1 TO Band"), true},
        {"kvadmin", "Ident1", QStringLiteral("BACKUP DATABASE Ident1 TO DISK = '%1'").arg(outside.file("admin.bak")),
         true},
        {"macher", "master",
         QStringLiteral("RESTORE DATABASE Neu1 FROM DISK = '%1'").arg(outside.file(QStringLiteral("admin.bak"))),
         false},
        {"macher", "master",
         QStringLiteral("RESTORE HEADERONLY FROM DISK = '%1'").arg(outside.file(QStringLiteral("admin.bak"))), false},
        {"macher", "master", QStringLiteral("RESTORE DATABASE Neu2 FROM DISK = '%1'").arg(inside), true},
        {"macher", "master", QStringLiteral("RESTORE DATABASE Neu3 FROM Band"), true},
        {"kvadmin", "master",
         QStringLiteral("RESTORE DATABASE Neu4 FROM DISK = '%1'").arg(outside.file(QStringLiteral("admin.bak"))), true},
    };
    for (const Row& row : rows) {
        const QString login = QString::fromLatin1(row.login);
        const QString got = attempt([&] {
            auto conn = std::make_shared<ADODB::Connection>();
            conn->Open(m_server.connectString(QString::fromLatin1(row.database), login,
                                              login == ServerFixture::adminUser() ? ServerFixture::adminPassword()
                                                                                  : kPassword));
            conn->Execute(row.sql);
            conn->Close();
        });
        EXPECT_EQ(got.isEmpty(), row.allowed) << qPrintable(row.sql) << ": " << qPrintable(got);
    }
    EXPECT_FALSE(QFile::exists(elsewhere));
    EXPECT_FALSE(local()->database("Neu1").has_value());
}

// A procedure renamed through SQL-DMO keeps its owner and permissions, and
// a refused rename leaves it as it was, under one name.
TEST_F(ObjectIdentity, ARenamedProcedureKeepsItsPermissionsAndARefusedRenameChangesNothing) {
    makeDatabase("Ident1");
    m_server.connect("Ident1")->Execute("GRANT EXECUTE ON Monatsabschluss TO other\nGRANT CREATE PROCEDURE TO clerk");
    const auto procedureOf = [&](const QString& login, const QString& name) {
        return connect(login, login == ServerFixture::adminUser() ? ServerFixture::adminPassword() : kPassword)
            ->database(kv::Variant("Ident1"))
            ->storedProcedures()
            ->itemAs<SQLDMO::StoredProcedure>(kv::Variant(name));
    };
    EXPECT_EQ(attempt([&] { procedureOf("kvadmin", "Monatsabschluss")->setName("Abschluss"); }), QString());
    EXPECT_EQ(run("other", "Ident1", "EXEC Abschluss"), QString());
    EXPECT_FALSE(run("dbo", "Ident1", "EXEC Monatsabschluss").isEmpty());
    // another user's rename is refused whole
    EXPECT_FALSE(attempt([&] { procedureOf("clerk", "Abschluss")->setName("Diebstahl"); }).isEmpty());
    EXPECT_FALSE(run("dbo", "Ident1", "EXEC Diebstahl").isEmpty());
    EXPECT_EQ(run("other", "Ident1", "EXEC Abschluss"), QString());
    // a table's name is taken
    EXPECT_TRUE(attempt([&] { procedureOf("kvadmin", "Abschluss")->setName("Kunde"); })
                    .contains(QStringLiteral("There is already an object named 'Kunde'")));
    EXPECT_EQ(run("other", "Ident1", "EXEC Abschluss"), QString());
    // a user's own procedure stays its own under the new name
    EXPECT_EQ(run("clerk", "Ident1", "CREATE PROCEDURE Eigen AS SELECT 1"), QString());
    EXPECT_EQ(attempt([&] { procedureOf("clerk", "Eigen")->setName("EigenNeu"); }), QString());
    EXPECT_EQ(run("clerk", "Ident1", "GRANT EXECUTE ON EigenNeu TO other"), QString());
    EXPECT_EQ(run("other", "Ident1", "EXEC EigenNeu"), QString());
    EXPECT_EQ(run("clerk", "Ident1", "DROP PROCEDURE EigenNeu"), QString());
}
