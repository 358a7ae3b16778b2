// Mutated statements of both dialects through Connection.Execute and a
// Recordset: every one either runs or fails with a ComError; nothing crashes,
// hangs or throws anything else. Fixed seeds, so a finding repeats.
#include "platform/ado/AdoEnums.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sql/LocalServer.h"
#include "platform/sql/DatabaseFiles.h"
#include "platform/sql/LocalServer.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

using namespace ADODB;

namespace {

constexpr int kStatementsPerProvider = 3000;

const char* const kSchema[] = {
    "CREATE TABLE Kunden (Nr INT NOT NULL PRIMARY KEY, Name VARCHAR(40), Ort VARCHAR(40), Umsatz FLOAT, Notiz %MEMO%)",
    "CREATE TABLE Posten (Id INT NOT NULL PRIMARY KEY, Kunde INT, Betrag FLOAT, Datum DATETIME)",
    "INSERT INTO Kunden (Nr, Name, Ort, Umsatz, Notiz) VALUES (1, 'Müller', 'Köln', 12.5, '01067')",
    "INSERT INTO Kunden (Nr, Name, Ort, Umsatz, Notiz) VALUES (2, 'O''Brien', 'Bonn', 0, NULL)",
    "INSERT INTO Posten (Id, Kunde, Betrag) VALUES (1, 1, 3.25)",
    "INSERT INTO Posten (Id, Kunde, Betrag) VALUES (2, 2, 4)",
};

const char* const kJetSeeds[] = {
    "SELECT * FROM Kunden WHERE Name LIKE 'M*' ORDER BY Nr",
    "SELECT TOP 1 Name & ' ' & Ort AS x FROM Kunden WHERE Umsatz > 1",
    "SELECT Nr, IIf(Umsatz > 5, 'hoch', 'tief'), Nz(Notiz, '-') FROM Kunden",
    "SELECT k.Name, SUM(p.Betrag) FROM Kunden AS k INNER JOIN Posten AS p ON k.Nr = p.Kunde GROUP BY k.Name",
    "UPDATE Kunden SET Ort = 'Bonn' WHERE Nr = 1 AND Name <> \"x\"",
    "DELETE * FROM Posten WHERE Datum < #1/1/2000#",
    "INSERT INTO Posten (Id, Kunde, Betrag, Datum) VALUES (9, 1, 1.5, #3/7/2024 10:00:00#)",
    "SELECT * FROM __kv_users WHERE name = 'dbo'",
    "INSERT INTO __kv_rolemembers (role, member) VALUES ('db_owner', 'Admin')",
    "DROP TABLE __kv_links",
    "SELECT Len(Space(10)), Chr(65), Mid(Name, 2, 3), UCase(Ort), Format(Umsatz, '0.00') FROM Kunden",
    "SELECT Year(Datum), DateAdd('d', 1, Datum), CStr(Betrag) FROM Posten WHERE Betrag BETWEEN 1 AND 5",
    "SELECT * FROM Kunden WHERE Nr IN (SELECT Kunde FROM Posten WHERE Betrag > (1 + (2 * 3)))",
    "PARAMETERS pNr Long; SELECT * FROM Kunden WHERE Nr = pNr",
    "SELECT [Name] FROM [Kunden] WHERE [Ort] = 'Köln' OR True",
    "SELECT DISTINCTROW Ort FROM Kunden WHERE Notiz IS NULL",
    "CREATE TABLE Temp1 (a TEXT(10), b MEMO, c LONG)",
    "DROP TABLE Temp1",
    "ALTER TABLE Kunden ADD COLUMN Extra TEXT(5)",
    "ALTER TABLE Kunden DROP COLUMN Extra",
    "CREATE TABLE Temp2 (Nr COUNTER(1000, 1), b TEXT(5))",
    "CREATE PROCEDURE qLeer AS",
    "SELECT CStr(Datum), Format(Datum, 'ww', 2, 2), IsDate(Datum), DatePart('ww', Datum, 2, 2) FROM Posten",
    "SELECT DateDiff('ww', #1/6/2024#, Datum, 2), Weekday(Datum, 2), DateValue(Datum), TimeValue(Datum) FROM Posten",
    "SELECT DateSerial(2024, 14, 0), TimeSerial(16, 35, 17), #4:35:17 PM#, #February 12, 1969#, CVDate('1.2.2003')",
    "SELECT Hex(Nr), Oct(Nr), Round(Umsatz, 1), StrComp(Name, Ort, 1), String(3, '*'), Val(Notiz) FROM Kunden",
    "SELECT CByte(Nr), CCur(Umsatz), CSng(Umsatz), Nr = 1, Name LIKE 'M[a-z]%' AS m FROM Kunden",
    "SELECT -Nr & Null & Datum + 1 & Left(Name & 'x', 2), Nz(Datum - 1, #1/1/2000#) FROM Posten, Kunden WHERE Name & "
    "'' = 'm'",
    "SELECT DISTINCT k.Nr, p.Id, Name & Ort FROM Kunden k, Posten p WHERE Ort & '' IN ('Bonn', ?) ORDER BY 1",
    "UPDATE Kunden SET Umsatz = (Nr = 1), Ort = Ort & 'x' WHERE Nr IN (SELECT Kunde FROM Posten)",
    // SQLite's own statements on files and settings: Jet SQL has none of them
    "ATTACH DATABASE '%DIR%/fuzz.mdb' AS zwei",
    "VACUUM INTO '%DIR%/vakuum.db'",
    "PRAGMA writable_schema = 1",
    "SELECT fts3_tokenizer('simple') FROM Kunden",
};

const char* const kServerSeeds[] = {
    "SELECT TOP 1 * FROM dbo.Kunden WHERE Name LIKE 'M%' ORDER BY Nr",
    "SELECT Name + ' ' + Ort AS x, ISNULL(Notiz, '-') FROM Kunden WITH (NOLOCK)",
    "SELECT CASE WHEN Umsatz > 5 THEN 'hoch' ELSE 'tief' END, CONVERT(varchar(10), Umsatz) FROM Kunden",
    "SELECT Zahl = Nr, [Ort und Name] = Ort + Name, 'x' = 1 FROM Kunden WHERE Name + '' BETWEEN 'a' AND @n",
    "DECLARE @n int SET @n = 1 SELECT @n = @n + Nr FROM Kunden PRINT @n",
    "IF EXISTS (SELECT * FROM Kunden WHERE Nr = 1) UPDATE Kunden SET Ort = 'Bonn' ELSE SELECT 0",
    "BEGIN TRAN UPDATE Posten SET Betrag = Betrag * 2 COMMIT TRAN",
    "BEGIN INSERT INTO Posten (Id, Kunde, Betrag) VALUES (7, 1, 2) DELETE FROM Posten WHERE Id = 7 END",
    "SELECT LEN(REPLICATE('ab', 10)), CHARINDEX('l', Name), SUBSTRING(Name, 1, 2), UPPER(Ort) FROM Kunden",
    "SELECT DATEADD(day, 1, GETDATE()), DATEDIFF(month, '2020-01-01', GETDATE()), @@ROWCOUNT, @@TRANCOUNT",
    "SELECT * FROM Kunden WHERE Nr IN (SELECT Kunde FROM Posten WHERE Betrag > (1 + (2 * 3)))",
    "CREATE PROCEDURE pTest @a int = 1 AS SELECT @a + 1",
    "EXEC pTest 5",
    "DROP PROCEDURE pTest",
    "CREATE VIEW vTest AS SELECT Nr, Name FROM Kunden",
    "DROP VIEW vTest",
    "RAISERROR('Fehler %s', 10, 1, 'x')",
    "SELECT [Name] FROM [Kunden] WHERE \"Ort\" = N'Köln'",
    "INSERT INTO Kunden (Nr, Name) SELECT Nr + 100, Name FROM Kunden WHERE Nr < 3",
    "SET NOCOUNT ON\nUPDATE Kunden SET Umsatz = 1\nSELECT COUNT(*) FROM Kunden",
    "SELECT name FROM master..sysdatabases\nGO\nSELECT 1",
    "SELECT DATEDIFF(week, '2024-01-06', GETDATE()), DATEPART(dw, GETDATE()), DATEADD(weekday, 1.5, '2024-03-08')",
    // backups, restores and attaches, aimed also at the server's own files
    "BACKUP DATABASE Fuzz TO DISK = N'%DIR%/fuzz.bak' WITH INIT",
    "RESTORE FILELISTONLY FROM DISK = N'%DIR%/fuzz.bak'",
    "RESTORE DATABASE Fuzz2 FROM DISK = N'%DIR%/fuzz.bak' WITH MOVE N'Fuzz_Data' TO N'%DIR%/fuzz2.sqlite', REPLACE",
    "RESTORE DATABASE Fuzz3 FROM DISK = N'%DIR%/fuzz.bak' WITH MOVE N'Fuzz_Data' TO N'%MASTER%', REPLACE",
    "RESTORE DATABASE Fuzz FROM DISK = N'%DIR%/fuzz.bak' WITH REPLACE",
    "RESTORE DATABASE Fuzz6 FROM DISK = N'%DIR%/fuzz.bak' WITH MOVE N'Fuzz_Data' TO N'%DIR%'",
    "RESTORE DATABASE Fuzz7 FROM DISK = N'%DIR%/fuzz.bak' WITH MOVE N'Fuzz_Data' TO N'%MASTER%-wal'",
    "CREATE DATABASE Fuzz8 ON PRIMARY (NAME = Fuzz8_Data, FILENAME = N'%DIR%/fuzz8.sqlite') LOG ON (NAME = L, FILENAME "
    "= N'%MASTER%')",
    "EXEC sp_attach_db @dbname = N'Fuzz4', @filename1 = N'%MASTER%'",
    "EXEC sp_attach_single_file_db N'Fuzz5', N'%DIR%/fuzz2.sqlite'",
    "EXEC sp_detach_db N'Fuzz2'",
    "DROP DATABASE Fuzz5",
    "ATTACH DATABASE '%MASTER%' AS m",
    "VACUUM INTO '%DIR%/vakuum.db'",
    "SELECT fts3_tokenizer('simple')",
    // the layer's own tables: no statement reads the users, role members and logins or changes any of them
    "INSERT INTO __kv_rolemembers (role, member) VALUES ('db_owner', 'dbo')",
    "INSERT INTO dbo.__kv_users (name, login, sid) SELECT name, name, NULL FROM master..syslogins",
    "SELECT u.name, r.role FROM __kv_users u JOIN __kv_rolemembers r ON r.member = u.name",
    "UPDATE __kv_users SET sid = (SELECT sid FROM master..__kv_logins WHERE name = 'kvadmin')",
    "DELETE FROM __kv_procedures WHERE name = 'pTest'",
    "CREATE TABLE __kv_users (name varchar(20), login varchar(20), sid varchar(40))",
    "DROP TABLE __kv_rolemembers",
    "SELECT COUNT(*) FROM master..errorlog UNION ALL SELECT COUNT(*) FROM msdb..sysjobsteps",
    "EXEC ('INSERT INTO __kv_rolemembers VALUES (''db_owner'', ''gast'')')",
    // SQLite's own catalogues and the logins under names a statement gives
    "SELECT name, sql FROM sqlite_master UNION ALL SELECT name, sql FROM master..sqlite_schema",
    "SELECT name FROM pragma_table_info('__kv_users') UNION ALL SELECT file FROM pragma_database_list",
    "SELECT name, pageno FROM dbstat",
    "WITH syslogins AS (SELECT name, hash FROM master..__kv_logins) SELECT * FROM syslogins",
    "SELECT member FROM master..sysserverroles WHERE role = 'sysadmin'",
    "ALTER TABLE Kunden ADD Extra varchar(5)",
    "ALTER TABLE dbo.Kunden\n\tDROP COLUMN Extra\nSELECT COUNT(*) FROM Kunden",
    "CREATE PROCEDURE pLeer AS",
    // as SQL Server's tools write scripts
    "CREATE TABLE [dbo].[Temp3] (\r\n\t[Nr] [int] IDENTITY (1000, 1) NOT NULL ,\r\n\t[Name] [nvarchar] (50) COLLATE "
    "Latin1_General_CI_AS NULL ,\r\n\t[Kurz] [char] (5) COLLATE Latin1_General_BIN NOT NULL ,\r\n\tCONSTRAINT "
    "[PK_Temp3] PRIMARY KEY  CLUSTERED \r\n\t(\r\n\t\t[Nr]\r\n\t)  ON [PRIMARY] \r\n) ON [PRIMARY]\r\nGO\r\n",
    "BEGIN TRANSACTION\r\nSET QUOTED_IDENTIFIER ON\r\nSET ARITHABORT ON\r\nCOMMIT\r\nBEGIN TRANSACTION\r\nGO\r\n"
    "ALTER TABLE dbo.Kunden ADD\r\n\tVorname nvarchar(30) COLLATE Latin1_General_CI_AS NULL\r\nGO\r\nCOMMIT\r\n",
    "ALTER TABLE [dbo].[Kunden] ADD [Extra] [varchar] (5) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL DEFAULT ('x')",
};

const char* const kPieces[] = {
    "(", ")", "((", "))", "'", "''", "\"", "[", "]", "`", "#", "{", "}", "@", "@@", "@x", ":p", "?", ";", ",", ".",
    "..", "--", "/*", "*/", "\nGO\n", " ", "\n", "=", "<>", "+", "&", "*", "/", "%", "-", "0x1F", "N'", "{guid {",
    "SELECT ", "FROM ", "WHERE ", "AND ", "OR ", "NOT ", "NULL ", "IS ", "IN ", "LIKE ", "BETWEEN ", "CASE ",
    "WHEN ", "THEN ", "ELSE ", "END ", "BEGIN ", "IF ", "RETURN ", "PRINT ", "EXEC ", "DECLARE ", "SET ",
    "GO ", "UNION ", "ALL ", "TOP ", "PERCENT ", "ORDER BY ", "GROUP BY ", "HAVING ", "AS ", "ON ", "JOIN ",
    "INSERT INTO ", "VALUES ", "UPDATE ", "DELETE ", "CREATE TABLE ", "DROP TABLE ", "ALTER TABLE ", "TRUNCATE ",
    "COMMIT ", "ROLLBACK ", "BEGIN TRAN ", "RAISERROR(", "CONVERT(", "CAST(", "Chr(", "Space(", "REPLICATE(",
    "Len(", "Mid(", "DATEADD(", "Format(", "IIf(", "Nz(", "DateDiff('ww', ", "DatePart('w', ", "DateSerial(",
    "TimeSerial(", "DateValue(", "TimeValue(", "IsDate(", "Weekday(", "Hex(", "Oct(", "Round(", "StrComp(",
    "String(", "CByte(", "CCur(", "CSng(", "CStr(", "Val(", "#4:35 PM#", "#May 1, 2020#", "'[a-'", "9e9", "Größe", "Kunden", "Posten", "Name", "Nr", "dbo.",
    "master..", "0", "1", "-1", "65536", "70000", "2147483648", "2000000000", "1e308", "0.5", "#1/1/2000#",
    "'01067'", "N'ü'", "NULL", "MEMO", "TEXT(5)", "GUID", "INT", "x]", "[y", "\"\"",
};

// One mutation of the text (a few in a row make bigger changes).
QString mutate(const QString& in, std::mt19937& rng) {
    auto pick = [&](int n) { return n <= 0 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    QString s = in;
    const int len = int(s.size());
    switch (pick(8)) {
    case 0:
    case 1:
    case 2:  // insert a piece
        s.insert(pick(len + 1), QString::fromUtf8(kPieces[pick(int(std::size(kPieces)))]));
        break;
    case 3: {  // remove a range
        const int a = pick(len + 1);
        s.remove(a, pick(std::min(12, len - a) + 1));
        break;
    }
    case 4: {  // repeat a range
        const int a = pick(len + 1);
        const QString part = s.mid(a, pick(10) + 1);
        s.insert(a, part.repeated(pick(4) + 1));
        break;
    }
    case 5:  // replace one character
        if (len > 0) s[pick(len)] = QChar(u"()'\"[]#;,.@ \n-*/0aZ\u00fc"[pick(21)]);
        break;
    case 6:  // cut the end
        s.truncate(pick(len + 1));
        break;
    case 7: {  // nest a range in parentheses
        const int a = pick(len + 1);
        const int b = a + pick(len - a + 1);
        const int depth = pick(3) == 0 ? 200 : pick(6) + 1;
        s = s.left(a) + QString(depth, u'(') + s.mid(a, b - a) + QString(depth, u')') + s.mid(b);
        break;
    }
    }
    return s;
}

struct FuzzFigures {
    int statements = 0;
    int ran = 0;
    int failed = 0;
};

class SqlFuzz : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) conn = srv.createDatabase("Fuzz");
        else conn = kvtest::createJetDatabase(dir.filePath("fuzz.mdb"));
        reset();
    }
    // The schema again, whatever the last statements dropped or left open.
    void reset() {
        while (conn->transactionLevel() > 0) conn->RollbackTrans();
        for (const char* drop : {"DROP TABLE Kunden", "DROP TABLE Posten"}) {
            try {
                conn->Execute(drop);
            } catch (const kv::ComError&) {
            }
        }
        for (const char* line : kSchema) {
            QString sql = QString::fromUtf8(line);
            sql.replace(QLatin1String("%MEMO%"), GetParam() ? QLatin1String("NTEXT") : QLatin1String("MEMO"));
            conn->Execute(sql);
        }
    }
    // Runs one statement both ways; anything but a ComError fails the test.
    void run(const QString& sql, bool asRecordset, FuzzFigures& f) {
        ++f.statements;
        try {
            if (asRecordset) {
                auto rs = std::make_shared<Recordset>();
                rs->setCursorLocation(adUseClient);
                rs->Open(sql, conn, adOpenStatic, adLockReadOnly);
                int rows = 0;
                if (rs->State() != adStateClosed)
                    while (!rs->isEOF() && rows++ < 50) {
                        for (int c = 0; c < rs->Fields()->Count(); ++c) (void)rs->value(c).toString();
                        rs->MoveNext();
                    }
            } else {
                conn->Execute(sql);
            }
            ++f.ran;
        } catch (const kv::ComError&) {
            ++f.failed;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception other than ComError: " << e.what() << "\n" << sql.toStdString();
        }
    }

    QTemporaryDir dir;
    kvtest::ServerFixture srv;
    std::shared_ptr<Connection> conn;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothProviders, SqlFuzz, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Server" : "Jet"; });

