// The local server as an administrator sees it: made by an explicit step,
// private files, logins that cannot read or change the server's secrets,
// locks that stay with one database, command time-outs, secrets kept out of
// connect strings, and files on media that cannot be written.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Error.h"
#include "platform/ado/Recordset.h"
#include "platform/services/RegistryStore.h"
#include "platform/sql/Database.h"
#include "platform/sql/DatabaseFiles.h"
#include "platform/sql/LocalServer.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string_view>

using namespace ADODB;

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

QString serverConnect(const QString& server, const QString& database, const QString& user, const QString& password) {
    return QStringLiteral("Provider=SQLOLEDB.1;Data Source=%1;Initial Catalog=%2;User ID=%3;Password=%4")
        .arg(server, database, user, password);
}

int32_t errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const kv::ComError& e) {
        return e.number();
    }
    return 0;
}

// Runs `check` as the user "nobody" in a child process, the way down to
// `folder` opened to it; `check` answers an empty text or what went wrong.
void asNobody(const QString& folder, const std::function<QString()>& check) {
    for (QString up = QFileInfo(folder).absolutePath(); up != QLatin1String("/"); up = QFileInfo(up).absolutePath())
        if ((modeOf(up) & 0001) == 0) ::chmod(QFile::encodeName(up).constData(), mode_t(modeOf(up) | 0711));
    fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        const QString failure = check();
        if (!failure.isEmpty()) fprintf(stderr, "%s\n", qPrintable(failure));
        fflush(nullptr);
        _exit(failure.isEmpty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Runs `check` where the folder cannot be written: directly for an ordinary
// user; as root (whom file modes do not stop) as the user "nobody".
void whereNothingIsWritable(const QString& folder, const std::function<QString()>& check) {
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    if (::geteuid() != 0) {
        const QString failure = check();
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    } else {
        asNobody(folder, check);
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

class LocalServerTest : public ::testing::Test {
protected:
    void SetUp() override { sql::LocalServer::setRootFolder(dir.path()); }
    void TearDown() override { sql::LocalServer::setRootFolder(QString()); }
    kvtest::TempDir dir;
};

}  // namespace

TEST_F(LocalServerTest, AServerIsMadeOnlyByTheAdministrativeStep) {
    auto c = std::make_shared<Connection>();
    EXPECT_COM_ERROR(c->Open(serverConnect("nirgends", "master", "sa", "x")), err::E_FAIL);
    ASSERT_EQ(c->Errors()->Count(), 1);
    EXPECT_TRUE(c->Errors()->at(0)->Description().contains(QLatin1String("does not exist or access denied")));
    EXPECT_EQ(c->Errors()->at(0)->SQLState(), QStringLiteral("08001"));
    EXPECT_FALSE(QFileInfo::exists(sql::LocalServer::folderFor("nirgends")));  // nothing made on the way

    // a login without a password is refused; the server stays unmade
    EXPECT_COM_ERROR(sql::LocalServer::create("srv", "chef", ""), err::E_FAIL);
    EXPECT_FALSE(sql::LocalServer::exists("srv"));

    auto server = sql::LocalServer::create("srv", "chef", "Geheim-1");
    EXPECT_TRUE(sql::LocalServer::exists("srv"));
    EXPECT_COM_ERROR(sql::LocalServer::create("srv", "chef", "Geheim-1"), err::E_FAIL);
    server->createDatabase("Daten");
    c->Open(serverConnect("srv", "Daten", "chef", "Geheim-1"));
    c->Execute("CREATE TABLE t (a INT)");
    c->Execute("INSERT INTO t VALUES (1)");

    // readable by the owner only: the folder, the catalogues, a database and its log
    EXPECT_EQ(modeOf(server->folder()), 0700);
    EXPECT_EQ(modeOf(server->masterFile()), 0600);
    EXPECT_EQ(modeOf(server->msdbFile()), 0600);
    const QString file = server->database("Daten")->file;
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(file + "-wal"), 0600);
    c->Close();

    // integrated security only: no SQL login at all
    auto local = sql::LocalServer::create("nurnt", QString(), QString());
    EXPECT_TRUE(local->logins().isEmpty());
}

TEST_F(LocalServerTest, TheEnvironmentsAdministratorNeedsAPassword) {
    qputenv("KV_SERVER_ADMIN_USER", "envadmin");
    qunsetenv("KV_SERVER_ADMIN_PASSWORD");
    EXPECT_COM_ERROR(sql::LocalServer::create("env1"), err::E_FAIL);
    qputenv("KV_SERVER_ADMIN_PASSWORD", "Env-Pw-9");
    auto server = sql::LocalServer::create("env1");
    qunsetenv("KV_SERVER_ADMIN_USER");
    qunsetenv("KV_SERVER_ADMIN_PASSWORD");
    EXPECT_TRUE(server->checkPassword("envadmin", "Env-Pw-9"));
    EXPECT_TRUE(server->isRoleMember("sysadmin", "envadmin"));
    // the administrator is a SQL login: no operating-system login's form, no name longer than 128 characters
    EXPECT_COM_ERROR(sql::LocalServer::create("env2", "MASCHINE\\chef", "Env-Pw-9"), err::E_FAIL);
    EXPECT_COM_ERROR(sql::LocalServer::create("env2", QString(129, u'c'), "Env-Pw-9"), err::E_FAIL);
    EXPECT_FALSE(sql::LocalServer::exists("env2"));
}

TEST_F(LocalServerTest, KvhostMakesAServerFromTheEnvironment) {
    const QString kvhost = QCoreApplication::applicationDirPath() + "/kvhost";
    if (!QFileInfo::exists(kvhost)) GTEST_SKIP() << "kvhost not built";
    auto run = [&](const QStringList& env) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove("KV_SERVER_ADMIN_USER");
        e.remove("KV_SERVER_ADMIN_PASSWORD");
        e.insert("KV_SERVER_ROOT", dir.path());
        e.insert("QT_QPA_PLATFORM", "offscreen");
        for (const QString& kv : env) e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
        p.setProcessEnvironment(e);
        p.start(kvhost, {"server", "create", "Buero"});
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::pair{p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    auto [refused, why] = run({"KV_SERVER_ADMIN_USER=chef"});
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(why.contains(QLatin1String("needs a password"))) << why.toStdString();
    EXPECT_FALSE(sql::LocalServer::exists("Buero"));
    auto [made, folder] = run({"KV_SERVER_ADMIN_USER=chef", "KV_SERVER_ADMIN_PASSWORD=Geheim-1"});
    EXPECT_EQ(made, 0) << folder.toStdString();
    // it prints the server's folder
    EXPECT_TRUE(folder.contains(QFileInfo(sql::LocalServer::folderFor("Buero")).absoluteFilePath())) << folder.toStdString();
    auto c = std::make_shared<Connection>();
    c->Open(serverConnect("Buero", "master", "chef", "Geheim-1"));
    EXPECT_EQ(c->Execute("SELECT COUNT(*) FROM sysdatabases")->value(0).toLong(), 2);
    EXPECT_EQ(run({}).first, 1);  // it exists now
}

namespace {

class Logins : public ::testing::Test {
protected:
    void SetUp() override {
        admin = server.createDatabase("Daten", "CREATE TABLE t (a INT)");
        auto local = sql::LocalServer::open(server.serverName());
        local->addLogin("otto", "Otto-Pw-1");
        local->addLogin("erna", "Erna-Pw-1");
        admin->Execute("EXEC sp_grantdbaccess 'otto'");
        otto = server.connect("Daten");
        otto->Close();
        otto->Open(server.connectString("Daten", "otto", "Otto-Pw-1"));
    }
    kvtest::ServerFixture server;
    std::shared_ptr<Connection> admin, otto;
};

}  // namespace

TEST_F(Logins, ALoginWithoutSysadminSeesItsOwnRowAndNoPassword) {
    auto rs = otto->Execute("SELECT name, password FROM master..syslogins");
    ASSERT_FALSE(rs->isEOF());
    EXPECT_EQ(rs->value(0).toString(), QStringLiteral("otto"));
    EXPECT_TRUE(rs->value(1).isNull());
    rs->MoveNext();
    EXPECT_TRUE(rs->isEOF());
    // the administrator sees every login, still without salts or hashes
    EXPECT_EQ(admin->Execute("SELECT COUNT(*) FROM master..syslogins")->value(0).toLong(), 3);
    EXPECT_EQ(admin->Execute("SELECT sysadmin FROM master..syslogins WHERE name = 'kvadmin'")->value(0).toLong(), 1);
    for (auto* conn : {otto.get(), admin.get()}) {
        EXPECT_NE(errorOf([&] { conn->Execute("SELECT hash, salt FROM master..syslogins"); }), 0);
        EXPECT_NE(errorOf([&] { conn->Execute("SELECT * FROM master..__kv_logins"); }), 0);
        EXPECT_NE(errorOf([&] { conn->Execute("SELECT salt FROM master.dbo.__kv_logins"); }), 0);
    }
    // nor through a view of its own that takes the system view's name
    EXPECT_NE(errorOf([&] { otto->Execute("CREATE VIEW syslogins AS SELECT 1 AS x"); }), 0);
    // on master itself the same
    auto onMaster = std::make_shared<Connection>();
    onMaster->Open(server.connectString("master", "otto", "Otto-Pw-1"));
    EXPECT_EQ(onMaster->Execute("SELECT COUNT(*) FROM syslogins")->value(0).toLong(), 1);
    EXPECT_NE(errorOf([&] { onMaster->Execute("SELECT hash FROM __kv_logins"); }), 0);
}

TEST_F(Logins, PlainSqlChangesNoServerTable) {
    const char* attempts[] = {
        "INSERT INTO master..sysserverroles (role, member) VALUES ('sysadmin', 'otto')",
        "UPDATE master..sysdatabases SET status = 512",
        "DELETE FROM msdb..backupset",
        "ATTACH DATABASE 'x.sqlite' AS other",
        "DETACH DATABASE master",
    };
    for (const char* sqlText : attempts) {
        EXPECT_NE(errorOf([&] { otto->Execute(sqlText); }), 0) << sqlText;
        EXPECT_NE(errorOf([&] { admin->Execute(sqlText); }), 0) << sqlText;
    }
    auto local = sql::LocalServer::open(server.serverName());
    EXPECT_FALSE(local->isRoleMember("sysadmin", "otto"));
    EXPECT_FALSE(local->database("Daten")->offline());
    auto onMaster = std::make_shared<Connection>();
    onMaster->Open(server.connectString("master", "otto", "Otto-Pw-1"));
    EXPECT_NE(errorOf([&] { onMaster->Execute("INSERT INTO sysserverroles (role, member) VALUES ('sysadmin', 'otto')"); }), 0);
    EXPECT_FALSE(local->isRoleMember("sysadmin", "otto"));
}

TEST_F(Logins, DatabasesAreMadeAndDroppedByDbcreatorOrSysadmin) {
    EXPECT_COM_ERROR(otto->Execute("CREATE DATABASE Ottos"), err::ErrorsInCommand);
    EXPECT_EQ(otto->Errors()->at(0)->NativeError(), 262);
    EXPECT_COM_ERROR(otto->Execute("DROP DATABASE Daten"), err::ErrorsInCommand);
    auto local = sql::LocalServer::open(server.serverName());
    EXPECT_FALSE(local->database("Ottos"));
    local->addRoleMember("dbcreator", "otto");
    otto->Execute("CREATE DATABASE Ottos");
    EXPECT_TRUE(local->database("Ottos"));
    otto->Execute("DROP DATABASE Ottos");
    EXPECT_FALSE(local->database("Ottos"));
}

TEST_F(LocalServerTest, ATransactionOnOneDatabaseHoldsNoOtherBack) {
    auto server = sql::LocalServer::create("locks", "chef", "Geheim-1");
    server->createDatabase("D1");
    server->createDatabase("D2");
    auto open = [&](const QString& db) {
        auto c = std::make_shared<Connection>();
        c->setCommandTimeout(1);  // a lock that is not released fails at once instead of after 30 s
        c->Open(serverConnect("locks", db, "chef", "Geheim-1"));
        return c;
    };
    auto d1 = open("D1");
    auto d2 = open("D2");
    d1->Execute("CREATE TABLE t (a INT)");
    d2->Execute("CREATE TABLE t (a INT)");
    d1->BeginTrans();
    d1->Execute("INSERT INTO t VALUES (1)");
    // another database begins, writes and commits
    d2->BeginTrans();
    d2->Execute("INSERT INTO t VALUES (2)");
    d2->CommitTrans();
    // a new connection opens, on master too
    auto third = open("D2");
    auto master = open("master");
    EXPECT_EQ(master->Execute("SELECT COUNT(*) FROM sysdatabases WHERE name = 'D2'")->value(0).toLong(), 1);
    // a whole database is not made inside a transaction (226), but another
    // connection makes one while the transaction is open
    EXPECT_ANY_THROW(d1->Execute("CREATE DATABASE D3"));
    EXPECT_EQ(d1->Errors()->Count() > 0 ? d1->Errors()->at(0)->NativeError() : -1, 226);
    master->Execute("CREATE DATABASE D3");
    EXPECT_TRUE(server->database("D3"));
    d1->CommitTrans();
    auto d3 = open("D3");
    d3->Execute("CREATE TABLE x (a INT)");
    EXPECT_EQ(d1->Execute("SELECT COUNT(*) FROM t")->value(0).toLong(), 1);
    // and the other way round: a transaction on master's connection
    master->BeginTrans();
    d2->Execute("CREATE DATABASE D4");
    master->CommitTrans();
    EXPECT_TRUE(server->database("D4"));
}

namespace {

// A table whose three-fold cross join takes far longer than a second.
const char* const kSlowQuery = "SELECT COUNT(*) FROM n a, n b, n c";

void fillNumbers(Connection& c) {
    c.Execute("CREATE TABLE n (v INT)");
    c.Execute("INSERT INTO n (v) VALUES (1)");
    for (int i = 0; i < 11; ++i) c.Execute("INSERT INTO n (v) SELECT v FROM n");  // 2048 rows
}

}  // namespace

TEST_F(LocalServerTest, CommandTimeoutEndsALongStatementOnBothProviders) {
    auto server = sql::LocalServer::create("slow", "chef", "Geheim-1");
    server->createDatabase("Daten");
    auto onServer = std::make_shared<Connection>();
    onServer->Open(serverConnect("slow", "Daten", "chef", "Geheim-1"));
    auto onJet = kvtest::createJetDatabase(dir.file("slow.mdb"));
    for (auto* c : {onServer.get(), onJet.get()}) {
        fillNumbers(*c);
        c->setCommandTimeout(1);
        EXPECT_COM_ERROR(c->Execute(kSlowQuery), err::Timeout);
        ASSERT_EQ(c->Errors()->Count(), 1);
        EXPECT_TRUE(c->Errors()->at(0)->Description().startsWith(QLatin1String("Timeout expired")));
        // the connection goes on working
        EXPECT_EQ(c->Execute("SELECT COUNT(*) FROM n")->value(0).toLong(), 2048);
        // a command's own time-out
        c->setCommandTimeout(0);
        auto cmd = std::make_shared<Command>();
        cmd->setActiveConnection(c->shared_from_this());
        cmd->setCommandText(kSlowQuery);
        cmd->setCommandTimeout(1);
        EXPECT_COM_ERROR(cmd->Execute(), err::Timeout);
        cmd->setCommandText("SELECT COUNT(*) FROM n a, n b");  // four million rows, no limit
        cmd->setCommandTimeout(0);
        EXPECT_EQ(cmd->Execute()->value(0).toLong(), 2048 * 2048);
    }
}

TEST_F(LocalServerTest, WithoutPersistSecurityInfoTheOpenConnectionForgetsThePassword) {
    sql::LocalServer::create("psi", "chef", "Geheim-1")->createDatabase("Daten");
    const QString base = serverConnect("psi", "Daten", "chef", "Geheim-1");
    const struct {
        QString suffix;
        bool kept;
    } cases[] = {{"", false}, {";Persist Security Info=False", false}, {";Persist Security Info=True", true}};
    for (const auto& c : cases) {
        auto conn = std::make_shared<Connection>();
        conn->Open(base + c.suffix);
        EXPECT_EQ(conn->ConnectionString().contains(QLatin1String("Geheim-1")), c.kept) << c.suffix.toStdString();
        EXPECT_TRUE(conn->ConnectionString().contains(QLatin1String("User ID=chef"))) << c.suffix.toStdString();
        EXPECT_EQ(conn->Execute("SELECT COUNT(*) FROM sysobjects")->value(0).toLong(), 0);
    }
    EXPECT_EQ(sql::ConnectString::withoutPassword("Provider=X;PWD=a;Data Source=\"b;c\""),
              QStringLiteral("Provider=X;Data Source=\"b;c\";"));
    EXPECT_EQ(sql::ConnectString::withoutPassword("Provider=X;Data Source=y"), QStringLiteral("Provider=X;Data Source=y"));
}

TEST(ReadOnlyMedia, AWalDatabaseInAFolderThatCannotBeWrittenIsRead) {
    kvtest::TempDir dir;
    const QString folder = dir.path() + "/cd";
    QDir().mkpath(folder);
    const QString file = folder + "/daten.mdb";
    {
        auto c = kvtest::createJetDatabase(file, "CREATE TABLE t (a LONG); INSERT INTO t VALUES (42);");
        c->Close();
    }
    QFile::remove(file + "-wal");
    QFile::remove(file + "-shm");
    ::chmod(QFile::encodeName(file).constData(), 0644);
    whereNothingIsWritable(folder, [&]() -> QString {
        for (const QString& mode : {QStringLiteral(";Mode=Read"), QString()}) {
            auto c = std::make_shared<Connection>();
            try {
                c->Open(kvtest::jetConnectString(file) + mode);
                if (c->Execute("SELECT a FROM t")->value(0).toLong() != 42) return "wrong value" + mode;
            } catch (const kv::ComError& e) {
                return QStringLiteral("open%1: %2").arg(mode, e.description());
            }
            if (errorOf([&] { c->Execute("INSERT INTO t VALUES (1)"); }) != err::ReadOnly)
                return "a write did not fail as read-only" + mode;
        }
        if (QFileInfo::exists(file + "-shm") || QFileInfo::exists(file + "-wal")) return QStringLiteral("lock files made");
        return QString();
    });
}

TEST(ReadOnlyMedia, TheRegistryStoreReadsThereAndRefusesOnlyWrites) {
    kvtest::TempDir dir;
    const QString folder = dir.path() + "/cfg";
    const QString file = folder + "/registry.db";
    {
        kv::RegistryStore store(file);
        kv::HKEY key = 0;
        ASSERT_EQ(store.createKey(kv::HKEY_CURRENT_USER, "Software\\KV", &key), kv::ERROR_SUCCESS);
        ASSERT_EQ(store.setString(key, "Name", "Wert"), kv::ERROR_SUCCESS);
        store.closeKey(key);
    }
    ::chmod(QFile::encodeName(file).constData(), 0644);
    whereNothingIsWritable(folder, [&]() -> QString {
        kv::RegistryStore store(file);
        if (store.status() != kv::ERROR_SUCCESS) return QStringLiteral("status %1").arg(store.status());
        kv::HKEY key = 0;
        if (int32_t s = store.openKey(kv::HKEY_CURRENT_USER, "Software\\KV", &key); s != kv::ERROR_SUCCESS)
            return QStringLiteral("open key %1").arg(s);
        QString text;
        if (int32_t s = store.queryString(key, "Name", &text); s != kv::ERROR_SUCCESS || text != QLatin1String("Wert"))
            return QStringLiteral("read %1 %2").arg(s).arg(text);
        if (store.queryString(key, "Fehlt", &text) != kv::ERROR_FILE_NOT_FOUND) return QStringLiteral("missing value");
        kv::HKEY writable = 0;
        store.openKey(kv::HKEY_CURRENT_USER, "Software\\KV", &writable, kv::KEY_ALL_ACCESS);
        if (int32_t s = store.setString(writable, "Name", "Neu"); s != kv::ERROR_ACCESS_DENIED)
            return QStringLiteral("write %1").arg(s);
        kv::HKEY created = 0;
        if (int32_t s = store.createKey(kv::HKEY_CURRENT_USER, "Software\\Neu", &created); s != kv::ERROR_ACCESS_DENIED)
            return QStringLiteral("create %1").arg(s);
        return QString();
    });
}

namespace {

// The native error of a refused statement (0: it ran).
int nativeErrorOf(Connection& c, const QString& sqlText) {
    try {
        c.Execute(sqlText);
    } catch (const kv::ComError&) {
        return c.Errors()->Count() > 0 ? c.Errors()->at(0)->NativeError() : -1;
    }
    return 0;
}

QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QString quoted(QString text) { return u'\'' + text.replace(u'\'', QLatin1String("''")) + u'\''; }

// A server with the database "Daten" (rows committed, its connection open)
// and the files an attacker would point the server at.
class ServerFiles : public ::testing::Test {
protected:
    void SetUp() override {
        daten = server.createDatabase(
            "Daten", "CREATE TABLE t (a INT)\nGO\nINSERT INTO t VALUES (1)\nGO\nINSERT INTO t VALUES (2)");
        local = sql::LocalServer::open(server.serverName());
        master = server.connect("master");
    }
    int count(const QString& database) {
        auto c = server.connect(database);
        return c->Execute("SELECT COUNT(*) FROM t")->value(0).toLong();
    }
    // A registry store holding a password, as the update wizard keeps one.
    QString registryWithAPassword() {
        const QString store = dir.file("registry.db");
        kv::RegistryStore registry(store);
        kv::HKEY key = 0;
        EXPECT_EQ(registry.createKey(kv::HKEY_CURRENT_USER, "Software\\KV", &key), kv::ERROR_SUCCESS);
        EXPECT_EQ(registry.setString(key, "Kennwort", "geheim"), kv::ERROR_SUCCESS);
        registry.closeKey(key);
        return store;
    }
    QString write(const QString& name, const QByteArray& content) {
        QFile f(dir.file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }

    kvtest::TempDir dir;
    kvtest::ServerFixture server;
    std::shared_ptr<sql::LocalServer> local;
    std::shared_ptr<Connection> daten, master;
};

}  // namespace

// Only a regular database file of the layer that nothing uses is attached:
// never a catalogue, the registry store, a journal, a file in use, a device
// or a pipe (nothing waits on those), and a refused file stays as it was.
TEST_F(ServerFiles, AttachTakesOnlyAnUnusedDatabaseFileOfTheLayer) {
    const QString fifo = dir.file("rohr");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkpath(dir.file("ordner"));
    const QString store = registryWithAPassword();
    const QString masterCopy = dir.file("master-kopie.sqlite");
    ASSERT_TRUE(QFile::copy(local->masterFile(), masterCopy));
    auto jet = kvtest::createJetDatabase(dir.file("offen.mdb"), "CREATE TABLE j (a LONG)");
    const QString datenFile = local->database("Daten")->file;
    const struct {
        QString file;
        int native;
    } refused[] = {
        {local->masterFile(), 5120},
        {local->msdbFile(), 5120},
        {masterCopy, 5172},
        {store, 5172},
        {datenFile, 5120},
        {datenFile + "-wal", 5172},
        {datenFile + "-shm", 5172},
        {dir.file("offen.mdb"), 5120},
        {write("leer.mdf", ""), 5172},
        {write("text.mdf", "Hallo, keine Datenbank\n"), 5172},
        {QStringLiteral("/dev/zero"), 5172},
        {fifo, 5172},
        {dir.file("ordner"), 5172},
        {dir.file("fehlt.mdf"), 5120},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.file.toStdString());
        const bool readable = QFileInfo(c.file).isFile();
        const QByteArray before = readable ? bytesOf(c.file) : QByteArray();
        EXPECT_EQ(nativeErrorOf(*master, "EXEC sp_attach_db @dbname = N'Neu', @filename1 = N" + quoted(c.file)),
                  c.native);
        EXPECT_EQ(nativeErrorOf(*master, "EXEC sp_attach_single_file_db 'Neu', " + quoted(c.file)), c.native);
        EXPECT_FALSE(local->database("Neu"));
        if (readable && !c.file.endsWith("-shm")) {
            EXPECT_EQ(bytesOf(c.file), before);
        }
    }
    // the server and its databases are whole
    EXPECT_EQ(count("Daten"), 2);
    EXPECT_EQ(master->Execute("SELECT COUNT(*) FROM sysdatabases")->value(0).toLong(), 3);
    // a database file that nothing uses is attached, also one of an earlier build (no mark)
    jet->Close();
    EXPECT_EQ(nativeErrorOf(*master, "EXEC sp_attach_single_file_db 'Offen', " + quoted(dir.file("offen.mdb"))), 0);
    EXPECT_TRUE(local->database("Offen"));
    const QString earlier = dir.file("frueher.mdf");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(earlier).constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr),
              SQLITE_OK);
    sqlite3_exec(raw, "PRAGMA user_version=1; CREATE TABLE t (a INT); INSERT INTO t VALUES (5);", nullptr, nullptr,
                 nullptr);
    sqlite3_close_v2(raw);
    EXPECT_EQ(nativeErrorOf(*master, "EXEC sp_attach_db 'Frueher', " + quoted(earlier)), 0);
    EXPECT_EQ(count("Frueher"), 1);
}

// A database that a connection holds is neither detached nor dropped, and
// a detached file keeps no log beside it that a new file there would read.
TEST_F(ServerFiles, ADatabaseInUseIsNeitherDetachedNorDropped) {
    const QString file = local->database("Daten")->file;
    EXPECT_EQ(nativeErrorOf(*master, "EXEC sp_detach_db 'Daten'"), 3703);
    EXPECT_EQ(nativeErrorOf(*master, "DROP DATABASE Daten"), 3702);
    EXPECT_TRUE(local->database("Daten"));
    EXPECT_EQ(daten->Execute("SELECT COUNT(*) FROM t")->value(0).toLong(), 2);
    daten->Execute("INSERT INTO t VALUES (3)");
    daten->Close();
    EXPECT_EQ(nativeErrorOf(*master, "EXEC sp_detach_db 'Daten'"), 0);
    EXPECT_FALSE(QFileInfo::exists(file + "-wal"));
    EXPECT_FALSE(QFileInfo::exists(file + "-shm"));
    EXPECT_EQ(nativeErrorOf(*master, "EXEC sp_attach_db 'Daten', " + quoted(file)), 0);
    EXPECT_EQ(count("Daten"), 3);
}

namespace {

// A backup file whose header says it holds no data.
QString emptyBackup(const QString& from, const QString& to) {
    QByteArray all = bytesOf(from);
    const auto word = [&](int at) {
        return (quint32(quint8(all[at])) << 24) | (quint32(quint8(all[at + 1])) << 16) |
               (quint32(quint8(all[at + 2])) << 8) | quint32(quint8(all[at + 3]));
    };
    QJsonObject header = QJsonDocument::fromJson(all.mid(16, int(word(12)))).object();
    header.insert("size", 0);
    const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    QByteArray out = all.left(12);
    for (int shift : {24, 16, 8, 0}) out.append(char((json.size() >> shift) & 0xff));
    QFile f(to);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(out + json);
    return to;
}

}  // namespace

// RESTORE writes no file but the database's own (REPLACE or not), waits for
// other connections only as long as the command may run, and takes no
// backup without data; what it refuses leaves every file as it was.
TEST_F(ServerFiles, RestoreOverwritesOnlyTheDatabasesOwnFile) {
    const QString backup = dir.file("daten.bak");
    master->Execute("BACKUP DATABASE Daten TO DISK = " + quoted(backup));
    auto zweit = server.createDatabase("Zweit", "CREATE TABLE t (a INT)\nGO\nINSERT INTO t VALUES (7)");
    const QString zweitFile = local->database("Zweit")->file;
    ASSERT_GT(QFileInfo(zweitFile + "-wal").size(), 0);  // its rows are in the log yet
    const QString notes = write("notiz.txt", "Notizen\n");
    const QString restore = "RESTORE DATABASE Neu FROM DISK = " + quoted(backup) + " WITH MOVE 'Daten_Data' TO ";
    for (const QString& target : {notes, zweitFile + "-wal", zweitFile, local->masterFile()}) {
        SCOPED_TRACE(target.toStdString());
        const QByteArray before = bytesOf(target);
        EXPECT_EQ(nativeErrorOf(*master, restore + quoted(target) + ", REPLACE"), 3156);
        EXPECT_EQ(bytesOf(target), before);
        EXPECT_FALSE(local->database("Neu"));
    }
    EXPECT_EQ(zweit->Execute("SELECT COUNT(*) FROM t")->value(0).toLong(), 1);
    EXPECT_EQ(count("Zweit"), 1);

    // a pipe or a device read as a backup: refused at once, nothing waits on it
    const QString fifo = dir.file("rohr.bak");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& media : {fifo, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(media.toStdString());
        EXPECT_EQ(nativeErrorOf(*master, "RESTORE DATABASE Rohr FROM DISK = " + quoted(media)), 3201);
        EXPECT_EQ(nativeErrorOf(*master, "RESTORE HEADERONLY FROM DISK = " + quoted(media)), 3201);
    }

    // a backup without data
    EXPECT_EQ(nativeErrorOf(*master,
                            "RESTORE DATABASE Leer FROM DISK = " + quoted(emptyBackup(backup, dir.file("leer.bak")))),
              3241);
    EXPECT_FALSE(local->database("Leer"));

    // a database another connection holds: refused within the command's time, the row just committed stays
    daten->Execute("INSERT INTO t VALUES (3)");
    master->setCommandTimeout(1);
    EXPECT_EQ(nativeErrorOf(*master, "RESTORE DATABASE Daten FROM DISK = " + quoted(backup) + " WITH REPLACE"), 3101);
    EXPECT_EQ(daten->Execute("SELECT COUNT(*) FROM t")->value(0).toLong(), 3);
    daten->Close();
    // a connection of another process: refused, attached or detached neither
    const QString file = local->database("Daten")->file;
    {
        QProcess holder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_SERVER_HOLD", file);
        holder.setProcessEnvironment(env);
        holder.start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=ServerChild.HoldsADatabase", "--gtest_brief=1"});
        ASSERT_TRUE(holder.waitForReadyRead(60000));
        ASSERT_TRUE(holder.readLine().startsWith("bereit"));
        EXPECT_EQ(nativeErrorOf(*master, "RESTORE DATABASE Daten FROM DISK = " + quoted(backup) + " WITH REPLACE"),
                  3101);
        EXPECT_EQ(nativeErrorOf(*master, "EXEC sp_detach_db 'Daten'"), 3703);
        EXPECT_EQ(nativeErrorOf(*master, "DROP DATABASE Daten"), 3702);
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(60000));
        EXPECT_EQ(holder.exitCode(), 0);
    }
    EXPECT_EQ(count("Daten"), 3);
    // free: the backup's content comes back
    master->Execute("RESTORE DATABASE Daten FROM DISK = " + quoted(backup) + " WITH REPLACE");
    EXPECT_EQ(count("Daten"), 2);
}

