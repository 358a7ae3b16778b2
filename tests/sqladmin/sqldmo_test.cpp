// The administration objects on a local server in a temporary folder.
#include "sqladmin/SQLDMO.h"

#include "support/TestSupport.h"

#include "platform/Object.h"
#include "platform/ado/Recordset.h"
#include "platform/sql/LocalServer.h"

#include <gtest/gtest.h>

using namespace SQLDMO;

namespace {

// Each test gets its own server root in a temporary folder, holding a server "dmo" with a database
// "Daten" next to the server's own databases.
class Server : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before create so the new server ends up in this test's folder. TearDown resets it.
        sql::LocalServer::setRootFolder(m_dir.path());
        sql::LocalServer::create("dmo", QString(), QString())->createDatabase("Daten");
    }
    // Resets the root so no later test reaches into this folder, which m_dir removes.
    void TearDown() override { sql::LocalServer::setRootFolder(QString()); }

    // Returns a SQLServer connected to "dmo" with LoginSecure set, so Connect gets no user name or
    // password.
    std::shared_ptr<SQLServer> connected() {
        auto server = std::make_shared<SQLServer>();
        server->setLoginSecure(true);
        server->Connect(kv::Variant("dmo"));
        return server;
    }

    kvtest::TempDir m_dir;
};

}  // namespace

// Looks up databases by name and by position, and checks the failures at both ends of the range.
TEST_F(Server, DatabasesByNameAndPosition) {
    auto server = connected();
    auto databases = server->databases();
    const QStringList names = databases->names();
    EXPECT_TRUE(names.contains("master"));
    EXPECT_TRUE(names.contains("Daten"));
    EXPECT_EQ(databases->Count(), names.size());
    // Lookup by name ignores case: "DATEN" finds the database whose Name is "Daten".
    EXPECT_EQ(server->database(kv::Variant("DATEN"))->Name(), "Daten");
    // Positions count from 1, so item 1 is names().at(0). Both 0 and Count()+1 are out of range
    // below.
    EXPECT_EQ(databases->item(kv::Variant(int32_t(1)))->Name(), names.at(0));
    // An unknown name fails with NOTFOUND rather than returning null.
    EXPECT_COM_ERROR(databases->item(kv::Variant("Fehlt")), SQLDMO_E_NOTFOUND);
    EXPECT_COM_ERROR(databases->item(kv::Variant(int32_t(0))), SQLDMO_E_NOTFOUND);
    EXPECT_COM_ERROR(databases->item(kv::Variant(int32_t(names.size() + 1))), SQLDMO_E_NOTFOUND);
}

TEST_F(Server, StoredProceduresAddTextAndRemove) {
    auto server = connected();
    auto procedures = server->database(kv::Variant("Daten"))->storedProcedures();
    const int before = procedures->Count();

    // The procedure is made on its own, outside any collection, and gets its name from its text
    // when added.
    StoredProcedure procedure;
    const QString text = "CREATE PROCEDURE Eins (@x int = 1) AS SELECT @x";
    procedure.setText(text);
    procedures->add(procedure);
    // add parsed the name "Eins" out of the CREATE PROCEDURE text and set it on the object.
    EXPECT_EQ(procedure.Name(), "Eins");
    EXPECT_EQ(procedures->Count(), before + 1);
    // The name lookup ignores case, and Text returns the definition unchanged.
    EXPECT_EQ(procedures->item(kv::Variant("eins"))->Text(), text);
    // An object that belongs to a collection cannot be added again.
    EXPECT_COM_ERROR(procedures->add(procedure), SQLDMO_E_ALREADYLISTED);

    auto conn = server->openConnection("Daten");
    // The procedure exists on the server: running it with 5 returns 5 in the first column,
    // overriding the default @x = 1.
    auto rs = conn->Execute("EXEC Eins 5");
    EXPECT_EQ(rs->Fields()->at(0)->Value().toLong(), 5);
    rs->Close();

    procedures->Remove(kv::Variant("Eins"));
    EXPECT_EQ(procedures->Count(), before);
    // Removing a name that is gone fails instead of being ignored.
    EXPECT_COM_ERROR(procedures->Remove(kv::Variant("Eins")), SQLDMO_E_NOTFOUND);
    EXPECT_COM_ERROR(procedures->item(kv::Variant("Eins")), SQLDMO_E_NOTFOUND);

    StoredProcedure empty;
    // A procedure without text is refused with NOTEXT.
    EXPECT_COM_ERROR(procedures->add(empty), SQLDMO_E_NOTEXT);
    StoredProcedure wrong;
    // The unclosed quote makes the definition fail. database() stays null afterwards, so a failed
    // add leaves the object unattached.
    wrong.setText("CREATE PROCEDURE Kaputt AS SELECT 'offen");
    EXPECT_ANY_THROW(procedures->add(wrong));
    EXPECT_EQ(wrong.database(), nullptr);

    // A text that is no procedure definition is refused before it runs.
    const QString notProcedures[] = {"CREATE TABLE Neu (x int)", "DROP TABLE Alt", "SELECT 1"};
    // Alt exists before the loop so that "DROP TABLE Alt" would have something to drop if it ran.
    conn->Execute("CREATE TABLE Alt (x int)");
    for (const QString& statement : notProcedures) {
        StoredProcedure other;
        other.setText(statement);
        EXPECT_ANY_THROW(procedures->add(other)) << statement.toStdString();
        EXPECT_EQ(other.database(), nullptr);
    }
    // Proves none of the refused texts ran: Neu was not created and Alt was not dropped.
    auto tables = conn->Execute("SELECT name FROM sysobjects WHERE name IN ('Neu', 'Alt')");
    QStringList left;
    for (; !tables->isEOF(); tables->MoveNext()) left << tables->Fields()->at(0)->Value().toString();
    tables->Close();
    EXPECT_EQ(left, QStringList{"Alt"});
}