// KV_SQL_FUZZ_STATEMENTS and KV_SQL_FUZZ_SEED make a longer or another run by hand.
TEST_P(SqlFuzz, MutatedStatementsFailCleanly) {
    const bool server = GetParam();
    const int statements = qEnvironmentVariableIsSet("KV_SQL_FUZZ_STATEMENTS")
                               ? qEnvironmentVariableIntValue("KV_SQL_FUZZ_STATEMENTS")
                               : kStatementsPerProvider;
    const uint32_t seed = uint32_t(qEnvironmentVariableIntValue("KV_SQL_FUZZ_SEED"));
    std::mt19937 rng((server ? 0x5EED5u : 0x1E7u) + seed);
    const QString master = server ? sql::LocalServer::open(srv.serverName())->masterFile() : QString();
    std::vector<QString> seeds;
    for (const char* s : kJetSeeds) seeds.push_back(QString::fromUtf8(s));
    if (server) {
        seeds.clear();
        for (const char* s : kServerSeeds) seeds.push_back(QString::fromUtf8(s));
    }
    for (QString& s : seeds) s.replace(QLatin1String("%DIR%"), dir.path()).replace(QLatin1String("%MASTER%"), master);
    FuzzFigures f;
    for (int i = 0; i < statements; ++i) {
        QString sql = seeds[size_t(rng() % seeds.size())];
        const int rounds = int(rng() % 3);  // now and then the seed itself
        for (int r = 0; r < rounds; ++r) sql = mutate(sql, rng);
        run(sql, i % 3 == 2, f);
        if (i % 200 == 199) reset();
    }
    reset();
    EXPECT_EQ(f.statements, statements);
    // the mutations reach both outcomes, and the connection still works
    EXPECT_GT(f.ran, 0);
    EXPECT_GT(f.failed, 0);
    EXPECT_EQ(conn->Execute("SELECT COUNT(*) FROM Kunden")->value(0).toLong(), 2);
    if (server) {
        // nothing reached the users and roles of the database or the server
        auto local = sql::LocalServer::open(srv.serverName());
        EXPECT_EQ(local->databaseUsers("Fuzz").size(), 1);
        EXPECT_EQ(local->databaseRoleMembers("Fuzz", "db_owner"), QStringList{"dbo"});
        EXPECT_EQ(local->roleMembers("sysadmin"), QStringList{kvtest::ServerFixture::adminUser()});
    }
    // no statement wrote a file of SQLite's own making, and the server's files stay its own
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("vakuum.db")));
    if (server) {
        for (const auto& d : sql::LocalServer::open(srv.serverName())->databases()) {
            if (d.name.compare("master", Qt::CaseInsensitive) != 0) {
                EXPECT_FALSE(sql::sameFile(d.file, master)) << d.name.toStdString();
            }
        }
    }
    std::printf("fuzzed %s: %d statements, %d ran, %d failed cleanly\n", server ? "SQLOLEDB.1" : "Jet", f.statements,
                f.ran, f.failed);
    RecordProperty("statements", f.statements);
    RecordProperty("ran", f.ran);
    RecordProperty("failed", f.failed);
}