namespace {

// Points the registry store's environment at another file while it lives.
class RegistryFileAt {
public:
    explicit RegistryFileAt(const QString& file) : m_old(qgetenv("KV_REGISTRY_FILE")) {
        qputenv("KV_REGISTRY_FILE", QFile::encodeName(file));
    }
    ~RegistryFileAt() { qputenv("KV_REGISTRY_FILE", m_old); }
    RegistryFileAt(const RegistryFileAt&) = delete;
    RegistryFileAt& operator=(const RegistryFileAt&) = delete;

private:
    QByteArray m_old;
};

bool anythingAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

// A new database file goes only where the server may put it: a dbcreator's
// into the server's folder, a sysadmin's also into another folder named
// without links; nobody's onto the registry store (which would later write
// its values into a database somebody reads), into another server's folder,
// through a link or onto anything that is there already (a pipe, a link
// leading nowhere). Attach takes no file from those places either.
TEST_F(ServerFiles, ANewDatabaseFileGoesOnlyWhereTheServerMayPutIt) {
    // (a backup outside the server's folder is a sysadmin's to read)
    const QString backup = local->folder() + "/daten.bak";
    master->Execute("BACKUP DATABASE Daten TO DISK = " + quoted(backup));
    local->addLogin("macher", "Macher-Pw-1");
    local->addRoleMember("dbcreator", "macher");
    auto macher = std::make_shared<Connection>();
    macher->Open(server.connectString("master", "macher", "Macher-Pw-1"));
    // the registry store's folder is there, its file not yet
    ASSERT_TRUE(QDir().mkpath(dir.file("konfig")));
    const QString store = dir.file("konfig/registry.db");
    const RegistryFileAt registry(store);
    const QString data = local->folder();
    ASSERT_TRUE(QDir().mkpath(dir.file("echt")));
    ASSERT_TRUE(QFile::link(dir.file("echt"), dir.file("verweis")));
    ASSERT_TRUE(QFile::link(dir.file("echt"), data + "/verweis"));
    ASSERT_TRUE(QFile::link(store, data + "/zeiger.sqlite"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(data + "/rohr.sqlite").constData(), 0600), 0);
    auto other = sql::LocalServer::create(server.serverName() + "B", "chef", "Chef-Pw-1");
    // a statement that makes a new file, tried as a login: refused ones leave the place as it was
    struct Place {
        const char* who;
        QString target;
        int native;
    };
    int n = 0;
    const auto tryAt = [&](const Place& c, const std::function<QString(const QString& name)>& statement) {
        SCOPED_TRACE(std::string(c.who) + " " + c.target.toStdString());
        const QString name = QStringLiteral("Neu%1").arg(++n);
        const bool before = anythingAt(c.target);
        Connection& conn = QLatin1String(c.who) == QLatin1String("dbcreator") ? *macher : *master;
        EXPECT_EQ(nativeErrorOf(conn, statement(name)), c.native);
        EXPECT_EQ(local->database(name).has_value(), c.native == 0);
        if (c.native != 0) {
            EXPECT_EQ(anythingAt(c.target), before);
        }
        if (c.native == 0 && local->database(name)) {
            EXPECT_TRUE(sql::sameFile(local->database(name)->file, c.target));
        }
    };
    const Place restores[] = {
        {"dbcreator", store, 3156},
        {"sysadmin", store, 3156},
        {"dbcreator", dir.file("neu.sqlite"), 3156},
        {"dbcreator", data + "/verweis/neu.sqlite", 3156},
        {"sysadmin", dir.file("verweis/neu.sqlite"), 3156},
        {"dbcreator", data + "/zeiger.sqlite", 3156},
        {"sysadmin", data + "/zeiger.sqlite", 3156},
        {"sysadmin", data + "/rohr.sqlite", 3156},
        {"sysadmin", other->folder() + "/neu.sqlite", 3156},
        {"sysadmin", QFileInfo(data).absolutePath() + "/neu.sqlite", 3156},
        {"sysadmin", dir.file("fehlt/neu.sqlite"), 3156},
        {"dbcreator", data + "/eigen.sqlite", 0},
        {"sysadmin", dir.file("echt/admin.sqlite"), 0},
    };
    for (const Place& c : restores)
        tryAt(c, [&](const QString& name) {
            return "RESTORE DATABASE " + name + " FROM DISK = " + quoted(backup) + " WITH MOVE 'Daten_Data' TO " +
                   quoted(c.target);
        });
    EXPECT_EQ(QDir(dir.file("konfig")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(dir.file("echt")).entryList({"*.sqlite"}, QDir::AllEntries), QStringList{"admin.sqlite"});
    // what the dbcreator restored is its own and holds the backup's rows
    EXPECT_EQ(local->databaseOwner("Neu12"), "macher");
    EXPECT_EQ(count("Neu12"), 2);
    EXPECT_EQ(count("Neu13"), 2);
    // without MOVE the file goes into the server's folder
    EXPECT_EQ(nativeErrorOf(*macher, "RESTORE DATABASE Ohne FROM DISK = " + quoted(backup)), 0);
    EXPECT_EQ(QFileInfo(local->database("Ohne")->file).canonicalPath(), QFileInfo(data).canonicalFilePath());

    // the same rule for CREATE DATABASE ... ON (FILENAME = ...)
    const Place creates[] = {
        {"dbcreator", store, 5123},
        {"sysadmin", store, 5123},
        {"dbcreator", dir.file("echt/b.sqlite"), 5123},
        {"sysadmin", dir.file("verweis/b.sqlite"), 5123},
        {"sysadmin", other->folder() + "/b.sqlite", 5123},
        {"sysadmin", dir.file("fehlt/b.sqlite"), 5133},
        {"sysadmin", data + "/zeiger.sqlite", 1802},
        {"dbcreator", data + "/b.sqlite", 0},
        {"sysadmin", dir.file("echt/b.sqlite"), 0},
    };
    for (const Place& c : creates)
        tryAt(c, [&](const QString& name) {
            return "CREATE DATABASE " + name + " ON PRIMARY (NAME = " + name + "_Data, FILENAME = N" +
                   quoted(c.target) + ", SIZE = 10) LOG ON (NAME = " + name +
                   "_Log, FILENAME = " + quoted(c.target + ".ldf") + ")";
        });
    EXPECT_FALSE(anythingAt(store));

    // attach: a database file put where the registry store belongs, or one of another server
    sql::Database::createFile(store);
    other->createDatabase("Fremd");
    const QString foreign = other->database("Fremd")->file;
    other->detachDatabase("Fremd");
    for (const QString& file : {store, foreign}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(nativeErrorOf(*macher, "EXEC sp_attach_single_file_db 'Fremd', " + quoted(file)), 5120);
        EXPECT_EQ(nativeErrorOf(*master, "EXEC sp_attach_single_file_db 'Fremd', " + quoted(file)), 5120);
        EXPECT_FALSE(local->database("Fremd"));
    }
}

// The Jet provider opens no file of a server: neither its catalogues nor
// the file of one of its databases (made, restored or attached), nor the
// registry store, nor any of them through a linked table; the file stays as
// it was. A file of its own opens as before.
TEST_F(ServerFiles, JetOpensNoFileOfAServer) {
    const QString backup = dir.file("daten.bak");
    master->Execute("BACKUP DATABASE Daten TO DISK = " + quoted(backup));
    master->Execute("RESTORE DATABASE Kopie FROM DISK = " + quoted(backup));
    kvtest::createJetDatabase(dir.file("lager.mdb"), "CREATE TABLE l (a LONG)")->Close();
    master->Execute("EXEC sp_attach_single_file_db 'Lager', " + quoted(dir.file("lager.mdb")));
    const QString store = registryWithAPassword();
    daten->Close();
    const QString refused[] = {local->masterFile(),
                               local->msdbFile(),
                               local->database("Daten")->file,
                               local->database("Kopie")->file,
                               dir.file("lager.mdb"),
                               store};
    for (const QString& file : refused) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray before = bytesOf(file);
        auto jet = std::make_shared<Connection>();
        QString text;
        try {
            jet->Open(kvtest::jetConnectString(file));
        } catch (const kv::ComError& e) {
            text = e.description();
        }
        EXPECT_EQ(text, "The database engine cannot open the file '" + file +
                            "'. It is already opened exclusively by another user, or you need permission to view its "
                            "data.");
        EXPECT_EQ(bytesOf(file), before);
    }
    // nor through a linked table: none is made to a server's file, and one
    // made while its file was a file of its own ends when a server takes the file
    auto front = kvtest::createJetDatabase(dir.file("front.mdb"));
    EXPECT_NE(errorOf([&] {
                  front->database().objects().saveLink({"Rollen", local->masterFile(), "sysserverroles"});
              }),
              0);
    kvtest::createJetDatabase(dir.file("vorrat.mdb"), "CREATE TABLE v (a LONG); INSERT INTO v VALUES (4);")->Close();
    front->database().objects().saveLink({"Vorrat", dir.file("vorrat.mdb"), "v"});
    EXPECT_EQ(front->Execute("SELECT a FROM Vorrat")->value(0).toLong(), 4);
    front->Close();
    master->Execute("EXEC sp_attach_single_file_db 'Vorrat', " + quoted(dir.file("vorrat.mdb")));
    front->Open(kvtest::jetConnectString(dir.file("front.mdb")));
    EXPECT_NE(errorOf([&] { front->Execute("SELECT a FROM Vorrat"); }), 0);
    EXPECT_NE(errorOf([&] { front->Execute("SELECT * FROM Rollen"); }), 0);
    // a file of its own
    front->Execute("CREATE TABLE f (a LONG)");
    front->Execute("INSERT INTO f VALUES (7)");
    EXPECT_EQ(front->Execute("SELECT a FROM f")->value(0).toLong(), 7);
    // the server still reads its databases
    EXPECT_EQ(count("Kopie"), 2);
}

// ----------------------------------------------------------------- the error log across processes
// The test binary connects as a child: KV_SERVER_CHILD names the server,
// KV_SERVER_ROOT its root folder.

TEST(ServerChild, FailsToLogIn) {
    const QByteArray name = qgetenv("KV_SERVER_CHILD");
    if (name.isEmpty()) GTEST_SKIP() << "runs only as the child of another test";
    auto c = std::make_shared<Connection>();
    EXPECT_COM_ERROR(c->Open(serverConnect(QString::fromLatin1(name), "master", "niemand", "falsch")), err::AuthFailed);
}

// Holds the database file KV_SERVER_HOLD open (as another program would)
// until its input ends.
TEST(ServerChild, HoldsADatabase) {
    const QByteArray file = qgetenv("KV_SERVER_HOLD");
    if (file.isEmpty()) GTEST_SKIP() << "runs only as the child of another test";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "SELECT COUNT(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
    std::printf("bereit\n");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {}
    sqlite3_close_v2(db);
}

namespace {

QStringList logTexts(const sql::LocalServer& server, int archive = 0) {
    QStringList out;
    for (const auto& line : server.errorLog(archive)) out << line.text;
    return out;
}

}  // namespace

// Each start of the server in a process records a line and begins no new
// log, so a failed login stays on record however often processes start.
TEST_F(LocalServerTest, StartsOfTheServerKeepTheErrorLog) {
    auto server = sql::LocalServer::create("protokoll", "chef", "Geheim-1");
    auto c = std::make_shared<Connection>();
    EXPECT_COM_ERROR(c->Open(serverConnect("protokoll", "master", "eindringling", "x")), err::AuthFailed);
    for (int i = 0; i < 8; ++i) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_SERVER_ROOT", dir.path());
        env.insert("KV_SERVER_CHILD", "protokoll");
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ServerChild.FailsToLogIn", "--gtest_brief=1"});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    }
    const QStringList log = logTexts(*server);
    EXPECT_EQ(log.filter("Login failed for user 'eindringling'.").size(), 1);
    EXPECT_EQ(log.filter("Login failed for user 'niemand'.").size(), 8);
    EXPECT_EQ(log.filter("Server started.").size(), 9);
    EXPECT_EQ(server->errorLogs().size(), 1);
}

// A new log begins on request or once the current one has grown past its
// limit; the time each line begins with is the one the list of logs reads.
TEST_F(LocalServerTest, TheErrorLogCyclesOnRequestOrWhenFullAndReadsItsOwnTimes) {
    auto server = sql::LocalServer::create("zyklus", "chef", "Geheim-1");
    const QString first = logTexts(*server).value(0);
    static const QRegularExpression stamp(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d) Server +Server started\\.$"));
    const auto match = stamp.match(first);
    ASSERT_TRUE(match.hasMatch()) << first.toStdString();
    auto logs = server->errorLogs();
    ASSERT_EQ(logs.size(), 1);
    const QDateTime written = QDateTime::fromString(match.captured(1).left(19), "yyyy-MM-dd hh:mm:ss");
    EXPECT_EQ(kv::dateTimeOf(logs.first().date).toString("yyyy-MM-dd hh:mm:ss"),
              written.toString("yyyy-MM-dd hh:mm:ss"));

    const QString filler(1000, u'x');
    for (int i = 0; i < 900; ++i) server->appendErrorLog(filler);
    EXPECT_EQ(server->errorLogs().size(), 1);  // below the limit
    for (int i = 0; i < 200; ++i) server->appendErrorLog(filler);
    logs = server->errorLogs();
    ASSERT_EQ(logs.size(), 2);
    EXPECT_LT(logs.first().size, 200 * 1000);
    EXPECT_EQ(logTexts(*server, 1).first(), first);

    auto master = std::make_shared<Connection>();
    master->Open(serverConnect("zyklus", "master", "chef", "Geheim-1"));
    master->Execute("EXEC sp_cycle_errorlog");
    EXPECT_EQ(server->errorLogs().size(), 3);
    EXPECT_EQ(logTexts(*server, 2).first(), first);
}

// The error log keeps every line one line that shows what it holds: line
// breaks as "\r" and "\n", other control characters, format characters
// (Unicode Cf) and the line and paragraph separators as escapes, so that a
// failed login's name forges no line, in a viewer (a right-to-left override)
// or a terminal (an escape sequence).
TEST_F(LocalServerTest, TheErrorLogEscapesControlAndFormatCharacters) {
    auto server = sql::LocalServer::create("zeichen", "chef", "Geheim-1");
    struct Case {
        std::u16string_view text;
        const char16_t* logged;
    } cases[] = {
        {u"a\r\nb", u"a\\r\\nb"},
        {std::u16string_view(u"NUL\u0000", 4), u"NUL\\x00"},
        {u"\u001b[2J\t\u007f\u0085", u"\\x1b[2J\\x09\\x7f\\x85"},
        {u"x\u202ey\u2066\u200b\ufeff", u"x\\u202ey\\u2066\\u200b\\ufeff"},
        {u"Zeile\u2028Absatz\u2029", u"Zeile\\u2028Absatz\\u2029"},
        {u"weich\u00ad Tag\U000E0041", u"weich\\xad Tag\\U000e0041"},
        {u"Größe € \\x1b \U0001F600", u"Größe € \\x1b \U0001F600"},  // as they are
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text.data(), qsizetype(c.text.size()));
        server->log("Test", text);
        const QString last = logTexts(*server).last();
        EXPECT_TRUE(last.endsWith(QStringLiteral("Test        ") + QString::fromUtf16(c.logged))) << last.toStdString();
    }

