// What the local server decides from what it has seen, decided in one process
// and seen by another: one server serves every process of the machine.
//
// | state                         | decided in one process           | seen by another                           |
// |-------------------------------|----------------------------------|-------------------------------------------|
// | the error log's size, cycles  | lines appended, a cycle          | cycles at the same size, once per 1 MiB   |
// | sessions of a login           | a connection as the login        | its removal refused (15434) until closed  |
// |                               | the process killed               | the removal goes through                  |
// | logins                        | added, password changed, removed | a login with the new password only        |
// | server roles                  | dbcreator given                  | CREATE DATABASE allowed                   |
// | users of a database           | a login mapped to a user         | the database opens to the login           |
// | permissions                   | GRANT / REVOKE                   | an open connection reads / is refused     |
// | procedures                    | ALTER PROCEDURE                  | an open connection runs the new text      |
// | jobs                          | a job owned by a login           | listed; the owner's removal refused       |
// | backups                       | a backup made                    | in the backup history                     |
// | databases                     | made, held open                  | listed; drop refused while held           |
//
// The other process is this test program again (SharedStateChild.Serves),
// which does what it reads on its input, one line each, and answers each
// with a line "=> ...".
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sql/LocalServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <iostream>
#include <string>

using namespace ADODB;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QString serverConnect(const QString& server, const QString& database, const QString& user, const QString& password) {
    return QStringLiteral("Provider=SQLOLEDB.1;Data Source=%1;Initial Catalog=%2;User ID=%3;Password=%4")
        .arg(server, database, user, password);
}

// "ok", or "error <number>" of what raised.
QString outcome(const std::function<void()>& f) {
    try {
        f();
    } catch (const kv::ComError& e) {
        std::cerr << e.number() << " " << e.description().toStdString() << std::endl;  // shown beside a failure
        return QStringLiteral("error %1").arg(e.number());
    }
    return QStringLiteral("ok");
}

// Another process of the same server.
class Child {
public:
    Child(const QString& root, const QString& server) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_SERVER_ROOT", root);
        env.insert("KV_SHARED_SERVER", server);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {"--gtest_filter=SharedStateChild.Serves", "--gtest_brief=1"});
        m_process.waitForStarted();
    }
    ~Child() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(120000)) m_process.kill();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Sends a line without waiting for its answer.
    void send(const QString& line) { m_process.write((line + u'\n').toUtf8()); }
    // The answer to the line sent before.
    QString answer() {
        for (;;) {
            while (!m_process.canReadLine())
                if (!m_process.waitForReadyRead(120000)) return QStringLiteral("no answer");
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("=> "))) return line.mid(3);
        }
    }
    QString ask(const QString& line) {
        send(line);
        return answer();
    }
    // Ends the process as a crash would.
    void kill() {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

class SharedState : public ::testing::Test {
protected:
    void SetUp() override {
        sql::LocalServer::setRootFolder(dir.path());
        server = sql::LocalServer::create("gemeinsam", "chef", "Geheim-1");
        server->createDatabase("Daten");
        admin = connect("Daten", "chef", "Geheim-1");
        admin->Execute("CREATE TABLE t (a INT)");
        admin->Execute("INSERT INTO t VALUES (1)");
    }
    void TearDown() override {
        admin.reset();
        server.reset();
        sql::LocalServer::setRootFolder(QString());
    }
    std::shared_ptr<Connection> connect(const QString& db, const QString& login, const QString& password) {
        auto c = std::make_shared<Connection>();
        c->Open(serverConnect("gemeinsam", db, login, password));
        return c;
    }
    QStringList logTexts(int archive) const {
        QStringList out;
        for (const auto& line : server->errorLog(archive)) out << line.text;
        return out;
    }
    kvtest::TempDir dir;
    std::shared_ptr<sql::LocalServer> server;
    std::shared_ptr<Connection> admin;
};

constexpr qint64 kLogLimit = 1 << 20;

}  // namespace

