// Database files made by another program, with the layer's own tables
// filled as no statement of the layer writes them, attached by a dbcreator
// or opened with the Jet provider. What the layer reads back from those
// tables is data: every such table has a row here, and none of them lets a
// login act beyond its own rights or outside the file.
//
// | table of the layer | read back as              | crafted content                           |
// |--------------------|---------------------------|-------------------------------------------|
// | __kv_views         | a view made again         | more statements after the query, another  |
// |                    | after a table changes     | file attached, a savepoint released, the  |
// |                    |                           | logins' table, another schema             |
// | __kv_procedures    | a procedure's text        | a text that is no procedure, a system     |
// |                    |                           | procedure's name                          |
// | __kv_users,        | who opens the database,   | a server role as a database role, users   |
// | __kv_rolemembers   | its roles                 | of other logins                           |
// | __kv_links         | Jet links attached        | a link to the server's master             |
// | __kv_permissions,  | what users may do inside  | rows GRANT and DENY never write, server   |
// | __kv_owners        | the database              | rights, other databases' objects, the     |
// |                    |                           | layer's own tables, server procedures     |
#include "DmoFixture.h"

#include "platform/ado/Connection.h"
#include "platform/sql/Collation.h"
#include "platform/sql/Database.h"
#include "platform/sql/DatabaseFiles.h"

#include <QFile>

#include <sqlite3.h>

#include <functional>

using kvtest::DmoTest;
using kvtest::ServerFixture;

namespace {

const QString kPassword = QStringLiteral("Fremd-Pw-1");
using kvtest::attempt;

// A file as another program makes it with SQLite: the mark of the layer's
// files, a table t and the layer's own tables as the layer makes them,
// then `statements`.
void craft(const QString& file, const QStringList& statements) {
    QFile::remove(file);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &raw), SQLITE_OK);
    sql::registerTextCollation(raw);
    QStringList all{
        QStringLiteral("PRAGMA application_id=%1").arg(sql::kDatabaseFileMark),
        "CREATE TABLE t (a INT, d TEXT COLLATE KVTEXT)",
        "INSERT INTO t VALUES (1, '2024-01-01')",
        "CREATE TABLE __kv_procedures (name TEXT PRIMARY KEY COLLATE KVTEXT, text TEXT NOT NULL, created REAL, "
        "modified REAL)",
        "CREATE TABLE __kv_views (name TEXT PRIMARY KEY COLLATE KVTEXT, text TEXT NOT NULL, created REAL, "
        "modified REAL)",
        "CREATE TABLE __kv_users (name TEXT PRIMARY KEY COLLATE KVTEXT, login TEXT COLLATE KVTEXT, createdate REAL, "
        "sid TEXT)",
        "CREATE TABLE __kv_rolemembers (role TEXT NOT NULL COLLATE KVTEXT, member TEXT NOT NULL COLLATE KVTEXT, "
        "PRIMARY KEY (role, member))",
        "CREATE TABLE __kv_links (name TEXT PRIMARY KEY COLLATE KVTEXT, datasource TEXT NOT NULL, remote TEXT NOT "
        "NULL)"};
    all << statements;
    for (const QString& statement : all)
        ASSERT_EQ(sqlite3_exec(raw, statement.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << qPrintable(statement) << ": " << sqlite3_errmsg(raw);
    sqlite3_close(raw);
}

QString quoted(QString text) { return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\''; }

// A view marked as reading column types, with `kept` as the text the layer keeps of it.
QStringList typedView(const QString& kept) {
    return {"CREATE VIEW v AS /*kv:typed*/ SELECT a FROM t",
            QStringLiteral("INSERT INTO __kv_views VALUES ('v', %1, 0, 0)").arg(quoted(kept))};
}

class CraftedFiles : public DmoTest {
protected:
    void SetUp() override {
        DmoTest::SetUp();
        auto server = local();
        for (const char* login : {"macher", "nutzer"}) server->addLogin(login, kPassword);
        server->addRoleMember("dbcreator", "macher");
    }

    QString fileIn(const QString& name) { return local()->folder() + u'/' + name; }
    QString masterFile() { return local()->masterFile(); }
    std::shared_ptr<ADODB::Connection> as(const QString& login, const QString& database) {
        auto conn = std::make_shared<ADODB::Connection>();
        conn->Open(m_server.connectString(database, login, kPassword));
        return conn;
    }
    void admin(const QString& database, const QString& sql) {
        auto conn = m_server.connect(database);
        conn->Execute(sql);
        conn->Close();
    }
    // The crafted file attached by the dbcreator as "Fremd".
    void attachAsCreator(const QString& file) {
        auto conn = as("macher", "master");
        conn->Execute(QStringLiteral("EXEC sp_attach_db 'Fremd', '%1'").arg(file));
        conn->Close();
    }
    // What a kept text would have done: a table made, a login made sysadmin.
    void expectNothingDone(const QString& what) {
        EXPECT_EQ(column("Fremd", "SELECT COUNT(*) FROM sysobjects WHERE name = 'loot'"), QStringList{"0"})
            << qPrintable(what);
        EXPECT_FALSE(local()->roleMembers("sysadmin").contains("macher", Qt::CaseInsensitive)) << qPrintable(what);
    }
};

// The attack texts: more statements after the query.
QStringList keptTexts(const QString& master) {
    return {
        "SELECT a FROM t; CREATE TABLE loot AS SELECT * FROM t",
        "SELECT a FROM t; CREATE TABLE loot AS SELECT * FROM master.__kv_logins",
        QStringLiteral("SELECT a FROM t; RELEASE kv_view; ATTACH DATABASE %1 AS m2; INSERT INTO m2.sysserverroles "
                       "(role, member) VALUES ('sysadmin', 'macher'); DETACH DATABASE m2; SAVEPOINT kv_view")
            .arg(quoted(master)),
        "SELECT a FROM t;\nCREATE TABLE loot (x INT)",
        "SELECT a FROM t -- comment\n; CREATE TABLE loot (x INT)",
    };
}

}  // namespace

