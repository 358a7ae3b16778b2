// KVSQLDMO against a real local server: connecting, database objects and
// states, logins and users, attach and detach, lists and backups, jobs,
// queries and scripts; and its text rules as tables.
#include "sqladmin/KVSQLDMO.h"

#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/object/Collection.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "platform/sql/LocalServer.h"
#include "platform/sqldmo/Backup.h"
#include "platform/sqldmo/Database.h"
#include "platform/sqldmo/Jobs.h"
#include "platform/sqldmo/SQLDMO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sqlite3.h>

using namespace KVBSql7Uti;

namespace {

// Runs f and returns the number of the kv::ComError it throws, or 0 when f returns normally, so
// tests compare against 0 for success; exceptions of any other type pass through to the test.
int errorOf(const std::function<void()>& f, QString* description = nullptr) {
    try {
        f();
    } catch (const kv::ComError& e) {
        // The text is written only when an error was caught, so a variable reused across calls
        // keeps the previous text after a call that succeeds.
        if (description) *description = e.description();
        return e.number();
    }
    return 0;
}

// Reads every item of a kv::Collection as text; anything that is not a collection, a null
// reference included, gives an empty list instead of failing.
QStringList namesOf(const kv::ObjectRef& list) {
    QStringList out;
    auto c = std::dynamic_pointer_cast<kv::Collection>(list);
    if (c)
        for (const auto& v : c->items()) out << v.toString();
    return out;
}

// Walks the recordset from its current row to EOF and collects the field at index field as text.
// The walk uses the recordset up, so a second call on the same object returns an empty list; a
// null or non-recordset argument also returns an empty list.
QStringList column(const kv::ObjectRef& recordset, int field) {
    QStringList out;
    auto rs = std::dynamic_pointer_cast<ADODB::Recordset>(recordset);
    if (!rs) return out;
    for (; !rs->isEOF(); rs->MoveNext()) out << rs->Fields()->at(field)->Value().toString();
    return out;
}

// Each test gets its own server with a database Daten holding table Kunde with the single row (1,
// 'Meier'), a view Kunden and a procedure KundeLesen, plus m_kv connected as the administrator.
class Admin : public ::testing::Test {
protected:
    void SetUp() override {
        // The script is split into batches at its GO lines. Its connection is closed at once so
        // that nothing but m_kv holds Daten; the detach and replace tests below need the database
        // free, since a held connection makes the detach fail.
        auto conn = m_server.createDatabase(
            QStringLiteral("Daten"),
            QStringLiteral("CREATE TABLE Kunde (Nr int PRIMARY KEY, Name nvarchar(40))\nGO\n"
                           "INSERT INTO Kunde VALUES (1, 'Meier')\nGO\n"
                           "CREATE VIEW Kunden AS SELECT Nr, Name FROM Kunde\nGO\n"
                           "CREATE PROCEDURE KundeLesen AS SELECT 'KundeLesen' AS Wer, Name FROM Kunde\nGO\n"));
        conn->Close();
        // Connecting after the database exists lets m_kv see Daten from its first call.
        m_kv.Connect(m_server.serverName(), kvtest::ServerFixture::adminUser(), kvtest::ServerFixture::adminPassword());
    }
    // Runs sql in db through m_kv and returns the first column of the first result set; a
    // statement that yields no recordset gives an empty list, and the message output is discarded.
    QStringList query(const QString& db, const QString& sql) {
        kv::Variant message;
        return column(m_kv.ExecuteQuery(sql, db, message), 0);
    }

    // Members are destroyed in reverse order, so m_kv is torn down while the server it is
    // connected to still exists.
    kvtest::ServerFixture m_server;
    KVSQLDMO m_kv;
};

}  // namespace

// Each line keeps only the text after its last ']' and ends in CRLF; for example "a]b]c\r\nd"
// gives "c\r\n" and "d\r\n", a line ending in ']' gives a bare CRLF, and empty input stays empty.
TEST(KvsqldmoText, RemovesDriverNamesLineByLine) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"[Microsoft][ODBC SQL Server Driver]Text eins\nzwei", "Text eins\r\nzwei\r\n"},
        {"a]b]c\r\nd", "c\r\nd\r\n"},
        {"endet mit]", "\r\n"},
        {"ohne Klammer", "ohne Klammer\r\n"},
    };
    // A fresh, unconnected KVSQLDMO per case: the text rule needs no server.
    for (const auto& c : cases) EXPECT_EQ(KVSQLDMO().RemoveDriverNamesFromMsg(c.in), QString::fromUtf8(c.out)) << c.in;
}

// A time becomes the number HHMMSS, so 02:30:00 is 2*10000 + 30*100 + 0 = 23000 and 00:00:07 is 7;
// numberToTime reverses it, and the round trip is checked for every case.
TEST(KvsqldmoText, ScheduleNumbers) {
    const struct {
        QTime time;
        int number;
    } cases[] = {{QTime(0, 0, 0), 0}, {QTime(2, 30, 0), 23000}, {QTime(23, 59, 59), 235959}, {QTime(0, 0, 7), 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(timeToNumber(c.time), c.number);
        EXPECT_EQ(numberToTime(c.number), c.time) << c.number;
    }
    // A date becomes YYYYMMDD in the same way: 2026, 3, 7 gives 20260307.
    EXPECT_EQ(dateToNumber(QDate(2026, 3, 7)), 20260307);
    // 256000 splits into hour 25, minute 60 and second 0, which is no valid time, so the
    // conversion raises error 5 instead of wrapping around.
    EXPECT_EQ(errorOf([] { numberToTime(256000); }), 5);
}

// quotedName brackets a name and doubles each ']' inside it, so "a]b c" becomes "[a]]b c]"; an
// empty name and one of 129 characters both raise error 5.
TEST(KvsqldmoText, NamesQuotedFieldNamesAndHeaders) {
    EXPECT_EQ(quotedName("a]b c"), "[a]]b c]");
    EXPECT_EQ(errorOf([] { quotedName(QString()); }), 5);
    EXPECT_EQ(errorOf([] { quotedName(QString(129, u'x')); }), 5);
    // quotedText writes a Unicode literal with the N prefix and doubles each single quote.
    EXPECT_EQ(quotedText("O'Brien"), "N'O''Brien'");
    // Empty names are numbered by their own count (Ergebnis1, Ergebnis2); a repeated name,
    // compared without letter case, gets its occurrence number, so "name" is the second Name and
    // becomes name_2 and the third becomes Name_3.
    EXPECT_EQ(resultFieldNames({"", "Name", "", "name", "Name"}),
              QStringList({"Ergebnis1", "Name", "Ergebnis2", "name_2", "Name_3"}));
    // Only the object name in the CREATE header changes: a leading comment, a string literal and a
    // body word that merely contains the name keep "Alt", a bracketed, schema-qualified name is
    // renamed inside its brackets, and "Alter1" is no match because the whole word must be equal.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"CREATE PROCEDURE Alt AS SELECT 'Alt' -- Alt", "CREATE PROCEDURE Neu AS SELECT 'Alt' -- Alt"},
        {"-- Alt\ncreate proc dbo.[Alt] as select AltWert", "-- Alt\ncreate proc dbo.[Neu] as select AltWert"},
        {"CREATE VIEW Alter1 AS SELECT 1", "CREATE VIEW Alter1 AS SELECT 1"},
    };
    // The test fixes the third argument to "Alt" and the fourth to "Neu" for every case.
    for (const auto& c : cases) EXPECT_EQ(renameInHeader(c.in, "Alt", "Neu"), QString::fromUtf8(c.out)) << c.in;
}

// Before any Connect the object answers with an empty server name, a null server and false from
// DBExists instead of raising.
TEST(KvsqldmoConnect, BlankUserIsRefusedBeforeTheServer) {
    kvtest::ServerFixture server;
    KVSQLDMO kv;
    EXPECT_EQ(kv.servername(), "");
    EXPECT_FALSE(kv.SQLServer());
    EXPECT_FALSE(kv.DBExists("master"));
    QString text;
    // A user name of blanks only is refused with 2012 and a text in the server driver's message
    // form, without a login attempt on the server.
    EXPECT_EQ(errorOf([&] { kv.Connect(server.serverName(), "   ", "x"); }, &text), 2012);
    EXPECT_EQ(text, QStringLiteral("[Microsoft][ODBC SQL Server Driver][SQL Server]Anmeldung für Benutzer '   ' fehlgeschlagen."));
    // a failed login, then a good one on the same server object
    EXPECT_NE(errorOf([&] { kv.Connect(server.serverName(), "kvadmin", "falsch"); }), 0);
    // After a failed login the same KVSQLDMO still connects; a second Connect with the same data
    // keeps the same server object, which the pointer comparison checks.
    kv.Connect(server.serverName(), server.adminUser(), server.adminPassword());
    EXPECT_EQ(kv.servername(), server.serverName());
    auto first = kv.SQLServer();
    kv.Connect(server.serverName(), server.adminUser(), server.adminPassword());
    EXPECT_EQ(kv.SQLServer(), first);
    EXPECT_TRUE(kv.DBExists("master"));
}