// The other process: reads lines "<what>\t<argument>\t..." and answers each.
TEST(SharedStateChild, Serves) {
    const QByteArray name = qgetenv("KV_SHARED_SERVER");
    if (name.isEmpty()) GTEST_SKIP() << "runs only as the child of another test";
    auto server = sql::LocalServer::open(QString::fromUtf8(name));
    std::shared_ptr<Connection> c;
    std::string input;
    while (std::getline(std::cin, input)) {
        const QStringList a = QString::fromStdString(input).split(u'\t');
        const QString what = a.value(0);
        QString answer;
        if (what == QLatin1String("connect")) {
            answer = outcome([&] {
                auto next = std::make_shared<Connection>();
                next->Open(serverConnect(QString::fromUtf8(name), a.value(1), a.value(2), a.value(3)));
                c = next;
            });
        } else if (what == QLatin1String("close")) {
            c.reset();
            answer = QStringLiteral("ok");
        } else if (what == QLatin1String("exec")) {
            answer = outcome([&] { c->Execute(a.value(1)); });
        } else if (what == QLatin1String("value")) {
            QString value;
            answer = outcome([&] { value = c->Execute(a.value(1))->value(0).toString(); });
            if (answer == QLatin1String("ok")) answer = value;
        } else if (what == QLatin1String("log")) {
            // `count` lines of `size` characters, each numbered after `tag`
            const int count = a.value(1).toInt(), size = a.value(2).toInt();
            for (int i = 0; i < count; ++i)
                server->appendErrorLog((a.value(3) + QString::number(i) + u' ').leftJustified(size, u'x'));
            answer = QStringLiteral("ok");
        } else if (what == QLatin1String("job")) {
            sql::JobInfo job;
            job.name = a.value(1);
            job.owner = a.value(2);
            job.ownerSid = server->loginSid(a.value(2));
            answer = outcome([&] { server->saveJob(job); });
        } else if (what == QLatin1String("backup")) {
            answer = outcome([&] { server->backupDatabase(a.value(1), a.value(2)); });
        } else if (what == QLatin1String("create")) {
            answer = outcome([&] { server->createDatabase(a.value(1)); });
        } else if (what == QLatin1String("remove login")) {
            answer = outcome([&] { server->removeLogin(a.value(1)); });
        } else {
            answer = QStringLiteral("unknown");
        }
        std::cout << "=> " << answer.toStdString() << std::endl;
    }
}

// Processes writing the log at the same time cycle it once per 1 MiB of
// text, whoever writes the line that crosses it; the archives keep every
// line, the one written before too.
TEST_F(SharedState, ProcessesWritingTheErrorLogCycleItOncePerMiB) {
    server->log("Test", "vorher");
    const int lines = 600, size = 1000;
    {
        std::vector<std::unique_ptr<Child>> writers;
        for (int w = 0; w < 4; ++w) writers.push_back(std::make_unique<Child>(dir.path(), "gemeinsam"));
        for (int w = 0; w < 4; ++w) writers[size_t(w)]->send(QStringLiteral("log\t%1\t%2\tw%3-").arg(lines).arg(size).arg(w));
        for (auto& w : writers) EXPECT_EQ(w->answer(), "ok");
    }
    const auto logs = server->errorLogs();
    // 2.4 million characters and more: two cycles
    ASSERT_EQ(logs.size(), 3);
    for (const auto& log : logs) EXPECT_LE(log.size, kLogLimit + size) << log.archive;
    QStringList all;
    for (int archive = 2; archive >= 0; --archive) all += logTexts(archive);
    EXPECT_TRUE(logTexts(2).filter("vorher").size() == 1);
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(all.filter(QRegularExpression(QStringLiteral("^w%1-\\d+ ").arg(w))).size(), lines) << w;
    EXPECT_EQ(all.filter("The error log has been reinitialized.").size(), 2);
}