// Drives the same objects through late binding by ProgID and member name, the way a script would.
TEST_F(Server, LateBoundAsComponentsUseIt) {
    const kv::ObjectRef server = kv::createObject("SQLDMO.sqlserver");
    ASSERT_TRUE(server);
    kv::setProperty(server.get(), "LoginSecure", kv::Variant(true));
    kv::callMethod(server.get(), "Connect", {kv::Variant("dmo")});
    // Databases called with a name returns that one database rather than the collection.
    const kv::Variant database = kv::callMethod(server.get(), "Databases", {kv::Variant("Daten")});
    const kv::ObjectRef procedures = kv::callMethod(database.qobject(), "StoredProcedures").toObject();

    const kv::ObjectRef procedure = kv::createObject("SQLDMO.StoredProcedure");
    kv::setProperty(procedure.get(), "Text", kv::Variant("CREATE PROCEDURE Zwei AS SELECT 2"));
    kv::callMethod(procedures.get(), "Add", {kv::Variant(procedure)});
    // SetUp creates "Daten" fresh, so Zwei is its only procedure.
    EXPECT_EQ(kv::getProperty(procedures.get(), "Count").toLong(), 1);
    // An empty member name with vbGet reaches the collection's lookup by name.
    const kv::Variant item = kv::invoke(procedures.get(), QString(), kv::vbGet, {kv::Variant("Zwei")});
    EXPECT_EQ(kv::getProperty(item.qobject(), "Text"), kv::Variant("CREATE PROCEDURE Zwei AS SELECT 2"));
    kv::callMethod(procedures.get(), "Remove", {kv::Variant("Zwei")});
    EXPECT_EQ(kv::getProperty(procedures.get(), "Count").toLong(), 0);
}

TEST_F(Server, LoginsAndConnectionState) {
    auto local = sql::LocalServer::open("dmo");
    // This login with a password is added straight on the local server and made sysadmin, so
    // Connect can use it instead of the integrated login.
    local->addLogin("verwalter", "Geheim;1");
    local->addRoleMember("sysadmin", "verwalter");

    SQLServer server;
    // Before Connect, the databases are refused with NOTCONNECTED.
    EXPECT_COM_ERROR(server.databases(), SQLDMO_E_NOTCONNECTED);
    // A wrong password makes Connect throw and leaves the object disconnected.
    EXPECT_ANY_THROW(server.Connect(kv::Variant("dmo"), kv::Variant("verwalter"), kv::Variant("falsch")));
    EXPECT_FALSE(server.isConnected());
    server.Connect(kv::Variant("dmo"), kv::Variant("verwalter"), kv::Variant("Geheim;1"));
    EXPECT_TRUE(server.isConnected());
    // A second Connect fails with ALREADYCONNECTED rather than reconnecting.
    EXPECT_COM_ERROR(server.Connect(kv::Variant("dmo")), SQLDMO_E_ALREADYCONNECTED);
    server.DisConnect();
    EXPECT_FALSE(server.isConnected());
    // After DisConnect, the local server can no longer be reached through the object.
    EXPECT_COM_ERROR(server.localServer(), SQLDMO_E_NOTCONNECTED);
}