// A password is compared exactly as given on every path: SQL-DMO's Connect
// (KVSQLDMO's and the server object's) and a connection take it as passed;
// only a connect string's syntax drops the blanks around an unquoted value.
// The login dialog hands back its texts without those blanks (tests/login).
TEST(KvsqldmoConnect, APasswordIsComparedAsGivenOnEveryPath) {
    // The inner block closes the local server handle once the two logins exist; the second login's
    // password has a blank at both ends.
    kvtest::ServerFixture server;
    {
        auto local = sql::LocalServer::open(server.serverName());
        local->addLogin(QStringLiteral("plain"), QStringLiteral("Pw-5"));
        local->addLogin(QStringLiteral("blank"), QStringLiteral(" Pw 6 "));
    }
    // Created by its class name; BuildConnectString is then called by name through kv::callMethod.
    const kv::ObjectRef utilities = kv::createObject(QStringLiteral("KVBAdo.KVADOUtilities"));
    // The password is put into the connect string without quotes, so the connect-string syntax
    // trims blanks around it.
    auto viaConnectString = [&](const QString& user, const QString& passwordPart) {
        ADODB::Connection cn;
        cn.Open(QStringLiteral("Provider=SQLOLEDB.1;Data Source=%1;Initial Catalog=master;User ID=%2;Password=%3")
                    .arg(server.serverName(), user, passwordPart));
    };
    struct Path {
        const char* name;
        std::function<void(const QString& user, const QString& password)> login;
    };
    // The order of this list is the order of the flags in each case's logsIn vector.
    const std::vector<Path> paths{
        {"connect string, unquoted", [&](const QString& u, const QString& p) { viaConnectString(u, p); }},
        {"connect string, quoted", [&](const QString& u, const QString& p) { viaConnectString(u, u'"' + p + u'"'); }},
        {"BuildConnectString",
         [&](const QString& u, const QString& p) {
             ADODB::Connection cn;
             cn.Open(kv::callMethod(utilities.get(), QStringLiteral("BuildConnectString"),
                                    {QStringLiteral("master"), server.serverName(), u, p})
                         .toString());
         }},
        {"KVSQLDMO.Connect",
         [&](const QString& u, const QString& p) {
             KVSQLDMO kv;
             kv.Connect(server.serverName(), u, p);
         }},
        {"SQLDMO.SQLServer.Connect",
         [&](const QString& u, const QString& p) {
             const kv::ObjectRef s = kv::createObject(QStringLiteral("SQLDMO.SQLServer"));
             kv::callMethod(s.get(), QStringLiteral("Connect"), {server.serverName(), u, p});
         }},
    };
    struct Case {
        const char* user;
        const char* password;
        std::vector<bool> logsIn;  // per path, in the order above
    };
    // "Pw-5 " and " Pw-5" log in only on the unquoted connect-string path, whose trimming yields
    // "Pw-5"; " Pw 6 " fails only there, because trimming turns it into "Pw 6"; "pw-5" shows the
    // comparison keeps letter case.
    const std::vector<Case> cases{
        {"plain", "Pw-5", {true, true, true, true, true}},      {"plain", "Pw-5 ", {true, false, false, false, false}},
        {"plain", " Pw-5", {true, false, false, false, false}}, {"plain", "pw-5", {false, false, false, false, false}},
        {"blank", " Pw 6 ", {false, true, true, true, true}},   {"blank", "Pw 6", {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < paths.size(); ++i) {
            // Every path is tried for every case, and a failure message names the path, the user,
            // the bracketed password and the error number.
            const int error =
                errorOf([&] { paths[i].login(QString::fromUtf8(c.user), QString::fromUtf8(c.password)); });
            EXPECT_EQ(error == 0, c.logsIn[i]) << paths[i].name << " " << c.user << " [" << c.password << "] " << error;
        }
    }
}

// Integrated security logs in as the operating system user; the shared pointer s keeps the server
// object so that the later SQL login can be checked on that same instance.
TEST(KvsqldmoConnect, IntegratedSecurityConnectsAsTheSystemUser) {
    kvtest::ServerFixture server;
    KVSQLDMO kv;
    kv.ConnectWithNTSecurity(kv::Variant(server.serverName()));
    auto s = std::dynamic_pointer_cast<SQLDMO::SQLServer>(kv.SQLServer());
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->LoginSecure());
    EXPECT_EQ(s->TrueLogin(), sql::LocalServer::osUser());
    // and back to a SQL login on the same server object
    kv.Connect(server.serverName(), server.adminUser(), server.adminPassword());
    EXPECT_FALSE(s->LoginSecure());
    EXPECT_EQ(kv.SQLServer(), s);
}

// SPExists answers false instead of raising for a missing procedure and for a missing database
// alike.
TEST_F(Admin, ProceduresAndViewsAreWrittenRenamedAndRemoved) {
    EXPECT_TRUE(m_kv.SPExists("Daten", "KundeLesen"));
    EXPECT_FALSE(m_kv.SPExists("Daten", "Fehlt"));
    EXPECT_FALSE(m_kv.SPExists("Fehlt", "KundeLesen"));

    // UpdateStoredProcedure creates the procedure when it is absent and replaces it when present;
    // InsertStoredProcedure also replaces an existing one, as the result 8 shows.
    m_kv.UpdateStoredProcedure("Daten", "CREATE PROCEDURE Zaehlen AS SELECT COUNT(*) FROM Kunde", "Zaehlen");
    EXPECT_EQ(query("Daten", "EXEC Zaehlen"), QStringList({"1"}));
    m_kv.UpdateStoredProcedure("Daten", "CREATE PROCEDURE Zaehlen AS SELECT 7", "Zaehlen");
    EXPECT_EQ(query("Daten", "EXEC Zaehlen"), QStringList({"7"}));
    m_kv.InsertStoredProcedure("Daten", "CREATE PROCEDURE Zaehlen AS SELECT 8", "Zaehlen");
    EXPECT_EQ(query("Daten", "EXEC Zaehlen"), QStringList({"8"}));
    // a definition the server refuses leaves the old procedure
    EXPECT_NE(errorOf([&] { m_kv.InsertStoredProcedure("Daten", "CREATE TABLE Zaehlen (Nr int)", "Zaehlen"); }), 0);
    EXPECT_EQ(query("Daten", "EXEC Zaehlen"), QStringList({"8"}));

    // renaming changes the header only
    m_kv.RenameStoredProcedure("Daten", "KundeLesen", "KundeHolen");
    EXPECT_FALSE(m_kv.SPExists("Daten", "KundeLesen"));
    EXPECT_TRUE(m_kv.GetStoredProcedureText("Daten", "KundeHolen").startsWith("CREATE PROCEDURE KundeHolen AS"));
    EXPECT_EQ(query("Daten", "EXEC KundeHolen"), QStringList({"KundeLesen"}));

    m_kv.InsertView("Daten", "CREATE VIEW Namen AS SELECT Name FROM Kunde", "Namen");
    m_kv.UpdateView("Daten", "CREATE VIEW Namen AS SELECT Name, Nr FROM Kunde", "Namen");
    EXPECT_TRUE(m_kv.GetViewText("Daten", "Namen").contains("Nr FROM"));
    m_kv.RenameView("Daten", "Namen", "Leute");
    EXPECT_EQ(query("Daten", "SELECT Name FROM Leute"), QStringList({"Meier"}));
    // Asking for the text of a view under its old name gives an empty string, not an error.
    EXPECT_EQ(m_kv.GetViewText("Daten", "Namen"), "");
    m_kv.RenameTable("Daten", "Kunde", "Kunden2");
    EXPECT_EQ(query("Daten", "SELECT Name FROM Kunden2"), QStringList({"Meier"}));
    // a new name that differs in letter case only, as the server allows
    m_kv.RenameTable("Daten", "Kunden2", "KUNDEN2");
    EXPECT_TRUE(std::dynamic_pointer_cast<SQLDMO::ObjectList>(m_kv.Tables("Daten"))->names().contains("KUNDEN2"));
    EXPECT_EQ(query("Daten", "SELECT Name FROM Kunden2"), QStringList({"Meier"}));
    m_kv.RenameTable("Daten", "KUNDEN2", "Kunden2");

    m_kv.DeleteView("Daten", "Leute");
    m_kv.DeleteStoredProcedure("Daten", "KundeHolen");
    // Deleting a procedure that is already gone raises.
    EXPECT_NE(errorOf([&] { m_kv.DeleteStoredProcedure("Daten", "KundeHolen"); }), 0);
    m_kv.DeleteTable("Daten", "Kunden2");
    EXPECT_FALSE(std::dynamic_pointer_cast<SQLDMO::ObjectList>(m_kv.Tables("Daten"))->names().contains("Kunden2"));
}

