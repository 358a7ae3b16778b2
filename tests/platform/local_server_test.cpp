// The local server as an administrator sees it: made by an explicit step,
// private files, logins that cannot read or change the server's secrets,
// locks that stay with one database, command time-outs, secrets kept out of
// connect strings, and files on media that cannot be written.
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/RegistryStore.h"
#include "platform/sql/Database.h"
#include "platform/sql/LocalServer.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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

// Runs `check` where the folder cannot be written: directly for an ordinary
// user; as root (whom file modes do not stop) in a child process that drops
// to the user "nobody". `check` answers an empty text or what went wrong.
void whereNothingIsWritable(const QString& folder, const std::function<QString()>& check) {
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    if (::geteuid() != 0) {
        const QString failure = check();
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        return;
    }
    // the way down to the folder must be open to the other user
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
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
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
    // a server-level statement inside the transaction
    d1->Execute("CREATE DATABASE D3");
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