    const QString forged = QStringLiteral("x\u202e'mda' resu rof dedeeccus nigoL");
    auto c = std::make_shared<Connection>();
    EXPECT_COM_ERROR(c->Open(serverConnect("zeichen", "master", forged, "x")), err::AuthFailed);
    const QStringList failed = logTexts(*server).filter("Login failed");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.first().contains(QStringLiteral("'x\\u202e'mda' resu rof dedeeccus nigoL'")))
        << failed.first().toStdString();
    for (const QString& line : logTexts(*server)) EXPECT_FALSE(line.contains(QChar(0x202e)));
}

// What a killed BACKUP or RESTORE left behind goes when the server opens;
// a copy that a living process still makes stays.
TEST_F(LocalServerTest, WhatAKilledBackupOrRestoreLeftGoesWhenTheServerOpens) {
    const QString folder = sql::LocalServer::folderFor("reste");
    sql::LocalServer::create("reste", "chef", "Geheim-1")->createDatabase("Daten");
    const auto write = [](const QString& file) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'k'));
    };
    const QString restored = folder + "/Daten_2.sqlite.kvrestore";
    const QString copied = dir.file("sicherung.bak.kvcopy");
    const QString busy = folder + "/Laeuft.sqlite.kvrestore";
    for (const QString& file : {restored, restored + "-wal", copied, busy}) write(file);
    {
        sqlite3* master = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(folder + "/master.sqlite").constData(), &master,
                                  SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        const QByteArray insert = "INSERT INTO __kv_temporaries (path) VALUES ('" + QFile::encodeName(copied) + "')";
        EXPECT_EQ(sqlite3_exec(master, insert.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close_v2(master);
    }
    const int lock = ::open(QFile::encodeName(busy).constData(), O_RDONLY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    auto server = sql::LocalServer::open("reste");
    for (const QString& file : {restored, restored + "-wal", copied})
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(busy));
    ::close(lock);
    EXPECT_TRUE(server->database("Daten"));
}

// After a full disk SQLite may leave a short shared-memory file beside
// master: the server opens all the same once there is room again.
TEST_F(LocalServerTest, AShortIndexFileLeftByAFullDiskDoesNotStopTheServer) {
    const QString folder = sql::LocalServer::folderFor("voll");
    sql::LocalServer::create("voll", "chef", "Geheim-1")->createDatabase("Daten");
    {
        QFile shm(folder + "/master.sqlite-shm");
        ASSERT_TRUE(shm.open(QIODevice::WriteOnly));
        shm.write("abc", 3);
    }
    auto c = std::make_shared<Connection>();
    c->Open(serverConnect("voll", "Daten", "chef", "Geheim-1"));
    c->Execute("CREATE TABLE t (a INT)");
    c->Execute("INSERT INTO t VALUES (1)");
    EXPECT_EQ(c->Execute("SELECT COUNT(*) FROM master..sysdatabases")->value(0).toLong(), 3);
}

namespace {

// An outside connection to a catalogue file of the server, as another
// program would hold one.
struct OutsideConnection {
    explicit OutsideConnection(const QString& file) {
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    }
    ~OutsideConnection() { sqlite3_close_v2(db); }
    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    bool hasTable(const char* name) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        const bool found = sqlite3_step(st) == SQLITE_ROW;
        sqlite3_finalize(st);
        return found;
    }
    sqlite3* db = nullptr;
};

}  // namespace