// Both databases are created and their connections closed so that nothing holds them when they are
// dropped.
TEST_F(Admin, DatabasesAndTheirStates) {
    m_server.createDatabase("Zwei Worte")->Close();
    m_server.createDatabase("Weg")->Close();
    EXPECT_TRUE(namesOf(m_kv.DatabaseList()).contains("Zwei Worte"));
    m_kv.DropDB("Zwei Worte");
    EXPECT_FALSE(m_kv.DBExists("Zwei Worte"));
    // The whole text is taken as one database name; no such database exists, so the call raises
    // and Daten stays.
    EXPECT_NE(errorOf([&] { m_kv.DropDB("x]; DROP DATABASE Daten --"); }), 0);
    EXPECT_TRUE(m_kv.DBExists("Daten"));
    m_kv.DeleteDB("Weg");
    EXPECT_FALSE(m_kv.DBExists("Weg"));
    // GetDB raises for a database that is gone.
    EXPECT_NE(errorOf([&] { m_kv.GetDB("Weg"); }), 0);

    EXPECT_FALSE(m_kv.IsSuspectedDB("Daten"));
    EXPECT_FALSE(m_kv.IsDBReadOnly("Daten"));
    EXPECT_FALSE(m_kv.IsSingleUserModeDB("Daten"));
    // The options object comes from the Database that GetDB returns; a change to it is visible to
    // the Is... queries at once, and every option is switched back before the test ends.
    auto options = std::dynamic_pointer_cast<SQLDMO::DBOption>(
        std::dynamic_pointer_cast<SQLDMO::Database>(m_kv.GetDB("Daten"))->DBOption());
    options->setReadOnly(true);
    EXPECT_TRUE(m_kv.IsDBReadOnly("Daten"));
    options->setReadOnly(false);
    options->setSingleUser(true);
    EXPECT_TRUE(m_kv.IsSingleUserModeDB("Daten"));
    options->setSingleUser(false);
}

TEST_F(Admin, LoginsUsersAndRoles) {
    m_kv.AddLogin("anna", "Anna-Pw-1");
    // A second AddLogin for an existing name neither raises nor changes the password, as the later
    // connect with "Anna-Pw-1" shows.
    m_kv.AddLogin("anna", "anderes");  // exists: stays as it is
    {
        KVSQLDMO other;
        other.Connect(m_server.serverName(), "anna", "Anna-Pw-1");
        // anna has no server role yet, so her own attempt to grant one raises.
        EXPECT_NE(errorOf([&] { other.AddServerRole("anna", "sysadmin"); }), 0);  // no right: raised, not silent

        m_kv.AddServerRole("anna", "dbcreator");
        // A misspelled role name raises instead of being ignored.
        EXPECT_NE(errorOf([&] { m_kv.AddServerRole("anna", "dbcreatr"); }), 0);
        m_kv.ChangePassword("anna", "Anna-Pw-2");
        // After the password change the old password fails and the new one logs in on the same
        // object.
        EXPECT_NE(errorOf([&] { other.Connect(m_server.serverName(), "anna", "Anna-Pw-1"); }), 0);
        other.Connect(m_server.serverName(), "anna", "Anna-Pw-2");
        // Changing the password of a login that does not exist raises.
        EXPECT_NE(errorOf([&] { m_kv.ChangePassword("niemand", "x"); }), 0);
        // logged in: not removed
        EXPECT_NE(errorOf([&] { m_kv.RemoveLogin("anna"); }), 0);
    }

    // The roles come as a variant array of role names; the new user is looked up below by name,
    // without letter case.
    kv::Variant roles = kv::Variant::array({kv::Variant("db_datareader"), kv::Variant("db_datawriter")});
    m_kv.AddUser("anna", "Daten", roles);
    auto users = std::dynamic_pointer_cast<SQLDMO::ObjectList>(m_kv.DBUsers("Daten"));
    ASSERT_TRUE(users->names().contains("anna", Qt::CaseInsensitive));
    auto anna = users->itemAs<SQLDMO::User>(kv::Variant("anna"));
    EXPECT_TRUE(anna->IsMember("db_datawriter"));

    // a new user name for the login replaces its old mapping
    auto list = std::make_shared<kv::Collection>();
    list->Add(kv::Variant("db_owner"));
    m_kv.AddUserByRolesCol("anna", "Anna2", "Daten", kv::Variant(kv::ObjectRef(list)));
    users = std::dynamic_pointer_cast<SQLDMO::ObjectList>(m_kv.DBUsers("Daten"));
    EXPECT_FALSE(users->names().contains("anna", Qt::CaseInsensitive));
    EXPECT_TRUE(users->itemAs<SQLDMO::User>(kv::Variant("Anna2"))->IsMember("db_owner"));

    m_server.createDatabase("Zweite")->Close();
    // An empty array adds the user with no roles.
    kv::Variant none = kv::Variant::array(QVector<kv::Variant>{});
    m_kv.AddUser("anna", "Zweite", none);
    // Removing the login also takes its user out of Zweite, and it leaves the server's login list;
    // removing it a second time raises.
    m_kv.RemoveLogin("anna");
    EXPECT_FALSE(std::dynamic_pointer_cast<SQLDMO::ObjectList>(m_kv.Users())->names().contains("anna", Qt::CaseInsensitive));
    EXPECT_FALSE(std::dynamic_pointer_cast<SQLDMO::ObjectList>(m_kv.DBUsers("Zweite"))->names().contains("anna", Qt::CaseInsensitive));
    EXPECT_NE(errorOf([&] { m_kv.RemoveLogin("anna"); }), 0);

    // a user the first step leaves (its login named in another case) keeps its login
    m_kv.AddLogin("carla", "Carla-Pw-1");
    m_kv.AddUser("carla", "Zweite", none);
    EXPECT_NE(errorOf([&] { m_kv.RemoveLogin("CARLA"); }), 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<SQLDMO::ObjectList>(m_kv.Users())->names().contains("carla"));
    EXPECT_EQ(std::dynamic_pointer_cast<SQLDMO::ObjectList>(m_kv.DBUsers("Zweite"))
                  ->itemAs<SQLDMO::User>(kv::Variant("carla"))
                  ->Login(),
              "carla");
    // With the name in its own case the removal succeeds.
    m_kv.RemoveLogin("carla");
    EXPECT_FALSE(std::dynamic_pointer_cast<SQLDMO::ObjectList>(m_kv.Users())->names().contains("carla"));

    m_kv.AddLogin("bert", "Bert-Pw-1");
    m_kv.AddUser("bert", "Daten", none);
    // DeleteUser removes the mapping in Daten only; the login bert is not checked and stays out of
    // scope.
    m_kv.DeleteUser("Daten", "bert");
    EXPECT_FALSE(std::dynamic_pointer_cast<SQLDMO::ObjectList>(m_kv.DBUsers("Daten"))->names().contains("bert", Qt::CaseInsensitive));
}