// One process cycles, the others go on from there: a process that wrote
// most of the log before cycles no second time soon after, nor does one
// that counted it before another cycled on request.
TEST_F(SharedState, AProcessGoesOnFromAnotherProcesssCycle) {
    const QString line(1000, u'p');
    struct Step {
        const char* what;
        std::function<void(Child&)> run;
        int logsAfter;
    } steps[] = {
        {"this process writes 900,000 characters",
         [&](Child&) {
             for (int i = 0; i < 900; ++i) server->appendErrorLog(line);
         },
         1},
        {"the other one writes 200,000 and cycles", [&](Child& c) { EXPECT_EQ(c.ask("log\t200\t1000\tc"), "ok"); }, 2},
        {"this process writes a line: no cycle", [&](Child&) { server->appendErrorLog(line); }, 2},
        {"and 1,000 more: still none", [&](Child&) {
             for (int i = 0; i < 1000; ++i) server->appendErrorLog(QString(100, u'q'));
         },
         2},
        {"the other one cycles on request", [&](Child& c) {
             EXPECT_EQ(c.ask("connect\tmaster\tchef\tGeheim-1"), "ok");
             EXPECT_EQ(c.ask("exec\tEXEC sp_cycle_errorlog"), "ok");
         },
         3},
        {"this process writes 500,000: no cycle", [&](Child&) {
             for (int i = 0; i < 500; ++i) server->appendErrorLog(line);
         },
         3},
    };
    Child child(dir.path(), "gemeinsam");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run(child);
        EXPECT_EQ(server->errorLogs().size(), step.logsAfter);
    }
    EXPECT_EQ(logTexts(2).filter(QString(1000, u'p')).size(), 900);
}