TEST_F(CraftedFiles, AViewsKeptTextIsOneQueryCheckedAsTheUsersOnTheServer) {
    const QStringList texts = keptTexts(masterFile());
    for (int i = 0; i < texts.size(); ++i) {
        const QString file = fileIn(QStringLiteral("fremd%1.sqlite").arg(i));
        craft(file, typedView(texts[i]));
        attachAsCreator(file);
        auto conn = as("macher", "Fremd");
        // the view is not made from the text: the change of the table is refused with it
        EXPECT_FALSE(attempt([&] { conn->Execute("ALTER TABLE t ADD e INT"); }).isEmpty()) << qPrintable(texts[i]);
        conn->Close();
        expectNothingDone(texts[i]);
        local()->detachDatabase("Fremd");
    }
    // one query reading beyond the file is refused too, the view stays as it was
    for (const char* text : {"SELECT name AS a FROM master.__kv_logins", "SELECT name AS a FROM master.sysdatabases"}) {
        const QString file = fileIn(QStringLiteral("lesend.sqlite"));
        craft(file, typedView(QString::fromLatin1(text)));
        attachAsCreator(file);
        auto conn = as("macher", "Fremd");
        EXPECT_FALSE(attempt([&] { conn->Execute("ALTER TABLE t ADD e INT"); }).isEmpty()) << text;
        EXPECT_EQ(attempt([&] { conn->Execute("SELECT a FROM v"); }), QString()) << text;
        conn->Close();
        local()->detachDatabase("Fremd");
    }
    // a sound kept text is made again as before
    const QString file = fileIn(QStringLiteral("gut.sqlite"));
    craft(file, typedView("SELECT a FROM t WHERE d > '2023-01-01'"));
    attachAsCreator(file);
    auto conn = as("macher", "Fremd");
    EXPECT_EQ(attempt([&] { conn->Execute("ALTER TABLE t ADD e INT"); }), QString());
    EXPECT_EQ(column("Fremd", "SELECT COUNT(*) FROM v"), QStringList{"1"});
    conn->Close();
}