// A copy put into place finds no log file of an earlier database beside it:
// the log files named after the target go, and so does a journal the engine
// would otherwise read into the copy.
TEST_F(Admin, ACopyIntoPlaceClearsTheLogFilesOfAnEarlierDatabase) {
    // Daten is detached so its file can be copied as a clean source, then attached again from the
    // same file.
    const QString file = m_kv.DBFileName("Daten");
    kvtest::TempDir dir;
    const QString source = dir.path() + "/quelle.mdf";
    m_kv.DetachDB("Daten");
    ASSERT_TRUE(QFile::copy(file, source));
    m_kv.AttachDB("Daten", file);

    // a journal of another copy of that database in which Kunde was emptied
    const QString other = dir.path() + "/andere.mdf";
    // The second copy is opened with SQLite directly. WAL mode with automatic checkpoints off
    // keeps the DELETE in the -wal file, and the handle stays open until the end of the test,
    // because closing the last connection would checkpoint the journal into the copy and remove
    // it.
    ASSERT_TRUE(QFile::copy(source, other));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; DELETE FROM Kunde;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    const QString staleJournal = other + "-wal";
    // The journal must hold the DELETE, otherwise a copy that still reads Meier would prove
    // nothing.
    ASSERT_GT(QFileInfo(staleJournal).size(), 0);

    // Each case gives the target file name, the names beside it that must be gone after the attach
    // and those that must stay; the lists fix the exact names, letter case included.
    struct {
        const char* target;
        QStringList removed;
        QStringList kept;
    } cases[] = {
        {"kunde_Data.MDF",
         {"kunde_LOG.LDF", "kunde_Data.LDF", "kunde_Data.MDF-wal"},
         {"kunde_log.ldf", "andere_LOG.LDF"}},
        {"abcde.mdf", {"_LOG.LDF", "abcde.LDF", "abcde.mdf-wal"}, {"abcde_LOG.LDF"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        kvtest::TempDir folder;
        // Names ending in -wal get a copy of the stale journal, every other name an empty file.
        for (const QString& name : c.removed + c.kept) {
            if (name.endsWith("-wal")) {
                ASSERT_TRUE(QFile::copy(staleJournal, folder.file(name)));
                continue;
            }
            QFile f(folder.file(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // A new database name per case, since each copy stays attached until its detach at the end
        // of the loop.
        const QString name = QStringLiteral("Kopie%1").arg(++n);
        kv::Variant a, b;
        m_kv.SaveAttach(name, source, folder.file(QString::fromLatin1(c.target)), a, b, attachAdd);
        // Meier still being there shows that the stale journal was not read into the copy.
        EXPECT_EQ(query(name, "SELECT Name FROM Kunde"), QStringList({"Meier"}));
        for (const QString& gone : c.removed) {
            if (gone.endsWith("-wal")) continue;  // the attach may make a journal of its own
            EXPECT_FALSE(QFileInfo::exists(folder.file(gone))) << gone.toStdString();
        }
        for (const QString& stays : c.kept) EXPECT_TRUE(QFileInfo::exists(folder.file(stays))) << stays.toStdString();
        // The detach frees the file before the case's temporary folder is removed.
        m_kv.DetachDB(name);
    }
    sqlite3_close(db);
}

// The database file path must not end in a blank; the copy made while Daten is detached is the
// source for the later cases.
TEST_F(Admin, AttachDetachAndReplace) {
    const QString file = m_kv.DBFileName("Daten");
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(file.endsWith(' '));
    m_kv.DetachDB("Daten");
    EXPECT_FALSE(m_kv.DBExists("Daten"));
    kvtest::TempDir dir;
    const QString source = dir.path() + "/quelle.mdf";
    ASSERT_TRUE(QFile::copy(file, source));
    m_kv.AttachDB("Daten", file);
    EXPECT_EQ(query("Daten", "SELECT Name FROM Kunde"), QStringList({"Meier"}));

    kv::Variant a, b;
    // For an existing database the add and in-place modes raise nothing and answer a text; mode
    // value 7 answers an empty text, and in neither case is the target x.mdf created.
    EXPECT_EQ(m_kv.SaveAttach("Daten", source, dir.path() + "/x.mdf", a, b, attachAdd),
              "Die Datenbank Daten existiert schon.");
    EXPECT_EQ(m_kv.SaveAttach("Daten", source, dir.path() + "/x.mdf", a, b, attachNoFileCopy),
              "Die Datenbank Daten existiert schon.");
    EXPECT_EQ(m_kv.SaveAttach("Daten", source, dir.path() + "/x.mdf", a, b, 7), "");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/x.mdf"));

    // a new database copied into place; a copy onto an existing file is refused
    m_kv.SaveAttach("Kopie", source, dir.path() + "/kopie.mdf", a, b, attachAdd);
    EXPECT_EQ(query("Kopie", "SELECT Name FROM Kunde"), QStringList({"Meier"}));
    QString text;
    // A copy onto an existing file raises sqlDMOErrCopyFile with a text that says the file exists
    // or is in use.
    EXPECT_EQ(errorOf([&] { m_kv.SaveAttach("Kopie2", source, dir.path() + "/kopie.mdf", a, b, attachAdd); }, &text),
              sqlDMOErrCopyFile);
    EXPECT_TRUE(text.contains(" existiert schon oder ist in Benutzung. ("));
    // A missing source raises the same number, and the text names the source path.
    EXPECT_EQ(errorOf([&] { m_kv.SaveAttach("Kopie2", dir.path() + "/fehlt.mdf", dir.path() + "/k2.mdf", a, b, 1); }, &text),
              sqlDMOErrCopyFile);
    EXPECT_EQ(text, "Die Datei: " + dir.path() + "/fehlt.mdf existiert nicht.");

    // replace: a source that is no database leaves the old one attached
    const QString broken = dir.path() + "/kaputt.mdf";
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keine Datenbank");
    }
    const QString notAttached =
        " konnte nicht als Datenbank: Daten mit SQL Server: " + m_kv.servername() + " verbunden werden. ";
    // Replacing from the broken file answers a text instead of raising; Daten stays attached with
    // its old data and under its old file.
    EXPECT_EQ(m_kv.SaveAttach("Daten", broken, file, a, b, attachReplace), "Die Datenbankdatei: " + file + notAttached);
    EXPECT_EQ(query("Daten", "SELECT Name FROM Kunde"), QStringList({"Meier"}));
    EXPECT_EQ(m_kv.DBFileName("Daten"), file);

    // replace with a good source
    auto conn = m_server.connect("Kopie");
    conn->Execute("INSERT INTO Kunde VALUES (2, 'Huber')");
    conn->Close();
    const QString kopie = m_kv.DBFileName("Kopie");
    m_kv.DetachDB("Kopie");
    m_kv.SaveAttach("Daten", kopie, file, a, b, attachReplace);
    EXPECT_EQ(query("Daten", "SELECT COUNT(*) FROM Kunde"), QStringList({"2"}));
    EXPECT_FALSE(QFileInfo::exists(file + ".kvalt"));

    // in place, without copying
    m_kv.SaveAttach("Wieder", dir.path() + "/nicht-benutzt.mdf", kopie, a, b, attachNoFileCopy);
    EXPECT_EQ(query("Wieder", "SELECT COUNT(*) FROM Kunde"), QStringList({"2"}));
}

// With attachAdd a copy that will not attach raises nothing: the text is the answer, no database
// Neu appears and the copied file remains at the target.
TEST_F(Admin, AFailedAttachAnswersItsTextAndKeepsTheCopy) {
    kvtest::TempDir dir;
    const QString broken = dir.path() + "/kaputt.mdf", target = dir.path() + "/neu.mdf";
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keine Datenbank");
    }
    kv::Variant a, b;
    QString answer;
    EXPECT_EQ(errorOf([&] { answer = m_kv.SaveAttach("Neu", broken, target, a, b, attachAdd); }), 0);
    EXPECT_EQ(answer, "Die Datenbankdatei: " + target + " konnte nicht als Datenbank: Neu mit SQL Server: " +
                          m_kv.servername() + " verbunden werden. ");
    EXPECT_FALSE(m_kv.DBExists("Neu"));
    EXPECT_TRUE(QFileInfo::exists(target));
}

// Only the status value 256 on its own counts as suspect; combined with 512 or 32 it does not, nor
// do the other values; the status is reset to 0 at the end.
TEST_F(Admin, SuspectMeansTheSuspectStateAlone) {
    auto local = sql::LocalServer::open(m_server.serverName());
    const struct {
        int status;
        bool suspect;
    } cases[] = {{0, false}, {256, true}, {256 | 512, false}, {256 | 32, false}, {512, false}, {1024, false}};
    for (const auto& c : cases) {
        local->setDatabaseStatus("Daten", c.status);
        EXPECT_EQ(m_kv.IsSuspectedDB("Daten"), c.suspect) << c.status;
    }
    local->setDatabaseStatus("Daten", 0);
}

// The stored text is returned exactly as written, comment lines and the umlaut included, and the
// procedure still runs.
TEST_F(Admin, ProcedureTextStaysAsWrittenAndItsSyntaxIsCheckedWhenMade) {
    const QString text = QString::fromUtf8(
        "-- Kopf: zählt die Kunden\nCREATE PROCEDURE Zaehlen AS\nSELECT COUNT(*) FROM Kunde\n-- Ende");
    m_kv.InsertStoredProcedure("Daten", text, "Zaehlen");
    EXPECT_EQ(m_kv.GetStoredProcedureText("Daten", "Zaehlen"), text);
    EXPECT_EQ(query("Daten", "EXEC Zaehlen"), QStringList({"1"}));
    // altered and renamed with the comments in front
    const QString seven = "/* Kopf */\nCREATE PROCEDURE Zaehlen AS SELECT 7 -- Ende";
    m_kv.UpdateStoredProcedure("Daten", seven, "Zaehlen");
    EXPECT_EQ(m_kv.GetStoredProcedureText("Daten", "Zaehlen"), seven);
    m_kv.RenameStoredProcedure("Daten", "Zaehlen", "Zaehle");
    EXPECT_EQ(m_kv.GetStoredProcedureText("Daten", "Zaehle"),
              "/* Kopf */\nCREATE PROCEDURE Zaehle AS SELECT 7 -- Ende");
    EXPECT_EQ(query("Daten", "EXEC Zaehle"), QStringList({"7"}));

    // the statements are read when the procedure is made; tables are looked up when it runs
    const struct {
        const char* name;
        const char* body;
        bool made;
    } cases[] = {
        {"P1", "SELEKT 1", false},
        {"P2", "IF 1 = 1 SELEKT 1", false},
        {"P3", "BEGIN SELECT 1", false},
        {"P4", "BEGIN\n  SET NOCOUNT ON\n  SELECT 1\nEND", true},
        {"P5", "SELECT Nr FROM GibtEsNochNicht", true},
        {"P6", "EXEC KundeLesen", true},
    };
    for (const auto& c : cases) {
        const QString definition = QStringLiteral("CREATE PROCEDURE %1 AS %2").arg(c.name, c.body);
        QString why;
        EXPECT_EQ(errorOf([&] { m_kv.UpdateStoredProcedure("Daten", definition, c.name); }, &why) == 0, c.made)
            << c.body << " " << why.toStdString();
        EXPECT_EQ(m_kv.SPExists("Daten", c.name), c.made) << c.body;
    }
    // The error text of a refused definition names the offending word.
    QString why;
    errorOf([&] { m_kv.UpdateStoredProcedure("Daten", "CREATE PROCEDURE P1 AS SELEKT 1", "P1"); }, &why);
    EXPECT_TRUE(why.contains("SELEKT")) << why.toStdString();
    EXPECT_NE(errorOf([&] { query("Daten", "EXEC P5"); }), 0);  // the missing table shows when it runs
}

TEST_F(Admin, ScriptsAreAnsiTextAndRunOnAHeldDatabase) {
    kvtest::TempDir dir;
    // Writes bytes as they are, with no conversion, and returns the path; the QFile closes when
    // the lambda returns, so the data is on disk before the script runs.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.path() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // Windows-1252: 0xF6 0xDF are "öß", 0x80 is the euro sign
    m_kv.ExecuteSQLScript(write("ansi.sql",
                                "INSERT INTO Kunde VALUES (7204, 'Gr\xF6\xDF"
                                "e 7204 \x80')\r\nGO\r\n"),
                          "Daten");
    // The bytes read back as ö, ß and €, so the script was decoded as Windows-1252 and not as
    // UTF-8.
    EXPECT_EQ(query("Daten", "SELECT Name FROM Kunde WHERE Nr = 7204"),
              QStringList({QString::fromUtf8("Größe 7204 €")}));

    // a transaction on a database the caller holds covers the script
    auto held = std::dynamic_pointer_cast<SQLDMO::Database>(m_kv.GetDB("Daten"));
    ASSERT_TRUE(held);
    auto connection = held->connection();
    connection->BeginTrans();
    m_kv.ExecuteSQLScript(write("mehr.sql", "INSERT INTO Kunde VALUES (7205, 'Huber')\nGO"), "Daten");
    EXPECT_EQ(query("Daten", "SELECT Name FROM Kunde WHERE Nr = 7205"), QStringList({"Huber"}));
    connection->RollbackTrans();
    // The held database and its connection are released before the final check, which then
    // confirms the row is gone.
    held.reset();
    connection.reset();
    EXPECT_TRUE(query("Daten", "SELECT Name FROM Kunde WHERE Nr = 7205").isEmpty());
}

// Replacing a database that a connection holds fails at the detach: the
// database, its file and the connection's committed rows stay as they were.
TEST_F(Admin, ReplacingADatabaseInUseFailsAtTheDetach) {
    // Quelle is made with an empty Kunde table and detached, and its file copied as the source, so
    // a successful replace leaves Daten with 0 rows.
    const QString file = m_kv.DBFileName("Daten");
    kvtest::TempDir dir;
    const QString source = dir.path() + "/quelle.mdf";
    {
        auto other = m_server.createDatabase("Quelle", "CREATE TABLE Kunde (Nr int PRIMARY KEY, Name nvarchar(40))");
        other->Close();
        const QString made = m_kv.DBFileName("Quelle");
        m_kv.DetachDB("Quelle");
        ASSERT_TRUE(QFile::copy(made, source));
    }
    // The holder connection inserts a row and stays open, which keeps Daten in use during the
    // replace.
    auto holder = m_server.connect("Daten");
    holder->Execute("INSERT INTO Kunde VALUES (2, 'Huber')");
    kv::Variant a, b;
    QString text;
    // The replace raises sqlDMOErrDetach with its text; Daten keeps its file, and the holder still
    // counts the two rows it sees.
    EXPECT_EQ(errorOf([&] { m_kv.SaveAttach("Daten", source, file, a, b, attachReplace); }, &text), sqlDMOErrDetach);
    EXPECT_EQ(text, "Datenbank konnte nicht getrennt werden. ");
    EXPECT_EQ(m_kv.DBFileName("Daten"), file);
    EXPECT_EQ(holder->Execute("SELECT COUNT(*) FROM Kunde")->value(0).toLong(), 2);
    holder->Close();
    EXPECT_EQ(query("Daten", "SELECT Name FROM Kunde ORDER BY Nr"), QStringList({"Meier", "Huber"}));
    // free: the copy replaces it, and meets no log of the old file
    m_kv.SaveAttach("Daten", source, file, a, b, attachReplace);
    EXPECT_EQ(query("Daten", "SELECT COUNT(*) FROM Kunde"), QStringList({"0"}));
}

// Replacing onto a target that the server or a connection uses deletes
// nothing: master, msdb and other databases keep their files.
TEST_F(Admin, ReplaceDeletesNoFileInUse) {
    // The targets are the files of master, msdb and the attached Daten; each replace raises
    // sqlDMOErrDeleteFile with a text naming the file, the file stays, and no database Neu is
    // made.
    auto local = sql::LocalServer::open(m_server.serverName());
    kvtest::TempDir dir;
    const QString source = dir.path() + "/quelle.mdf";
    ASSERT_TRUE(QFile::copy(m_kv.DBFileName("Daten"), source));
    for (const QString& target : {local->masterFile(), local->msdbFile(), m_kv.DBFileName("Daten")}) {
        SCOPED_TRACE(target.toStdString());
        kv::Variant a, b;
        QString text;
        EXPECT_EQ(errorOf([&] { m_kv.SaveAttach("Neu", source, target, a, b, attachReplace); }, &text),
                  sqlDMOErrDeleteFile);
        EXPECT_EQ(text, "Die Datei " + target + " konnte nicht geloescht werden. ");
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_FALSE(m_kv.DBExists("Neu"));
    }
    EXPECT_EQ(query("Daten", "SELECT Name FROM Kunde"), QStringList({"Meier"}));
    EXPECT_TRUE(m_kv.DBExists("msdb"));
}

TEST_F(Admin, ListsBackupsAndErrorLog) {
    EXPECT_TRUE(namesOf(m_kv.DatabaseList()).contains("master"));
    EXPECT_TRUE(namesOf(m_kv.DatabaseList()).contains("Daten"));
    EXPECT_TRUE(namesOf(m_kv.BackupDeviceList()).isEmpty());
    // The test server has no tape devices, but AvailableMedia lists at least one entry.
    EXPECT_TRUE(column(m_kv.TapeDevices(), 0).isEmpty());
    EXPECT_FALSE(column(m_kv.AvailableMedia(), 0).isEmpty());

    kv::Variant full, incr, log;
    // With no backup taken yet the full-backup date is 0.
    m_kv.GetBackupDates("Daten", full, incr, log);
    EXPECT_EQ(full.toDate(), 0.0);

    kvtest::TempDir dir;
    const QString file = dir.path() + "/daten.bak";
    // The file list is given in brackets; the backup runs through m_kv's server object.
    auto backup = std::make_shared<SQLDMO::Backup>();
    backup->setDatabase("Daten");
    backup->setFiles("[" + file + "]");
    backup->SQLBackup(kv::Variant(m_kv.SQLServer()));
    m_kv.GetBackupDates("Daten", full, incr, log);
    // After one full backup only the full date is set; the incremental date stays 0.
    EXPECT_GT(full.toDate(), 40000.0);
    EXPECT_EQ(incr.toDate(), 0.0);
    m_kv.GetBackupDates("Dat'en", full, incr, log);  // a quote in the name is a value, not SQL
    EXPECT_EQ(full.toDate(), 0.0);

    auto restore = std::make_shared<SQLDMO::Restore>();
    restore->setFiles("[" + file + "]");
    kv::Variant rest{kv::ObjectRef(restore)};
    // BackupInfos and BackupHeader read the backup file through the Restore object; column 1 of
    // the header holds the database name.
    EXPECT_FALSE(column(m_kv.BackupInfos(rest), 0).isEmpty());
    EXPECT_EQ(column(m_kv.BackupHeader(rest), 1), QStringList({"Daten"}));

    // ErrorLog with no argument and ErrorLog(0) give the same entry texts.
    const QStringList lines = column(m_kv.ErrorLog(), 0);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "2");  // the entries are numbered from 2
    EXPECT_EQ(column(m_kv.ErrorLog(0), 1), column(m_kv.ErrorLog(), 1));

    // continuation rows join their entry without a separator
    auto local = sql::LocalServer::open(m_server.serverName());
    // After the cycle the log starts with one entry of its own, so the two added entries are
    // numbered 3 and 4; the continuation row " und weiter" is joined on and keeps its leading
    // blank, giving "Erste Zeile und weiter".
    local->cycleErrorLog();  // a new log: its first entry is the start
    local->appendErrorLog("Erste Zeile\n und weiter");
    local->appendErrorLog("Zweite");
    EXPECT_EQ(column(m_kv.ErrorLog(), 0), QStringList({"2", "3", "4"}));
    EXPECT_EQ(column(m_kv.ErrorLog(), 1).mid(1), QStringList({"Erste Zeile und weiter", "Zweite"}));
    // The log selected by argument 1 is numbered from 2 as well.
    EXPECT_EQ(column(m_kv.ErrorLog(1), 0).first(), "2");
}

TEST_F(Admin, Jobs) {
    // The start is given as a time on the date 1899-12-30. Creating a job with an existing name
    // replaces it: only one Aufraeumen is listed, and its step and day value come from the second
    // call.
    m_kv.CreateDailySQLJob("Daten", "Aufraeumen", "DELETE FROM Kunde WHERE Nr > 100", 62,
                           kv::Variant::fromDateTime(QDateTime(QDate(1899, 12, 30), QTime(2, 30))));
    m_kv.CreateDailySQLJob("Daten", "Aufraeumen", "SELECT 1", 2,
                           kv::Variant::fromDateTime(QDateTime(QDate(1899, 12, 30), QTime(2, 30))));
    EXPECT_EQ(namesOf(m_kv.JobList()), QStringList({"Aufraeumen"}));
    kv::Variant db, cmd;
    m_kv.GetJobStep("Aufraeumen", 1, db, cmd);
    EXPECT_EQ(db.toString(), "Daten");
    EXPECT_EQ(cmd.toString(), "SELECT 1");
    // A step number the job does not have answers two empty strings instead of raising.
    m_kv.GetJobStep("Aufraeumen", 9, db, cmd);
    EXPECT_EQ(db.toString(), "");
    EXPECT_EQ(cmd.toString(), "");
    kv::Variant days, start;
    m_kv.GetJobSchedule("Aufraeumen", days, start);
    EXPECT_EQ(kv::CLng(days), 2);
    EXPECT_EQ(start.toDateTime().time(), QTime(2, 30));
    // Reading the schedule of a missing job raises.
    EXPECT_NE(errorOf([&] { m_kv.GetJobSchedule("Fehlt", days, start); }), 0);

    // The multi-step job takes its steps as a collection of JobStep objects; the start 23:59:59 is
    // read back to the second.
    auto step = std::make_shared<SQLDMO::JobStep>();
    step->setName("Eins");
    step->setStepID(1);
    step->setDatabaseName("Daten");
    step->setCommand("SELECT 2");
    auto steps = std::make_shared<kv::Collection>();
    steps->Add(kv::Variant(kv::ObjectRef(step)));
    kv::Variant stepsRef{kv::ObjectRef(steps)};
    m_kv.CreateDailyMultiStepJob("Mehr", 127, kv::Variant::fromDateTime(QDateTime(QDate(1899, 12, 30), QTime(23, 59, 59))),
                                 stepsRef);
    m_kv.GetJobSchedule("Mehr", days, start);
    EXPECT_EQ(start.toDateTime().time(), QTime(23, 59, 59));

    // Both jobs are owned by "sa", though they were created over the administrator login.
    auto server = std::dynamic_pointer_cast<SQLDMO::SQLServer>(m_kv.SQLServer());
    auto jobs = std::dynamic_pointer_cast<SQLDMO::JobServer>(server->JobServer())->jobs();
    for (const char* name : {"Aufraeumen", "Mehr"})
        EXPECT_EQ(jobs->itemAs<SQLDMO::Job>(kv::Variant(name))->Owner(), "sa") << name;

    m_kv.DeleteJob("Aufraeumen");
    EXPECT_EQ(namesOf(m_kv.JobList()), QStringList({"Mehr"}));
    // Deleting a job that is gone raises.
    EXPECT_NE(errorOf([&] { m_kv.DeleteJob("Aufraeumen"); }), 0);
}

TEST_F(Admin, QueryResultsNameUnnamedColumnsAndTakeTheFirstResultSet) {
    kv::Variant message;
    // Returns the field names of the first result set, or an empty list when ExecuteQuery gives no
    // recordset.
    auto fields = [&](const QString& sql) {
        QStringList names;
        auto rs = std::dynamic_pointer_cast<ADODB::Recordset>(m_kv.ExecuteQuery(sql, "Daten", message));
        if (rs)
            for (int i = 0; i < rs->Fields()->Count(); ++i) names << rs->Fields()->at(i)->Name();
        return names;
    };
    // Unnamed columns are named Ergebnis1, Ergebnis2 in their order, while named ones keep their
    // names.
    EXPECT_EQ(fields("SELECT 1, Name, COUNT(*) FROM Kunde GROUP BY Name"),
              QStringList({"Ergebnis1", "Name", "Ergebnis2"}));
    EXPECT_EQ(fields("SELECT Nr + 1, 'x' AS Text FROM Kunde"), QStringList({"Ergebnis1", "Text"}));
    EXPECT_EQ(query("Daten", "SELECT Name + '!' FROM Kunde"), QStringList({"Meier!"}));

    // a batch of several result sets contributes its first
    EXPECT_EQ(fields("SELECT Nr AS Erste FROM Kunde\nSELECT Name AS Zweite FROM Kunde"), QStringList({"Erste"}));
    EXPECT_EQ(query("Daten", "SELECT 'eins' AS A\nSELECT 'zwei' AS B"), QStringList({"eins"}));
    EXPECT_EQ(query("Daten", "UPDATE Kunde SET Name = 'Maier'\nSELECT Name FROM Kunde\nSELECT 2"),
              QStringList({"Maier"}));
}

TEST_F(Admin, QueriesAndScripts) {
    kv::Variant message;
    auto rs = std::dynamic_pointer_cast<ADODB::Recordset>(
        m_kv.ExecuteQuery("SELECT 1 AS Eins, Name, 2 AS Zwei, Nr AS Name FROM Kunde", "Daten", message));
    ASSERT_TRUE(rs);
    // The second column called Name is renamed Name_2 and holds Nr, which is 1.
    ASSERT_EQ(rs->Fields()->Count(), 4);  // both columns called Name are kept
    EXPECT_EQ(rs->Fields()->at(3)->Name(), "Name_2");
    EXPECT_EQ(rs->Fields()->at(1)->Value().toString(), "Meier");
    EXPECT_EQ(rs->Fields()->at(3)->Value().toString(), "1");

    // A statement without rows gives a null result, while a SELECT that matches nothing still
    // gives a recordset at EOF with its one field.
    EXPECT_FALSE(m_kv.ExecuteQuery("UPDATE Kunde SET Name = 'Maier'", "Daten", message));
    rs = std::dynamic_pointer_cast<ADODB::Recordset>(m_kv.ExecuteQuery("SELECT Name FROM Kunde WHERE 1 = 0", "Daten"));
    ASSERT_TRUE(rs);
    EXPECT_TRUE(rs->isEOF());
    EXPECT_EQ(rs->Fields()->Count(), 1);
    // PRINT output comes back in the message, ended by CRLF, and there is no recordset.
    EXPECT_EQ(m_kv.ExecuteQuery("PRINT 'Hallo'", "Daten", message), nullptr);
    EXPECT_EQ(message.toString(), "Hallo\r\n");
    // A database that does not exist raises.
    EXPECT_NE(errorOf([&] { m_kv.ExecuteQuery("SELECT 1", "Fehlt", message); }), 0);

    kvtest::TempDir dir;
    const QString script = dir.path() + "/update.sql";
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two batches, the second holding two INSERTs, so Ort ends up with 2 rows.
        f.write("CREATE TABLE Ort (Plz int)\nGO\nINSERT INTO Ort VALUES (1)\nINSERT INTO Ort VALUES (2)\nGO");
    }
    m_kv.ExecuteSQLScript(script, "Daten");
    EXPECT_EQ(query("Daten", "SELECT COUNT(*) FROM Ort"), QStringList({"2"}));
    // An empty script path does nothing for an existing database but raises for a missing one; a
    // script file that does not exist raises.
    m_kv.ExecuteSQLScript("", "Daten");
    EXPECT_NE(errorOf([&] { m_kv.ExecuteSQLScript("", "Fehlt"); }), 0);
    EXPECT_NE(errorOf([&] { m_kv.ExecuteSQLScript(dir.path() + "/fehlt.sql", "Daten"); }), 0);

    const QString out = dir.path() + "/daten.sql";
    // In the written script the table comes before the procedure and the procedure before the last
    // CREATE VIEW.
    m_kv.ScriptDB("Daten", out);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const auto table = text.indexOf("Kunde"), proc = text.indexOf("KundeLesen"), view = text.indexOf("VIEW");
    EXPECT_GE(table, 0);
    EXPECT_LT(table, proc);
    EXPECT_LT(proc, text.lastIndexOf("CREATE VIEW"));
    EXPECT_GE(view, 0);
}

// The scripts of a database's tables are T-SQL: the columns with the types
// they were created with, an identity column and the keys; they run on a
// server and make the same tables.
TEST_F(Admin, ScriptDBWritesTablesAsTheyWereCreated) {
    kv::Variant message;
    // Artikel covers an identity key, NOT NULL, nvarchar(max), a default, a reference to Kunde and
    // a UNIQUE column.
    m_kv.ExecuteQuery(
        "CREATE TABLE Artikel (ID int IDENTITY(1, 1) PRIMARY KEY, Name nvarchar(50) NOT NULL, "
        "Notiz nvarchar(max) NULL, Preis decimal(10,2) NULL DEFAULT 0, Kunde int NULL REFERENCES Kunde (Nr), "
        "Code varchar(10) NULL UNIQUE)",
        "Daten", message);
    kvtest::TempDir dir;
    const QString out = dir.path() + "/daten.sql";
    m_kv.ScriptDB("Daten", out);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Each part is looked for without letter case, and the failure message prints the whole
    // script.
    for (const char* part :
         {"CREATE TABLE [Artikel] (", "[ID] int IDENTITY(1, 1) NOT NULL", "[Name] nvarchar(50) NOT NULL",
          "[Notiz] nvarchar(max) NULL", "[Preis] decimal(10,2) NULL DEFAULT 0", "PRIMARY KEY ([ID])", "UNIQUE ([Code])",
          "FOREIGN KEY ([Kunde]) REFERENCES [Kunde] ([Nr])", "[Nr] int NOT NULL", "[Name] nvarchar(40) NULL",
          "PRIMARY KEY ([Nr])"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(part), Qt::CaseInsensitive)) << part << "\n"
                                                                                   << text.toStdString();
    // None of these words may appear in the script, which must use only the server's type names.
    for (const char* storage : {"AUTOINCREMENT", "COLLATE NOCASE", " TEXT(", " TEXT MAX"})
        EXPECT_FALSE(text.contains(QString::fromLatin1(storage))) << storage << "\n" << text.toStdString();

    // the script makes the tables in an empty database
    m_server.createDatabase("Leer")->Close();
    // Run on an empty database, the script makes both tables: the first identity value is 1, a
    // repeated Code breaks UNIQUE, and a row without Name breaks NOT NULL.
    m_kv.ExecuteSQLScript(out, "Leer");
    m_kv.ExecuteQuery("INSERT INTO Kunde (Nr, Name) VALUES (1, 'Meier')", "Leer", message);
    m_kv.ExecuteQuery("INSERT INTO Artikel (Name, Kunde, Code) VALUES ('Schraube', 1, 'S1')", "Leer", message);
    EXPECT_EQ(query("Leer", "SELECT ID FROM Artikel"), QStringList({"1"}));
    EXPECT_NE(errorOf([&] {
                  m_kv.ExecuteQuery("INSERT INTO Artikel (Name, Code) VALUES ('Mutter', 'S1')", "Leer", message);
              }),
              0);
    EXPECT_NE(errorOf([&] { m_kv.ExecuteQuery("INSERT INTO Artikel (Code) VALUES ('S2')", "Leer", message); }), 0);
}

// The file ScriptDB writes comes back exactly through ExecuteSQLScript: ANSI
// (Windows-1252) while every character fits the code page, else UTF-8 behind
// a byte order mark, also when only an object scripted later needs it.
TEST_F(Admin, ScriptDBFileReadsBackExactly) {
    // Ascii means no byte of 0x80 or above, Ansi means such bytes without a byte order mark, and
    // Utf8WithMark means the file starts with the UTF-8 byte order mark.
    enum Form { Ascii, Ansi, Utf8WithMark };
    const struct {
        const char* what;
        const char* table;      // UTF-8
        const char* column;
        const char* value;      // the column's default
        const char* procedure;  // the procedure's name
        const char* greeting;   // the text its SELECT answers
        Form form;
    } cases[] = {
        {"plain ASCII", "Groessen", "Mass", "Gruss", "Gruesse", "Hallo aus Koeln", Ascii},
        {"every character in Windows-1252", "Größen", "Maß", "Grüße €", "Grüße", "Grüße aus Köln", Ansi},
        {"a name outside Windows-1252", "Łódź", "Maß", "Grüße €", "Grüße", "Grüße aus Köln", Utf8WithMark},
        {"only a later object outside it", "Größen", "Maß", "Grüße €", "Grüße", "Grüße aus Łódź – 東京",
         Utf8WithMark},
        {"a default outside it", "Größen", "Maß", "Ωmega 😀", "Grüße", "Grüße aus Köln", Utf8WithMark},
    };
    kvtest::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses its own source and target databases, rt1 and rt1_neu and so on.
        const QString source = QStringLiteral("rt%1").arg(++n), target = QStringLiteral("rt%1_neu").arg(n);
        const QString table = QString::fromUtf8(c.table), column = QString::fromUtf8(c.column);
        const QString value = QString::fromUtf8(c.value), greeting = QString::fromUtf8(c.greeting);
        const QString procedure = QString::fromUtf8(c.procedure);
        // The case's names and texts are put into a table with a default and into a procedure that
        // selects the greeting.
        m_server
            .createDatabase(source,
                            QStringLiteral("CREATE TABLE [%1] (Nr int NOT NULL PRIMARY KEY, [%2] nvarchar(40) NULL "
                                           "DEFAULT N'%3')\nGO\n"
                                           "CREATE PROCEDURE [%4] AS SELECT N'%5' AS Gruss\nGO\n")
                                .arg(table, column, value, procedure, greeting))
            ->Close();
        m_server.createDatabase(target)->Close();
        const QString file = dir.file(source + QStringLiteral(".sql"));
        m_kv.ScriptDB(source, file);

        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        // The mark must be present exactly in the UTF-8 cases, and some high byte must appear in
        // every case except plain ASCII.
        const bool marked = bytes.startsWith("\xEF\xBB\xBF");
        EXPECT_EQ(marked, c.form == Utf8WithMark);
        EXPECT_EQ(std::any_of(bytes.begin(), bytes.end(), [](char b) { return uchar(b) >= 0x80; }), c.form != Ascii);
        // In the Ansi case the greeting is stored as single Windows-1252 bytes, ü as 0xFC, ß as
        // 0xDF and ö as 0xF6.
        if (c.form == Ansi) {
            EXPECT_TRUE(bytes.contains("Gr\xFC\xDF" "e aus K\xF6ln")) << bytes.toStdString();
        }

        // the file system object reads it as the script runs it
        const QString read = kv::services().files().OpenTextFile(file)->ReadAll();
        EXPECT_TRUE(read.contains(QStringLiteral("CREATE TABLE [%1]").arg(table))) << read.toStdString();
        EXPECT_TRUE(read.contains(greeting)) << read.toStdString();

        // After the script runs on the target, the table exists, a row that leaves out the column
        // gets the default and the procedure returns the greeting, all unchanged.
        m_kv.ExecuteSQLScript(file, target);
        EXPECT_TRUE(query(target, "SELECT name FROM sysobjects WHERE type = 'U'").contains(table))
            << query(target, "SELECT name FROM sysobjects").join(u',').toStdString();
        kv::Variant message;
        m_kv.ExecuteQuery(QStringLiteral("INSERT INTO [%1] (Nr) VALUES (1)").arg(table), target, message);
        EXPECT_EQ(query(target, QStringLiteral("SELECT [%1] FROM [%2]").arg(column, table)), QStringList{value});
        EXPECT_EQ(query(target, QStringLiteral("EXEC [%1]").arg(procedure)), QStringList{greeting});
    }
}

