// The store's procedures on a local server belong to the database's owner: a
// user of the application, reading and writing the settings tables, changes
// none of them, so what an administrator's call runs is what the owner wrote.

#include "settings/KVSettings.h"
#include "settings/SettingsDb.h"

#include "platform/sql/LocalServer.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

TEST(SettingsRights, AUserOfTheApplicationChangesNoneOfTheStoresProcedures) {
    Databases dbs;
    const Db db = dbs.create(Dialect::Server);
    auto admin = openConnection(db.connectString);
    auto master = openConnection(
        dbs.serverConnectString("master", kvtest::ServerFixture::adminUser(), kvtest::ServerFixture::adminPassword()));
    sql::LocalServer::open(dbs.serverName())->addLogin(QStringLiteral("anwender"), QStringLiteral("Anwender-Pw1"));
    master->Execute("CREATE DATABASE Geheim");
    admin->Execute("EXEC sp_grantdbaccess 'anwender'");
    admin->Execute("EXEC sp_addrolemember 'db_datareader', 'anwender'");
    admin->Execute("EXEC sp_addrolemember 'db_datawriter', 'anwender'");
    admin->Execute("INSERT INTO Optionen (Bereich, Schluessel, Beschreibung) VALUES ('Sec', 'Key', 'Beschreibung')");
    admin->Execute("INSERT INTO Optionswerte (id, Wert, Benutzer) SELECT id, 'Wert', 'chef' FROM Optionen");

    const QString exact = QStringLiteral(
        "ALTER PROCEDURE as_Options_Exact @section nvarchar(255), @key nvarchar(255), @user nvarchar(255), "
        "@defaultuser nvarchar(255) AS ");
    struct Change {
        const char* what;
        QString sql;
    };
    const Change changes[] = {
        {"alter it to drop a database", exact + QStringLiteral("DROP DATABASE Geheim")},
        {"alter it to make the user db_owner", exact + QStringLiteral("EXEC sp_addrolemember 'db_owner', 'anwender'")},
        {"alter another one", QStringLiteral("ALTER PROCEDURE as_Options_All @section nvarchar(255), @user "
                                             "nvarchar(255) AS DROP DATABASE Geheim")},
        {"drop it", QStringLiteral("DROP PROCEDURE as_Options_Exact")},
        {"make a new one", QStringLiteral("CREATE PROCEDURE as_Options_Neu AS DROP DATABASE Geheim")},
    };
    auto user = openConnection(dbs.serverConnectString(QStringLiteral("Settings"), QStringLiteral("anwender"),
                                                       QStringLiteral("Anwender-Pw1")));
    for (const Change& c : changes) {
        bool refused = false;
        try {
            user->Execute(c.sql);
        } catch (const kv::ComError&) {
            refused = true;
        }
        EXPECT_TRUE(refused) << c.what;
    }

    // the administrator's read runs the owner's procedure
    KVBSetting::KVSettings settings;
    settings.Init(0, admin);
    QString value;
    settings.GetSetting("Sec", "Key", value, "chef", "Standard", "");
    EXPECT_EQ(value, QStringLiteral("Wert"));
    EXPECT_EQ(scalar(*master, "SELECT COUNT(*) FROM sysdatabases WHERE name = 'Geheim'"), QStringLiteral("1"));
    // and the user is no more than it was: it makes no table
    bool refused = false;
    try {
        user->Execute("CREATE TABLE Eigen (a int)");
    } catch (const kv::ComError&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
}

}  // namespace