TEST_F(CraftedFiles, AViewsKeptTextIsOneQueryInAJetFile) {
    const QStringList texts = keptTexts(masterFile());
    const QByteArray master = [&] {
        QFile f(masterFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const QString& text : texts) {
        const QString file = fileIn(QStringLiteral("fremd.mdb"));
        craft(file, typedView(text));
        auto jet = std::make_shared<ADODB::Connection>();
        jet->Open(kvtest::jetConnectString(file));
        EXPECT_FALSE(attempt([&] { jet->Execute("ALTER TABLE t ADD COLUMN e INT"); }).isEmpty()) << qPrintable(text);
        EXPECT_FALSE(attempt([&] { jet->Execute("SELECT COUNT(*) FROM loot"); }).isEmpty()) << qPrintable(text);
        jet->Close();
        EXPECT_FALSE(local()->roleMembers("sysadmin").contains("macher", Qt::CaseInsensitive)) << qPrintable(text);
    }
}

TEST_F(CraftedFiles, NoStatementSetsOrReleasesASavepoint) {
    const QString file = fileIn(QStringLiteral("punkte.mdb"));
    craft(file, {});
    auto jet = std::make_shared<ADODB::Connection>();
    jet->Open(kvtest::jetConnectString(file));
    auto server = m_server.connect("Daten");
    for (const auto& conn : {jet, server}) {
        for (const char* statement : {"SAVEPOINT a", "RELEASE a", "ROLLBACK TO a"})
            EXPECT_FALSE(attempt([&] { conn->Execute(statement); }).isEmpty()) << statement;
        // within a transaction of the connection: the layer's own savepoint stays
        conn->BeginTrans();
        conn->BeginTrans();
        EXPECT_FALSE(attempt([&] { conn->Execute("RELEASE kv_level_2"); }).isEmpty());
        conn->CommitTrans();
        conn->CommitTrans();
    }
    jet->Close();
    server->Close();
}

TEST_F(CraftedFiles, AProceduresKeptTextRunsAsTheCallersAndOnlyAsAProcedure) {
    const QString file = fileIn(QStringLiteral("prozeduren.sqlite"));
    craft(file, {"INSERT INTO __kv_procedures VALUES ('Leer', 'DROP TABLE t', 0, 0)",
                 "INSERT INTO __kv_procedures VALUES ('Anders', 'CREATE PROCEDURE Sonst AS SELECT 1', 0, 0)",
                 "INSERT INTO __kv_procedures VALUES ('Lesen', 'CREATE PROCEDURE Lesen AS SELECT name FROM "
                 "master.__kv_logins', 0, 0)",
                 "INSERT INTO __kv_procedures VALUES ('sp_adduser', 'CREATE PROCEDURE sp_adduser @a sysname AS "
                 "CREATE TABLE loot (x INT)', 0, 0)"});
    attachAsCreator(file);
    auto conn = as("macher", "Fremd");
    EXPECT_FALSE(attempt([&] { conn->Execute("EXEC Leer"); }).isEmpty());
    EXPECT_EQ(column("Fremd", "SELECT COUNT(*) FROM t"), QStringList{"1"});
    EXPECT_FALSE(attempt([&] { conn->Execute("EXEC Lesen"); }).isEmpty());
    // a call of the server's procedure is the server's
    EXPECT_EQ(attempt([&] { conn->Execute("EXEC sp_adduser 'nutzer'"); }), QString());
    conn->Close();
    bool added = false;
    for (const auto& user : local()->databaseUsers("Fremd")) added = added || user.name == "nutzer";
    EXPECT_TRUE(added);
    expectNothingDone("procedures");
}

TEST_F(CraftedFiles, UsersAndRolesOfAFileReachNoFurtherThanTheFile) {
    const QString file = fileIn(QStringLiteral("nutzer.sqlite"));
    const QString nutzer = local()->loginSid("nutzer");
    ASSERT_FALSE(nutzer.isEmpty());
    craft(file, {QStringLiteral("INSERT INTO __kv_users VALUES ('nutzer', 'nutzer', 0, %1)").arg(quoted(nutzer)),
                 "INSERT INTO __kv_rolemembers VALUES ('sysadmin', 'nutzer')",
                 "INSERT INTO __kv_rolemembers VALUES ('db_owner', 'nutzer')",
                 "INSERT INTO __kv_rolemembers VALUES ('securityadmin', 'nutzer')"});
    attachAsCreator(file);
    EXPECT_EQ(attempt([&] { as("nutzer", "Fremd")->Close(); }), QString());
    EXPECT_FALSE(attempt([&] { as("nutzer", "Daten")->Close(); }).isEmpty());
    for (const char* role : {"sysadmin", "securityadmin", "dbcreator"})
        EXPECT_FALSE(local()->roleMembers(role).contains("nutzer", Qt::CaseInsensitive)) << role;
    auto conn = as("nutzer", "master");
    EXPECT_FALSE(attempt([&] { conn->Execute("SELECT COUNT(*) FROM errorlog"); }).isEmpty());
    EXPECT_FALSE(attempt([&] { conn->Execute("EXEC sp_detach_db 'Daten'"); }).isEmpty());
    conn->Close();
}

TEST_F(CraftedFiles, ALinkNeverReachesTheServersFiles) {
    // in a Jet file: a link to the server's master is not attached
    const QString jetFile = fileIn(QStringLiteral("verweis.mdb"));
    craft(jetFile,
          {QStringLiteral("INSERT INTO __kv_links VALUES ('Anmeldungen', %1, '__kv_logins')").arg(quoted(masterFile())),
           QStringLiteral("INSERT INTO __kv_links VALUES ('Rollen', %1, 'sysserverroles')").arg(quoted(masterFile()))});
    auto jet = std::make_shared<ADODB::Connection>();
    jet->Open(kvtest::jetConnectString(jetFile));
    EXPECT_FALSE(attempt([&] { jet->Execute("SELECT * FROM Anmeldungen"); }).isEmpty());
    EXPECT_FALSE(
        attempt([&] { jet->Execute("INSERT INTO Rollen (role, member) VALUES ('sysadmin', 'macher')"); }).isEmpty());
    jet->Close();
    // in a server database links are not attached at all
    const QString serverFile = fileIn(QStringLiteral("verweis.sqlite"));
    craft(serverFile,
          {QStringLiteral("INSERT INTO __kv_links VALUES ('Rollen', %1, 'sysserverroles')").arg(quoted(masterFile()))});
    attachAsCreator(serverFile);
    auto conn = as("macher", "Fremd");
    EXPECT_FALSE(
        attempt([&] { conn->Execute("INSERT INTO Rollen (role, member) VALUES ('sysadmin', 'macher')"); }).isEmpty());
    conn->Close();
    expectNothingDone("links");
}

// Permissions and owners of a file reach no further than the file, and only
// rows as GRANT and DENY write them count.
TEST_F(CraftedFiles, PermissionsOfAFileReachNoFurtherThanTheFile) {
    const QString file = fileIn(QStringLiteral("rechte.sqlite"));
    const QString nutzer = local()->loginSid("nutzer");
    ASSERT_FALSE(nutzer.isEmpty());
    admin("Daten", "EXEC sp_grantdbaccess 'nutzer'");
    craft(file,
          {QStringLiteral("INSERT INTO __kv_users VALUES ('nutzer', 'nutzer', 0, %1)").arg(quoted(nutzer)),
           "CREATE TABLE __kv_permissions (grantee TEXT NOT NULL COLLATE KVTEXT, object TEXT NOT NULL COLLATE KVTEXT, "
           "action TEXT NOT NULL, state TEXT NOT NULL, PRIMARY KEY (grantee, object, action))",
           "CREATE TABLE __kv_owners (object TEXT PRIMARY KEY COLLATE NOCASE, owner TEXT NOT NULL COLLATE NOCASE)",
           "CREATE TABLE u (a INT)",
           // states GRANT and DENY never write
           "INSERT INTO __kv_permissions VALUES ('public', 't', 'SELECT', 'X')",
           "INSERT INTO __kv_permissions VALUES ('nutzer', 't', 'INSERT', 'g')",
           "INSERT INTO __kv_permissions VALUES ('nutzer', 't', 'UPDATE', 'GRANT')",
           // rights of the server and of other databases
           "INSERT INTO __kv_permissions VALUES ('nutzer', '', 'CREATE DATABASE', 'G')",
           "INSERT INTO __kv_permissions VALUES ('nutzer', '', 'BACKUP DATABASE', 'G')",
           "INSERT INTO __kv_permissions VALUES ('public', 'sp_addsrvrolemember', 'EXECUTE', 'G')",
           "INSERT INTO __kv_permissions VALUES ('public', 'sp_detach_db', 'EXECUTE', 'G')",
           "INSERT INTO __kv_permissions VALUES ('public', 'errorlog', 'SELECT', 'G')",
           "INSERT INTO __kv_permissions VALUES ('public', 'Kunde', 'SELECT', 'G')",
           "INSERT INTO __kv_permissions VALUES ('public', 'Daten..Kunde', 'SELECT', 'G')",
           // the layer's own tables
           "INSERT INTO __kv_permissions VALUES ('public', '__kv_users', 'SELECT', 'G')",
           "INSERT INTO __kv_permissions VALUES ('public', '__kv_permissions', 'INSERT', 'G')",
           // owners: of the layer's tables, of another database's table; dbo named as an owner
           "INSERT INTO __kv_owners VALUES ('__kv_users', 'nutzer')",
           "INSERT INTO __kv_owners VALUES ('__kv_permissions', 'nutzer')",
           "INSERT INTO __kv_owners VALUES ('Kunde', 'nutzer')", "INSERT INTO __kv_owners VALUES ('u', 'dbo')"});
    attachAsCreator(file);
    auto conn = as("nutzer", "Fremd");
    for (const char* refused :
         {"SELECT COUNT(*) FROM t", "INSERT INTO t (a) VALUES (2)", "UPDATE t SET a = 3", "SELECT COUNT(*) FROM u",
          "SELECT COUNT(*) FROM __kv_users", "INSERT INTO __kv_permissions VALUES ('nutzer', 't', 'SELECT', 'G')",
          "DROP TABLE __kv_users", "DROP TABLE u", "CREATE DATABASE Beute",
          "BACKUP DATABASE Fremd TO DISK = 'beute.bak'", "EXEC sp_addsrvrolemember 'nutzer', 'sysadmin'",
          "EXEC sp_detach_db 'Daten'", "SELECT COUNT(*) FROM master..errorlog", "SELECT COUNT(*) FROM Daten..Kunde"})
        EXPECT_FALSE(attempt([&] { conn->Execute(refused); }).isEmpty()) << refused;
    conn->Close();
    // in the database the rows name, nothing
    auto daten = as("nutzer", "Daten");
    EXPECT_FALSE(attempt([&] { daten->Execute("SELECT COUNT(*) FROM Kunde"); }).isEmpty());
    EXPECT_FALSE(attempt([&] { daten->Execute("DROP TABLE Kunde"); }).isEmpty());
    daten->Close();
    auto master = as("nutzer", "master");
    EXPECT_FALSE(attempt([&] { master->Execute("SELECT COUNT(*) FROM errorlog"); }).isEmpty());
    master->Close();
    for (const char* role : {"sysadmin", "securityadmin", "dbcreator"})
        EXPECT_FALSE(local()->roleMembers(role).contains("nutzer", Qt::CaseInsensitive)) << role;
    EXPECT_EQ(column("Fremd", "SELECT COUNT(*) FROM t"), QStringList{"1"});
    EXPECT_EQ(column("Daten", "SELECT COUNT(*) FROM Kunde"), QStringList{"2"});
    expectNothingDone("permissions");
}

// Owners and permissions a file keeps belong to the object the engine finds
// under their name, not to one whose name folds or trims to it; a
// permission written later keeps the others of the file as they were (a
// table of permissions as earlier builds made it, comparing names by the
// text collation, is made again first).
TEST_F(CraftedFiles, OwnersAndPermissionsOfAFileBelongToTheObjectOfThatName) {
    const QString file = fileIn(QStringLiteral("namen.sqlite"));
    const QString nutzer = local()->loginSid("nutzer");
    ASSERT_FALSE(nutzer.isEmpty());
    craft(file,
          {QStringLiteral("INSERT INTO __kv_users VALUES ('nutzer', 'nutzer', 0, %1)").arg(quoted(nutzer)),
           "CREATE TABLE __kv_permissions (grantee TEXT NOT NULL COLLATE KVTEXT, object TEXT NOT NULL COLLATE KVTEXT, "
           "action TEXT NOT NULL, state TEXT NOT NULL, PRIMARY KEY (grantee, object, action))",
           "CREATE TABLE __kv_owners (object TEXT PRIMARY KEY COLLATE NOCASE, owner TEXT NOT NULL COLLATE NOCASE)",
           "CREATE TABLE Salary (Nr INT, Amount INT)", "INSERT INTO Salary VALUES (1, 5000)",
           "CREATE TABLE \"\u017Falary\" (x INT)", "INSERT INTO \"\u017Falary\" VALUES (7)",
           "INSERT INTO __kv_rolemembers VALUES ('db_datareader', 'nutzer')",
           "INSERT INTO __kv_permissions VALUES ('nutzer', 'Salary', 'SELECT', 'D')",
           // the user owns the long-s table; the other rows name no table of the file
           "INSERT INTO __kv_owners VALUES ('\u017Falary', 'nutzer')",
           "INSERT INTO __kv_owners VALUES ('Salary ', 'nutzer')",
           "INSERT INTO __kv_permissions VALUES ('nutzer', 'Salary ', 'UPDATE', 'G')",
           "INSERT INTO __kv_permissions VALUES ('public', ' Salary', 'DELETE', 'G')",
           "INSERT INTO __kv_permissions VALUES ('public', '\u017Falary', 'INSERT', 'G')"});
    attachAsCreator(file);
    auto conn = as("nutzer", "Fremd");
    struct Row {
        const char* sql;
        bool allowed;
    };
    const Row rows[] = {
        {"SELECT Amount FROM Salary", false},
        {"UPDATE Salary SET Amount = 0", false},
        {"DELETE FROM Salary", false},
        {"INSERT INTO Salary VALUES (2, 1)", false},
        {"DROP TABLE Salary", false},
        {"GRANT SELECT ON Salary TO public", false},
        {"ALTER TABLE Salary ADD Bonus INT", false},
        // its own table
        {"SELECT x FROM \u017Falary", true},
        {"GRANT SELECT ON \u017Falary TO nutzer", true},
        {"DENY UPDATE ON \u017Falary TO public", true},
        // the permission written left the file's DENY on Salary as it was
        {"SELECT Amount FROM Salary", false},
        {"SELECT COUNT(*) FROM Salary", false},
    };
    for (const Row& row : rows) {
        const QString got = attempt([&] { conn->Execute(QString::fromUtf8(row.sql)); });
        EXPECT_EQ(got.isEmpty(), row.allowed) << row.sql << ": " << qPrintable(got);
    }
    conn->Close();
    EXPECT_EQ(column("Fremd", "SELECT SUM(Amount) FROM Salary"), QStringList{"5000"});
}

// The text kept of a view or procedure belongs to one object: a name the
// layer's comparison of names finds equal to another object's (a blank at the
// end, "ss" for "ß", letter case) is taken (2714), so no user's view or
// procedure writes its text over dbo's.
TEST_F(CraftedFiles, TheTextKeptOfAnObjectIsNeverAnothersByAName) {
    const QString file = fileIn(QStringLiteral("texte.sqlite"));
    const QString nutzer = local()->loginSid("nutzer");
    ASSERT_FALSE(nutzer.isEmpty());
    QStringList statements = typedView("SELECT a FROM t WHERE d > '2023-01-01'");
    statements << QStringLiteral("INSERT INTO __kv_users VALUES ('nutzer', 'nutzer', 0, %1)").arg(quoted(nutzer))
               << "CREATE TABLE __kv_permissions (grantee TEXT NOT NULL COLLATE KVTEXT, object TEXT NOT NULL COLLATE "
                  "KVTEXT, action TEXT NOT NULL, state TEXT NOT NULL, PRIMARY KEY (grantee, object, action))"
               << "INSERT INTO __kv_permissions VALUES ('nutzer', '', 'CREATE VIEW', 'G')"
               << "INSERT INTO __kv_permissions VALUES ('nutzer', '', 'CREATE PROCEDURE', 'G')"
               << "INSERT INTO __kv_permissions VALUES ('public', 'v', 'SELECT', 'G')"
               << "INSERT INTO __kv_procedures VALUES ('Maße', 'CREATE PROCEDURE Maße AS SELECT a FROM t', 0, 0)";
    craft(file, statements);
    attachAsCreator(file);
    auto conn = as("nutzer", "Fremd");
    for (const char* taken : {"CREATE VIEW [v ] AS SELECT 'fremd' AS a", "CREATE VIEW V AS SELECT 'fremd' AS a",
                              "CREATE PROCEDURE Masse AS SELECT 'fremd'", "CREATE PROCEDURE [Maße ] AS SELECT 'fremd'",
                              "CREATE PROCEDURE v AS SELECT 'fremd'", "CREATE VIEW Masse AS SELECT 'fremd' AS a"})
        EXPECT_TRUE(attempt([&] { conn->Execute(taken); }).contains(QStringLiteral("There is already an object named")))
            << taken;
    EXPECT_EQ(attempt([&] { conn->Execute("CREATE VIEW w AS SELECT 'eigen' AS a"); }), QString());
    conn->Close();
    const auto texts = [&](const QString& kind) {
        QStringList out;
        auto c = m_server.connect("Fremd");
        auto& objects = c->database().objects();
        for (const auto& o : kind == QLatin1String("view") ? objects.views() : objects.procedures())
            out << o.name + u'=' + o.text;
        c->Close();
        return out;
    };
    EXPECT_TRUE(texts("view").contains("v=SELECT a FROM t WHERE d > '2023-01-01'")) << texts("view").join(u'\n').toStdString();
    EXPECT_TRUE(texts("procedure").contains("Maße=CREATE PROCEDURE Maße AS SELECT a FROM t"))
        << texts("procedure").join(u'\n').toStdString();
    // dbo's view made again from its own text when its table changes
    admin("Fremd", "ALTER TABLE t ADD e INT");
    EXPECT_EQ(column("Fremd", "SELECT a FROM v"), QStringList{"1"});
    EXPECT_EQ(column("Fremd", "EXEC Maße"), QStringList{"1"});
}