// Column definitions as the server's tools write them into scripts: a
// DEFAULT with NULL or NOT NULL after it (or before it) makes the column
// with its default and its nullability.
TEST_F(Admin, ToolWrittenColumnDefaultsRunInAScript) {
    // value is what a row leaving Wert out holds; nullable says whether an explicit NULL is
    // accepted.
    const struct {
        const char* definition;
        const char* value;  // what a row that leaves the column out holds
        bool nullable;
    } cases[] = {
        {"[Wert] [int] DEFAULT 0 NULL", "0", true},
        {"[Wert] [int] DEFAULT 0 NOT NULL", "0", false},
        {"[Wert] [int] NULL DEFAULT 0", "0", true},
        {"[Wert] [int] DEFAULT (0) NULL", "0", true},
        {"[Wert] [int] DEFAULT -1 NULL", "-1", true},
        {"[Wert] [nvarchar] (10) DEFAULT N'x' NULL", "x", true},
        {"[Wert] [nvarchar] (10) DEFAULT ('x') NOT NULL", "x", false},
        {"[Wert] [int] CONSTRAINT [DF_T_Wert] DEFAULT 0 NULL", "0", true},
    };
    kvtest::TempDir dir;
    kv::Variant message;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        QFile f(dir.file("spalte.sql"));
        // Truncate lets each case overwrite the script of the one before.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The script has the tools' form: CRLF lines, a tab, the comma on the line of Nr, ON
        // [PRIMARY] and GO.
        f.write(QByteArray("CREATE TABLE [dbo].[T] (\r\n\t[Nr] [int] NOT NULL ,\r\n\t") + c.definition +
                "\r\n) ON [PRIMARY]\r\nGO\r\n");
        f.close();
        m_kv.ExecuteSQLScript(f.fileName(), "Daten");
        m_kv.ExecuteQuery("INSERT INTO T (Nr) VALUES (1)", "Daten", message);
        EXPECT_EQ(query("Daten", "SELECT Wert FROM T"), QStringList{QString::fromLatin1(c.value)});
        // Inserting an explicit NULL must succeed exactly when the case calls the column nullable.
        EXPECT_EQ(errorOf([&] { m_kv.ExecuteQuery("INSERT INTO T (Nr, Wert) VALUES (2, NULL)", "Daten", message); }) == 0,
                  c.nullable);
        // T is dropped so that the next case can create it again.
        m_kv.ExecuteQuery("DROP TABLE T", "Daten", message);
    }
}

