// Every test process runs in a home of its own: the folders the environment
// names lie in a temporary folder of the process, which is gone once the
// process has ended; a process started by a test shares its parent's.
#include "platform/services/RegistryStore.h"
#include "platform/sql/LocalServer.h"
#include "support/TestSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const Variables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "KV_REGISTRY_FILE",
                                 "KV_SERVER_ROOT", "KV_DEMO_DIR"};

QString sandbox() { return qEnvironmentVariable(kvtest::SandboxVariable); }

bool inside(const QString& path, const QString& folder) {
    return !folder.isEmpty() && QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + u'/');
}

// Runs this test binary as a child that prints its sandbox, the registry
// file and the server root; `environment` is the child's whole environment.
QStringList runChild(const QProcessEnvironment& environment) {
    QProcess child;
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("KV_SANDBOX_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SandboxChild.Report"), QStringLiteral("--gtest_brief=1")});
    EXPECT_TRUE(child.waitForFinished(60000)) << child.errorString().toStdString();
    EXPECT_EQ(child.exitCode(), 0);
    QStringList lines;
    for (const QString& line : QString::fromLocal8Bit(child.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QStringLiteral("sandbox:"))) lines << line.mid(8);
    return lines;
}

}  // namespace

TEST(SandboxChild, Report) {
    if (qEnvironmentVariableIsEmpty("KV_SANDBOX_CHILD")) GTEST_SKIP() << "runs only as the child of another test";
    std::printf("sandbox:%s\nsandbox:%s\nsandbox:%s\n", qPrintable(sandbox()),
                qPrintable(kv::RegistryStore::defaultFilePath()), qPrintable(sql::LocalServer::rootFolder()));
    std::fflush(stdout);
}

TEST(Sandbox, EveryFolderTheTestsMayWriteLiesInTheProcesssOwn) {
    const QString own = sandbox();
    ASSERT_FALSE(own.isEmpty());
    ASSERT_TRUE(QFileInfo(own).isDir());
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_FALSE(inside(own, QString::fromLocal8Bit(user->pw_dir)));
    for (const char* name : Variables) EXPECT_TRUE(inside(qEnvironmentVariable(name), own)) << name;
    EXPECT_TRUE(inside(QDir::homePath(), own));
    EXPECT_TRUE(inside(kv::RegistryStore::defaultFilePath(), own));
    EXPECT_TRUE(inside(sql::LocalServer::rootFolder(), own));

    struct stat st;
    ASSERT_EQ(stat(qgetenv("XDG_RUNTIME_DIR").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Sandbox, TwoProcessesHaveTwoHomesRemovedWhenTheyEnd) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QString::fromLatin1(kvtest::SandboxVariable));  // as two test processes that CTest starts
    const QStringList first = runChild(env);
    const QStringList second = runChild(env);
    ASSERT_EQ(first.size(), 3);
    ASSERT_EQ(second.size(), 3);
    EXPECT_NE(first[0], second[0]);
    EXPECT_NE(first[0], sandbox());
    for (const QStringList& child : {first, second}) {
        EXPECT_TRUE(inside(child[1], child[0]));
        EXPECT_TRUE(inside(child[2], child[0]));
        EXPECT_FALSE(QFileInfo::exists(child[0])) << qPrintable(child[0]);
    }
}

TEST(Sandbox, AChildOfATestKeepsWhatItsParentSet) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString store = sandbox() + QStringLiteral("/child-registry.db");
    env.insert(QStringLiteral("KV_REGISTRY_FILE"), store);
    const QStringList child = runChild(env);
    ASSERT_EQ(child.size(), 3);
    EXPECT_EQ(child[0], sandbox());
    EXPECT_EQ(child[1], store);
    EXPECT_EQ(child[2], sql::LocalServer::rootFolder());
    EXPECT_TRUE(QFileInfo(sandbox()).isDir());  // the child left its parent's home alone
}
