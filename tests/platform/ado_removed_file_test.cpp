// A connection whose database file is removed or replaced under it: the next
// write fails with an error naming the file and nothing is reported done;
// while the file stays, writes go on. Both providers.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using namespace ADODB;

namespace {

struct Provider {
    const char* name;
    bool server;
};

// What happens to the database file while the connection holds it open.
enum class Change { None, Removed, Replaced, Renamed };

class RemovedFile : public ::testing::TestWithParam<Provider> {
protected:
    std::shared_ptr<Connection> open() {
        const char* script = "CREATE TABLE t (n INT); INSERT INTO t VALUES (1);";
        if (GetParam().server) {
            server = std::make_unique<kvtest::ServerFixture>();
            return server->createDatabase("Daten", script);
        }
        file = dir.file(QStringLiteral("daten%1.mdb").arg(++made));
        kvtest::createJetDatabase(file, script);
        auto c = std::make_shared<Connection>();
        c->Open(kvtest::jetConnectString(file));
        return c;
    }
    // The file the connection writes: the Jet file, or the server's file
    // of the database.
    QString databaseFile() const {
        if (!GetParam().server) return file;
        QDirIterator it(server->folder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().startsWith(QLatin1String("Daten"), Qt::CaseInsensitive) &&
                !it.fileName().endsWith(QLatin1String("-wal")) && !it.fileName().endsWith(QLatin1String("-shm")))
                return path;
        }
        return QString();
    }
    kvtest::TempDir dir;
    int made = 0;
    QString file;
    std::unique_ptr<kvtest::ServerFixture> server;
};

}  // namespace

TEST_P(RemovedFile, TheNextWriteFailsNamingTheFile) {
    struct Case {
        const char* name;
        Change change;
    };
    const Case cases[] = {
        {"untouched", Change::None},
        {"removed with its -wal and -shm", Change::Removed},
        {"replaced by another file", Change::Replaced},
        {"renamed", Change::Renamed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = open();
        const QString path = databaseFile();
        ASSERT_FALSE(path.isEmpty());
        conn->Execute("INSERT INTO t VALUES (2)");
        switch (c.change) {
        case Change::None: break;
        case Change::Removed:
            for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
            break;
        case Change::Replaced:
            for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
            {
                QFile other(path);
                ASSERT_TRUE(other.open(QIODevice::WriteOnly));
                other.write("not the database");
            }
            break;
        case Change::Renamed: ASSERT_TRUE(QFile::rename(path, path + QLatin1String(".alt"))); break;
        }
        if (c.change == Change::None) {
            EXPECT_NO_THROW(conn->Execute("INSERT INTO t VALUES (3)"));
            EXPECT_EQ(conn->Execute("SELECT COUNT(*) FROM t")->value(0).toLong(), 3);
        } else {
            try {
                conn->Execute("INSERT INTO t VALUES (3)");
                ADD_FAILURE() << "the write was reported done";
            } catch (const kv::ComError& e) {
                EXPECT_TRUE(e.description().contains(QDir::toNativeSeparators(path)) || e.description().contains(path))
                    << e.description().toStdString();
            }
            // A transaction's commit is refused the same way.
            conn->BeginTrans();
            EXPECT_ANY_THROW({
                conn->Execute("INSERT INTO t VALUES (4)");
                conn->CommitTrans();
            });
        }
        conn.reset();
        server.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Providers, RemovedFile, ::testing::Values(Provider{"Jet", false}, Provider{"Server", true}),
                         [](const auto& info) { return std::string(info.param.name); });