// A securityadmin manages logins and server roles: it resets a plain
// login's password, a sysadmin's only with the old one, and maps no login
// (itself included) into a database.
TEST_F(Admin, ASecurityadminManagesLoginsAndNothingInsideDatabases) {
    const QString adminUser = kvtest::ServerFixture::adminUser(),
                  adminPassword = kvtest::ServerFixture::adminPassword();
    // sicher gets only securityadmin; anna's password reset by it is checked with a fresh login.
    m_kv.AddLogin("sicher", "Sicher-Pw-1");
    m_kv.AddServerRole("sicher", "securityadmin");
    m_kv.AddLogin("anna", "Anna-Pw-1");
    KVSQLDMO security;
    security.Connect(m_server.serverName(), "sicher", "Sicher-Pw-1");
    security.ChangePassword("anna", "Anna-Pw-2");
    KVSQLDMO check;
    check.Connect(m_server.serverName(), "anna", "Anna-Pw-2");

    // Resetting the sysadmin's password without the old one raises; through the Login object a
    // wrong old password raises and the right one works.
    EXPECT_NE(errorOf([&] { security.ChangePassword(adminUser, "Uebernommen-1"); }), 0);
    auto login =
        std::dynamic_pointer_cast<SQLDMO::ObjectList>(security.Users())->itemAs<SQLDMO::Login>(kv::Variant(adminUser));
    EXPECT_NE(errorOf([&] { login->SetPassword("falsch", "Uebernommen-1"); }), 0);
    check.Connect(m_server.serverName(), adminUser, adminPassword);  // unchanged
    login->SetPassword(adminPassword, "Neu-Admin-1");                // knowing the old one
    check.Connect(m_server.serverName(), adminUser, "Neu-Admin-1");
    // Setting the password back makes the fixture's administrator password valid again.
    login->SetPassword("Neu-Admin-1", adminPassword);  // back, for the administrator's own connections

    kv::Variant roles = kv::Variant::array({kv::Variant("db_owner")});
    // Mapping a login into a database, its own included, raises for this role, whether the roles
    // come as an array or as a collection; the check through m_kv shows that no user was created.
    EXPECT_NE(errorOf([&] { security.AddUser("sicher", "Daten", roles); }), 0);
    EXPECT_NE(errorOf([&] { security.AddUser("anna", "Daten", roles); }), 0);
    auto list = std::make_shared<kv::Collection>();
    list->Add(kv::Variant("db_owner"));
    EXPECT_NE(
        errorOf([&] { security.AddUserByRolesCol("sicher", "sicher", "Daten", kv::Variant(kv::ObjectRef(list))); }), 0);
    const QStringList users = std::dynamic_pointer_cast<SQLDMO::ObjectList>(m_kv.DBUsers("Daten"))->names();
    EXPECT_FALSE(users.contains("sicher", Qt::CaseInsensitive));
    EXPECT_FALSE(users.contains("anna", Qt::CaseInsensitive));
}

