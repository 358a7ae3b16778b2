// The update start and the wizard on a local server: the program's own
// login made by the caller, the checks of the run page, scripts with their
// version and log rows, the legacy version procedure.

#include "dbupdate/DBUpdate.h"
#include "dbupdate/KVSQLConv.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "tests/dbupdate/ScriptTransactions.h"
#include "tests/dbupdate/WizardDriver.h"
#include "tests/support/DbFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace KVSQLConv3;
using kvtest::control;

namespace {

class ServerWizard : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(scripts);
        conn = server.createDatabase(
            QStringLiteral("upd"),
            QStringLiteral("CREATE TABLE Werte (Name nvarchar(50) NULL, Wert int NULL)\nGO\n"
                           "CREATE TABLE DBConvert (ID nvarchar(32) NOT NULL PRIMARY KEY, ScriptName nvarchar(255) NULL, "
                           "ScriptDate nvarchar(14) NULL, ScriptUser nvarchar(50) NULL)\nGO\n"
                           "CREATE TABLE DBVersion (ScriptNr nvarchar(50) NULL, VersionsNr nvarchar(20) NULL)\nGO\n"));
    }
    void TearDown() override {
        Disconnect();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void addScript(const QString& name, const QString& text) const {
        QFile file(QDir(scripts).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    QStringList column(const QString& sql) const {
        QStringList out;
        for (auto rs = conn->Execute(sql); !rs->isEOF(); rs->MoveNext())
            out << rs->Fields()->field(0)->Value().toString();
        return out;
    }
    bool initConv(const QString& appVersion = QString()) {
        return conv.InitConv(scripts, QStringLiteral("upd"), server.serverName(), kvtest::ServerFixture::adminUser(),
                             kvtest::ServerFixture::adminPassword(), QStringLiteral("Anna"), appVersion);
    }

    kvtest::TempDir dir;
    QString scripts = dir.file(QStringLiteral("scripts"));
    kvtest::ServerFixture server;
    std::shared_ptr<ADODB::Connection> conn;
    KVSQLConv conv;
};

TEST_F(ServerWizard, MakesItsLoginAndRunsTheScriptsUntilTheFailingOne) {
    conn->Execute("INSERT INTO DBVersion (ScriptNr, VersionsNr) VALUES ('7203', '7.2.03')");
    addScript(QStringLiteral("7204.AQL"), QStringLiteral("INSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nGO\n"
                                                         "CREATE TABLE Neu (Nr int NULL)\nGO\n"));
    addScript(QStringLiteral("7205.AQL"), QStringLiteral("INSERT INTO Werte (Name, Wert) VALUES ('7205', 1)\nGO\n"
                                                         "INSERT INTO Fehlt (Nr) VALUES (1)\nGO\n"));
    addScript(QStringLiteral("7206.AQL"), QStringLiteral("INSERT INTO Werte (Name, Wert) VALUES ('7206', 1)\nGO\n"));

    // before the login exists nobody can connect as it: the error is shown, the version is ""
    QString shown;
    kvtest::answerErrorDialog(QStringLiteral("OK"), &shown);
    EXPECT_EQ(conv.DatabaseVersion(QStringLiteral("upd"), server.serverName(), QString(), QString()), QString());
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(shown.contains(ownLogin().password));

    kvtest::answerErrorDialog(QStringLiteral("Ja"));
    QStringList listed;
    kvtest::PageScript script({kvtest::confirmBackup(), kvtest::start(),
                               {QStringLiteral("frmDBUpdateFin"), [&](QWidget* page) {
                                    EXPECT_EQ(control<VB::Label>(page, "lblInfo")->Caption(),
                                              QStringLiteral("Die Datenbankkonvertierung war fehlerhaft."));
                                    auto rs = errorLogRecordset();
                                    for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
                                        listed << rs->value(QStringLiteral("ScriptName")).toString();
                                    kvtest::clickControl(page, "cmdOK");
                                }}});
    EXPECT_FALSE(initConv());
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(script.unexpected().isEmpty()) << script.unexpected().join(u',').toStdString();
    EXPECT_EQ(listed, QStringList{QStringLiteral("7205.AQL")});
    EXPECT_EQ(column(QStringLiteral("SELECT Name FROM Werte ORDER BY Name")), QStringList{QStringLiteral("7204")});
    EXPECT_EQ(column(QStringLiteral("SELECT VersionsNr FROM DBVersion")), QStringList{QStringLiteral("7.2.04")});
    EXPECT_EQ(column(QStringLiteral("SELECT ScriptUser FROM DBConvert")), QStringList{QStringLiteral("Anna")});
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM sysobjects WHERE name = 'Neu'")).size(), 1);

    // the login exists now: the version reads as it
    EXPECT_EQ(conv.DatabaseVersion(QStringLiteral("upd"), server.serverName(), QString(), QString()),
              QStringLiteral("7.2.04"));
    // equal application version: True at once
    EXPECT_TRUE(initConv(QStringLiteral("7.2.04")));
}

// Clicks through the wizard of a run that succeeds.
kvtest::PageScript successfulRun() {
    return kvtest::PageScript({kvtest::confirmBackup(),
                               kvtest::start(),
                               {QStringLiteral("frmDBUpdateFin"), [](QWidget* page) {
                                    EXPECT_EQ(control<VB::Label>(page, "lblInfo")->Caption(),
                                              QStringLiteral("Die Datenbankkonvertierung war erfolgreich."));
                                    kvtest::clickControl(page, "cmdOK");
                                }}});
}

TEST_F(ServerWizard, AnsiScriptRunsThroughTheAdministrationObjectWithItsRows) {
    conn->Execute("INSERT INTO DBVersion (ScriptNr, VersionsNr) VALUES ('7203', '7.2.03')");
    {
        // Windows-1252: 0xF6 0xDF are "öß", 0x80 is the euro sign
        QFile file(QDir(scripts).filePath(QStringLiteral("Update.7204.AQL")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "INSERT INTO Werte (Name, Wert) VALUES ('Gr\xF6\xDF"
            "e 7204 \x80', 1)\r\nGO\r\n"
            "CREATE TABLE Neu (Nr int NULL)\r\nGO\r\n");
    }
    kvtest::answerErrorDialog(QStringLiteral("Ja"));
    auto script = successfulRun();
    EXPECT_TRUE(initConv());
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(script.unexpected().isEmpty()) << script.unexpected().join(u',').toStdString();
    EXPECT_EQ(column(QStringLiteral("SELECT Name FROM Werte")), QStringList{QString::fromUtf8("Größe 7204 €")});
    EXPECT_EQ(column(QStringLiteral("SELECT ScriptNr FROM DBVersion")), QStringList{QStringLiteral("Update.7204")});
    EXPECT_EQ(column(QStringLiteral("SELECT VersionsNr FROM DBVersion")), QStringList{QStringLiteral("7.2.04")});
    EXPECT_EQ(column(QStringLiteral("SELECT ScriptName FROM DBConvert")),
              QStringList{QStringLiteral("Update.7204.AQL")});
}

// Scripts as the server's tools and people write them frame their changes
// in transactions of their own. Inside the script's unit each runs as it
// runs alone through the administration object: @@TRANCOUNT is 0 at its
// start, its pairs nest, its ROLLBACK undoes back to its own BEGIN and it
// goes on. A script fails in the unit where it fails alone, or when it
// leaves a transaction open; what is reported is what stays.
TEST_F(ServerWizard, ScriptTransactionsRunAsTheyRunAlone) {
    const kvtest::ScriptTransactionCase cases[] = {
        {"framed by the tools",
         "BEGIN TRANSACTION\nGO\nINSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nGO\nCOMMIT\nGO\n",
         true,
         {"7204"},
         ""},
        {"begun with the first statements, committed in a later batch",
         "BEGIN TRANSACTION\nINSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nGO\n"
         "UPDATE Werte SET Wert = 2\nGO\nCOMMIT TRANSACTION\nGO\n",
         true,
         {"7204"},
         ""},
        {"begun and committed by @@TRANCOUNT",
         "IF @@TRANCOUNT = 0 BEGIN TRANSACTION\nGO\nINSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nGO\n"
         "IF @@TRANCOUNT > 0 COMMIT TRANSACTION\nGO\n",
         true,
         {"7204"},
         ""},
        {"@@TRANCOUNT at the start",
         "INSERT INTO Werte (Name, Wert) VALUES (CAST(@@TRANCOUNT AS nvarchar(10)), 1)\nGO\n",
         true,
         {"0"},
         ""},
        {"@@TRANCOUNT inside its own transaction",
         "BEGIN TRANSACTION\nGO\nINSERT INTO Werte (Name, Wert) VALUES (CAST(@@TRANCOUNT AS nvarchar(10)), 1)\nGO\n"
         "COMMIT TRANSACTION\nGO\n",
         true,
         {"1"},
         ""},
        {"@@TRANCOUNT inside its own transaction, in one batch",
         "BEGIN TRANSACTION\nINSERT INTO Werte (Name, Wert) VALUES (CAST(@@TRANCOUNT AS nvarchar(10)), 1)\n"
         "COMMIT TRANSACTION\nGO\n",
         true,
         {"1"},
         ""},
        {"rolled back by @@ROWCOUNT, then more",
         "BEGIN TRANSACTION\nINSERT INTO Werte (Name, Wert) VALUES ('weg', 1)\n"
         "IF @@ROWCOUNT > 0 ROLLBACK TRANSACTION ELSE COMMIT TRANSACTION\nGO\n"
         "INSERT INTO Werte (Name, Wert) VALUES ('bleibt', 1)\nGO\n",
         true,
         {"bleibt"},
         ""},
        {"committed by @@ROWCOUNT, then more",
         "BEGIN TRANSACTION\nUPDATE Werte SET Wert = 2 WHERE Name = 'keiner'\n"
         "IF @@ROWCOUNT > 0 ROLLBACK TRANSACTION ELSE COMMIT TRANSACTION\nGO\n"
         "INSERT INTO Werte (Name, Wert) VALUES ('bleibt', 1)\nGO\n",
         true,
         {"bleibt"},
         ""},
        {"rolled back, more in the next batch",
         "BEGIN TRANSACTION\nINSERT INTO Werte (Name, Wert) VALUES ('weg', 1)\nROLLBACK\nGO\n"
         "INSERT INTO Werte (Name, Wert) VALUES ('bleibt', 1)\nGO\n",
         true,
         {"bleibt"},
         ""},
        {"rolled back, more in the same batch",
         "BEGIN TRANSACTION\nINSERT INTO Werte (Name, Wert) VALUES ('weg', 1)\nROLLBACK\n"
         "INSERT INTO Werte (Name, Wert) VALUES ('bleibt', 1)\nGO\n",
         true,
         {"bleibt"},
         ""},
        {"a nested pair rolled back by the outer ROLLBACK",
         "BEGIN TRANSACTION\nGO\nBEGIN TRANSACTION\nGO\nINSERT INTO Werte (Name, Wert) VALUES ('weg', 1)\nGO\n"
         "COMMIT\nGO\nROLLBACK TRANSACTION\nGO\nINSERT INTO Werte (Name, Wert) VALUES ('bleibt', 1)\nGO\n",
         true,
         {"bleibt"},
         ""},
        {"left open",
         "BEGIN TRANSACTION\nGO\nINSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nGO\n",
         false,
         {},
         "nicht abgeschlossen",
         true,
         true},
        {"commit of no own transaction",
         "INSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nGO\nCOMMIT\nGO\n",
         false,
         {},
         "COMMIT",
         true},
        {"commit of no own transaction in the batch that wrote",
         "INSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nCOMMIT\nGO\n",
         false,
         {},
         "COMMIT",
         true},
        {"rollback of no own transaction",
         "INSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nGO\nROLLBACK TRANSACTION\nGO\n",
         false,
         {},
         "ROLLBACK",
         true},
        {"an error under XACT_ABORT",
         "SET XACT_ABORT ON\nGO\nBEGIN TRANSACTION\nINSERT INTO Werte (Name, Wert) VALUES ('weg', 1)\n"
         "INSERT INTO Fehlt (Nr) VALUES (1)\nCOMMIT\nGO\n",
         false,
         {},
         "Fehlt",
         true},
    };
    const auto reset = [&] {
        for (const char* sql : {"DELETE FROM Werte", "DELETE FROM DBConvert", "DELETE FROM DBVersion",
                                "INSERT INTO DBVersion (ScriptNr, VersionsNr) VALUES ('7203', '7.2.03')"})
            conn->Execute(QString::fromLatin1(sql));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        addScript(QStringLiteral("7204.AQL"), QString::fromLatin1(c.script));

        // alone, through an administration object of its own
        {
            kv::ObjectRef admin = kv::createObject(QStringLiteral("KVBSql7Uti.KVSQLDMO"));
            kv::callMethod(
                admin.get(), QStringLiteral("Connect"),
                {server.serverName(), kvtest::ServerFixture::adminUser(), kvtest::ServerFixture::adminPassword()});
            bool raised = false;
            try {
                kv::callMethod(admin.get(), QStringLiteral("ExecuteSQLScript"),
                               {QDir(scripts).filePath(QStringLiteral("7204.AQL")), QStringLiteral("upd")});
            } catch (const kv::ComError&) {
                raised = true;
            }
            EXPECT_EQ(raised, c.raisesAlone);
            if (!c.raisesAlone && !c.leftOpen) {
                EXPECT_EQ(column(QStringLiteral("SELECT Name FROM Werte ORDER BY Name")), c.kept);
            }
        }
        reset();

        kvtest::answerErrorDialog(QStringLiteral("Ja"));
        QString shown;
        QStringList listed;
        kvtest::PageScript pages({kvtest::confirmBackup(),
                                  kvtest::start(),
                                  {QStringLiteral("frmDBUpdateFin"), [&](QWidget* page) {
                                       shown = control<VB::Label>(page, "lblInfo")->Caption();
                                       listed = kvtest::errorLogRows();
                                       kvtest::clickControl(page, "cmdOK");
                                   }}});
        EXPECT_EQ(initConv(), c.ok);
        EXPECT_TRUE(pages.finished());
        EXPECT_EQ(conv.ConvertStatus(), c.ok);
        EXPECT_EQ(shown, c.ok ? QStringLiteral("Die Datenbankkonvertierung war erfolgreich.")
                              : QStringLiteral("Die Datenbankkonvertierung war fehlerhaft."));
        kvtest::expectErrorRows(listed, c);
        // what another connection sees once the engine's are gone is what it reported
        Disconnect();
        EXPECT_EQ(column(QStringLiteral("SELECT Name FROM Werte ORDER BY Name")), c.kept);
        EXPECT_EQ(column(QStringLiteral("SELECT VersionsNr FROM DBVersion")),
                  QStringList{c.ok ? QStringLiteral("7.2.04") : QStringLiteral("7.2.03")});
        EXPECT_EQ(column(QStringLiteral("SELECT ScriptName FROM DBConvert")).size(), c.ok ? 1 : 0);
    }
}

// Statements that no transaction may hold (BACKUP, RESTORE, CREATE and DROP
// DATABASE) run outside the wizard's unit, as the script alone runs them:
// the rest of the script stays all or nothing with its version and log
// rows; a backup holds the database as committed before the script; what
// such a statement did stays whatever becomes of the script. Inside the
// script's own BEGIN TRANSACTION they are refused, as by the server.
TEST_F(ServerWizard, StatementsNoTransactionHoldsRunOutsideTheUnit) {
    const QString backup = dir.file(QStringLiteral("upd.bak"));
    const struct {
        const char* what;
        QString script;
        bool ok;
        QStringList kept;
        const char* listed;
        bool backupMade;
        bool madeDatabase;  // Neu exists afterwards
    } rows[] = {
        // the finding: the wizard refused what the script alone runs, and the update stuck
        {"a backup, then the changes",
         QStringLiteral("BACKUP DATABASE upd TO DISK = '%1' WITH INIT\nGO\n"
                        "INSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nGO\n")
             .arg(backup),
         true, {QStringLiteral("7204")}, "", true, false},
        {"a database made",
         QStringLiteral("CREATE DATABASE Neu\nGO\nINSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nGO\n"), true,
         {QStringLiteral("7204")}, "", false, true},
        // the neighbours
        {"changes, then a backup: it holds the database as committed before the script",
         QStringLiteral("INSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nGO\n"
                        "BACKUP DATABASE upd TO DISK = '%1' WITH INIT\nGO\n")
             .arg(backup),
         true, {QStringLiteral("7204")}, "", true, false},
        {"a backup, then a failing statement: the changes go, the backup stays",
         QStringLiteral("BACKUP DATABASE upd TO DISK = '%1' WITH INIT\nGO\n"
                        "INSERT INTO Werte (Name, Wert) VALUES ('weg', 1)\nGO\nINSERT INTO Fehlt (Nr) VALUES (1)\nGO\n")
             .arg(backup),
         false, {}, "Fehlt", true, false},
        {"a database made, then a failing statement: the database stays",
         QStringLiteral("CREATE DATABASE Neu\nGO\nINSERT INTO Fehlt (Nr) VALUES (1)\nGO\n"), false, {}, "Fehlt",
         false, true},
        {"a backup inside the script's own transaction",
         QStringLiteral("BEGIN TRANSACTION\nGO\nINSERT INTO Werte (Name, Wert) VALUES ('weg', 1)\nGO\n"
                        "BACKUP DATABASE upd TO DISK = '%1' WITH INIT\nGO\nCOMMIT\nGO\n")
             .arg(backup),
         false, {}, "backup or restore operation within a transaction", false, false},
        {"a database made inside the script's own transaction",
         QStringLiteral("BEGIN TRANSACTION\nGO\nCREATE DATABASE Neu\nGO\nCOMMIT\nGO\n"), false, {},
         "CREATE DATABASE statement not allowed", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const char* sql : {"DELETE FROM Werte", "DELETE FROM DBConvert", "DELETE FROM DBVersion",
                                "INSERT INTO DBVersion (ScriptNr, VersionsNr) VALUES ('7203', '7.2.03')"})
            conn->Execute(QString::fromLatin1(sql));
        QFile::remove(backup);
        addScript(QStringLiteral("7204.AQL"), row.script);
        kvtest::answerErrorDialog(QStringLiteral("Ja"));
        QStringList listed;
        kvtest::PageScript pages({kvtest::confirmBackup(),
                                  kvtest::start(),
                                  {QStringLiteral("frmDBUpdateFin"), [&](QWidget* page) {
                                       listed = kvtest::errorLogRows();
                                       kvtest::clickControl(page, "cmdOK");
                                   }}});
        EXPECT_EQ(initConv(), row.ok) << listed.join(u',').toStdString();
        EXPECT_TRUE(pages.finished());
        if (row.ok) {
            EXPECT_TRUE(listed.isEmpty()) << listed.join(u',').toStdString();
        } else {
            ASSERT_EQ(listed.size(), 1);
            EXPECT_TRUE(listed[0].contains(QLatin1String(row.listed))) << listed[0].toStdString();
        }
        Disconnect();
        EXPECT_EQ(column(QStringLiteral("SELECT Name FROM Werte ORDER BY Name")), row.kept);
        EXPECT_EQ(column(QStringLiteral("SELECT VersionsNr FROM DBVersion")),
                  QStringList{row.ok ? QStringLiteral("7.2.04") : QStringLiteral("7.2.03")});
        EXPECT_EQ(QFile::exists(backup), row.backupMade);
        if (row.backupMade) {
            // the backup holds the database as it was before the script
            conn->Execute(QStringLiteral("RESTORE DATABASE Kopie FROM DISK = '%1' WITH MOVE 'upd_Data' TO '%2'")
                              .arg(backup, dir.file(QStringLiteral("kopie.mdf"))));
            auto copy = server.connect(QStringLiteral("Kopie"));
            EXPECT_EQ(copy->Execute(QStringLiteral("SELECT COUNT(*) FROM Werte"))->value(0).toLong(), 0);
            EXPECT_EQ(copy->Execute(QStringLiteral("SELECT VersionsNr FROM DBVersion"))->value(0).toString(),
                      QStringLiteral("7.2.03"));
            copy->Close();
            conn->Execute(QStringLiteral("DROP DATABASE Kopie"));
        }
        const bool made = !column(QStringLiteral("SELECT name FROM master..sysdatabases WHERE name = 'Neu'")).isEmpty();
        EXPECT_EQ(made, row.madeDatabase);
        if (made) conn->Execute(QStringLiteral("DROP DATABASE Neu"));
    }
}

TEST_F(ServerWizard, CompletesWhenItsLoginAlreadyHoldsTheRole) {
    const OwnLogin login = ownLogin();
    {
        kv::ObjectRef admin = kv::createObject(QStringLiteral("KVBSql7Uti.KVSQLDMO"));
        kv::callMethod(
            admin.get(), QStringLiteral("Connect"),
            {server.serverName(), kvtest::ServerFixture::adminUser(), kvtest::ServerFixture::adminPassword()});
        kv::callMethod(admin.get(), QStringLiteral("AddLogin"), {login.user, login.password});
        kv::callMethod(admin.get(), QStringLiteral("AddServerRole"), {login.user, QStringLiteral("sysadmin")});
    }
    conn->Execute("INSERT INTO DBVersion (ScriptNr, VersionsNr) VALUES ('7203', '7.2.03')");
    addScript(QStringLiteral("7204.AQL"), QStringLiteral("INSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nGO\n"));
    kvtest::answerErrorDialog(QStringLiteral("Ja"));
    auto script = successfulRun();
    EXPECT_TRUE(initConv());
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(column(QStringLiteral("SELECT Name FROM Werte")), QStringList{QStringLiteral("7204")});
    EXPECT_TRUE(conv.ConvertStatus());
}

TEST_F(ServerWizard, LegacyProcedureAndANewerDatabase) {
    conn->Execute("CREATE PROCEDURE GetDBVersion AS SELECT 6 AS AppDBVer");
    addScript(QStringLiteral("7204.AQL"), QStringLiteral("INSERT INTO Werte (Name, Wert) VALUES ('7204', 1)\nGO\n"));
    QString message;
    kvtest::answerErrorDialog(QStringLiteral("OK"), &message);
    EXPECT_FALSE(initConv());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Die Datenbank Version 6.4 muss mit der DTS-Konvertierung")))
        << message.toStdString();

    conn->Execute("INSERT INTO DBVersion (ScriptNr, VersionsNr) VALUES ('7203', '7.2.03')");
    kvtest::answerErrorDialog(QStringLiteral("OK"), &message);
    EXPECT_FALSE(initConv(QStringLiteral("7.2.02")));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Die Datenbank ist neuer als die Installierte Anwendung.")));
    EXPECT_TRUE(column(QStringLiteral("SELECT Name FROM Werte")).isEmpty());
}

}  // namespace