// A login with a session in any process stays; once the session ends, by
// closing or by the end of its process, the login can go. The mark of one
// login's sessions keeps no other login.
TEST_F(SharedState, ALoginLoggedInFromAnotherProcessIsNotRemoved) {
    for (const char* name : {"vertr", "zweit", "dritt", "viert"}) server->addLogin(name, "Pw-1");
    Child child(dir.path(), "gemeinsam");
    auto here = connect("master", "viert", "Pw-1");
    struct Row {
        const char* what;
        std::function<QString()> act;
        QString expected;
    } rows[] = {
        {"the other process logs in as vertr", [&] { return child.ask("connect\tmaster\tvertr\tPw-1"); }, "ok"},
        {"this process removes vertr", [&] { return outcome([&] { server->removeLogin("vertr"); }); },
         QString("error %1").arg(int32_t(err::ErrorsInCommand))},
        {"vertr stays", [&] { return QString::number(server->loginExists("vertr")); }, "1"},
        {"the session goes on", [&] { return child.ask("value\tSELECT SUSER_SNAME()"); }, "vertr"},
        {"this process removes zweit, logged in nowhere", [&] { return outcome([&] { server->removeLogin("zweit"); }); },
         "ok"},
        {"the other process removes viert, logged in here",
         [&] { return child.ask("remove login\tviert"); }, QString("error %1").arg(int32_t(err::ErrorsInCommand))},
        {"the other process closes its session", [&] { return child.ask("close"); }, "ok"},
        {"now vertr goes", [&] { return outcome([&] { server->removeLogin("vertr"); }); }, "ok"},
        {"the other process logs in as dritt", [&] { return child.ask("connect\tmaster\tdritt\tPw-1"); }, "ok"},
        {"dritt stays", [&] { return outcome([&] { server->removeLogin("dritt"); }); },
         QString("error %1").arg(int32_t(err::ErrorsInCommand))},
        {"the other process is killed",
         [&] {
             child.kill();
             return QString("ok");
         },
         "ok"},
        {"now dritt goes", [&] { return outcome([&] { server->removeLogin("dritt"); }); }, "ok"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.act(), row.expected) << row.what;
    // the refusal's text, as for a session of this process
    try {
        server->removeLogin("viert");
        ADD_FAILURE() << "viert removed while logged in here";
    } catch (const kv::ComError& e) {
        EXPECT_EQ(e.description(), "Could not drop login 'viert' as the user is currently logged in.");
    }
}

// Logins, server roles, users, permissions and procedures changed in one
// process are what another process's next step goes by: a new connection
// for logins, roles and users, the connection already open for
// permissions and procedures.
TEST_F(SharedState, WhatOneProcessChangesAnotherGoesBy) {
    admin->Execute("CREATE PROCEDURE p AS SELECT 1 AS v");
    Child child(dir.path(), "gemeinsam");
    const QString denied = "error " + QString::number(int32_t(err::E_FAIL));
    struct Row {
        const char* what;
        std::function<void()> here;
        QString there;
        QString expected;
    } rows[] = {
        {"no login neu yet", [] {}, "connect\tmaster\tneu\tPw-1", "error"},
        {"login neu added", [&] { server->addLogin("neu", "Pw-1"); }, "connect\tmaster\tneu\tPw-1", "ok"},
        {"its password changed: the old one no longer opens",
         [&] { server->setPassword("neu", "Pw-2"); }, "connect\tmaster\tneu\tPw-1", "error"},
        {"the new one does", [] {}, "connect\tmaster\tneu\tPw-2", "ok"},
        {"not a dbcreator", [] {}, "exec\tCREATE DATABASE Neu1", "error"},
        {"dbcreator given", [&] { server->addRoleMember("dbcreator", "neu"); }, "connect\tmaster\tneu\tPw-2", "ok"},
        {"now it may", [] {}, "exec\tCREATE DATABASE Neu1", "ok"},
        {"no user of Daten", [] {}, "connect\tDaten\tneu\tPw-2", "error"},
        {"a user of Daten", [&] { admin->Execute("EXEC sp_grantdbaccess 'neu'"); }, "connect\tDaten\tneu\tPw-2", "ok"},
        {"no right to read t", [] {}, "value\tSELECT a FROM t", "error"},
        {"granted on the open connection", [&] { admin->Execute("GRANT SELECT ON t TO neu"); },
         "value\tSELECT a FROM t", "1"},
        {"revoked on the open connection", [&] { admin->Execute("REVOKE SELECT ON t FROM neu"); },
         "value\tSELECT a FROM t", "error"},
        {"a procedure it may run", [&] { admin->Execute("GRANT EXECUTE ON p TO neu"); }, "value\tEXEC p", "1"},
        {"changed: the open connection runs the new text",
         [&] { admin->Execute("ALTER PROCEDURE p AS SELECT 2 AS v"); }, "value\tEXEC p", "2"},
        {"the session ends", [] {}, "close", "ok"},
        {"the login removed", [&] { server->removeLogin("neu"); }, "connect\tmaster\tneu\tPw-2", "error"},
    };
    for (const Row& row : rows) {
        row.here();
        const QString answer = child.ask(row.there);
        if (row.expected == QLatin1String("error"))
            EXPECT_TRUE(answer.startsWith(QLatin1String("error"))) << row.what << ": " << answer.toStdString();
        else
            EXPECT_EQ(answer, row.expected) << row.what;
    }
    EXPECT_TRUE(server->database("Neu1").has_value());
}

// Jobs, backups and databases another process makes are this process's
// too: listed, in the history, and their owners keep their logins.
TEST_F(SharedState, JobsBackupsAndDatabasesOfAnotherProcess) {
    server->addLogin("planer", "Pw-1");
    Child child(dir.path(), "gemeinsam");
    EXPECT_EQ(child.ask("job\tNachts\tplaner"), "ok");
    EXPECT_TRUE(server->jobNames().contains("Nachts"));
    EXPECT_EQ(outcome([&] { server->removeLogin("planer"); }), "error " + QString::number(int32_t(err::ErrorsInCommand)));
    EXPECT_TRUE(server->loginExists("planer"));

    EXPECT_EQ(child.ask("backup\tDaten\t" + server->folder() + "/daten.bak"), "ok");
    const auto history = server->backupHistory("Daten");
    ASSERT_EQ(history.size(), 1);

    EXPECT_EQ(child.ask("create\tAndere"), "ok");
    ASSERT_TRUE(server->database("Andere").has_value());
    EXPECT_EQ(child.ask("connect\tAndere\tchef\tGeheim-1"), "ok");
    EXPECT_EQ(outcome([&] { server->dropDatabase("Andere"); }), "error " + QString::number(int32_t(err::ErrorsInCommand)));
    EXPECT_EQ(child.ask("close"), "ok");
    EXPECT_EQ(outcome([&] { server->dropDatabase("Andere"); }), "ok");
}
