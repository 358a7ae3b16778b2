// The registry store: keys, typed values, enumeration, the runtime's
// settings functions, and several writers at once (threads and processes).
#include "platform/object/ComError.h"
#include "platform/services/RegistryStore.h"
#include "platform/services/RegistryStoreTesting.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <signal.h>
#include <cstring>
#include <thread>

#include <sys/stat.h>

using namespace kv;

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Every test works on its own store file through the process-wide store.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir.file(QStringLiteral("sub/registry.db"));
        RegistryStore::setDefaultFile(file);
    }
    void TearDown() override { RegistryStore::setDefaultFile(dir.file(QStringLiteral("unused.db"))); }

    RegistryStore& store() { return RegistryStore::instance(); }
    HKEY create(const QString& path, HKEY root = HKEY_CURRENT_USER) {
        HKEY h = 0;
        EXPECT_EQ(store().createKey(root, path, &h), ERROR_SUCCESS) << qPrintable(path);
        return h;
    }

    kvtest::TempDir dir;
    QString file;
};

QByteArray bytes(const char* data, int size) { return QByteArray(data, size); }

}  // namespace

TEST_F(Registry, KeysAreCreatedOpenedAndComparedWithoutCase) {
    uint32_t disposition = 0;
    HKEY h = 0;
    ASSERT_EQ(store().createKey(HKEY_CURRENT_USER, u("Software\\KV\\Test"), &h, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(store().closeKey(h), ERROR_SUCCESS);
    ASSERT_EQ(store().createKey(HKEY_CURRENT_USER, u("SOFTWARE\\kv\\test\\"), &h, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    store().closeKey(h);

    HKEY software = 0;
    ASSERT_EQ(store().openKey(HKEY_CURRENT_USER, u("software"), &software), ERROR_SUCCESS);
    EXPECT_EQ(store().subKeyNames(software), QStringList{u("KV")});  // the case first given
    store().closeKey(software);

    EXPECT_EQ(store().openKey(HKEY_CURRENT_USER, u("Software\\Missing"), &h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(store().openKey(HKEY_LOCAL_MACHINE, u("Software\\KV"), &h), ERROR_FILE_NOT_FOUND);  // roots apart
    EXPECT_EQ(store().openKey(HKEY_CURRENT_USER, u("\\Software"), &h), ERROR_BAD_PATHNAME);
    EXPECT_EQ(store().createKey(HKEY_CURRENT_USER, u("a\\\\b"), &h), ERROR_BADKEY);
    EXPECT_EQ(store().createKey(HKEY_CURRENT_USER, QString(256, QLatin1Char('x')), &h), ERROR_BADKEY);
    EXPECT_EQ(store().openKey(HKEY(0x1234), u("x"), &h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(store().openKey(HKEY_PERFORMANCE_DATA, u("x"), &h), ERROR_INVALID_HANDLE);
    EXPECT_EQ(store().closeKey(HKEY(0x1234)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(store().closeKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(kv::RegistryStoreTesting::openHandles(store()), 0);
}

TEST_F(Registry, ValuesKeepTypeAndBytesAsTheAnsiFunctionsSeeThem) {
    const HKEY h = create(u("Software\\KV"));
    // Text: ANSI bytes with the terminating zero, as RegSetValueExA takes them.
    ASSERT_EQ(store().setValue(h, u("Name"), REG_SZ, QByteArray("M\xFCller\0", 7)), ERROR_SUCCESS);
    ASSERT_EQ(store().setDword(h, u("Count"), 0xFFFFFFFEu), ERROR_SUCCESS);
    ASSERT_EQ(store().setValue(h, u("Blob"), REG_BINARY, bytes("\x01\x00\x02", 3)), ERROR_SUCCESS);
    ASSERT_EQ(store().setValue(h, u("Multi"), REG_MULTI_SZ, QByteArray("a\0bc\0\0", 6)), ERROR_SUCCESS);
    ASSERT_EQ(store().setString(h, QString(), u("default")), ERROR_SUCCESS);

    RegValue v;
    ASSERT_EQ(store().queryValue(h, u("NAME"), &v), ERROR_SUCCESS);
    EXPECT_EQ(v.type, REG_SZ);
    EXPECT_EQ(v.data, QByteArray("M\xFCller\0", 7));
    ASSERT_EQ(store().queryValue(h, u("Blob"), &v), ERROR_SUCCESS);
    EXPECT_EQ(v.type, REG_BINARY);
    EXPECT_EQ(v.data, bytes("\x01\x00\x02", 3));
    uint32_t dword = 0;
    ASSERT_EQ(store().queryDword(h, u("count"), &dword), ERROR_SUCCESS);
    EXPECT_EQ(dword, 0xFFFFFFFEu);
    EXPECT_EQ(store().queryDword(h, u("Name"), &dword), ERROR_INVALID_DATA);

    QString text;
    uint32_t type = 0;
    ASSERT_EQ(store().queryString(h, u("Name"), &text, &type), ERROR_SUCCESS);
    EXPECT_EQ(text, u("Müller"));
    ASSERT_EQ(store().queryString(h, u("Multi"), &text), ERROR_SUCCESS);
    EXPECT_EQ(text, QString::fromUtf8("a\0bc\0", 5));
    ASSERT_EQ(store().queryString(h, u("Count"), &text), ERROR_SUCCESS);
    EXPECT_EQ(text, u("4294967294"));
    ASSERT_EQ(store().queryString(h, QString(), &text), ERROR_SUCCESS);
    EXPECT_EQ(text, u("default"));

    // Characters outside the code page survive the text form only.
    ASSERT_EQ(store().setString(h, u("Greek"), u("Ωmega €")), ERROR_SUCCESS);
    ASSERT_EQ(store().queryString(h, u("greek"), &text), ERROR_SUCCESS);
    EXPECT_EQ(text, u("Ωmega €"));
    ASSERT_EQ(store().queryValue(h, u("Greek"), &v), ERROR_SUCCESS);
    EXPECT_EQ(v.data, QByteArray("?mega \x80\0", 8));

    // Overwriting keeps the value's place and first-given name.
    ASSERT_EQ(store().setString(h, u("name"), u("Schmidt")), ERROR_SUCCESS);
    EXPECT_EQ(store().valueNames(h), (QStringList{u("Name"), u("Count"), u("Blob"), u("Multi"), u(""), u("Greek")}));

    EXPECT_EQ(store().queryValue(h, u("Missing"), &v), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(store().deleteValue(h, u("BLOB")), ERROR_SUCCESS);
    EXPECT_EQ(store().deleteValue(h, u("Blob")), ERROR_FILE_NOT_FOUND);
    store().closeKey(h);
}

TEST_F(Registry, BufferRulesOfQueryAndEnumeration) {
    const HKEY h = create(u("Software\\KV\\Buffers"));
    store().setString(h, u("Alpha"), u("12345"));
    store().setDword(h, u("LongerName"), 7);
    create(u("Software\\KV\\Buffers\\zeta"));
    create(u("Software\\KV\\Buffers\\Beta"));

    uint32_t type = 0, size = 0;
    ASSERT_EQ(store().queryValueEx(h, u("Alpha"), &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);  // with the terminating zero
    uint8_t small[3];
    size = sizeof small;
    EXPECT_EQ(store().queryValueEx(h, u("Alpha"), &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    uint8_t buffer[16] = {};
    size = sizeof buffer;
    ASSERT_EQ(store().queryValueEx(h, u("Alpha"), &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), int(size)), QByteArray("12345\0", 6));

    RegKeyInfo info;
    ASSERT_EQ(store().queryInfoKey(h, &info), ERROR_SUCCESS);
    EXPECT_EQ(info.subKeys, 2u);
    EXPECT_EQ(info.maxSubKeyLen, 4u);
    EXPECT_EQ(info.values, 2u);
    EXPECT_EQ(info.maxValueNameLen, 10u);
    EXPECT_EQ(info.maxValueLen, 6u);

    // Values in writing order; a name buffer too small gives ERROR_MORE_DATA.
    QString name;
    uint32_t cch = 6;
    size = sizeof buffer;
    EXPECT_EQ(store().enumValue(h, 0, &name, &cch, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(name, u("Alpha"));
    EXPECT_EQ(cch, 5u);
    cch = 6;
    size = sizeof buffer;
    EXPECT_EQ(store().enumValue(h, 1, &name, &cch, &type, buffer, &size), ERROR_MORE_DATA);
    cch = info.maxValueNameLen + 1;
    size = sizeof buffer;
    ASSERT_EQ(store().enumValue(h, 1, &name, &cch, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(name, u("LongerName"));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(store().enumValue(h, 2, &name, &cch, &type, buffer, &size), ERROR_NO_MORE_ITEMS);

    // Sub-keys by name without case.
    QStringList keys;
    for (uint32_t i = 0;; ++i) {
        const int32_t s = store().enumKey(h, i, &name);
        if (s == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(s, ERROR_SUCCESS);
        keys << name;
    }
    EXPECT_EQ(keys, (QStringList{u("Beta"), u("zeta")}));
    cch = 4;
    EXPECT_EQ(store().enumKey(h, 0, &name, &cch), ERROR_MORE_DATA);
    EXPECT_EQ(cch, 4u);
}

TEST_F(Registry, DeletingKeysAndUsingDeletedHandles) {
    const HKEY parent = create(u("Software\\KV\\Tree"));
    const HKEY child = create(u("Software\\KV\\Tree\\Child"));
    store().setString(child, u("v"), u("1"));
    create(u("Software\\KV\\Tree\\Child\\Grandchild"));

    EXPECT_EQ(store().deleteKey(HKEY_CURRENT_USER, u("Software\\KV\\Tree")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store().deleteKey(parent, u("Child")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store().deleteKey(parent, u("Child\\GRANDCHILD")), ERROR_SUCCESS);
    EXPECT_EQ(store().deleteKey(parent, u("Child\\Grandchild")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(store().deleteKey(HKEY_CURRENT_USER, QString()), ERROR_ACCESS_DENIED);  // roots stay

    create(u("Software\\KV\\Tree\\Child\\Again"));
    EXPECT_EQ(store().deleteTree(HKEY_CURRENT_USER, u("software\\kv\\tree")), ERROR_SUCCESS);
    EXPECT_EQ(store().deleteTree(HKEY_CURRENT_USER, u("Software\\KV\\Tree")), ERROR_FILE_NOT_FOUND);

    // Handles on deleted keys answer ERROR_KEY_DELETED, also after the path
    // was created again (a new key).
    QString text;
    EXPECT_EQ(store().queryString(child, u("v"), &text), ERROR_KEY_DELETED);
    EXPECT_EQ(store().setString(child, u("v"), u("2")), ERROR_KEY_DELETED);
    HKEY again = 0;
    EXPECT_EQ(store().createKey(parent, u("x"), &again), ERROR_KEY_DELETED);
    create(u("Software\\KV\\Tree\\Child"));
    EXPECT_EQ(store().queryString(child, u("v"), &text), ERROR_KEY_DELETED);
    store().closeKey(parent);
    store().closeKey(child);
}

TEST_F(Registry, AccessRightsOfHandles) {
    create(u("Software\\KV\\Rights"));
    HKEY readOnly = 0;
    ASSERT_EQ(store().openKey(HKEY_CURRENT_USER, u("Software\\KV\\Rights"), &readOnly, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(store().setString(readOnly, u("v"), u("1")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store().deleteValue(readOnly, u("v")), ERROR_ACCESS_DENIED);
    HKEY sub = 0;
    EXPECT_EQ(store().createKey(readOnly, u("New"), &sub), ERROR_ACCESS_DENIED);
    HKEY writeOnly = 0;
    ASSERT_EQ(store().openKey(HKEY_CURRENT_USER, u("Software\\KV\\Rights"), &writeOnly, KEY_WRITE), ERROR_SUCCESS);
    EXPECT_EQ(store().setString(writeOnly, u("v"), u("1")), ERROR_SUCCESS);
    QString text;
    EXPECT_EQ(store().queryString(writeOnly, u("v"), &text), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store().queryString(readOnly, u("v"), &text), ERROR_SUCCESS);
    EXPECT_EQ(text, u("1"));
    store().closeKey(readOnly);
    store().closeKey(writeOnly);
}

TEST_F(Registry, ValuesOutliveTheStoreObjectAndTheHandles) {
    {
        RegistryStore own(dir.file(QStringLiteral("own.db")));
        HKEY h = 0;
        ASSERT_EQ(own.createKey(HKEY_USERS, u(".DEFAULT\\KV"), &h), ERROR_SUCCESS);
        ASSERT_EQ(own.setString(h, u("Path"), u("C:\\Programme\\KV")), ERROR_SUCCESS);
    }
    RegistryStore reopened(dir.file(QStringLiteral("own.db")));
    QString text;
    EXPECT_EQ(reopened.queryStringAt(HKEY_USERS, u(".default\\kv"), u("path"), &text), ERROR_SUCCESS);
    EXPECT_EQ(text, u("C:\\Programme\\KV"));
}

TEST_F(Registry, AFileThatIsNoStoreIsReportedNotOverwritten) {
    const QString path = dir.file(QStringLiteral("garbage.db"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    RegistryStore::setDefaultFile(path);
    EXPECT_EQ(store().status(), ERROR_BADDB);
    HKEY h = 0;
    EXPECT_EQ(store().createKey(HKEY_CURRENT_USER, u("Software"), &h), ERROR_BADDB);
    EXPECT_EQ(GetSetting(u("App"), u("S"), u("K"), u("fallback")), u("fallback"));
    EXPECT_COM_ERROR(SaveSetting(u("App"), u("S"), u("K"), u("v")), rt::InvalidProcedureCall);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(8192, 'x'));
}

TEST_F(Registry, RuntimeSettingsFunctions) {
    EXPECT_EQ(GetSetting(u("KVHost"), u("Windows\\frmMain1"), u("Left"), u("100")), u("100"));
    SaveSetting(u("KVHost"), u("Windows\\frmMain1"), u("Left"), u("1200"));
    SaveSetting(u("KVHost"), u("Windows\\frmMain1"), u("Top"), u("300"));
    SaveSetting(u("KVHost"), u("User"), u("1"), u("Müller Ω"));
    EXPECT_EQ(GetSetting(u("kvhost"), u("WINDOWS\\FRMMAIN1"), u("left")), u("1200"));
    EXPECT_EQ(GetSetting(u("KVHost"), u("User"), u("1")), u("Müller Ω"));
    EXPECT_EQ(GetSetting(QString(), u("User"), u("1"), u("d")), u("d"));

    // Stored where the runtime keeps them, as REG_SZ.
    QString text;
    uint32_t type = 0;
    ASSERT_EQ(store().queryStringAt(HKEY_CURRENT_USER,
                                    u("Software\\VB and VBA Program Settings\\KVHost\\Windows\\frmMain1"), u("Top"),
                                    &text, &type),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(text, u("300"));

    const Variant all = GetAllSettings(u("KVHost"), u("Windows\\frmMain1"));
    ASSERT_TRUE(all.isArray());
    const auto data = all.arrayData();
    ASSERT_EQ(data->count, (QVector<int32_t>{2, 2}));
    EXPECT_EQ(data->lower, (QVector<int32_t>{0, 0}));
    // (0,0) (1,0) (0,1) (1,1): the first index varies fastest.
    EXPECT_EQ(data->items[0].toString(), u("Left"));
    EXPECT_EQ(data->items[1].toString(), u("Top"));
    EXPECT_EQ(data->items[2].toString(), u("1200"));
    EXPECT_EQ(data->items[3].toString(), u("300"));
    EXPECT_TRUE(GetAllSettings(u("KVHost"), u("Missing")).isEmpty());
    EXPECT_TRUE(GetAllSettings(u("KVHost"), u("Windows")).isEmpty());  // a key without values

    EXPECT_COM_ERROR(SaveSetting(QString(), u("S"), u("K"), u("v")), rt::InvalidProcedureCall);
    EXPECT_COM_ERROR(SaveSetting(u("A"), QString(), u("K"), u("v")), rt::InvalidProcedureCall);
    EXPECT_COM_ERROR(DeleteSetting(u("KVHost"), u("User"), u("2")), rt::InvalidProcedureCall);
    EXPECT_COM_ERROR(DeleteSetting(u("KVHost"), u("Nope")), rt::InvalidProcedureCall);
    EXPECT_COM_ERROR(DeleteSetting(u("Nope")), rt::InvalidProcedureCall);
    EXPECT_COM_ERROR(DeleteSetting(u("KVHost"), Variant::missing(), Variant("x")), rt::InvalidProcedureCall);

    DeleteSetting(u("KVHost"), Variant("User"), Variant("1"));
    EXPECT_EQ(GetSetting(u("KVHost"), u("User"), u("1"), u("gone")), u("gone"));
    DeleteSetting(u("KVHost"), u("Windows"));  // with the sections below it
    EXPECT_EQ(GetSetting(u("KVHost"), u("Windows\\frmMain1"), u("Left"), u("gone")), u("gone"));
    DeleteSetting(u("KVHost"), Variant::missing(), Variant::missing());
    HKEY h = 0;
    EXPECT_EQ(store().openKey(HKEY_CURRENT_USER, settingsKeyPath(u("KVHost")), &h), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, TheEnvironmentNamesTheFile) {
    RegistryStore::setDefaultFile(QString());
    const QByteArray saved = qgetenv("KV_REGISTRY_FILE");
    qputenv("KV_REGISTRY_FILE", QFile::encodeName(dir.file(QStringLiteral("env.db"))));
    EXPECT_EQ(RegistryStore::defaultFilePath(), dir.file(QStringLiteral("env.db")));
    qunsetenv("KV_REGISTRY_FILE");
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    EXPECT_EQ(RegistryStore::defaultFilePath(), dir.path() + u("/kvcomponents/registry.db"));
    if (xdg.isNull()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", xdg);
    if (!saved.isNull()) qputenv("KV_REGISTRY_FILE", saved);
}

namespace {
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
}  // namespace

// The store keeps stored passwords: only its owner reads it, from the first
// write on; a store written by an earlier build is tightened when opened.
TEST(RegistryFiles, TheStoreIsReadableByItsOwnerOnly) {
    kvtest::TempDir dir;
    const QString folder = dir.file(QStringLiteral("cfg/kvcomponents"));
    const QString file = folder + u("/registry.db");
    {
        RegistryStore store(file);
        HKEY h = 0;
        ASSERT_EQ(store.createKey(HKEY_CURRENT_USER, u("Software\\KV"), &h), ERROR_SUCCESS);
        ASSERT_EQ(store.setString(h, u("Kennwort"), u("geheim")), ERROR_SUCCESS);
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(modeOf(file), 0600);
        EXPECT_EQ(modeOf(file + u("-wal")), 0600);
        store.closeKey(h);
    }
    // as an earlier build left it
    for (const QString& path : {folder, file})
        ::chmod(QFile::encodeName(path).constData(), path == folder ? 0755 : 0644);
    {
        RegistryStore store(file);
        QString text;
        HKEY h = 0;
        ASSERT_EQ(store.openKey(HKEY_CURRENT_USER, u("Software\\KV"), &h), ERROR_SUCCESS);
        EXPECT_EQ(store.queryString(h, u("Kennwort"), &text), ERROR_SUCCESS);
        EXPECT_EQ(text, u("geheim"));
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(modeOf(file), 0600);
        store.closeKey(h);
    }
}

TEST_F(Registry, ThreadsWritingAtOnceLoseNothing) {
    constexpr int kPerThread = 200;
    auto writer = [](int t) {
        for (int i = 0; i < kPerThread; ++i)
            SaveSetting(u("Threads"), QStringLiteral("T%1").arg(t), QString::number(i), QString::number(i * t));
    };
    std::thread a(writer, 1), b(writer, 2), c(writer, 3);
    a.join();
    b.join();
    c.join();
    for (int t = 1; t <= 3; ++t) {
        const Variant all = GetAllSettings(u("Threads"), QStringLiteral("T%1").arg(t));
        ASSERT_TRUE(all.isArray());
        EXPECT_EQ(all.arrayData()->count[0], kPerThread);
    }
}

// ----------------------------------------------------------------- processes
// The test binary runs itself as a writer: KV_REGISTRY_CHILD names the
// role, KV_REGISTRY_FILE the store.

TEST(RegistryChild, Writer) {
    const QByteArray role = qgetenv("KV_REGISTRY_CHILD");
    if (role.isEmpty()) GTEST_SKIP() << "runs only as the child of another test";
    const QString prefix = QString::fromLatin1(qgetenv("KV_REGISTRY_PREFIX"));
    const int count = qEnvironmentVariableIntValue("KV_REGISTRY_COUNT");
    RegistryStore& store = RegistryStore::instance();
    HKEY h = 0;
    ASSERT_EQ(store.createKey(HKEY_CURRENT_USER, u("Software\\Race\\Direct"), &h), ERROR_SUCCESS);
    for (int i = 0; count == 0 || i < count; ++i) {
        const QString name = prefix + QString::number(i);
        // Half through the settings functions, half through a handle.
        if (i % 2)
            SaveSetting(u("Race"), u("Values"), name, QStringLiteral("value %1").arg(i));
        else
            ASSERT_EQ(store.setString(h, name, QStringLiteral("value %1").arg(i)), ERROR_SUCCESS);
        if (role == "report") {
            // Committed: tell the parent.
            std::printf("%d\n", i);
            std::fflush(stdout);
        }
    }
}

namespace {

QProcess* startWriter(const QString& storeFile, const QString& role, const QString& prefix, int count,
                      QObject* parent) {
    auto* p = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u("KV_REGISTRY_FILE"), storeFile);
    env.insert(u("KV_REGISTRY_CHILD"), role);
    env.insert(u("KV_REGISTRY_PREFIX"), prefix);
    env.insert(u("KV_REGISTRY_COUNT"), QString::number(count));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(QCoreApplication::applicationFilePath(),
             {u("--gtest_filter=RegistryChild.Writer"), u("--gtest_brief=1")});
    return p;
}

// The name's value, "" when missing.
QString valueOf(RegistryStore& store, const QString& name, int i) {
    QString text;
    if (i % 2)
        store.queryStringAt(HKEY_CURRENT_USER, settingsKeyPath(u("Race"), u("Values")), name, &text);
    else
        store.queryStringAt(HKEY_CURRENT_USER, u("Software\\Race\\Direct"), name, &text);
    return text;
}

}  // namespace

TEST(RegistryProcesses, TwoWritersAtOnceLoseNothing) {
    kvtest::TempDir dir;
    const QString storeFile = dir.file(u("shared.db"));
    constexpr int kCount = 1000;
    QObject owner;
    QProcess* a = startWriter(storeFile, u("quiet"), u("A"), kCount, &owner);
    QProcess* b = startWriter(storeFile, u("quiet"), u("B"), kCount, &owner);
    ASSERT_TRUE(a->waitForFinished(120000)) << a->errorString().toStdString();
    ASSERT_TRUE(b->waitForFinished(120000)) << b->errorString().toStdString();
    EXPECT_EQ(a->exitCode(), 0) << a->readAllStandardOutput().toStdString();
    EXPECT_EQ(b->exitCode(), 0) << b->readAllStandardOutput().toStdString();

    RegistryStore store(storeFile);
    int missing = 0;
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < kCount; ++i)
            if (valueOf(store, QString::fromLatin1(prefix) + QString::number(i), i) !=
                QStringLiteral("value %1").arg(i))
                ++missing;
    EXPECT_EQ(missing, 0);
}

TEST(RegistryProcesses, AWriterKilledMidWriteLeavesEveryCommittedValue) {
    kvtest::TempDir dir;
    const QString storeFile = dir.file(u("killed.db"));
    // Three writers in turn on the same store, each killed while writing.
    QVector<int> committed;
    for (int round = 0; round < 3; ++round) {
        QObject owner;
        const QString prefix = QStringLiteral("K%1_").arg(round);
        QProcess* p = startWriter(storeFile, u("report"), prefix, 0, &owner);  // writes until killed
        ASSERT_TRUE(p->waitForStarted(30000));
        int lastCommitted = -1;
        QByteArray pending;
        auto takeLines = [&] {
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                bool ok = false;
                const int n = pending.left(nl).trimmed().toInt(&ok);
                if (ok) lastCommitted = std::max(lastCommitted, n);
                pending.remove(0, nl + 1);
            }
        };
        while (lastCommitted < 150 + 71 * round) {
            ASSERT_TRUE(p->waitForReadyRead(60000)) << "writer stopped: " << p->readAllStandardError().toStdString();
            pending += p->readAllStandardOutput();
            takeLines();
        }
        ::kill(pid_t(p->processId()), SIGKILL);
        ASSERT_TRUE(p->waitForFinished(30000));
        EXPECT_EQ(p->exitStatus(), QProcess::CrashExit);
        // Lines written before the kill but not yet read also count.
        pending += p->readAllStandardOutput();
        takeLines();
        committed << lastCommitted;
    }

    RegistryStore store(storeFile);
    ASSERT_EQ(store.status(), ERROR_SUCCESS);
    for (int round = 0; round < 3; ++round) {
        int missing = 0;
        for (int i = 0; i <= committed[round]; ++i)
            if (valueOf(store, QStringLiteral("K%1_%2").arg(round).arg(i), i) != QStringLiteral("value %1").arg(i))
                ++missing;
        EXPECT_EQ(missing, 0) << "round " << round << ": of " << committed[round] + 1 << " committed values";
    }
    // The store stays writable.
    HKEY h = 0;
    EXPECT_EQ(store.createKey(HKEY_CURRENT_USER, u("Software\\Race\\After"), &h), ERROR_SUCCESS);
    EXPECT_EQ(store.setString(h, u("x"), u("y")), ERROR_SUCCESS);
}