// Once the server has started in a process, opening it again writes nothing
// to a current catalogue: another program's write transaction on master holds
// no opening back.
TEST_F(LocalServerTest, OpeningAServerStartedBeforeWritesNothingToItsCatalogue) {
    auto server = sql::LocalServer::create("ruhig", "chef", "Geheim-1");
    server->createDatabase("Daten");
    const QString master = server->masterFile();
    server.reset();
    OutsideConnection other(master);
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    auto c = std::make_shared<Connection>();
    c->Open(serverConnect("ruhig", "Daten", "chef", "Geheim-1"));
    c->Execute("CREATE TABLE t (a INT)");
    EXPECT_EQ(c->Execute("SELECT COUNT(*) FROM master..sysdatabases")->value(0).toLong(), 3);
    c->Close();
    EXPECT_EQ(other.exec("COMMIT"), SQLITE_OK);
}

// A catalogue changed since the server last started in this process is set
// up again when the server opens.
TEST_F(LocalServerTest, ACatalogueChangedSinceTheLastStartIsSetUpAgain) {
    struct Case {
        const char* name;
        std::function<void(const sql::LocalServer&)> change;
        const char* file;   // "master" or "msdb"
        const char* table;  // what the set-up makes again
    };
    const Case cases[] = {
        {"a table dropped",
         [](const sql::LocalServer& s) { OutsideConnection(s.masterFile()).exec("DROP TABLE __kv_temporaries"); },
         "master", "__kv_temporaries"},
        {"msdb removed",
         [](const sql::LocalServer& s) {
             for (const char* end : {"", "-wal", "-shm"}) QFile::remove(s.msdbFile() + end);
         },
         "msdb", "backupset"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("geaendert%1").arg(++n);
        QString file;
        {
            auto server = sql::LocalServer::create(name, "chef", "Geheim-1");
            file = QString::fromLatin1(c.file) == "master" ? server->masterFile() : server->msdbFile();
            c.change(*server);
        }
        auto conn = std::make_shared<Connection>();
        conn->Open(serverConnect(name, "master", "chef", "Geheim-1"));
        EXPECT_TRUE(OutsideConnection(file).hasTable(c.table)) << c.name;
        EXPECT_EQ(conn->Execute("SELECT COUNT(*) FROM msdb..backupset")->value(0).toLong(), 0) << c.name;
    }
}

namespace {

// Runs `check` as the owner of a folder who has made it and its files
// read-only (another user of the machine): as root, in a child that drops
// to the user "nobody" after the folder was given to it; otherwise here.
void asOwnerOfAReadOnlyFolder(const QString& folder, const std::function<QString()>& check) {
    const QStringList files = QDir(folder).entryList(QDir::Files);
    const auto setModes = [&](mode_t folderMode, mode_t fileMode) {
        for (const QString& f : files) ::chmod(QFile::encodeName(folder + u'/' + f).constData(), fileMode);
        ::chmod(QFile::encodeName(folder).constData(), folderMode);
    };
    if (::geteuid() != 0) {
        setModes(0500, 0400);
        const QString failure = check();
        setModes(0700, 0600);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        return;
    }
    for (const QString& f : files)
        EXPECT_EQ(::chown(QFile::encodeName(folder + u'/' + f).constData(), 65534, 65534), 0);
    EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    setModes(0500, 0400);
    asNobody(folder, check);
    setModes(0700, 0600);
}

}  // namespace

// A server whose folder cannot be written is read: connecting writes
// nothing (a failed login is counted, not logged), and once the folder can
// be written again the log notes how many lines it missed.
TEST_F(LocalServerTest, AServerInAFolderThatCannotBeWrittenIsRead) {
    const QString folder = sql::LocalServer::folderFor("lesen");
    {
        auto server = sql::LocalServer::create("lesen", "chef", "Geheim-1");
        server->createDatabase("Daten");
        auto c = std::make_shared<Connection>();
        c->Open(serverConnect("lesen", "Daten", "chef", "Geheim-1"));
        c->Execute("CREATE TABLE t (a INT)");
        c->Execute("INSERT INTO t VALUES (42)");
    }
    asOwnerOfAReadOnlyFolder(folder, [&]() -> QString {
        try {
            auto c = std::make_shared<Connection>();
            c->Open(serverConnect("lesen", "Daten", "chef", "Geheim-1"));
            if (c->Execute("SELECT a FROM t")->value(0).toLong() != 42) return "wrong value";
            if (errorOf([&] { c->Execute("INSERT INTO t VALUES (1)"); }) == 0) return "a write went through";
            auto onMaster = std::make_shared<Connection>();
            onMaster->Open(serverConnect("lesen", "master", "chef", "Geheim-1"));
            if (onMaster->Execute("SELECT COUNT(*) FROM sysdatabases")->value(0).toLong() != 3) return "master unread";
            if (errorOf([&] { std::make_shared<Connection>()->Open(serverConnect("lesen", "master", "eva", "x")); }) !=
                err::AuthFailed)
                return "a failed login did not fail as one";
            // writable again: the next line of the log says what was missed
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            for (const QString& f : QDir(folder).entryList(QDir::Files))
                ::chmod(QFile::encodeName(folder + u'/' + f).constData(), 0600);
            if (errorOf([&] { std::make_shared<Connection>()->Open(serverConnect("lesen", "master", "mia", "x")); }) !=
                err::AuthFailed)
                return "the second failed login did not fail as one";
        } catch (const kv::ComError& e) {
            return e.description();
        }
        return QString();
    });
    const QStringList log = logTexts(*sql::LocalServer::open("lesen"));
    EXPECT_TRUE(log.filter("Login failed for user 'eva'").isEmpty());
    EXPECT_EQ(log.filter("1 lines of the error log were not written").size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("Login failed for user 'mia'").size(), 1);
}

namespace {
// Copies a server's folder as `cp -a` does (files and their modes).
void copyFolder(const QString& from, const QString& to) {
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files | QDir::Hidden)) {
        ASSERT_TRUE(QFile::copy(f.absoluteFilePath(), to + u'/' + f.fileName())) << f.fileName().toStdString();
        QFile(to + u'/' + f.fileName()).setPermissions(f.permissions());
    }
}