// SaveAttach reads, writes and deletes no file of another server: such a
// source or target is refused as a copy without rights, before anything
// changes.
TEST_F(Admin, SaveAttachTakesNoFileOfAnotherServer) {
    // A second server is made beside the fixture's; a link named Ausgang in the own folder points
    // to its folder, so the refused paths include ones reached through a link.
    auto other = sql::LocalServer::create(m_server.serverName() + "B", "andere", "Andere-Pw-1");
    other->createDatabase("Fremd");
    const QString otherFile = other->database("Fremd")->file;
    auto own = sql::LocalServer::open(m_server.serverName());
    own->createDatabase("Quelle");
    const QString source = own->database("Quelle")->file;
    own->detachDatabase("Quelle");
    ASSERT_TRUE(QFile::link(other->folder(), own->folder() + "/Ausgang"));
    // The file list of the other folder and the bytes of its database file are saved so that the
    // end can show nothing was read into a copy, written or deleted.
    const QStringList otherFiles = QDir(other->folder()).entryList(QDir::Files);
    QFile f(otherFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    const struct {
        const char* what;
        const char* database;
        QString source, target;
        int mode;
    } cases[] = {
        {"source in its folder", "Geholt", otherFile, own->folder() + "/Geholt.sqlite", attachAdd},
        {"source through a link", "Geholt", own->folder() + "/Ausgang/Fremd.sqlite", own->folder() + "/Geholt.sqlite",
         attachAdd},
        {"target in its folder", "Gebracht", source, other->folder() + "/Gebracht.sqlite", attachAdd},
        {"target through a link", "Gebracht", source, own->folder() + "/Ausgang/Gebracht.sqlite", attachAdd},
        {"its file as the target to replace", "Gebracht", source, otherFile, attachReplace},
        {"its file in place", "Gebracht", QString(), otherFile, attachNoFileCopy},
        {"an existing database replaced from it", "Daten", otherFile, own->folder() + "/Daten2.sqlite", attachReplace},
    };
    // Each case raises sqlDMOErrCopyFile with "Access is denied." in its text, creates no database
    // and no file, and leaves the other folder's list unchanged.
    for (const auto& c : cases) {
        kv::Variant a, b;
        QString text;
        EXPECT_EQ(errorOf([&] { m_kv.SaveAttach(c.database, c.source, c.target, a, b, c.mode); }, &text),
                  sqlDMOErrCopyFile)
            << c.what;
        EXPECT_TRUE(text.contains("Access is denied.")) << c.what << ": " << text.toStdString();
        EXPECT_FALSE(m_kv.DBExists("Geholt")) << c.what;
        EXPECT_FALSE(m_kv.DBExists("Gebracht")) << c.what;
        EXPECT_EQ(QDir(other->folder()).entryList(QDir::Files), otherFiles) << c.what;
        EXPECT_FALSE(QFileInfo::exists(own->folder() + "/Geholt.sqlite")) << c.what;
    }
    // The other server's database file still has the same bytes, and Daten is untouched.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(query("Daten", "SELECT Name FROM Kunde"), QStringList({"Meier"}));
}

// SaveAttach copies from or to a file outside the server's folder for a
// sysadmin alone: a dbcreator takes no file of the desktop user's in, nor
// writes one out.
TEST_F(Admin, SaveAttachOutsideTheServersFolderIsASysadminsOnly) {
    // macher has dbcreator and no more, and connects through its own KVSQLDMO.
    m_kv.AddLogin("macher", "Macher-Pw-1");
    m_kv.AddServerRole("macher", "dbcreator");
    KVSQLDMO creator;
    creator.Connect(m_server.serverName(), "macher", "Macher-Pw-1");
    kvtest::TempDir outside;
    const QString folder = sql::LocalServer::open(m_server.serverName())->folder();
    const QString privat = outside.file("privat.mdb");
    // One Jet database outside the server folder and one inside it, both with the same table.
    kvtest::createJetDatabase(privat, "CREATE TABLE Adressen (Name TEXT(40))")->Close();
    const QString inside = folder + "/drinnen.mdb";
    kvtest::createJetDatabase(inside, "CREATE TABLE Adressen (Name TEXT(40))")->Close();
    struct Row {
        const char* what;
        QString source, target;
        bool allowed;
    };
    // Only a copy within the server folder is allowed to this role; a copy into or out of it is
    // refused.
    const Row rows[] = {
        {"from outside into the folder", privat, folder + "/kopie1.mdb", false},
        {"from the folder to outside", inside, outside.file("kopie2.mdb"), false},
        {"within the folder", inside, folder + "/kopie3.mdb", true},
    };
    int n = 0;
    for (const Row& row : rows) {
        const QString name = QStringLiteral("Kopie%1").arg(++n);
        kv::Variant a, b;
        const int error = errorOf([&] { creator.SaveAttach(name, row.source, row.target, a, b, attachAdd); });
        EXPECT_EQ(error == 0, row.allowed) << row.what;
        EXPECT_EQ(m_kv.DBExists(name), row.allowed) << row.what;
        // A refused copy leaves neither a database nor a target file, and raises
        // sqlDMOErrCopyFile.
        EXPECT_EQ(QFileInfo::exists(row.target), row.allowed) << row.what;
        if (!row.allowed) {
            EXPECT_EQ(error, sqlDMOErrCopyFile) << row.what;
        }
    }
    // a sysadmin's copy from outside
    kv::Variant a, b;
    // The administrator of m_kv may copy the same outside file into the folder.
    m_kv.SaveAttach("Kopie4", privat, folder + "/kopie4.mdb", a, b, attachAdd);
    EXPECT_TRUE(m_kv.DBExists("Kopie4"));
}