QStringList valuesOf(const QString& server, const QString& sql) {
    auto c = std::make_shared<Connection>();
    c->Open(serverConnect(server, "Daten", "chef", "Geheim-1"));
    auto rs = c->Execute(sql);
    QStringList out;
    for (; !rs->isEOF(); rs->MoveNext()) out << rs->Fields()->at(0)->Value().toString();
    rs->Close();
    c->Close();
    return out;
}

void runOn(const QString& server, const QString& sql) {
    auto c = std::make_shared<Connection>();
    c->Open(serverConnect(server, "Daten", "chef", "Geheim-1"));
    c->Execute(sql);
    c->Close();
}
}  // namespace

// A server's folder copied or moved works on the files in it: the server's
// own files are those in the folder that master's own row names, wherever
// the folder is now (a start that can write records them anew there).
TEST_F(LocalServerTest, ACopiedOrMovedServerFolderWorksOnItsOwnFiles) {
    {
        auto server = sql::LocalServer::create("orig", "chef", "Geheim-1");
        server->createDatabase("Daten");
    }
    runOn("orig", "CREATE TABLE t (a INT)");
    runOn("orig", "INSERT INTO t VALUES (1)");
    copyFolder(sql::LocalServer::folderFor("orig"), sql::LocalServer::folderFor("kopie"));
    runOn("kopie", "INSERT INTO t VALUES (2)");
    EXPECT_EQ(valuesOf("orig", "SELECT a FROM t ORDER BY a"), QStringList{"1"});
    EXPECT_EQ(valuesOf("kopie", "SELECT a FROM t ORDER BY a"), (QStringList{"1", "2"}));
    EXPECT_EQ(valuesOf("kopie", "SELECT filename FROM master..sysdatabases WHERE name = 'Daten'"),
              QStringList{sql::LocalServer::folderFor("kopie") + "/Daten.sqlite"});
    // moved elsewhere, the same
    ASSERT_TRUE(QDir().rename(sql::LocalServer::folderFor("kopie"), sql::LocalServer::folderFor("verschoben")));
    runOn("verschoben", "INSERT INTO t VALUES (3)");
    EXPECT_EQ(valuesOf("verschoben", "SELECT COUNT(*) FROM t"), QStringList{"3"});
    EXPECT_EQ(valuesOf("orig", "SELECT COUNT(*) FROM t"), QStringList{"1"});
    // a file outside the folder keeps its path
    kvtest::TempDir elsewhere;
    auto server = sql::LocalServer::open("verschoben");
    server->createDatabase("Aussen", elsewhere.path() + "/aussen.sqlite");
    EXPECT_EQ(QFileInfo(server->database("Aussen")->file).canonicalFilePath(),
              QFileInfo(elsewhere.path() + "/aussen.sqlite").canonicalFilePath());
}
