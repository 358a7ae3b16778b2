// Backups, restores, reading backups, attach and detach on a real local server.
#include "DmoFixture.h"

#include "platform/sqldmo/Backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace SQLDMO;
using kvtest::DmoTest;

namespace {

using kvtest::as;

class Backups : public DmoTest {
protected:
    void SetUp() override {
        DmoTest::SetUp();
        auto conn = m_server.connect("Daten");
        conn->Execute("CREATE TABLE Posten (Nr int PRIMARY KEY, Text nvarchar(50), Betrag float)");
        conn->BeginTrans();
        for (int i = 1; i <= 2000; ++i)
            conn->Execute(QStringLiteral("INSERT INTO Posten VALUES (%1, 'Posten %1', %2)").arg(i).arg(i * 1.25));
        conn->CommitTrans();
        conn->Execute("CREATE VIEW Teuer AS SELECT Nr FROM Posten WHERE Betrag > 2000");
        conn->Execute("CREATE PROCEDURE Summe AS SELECT SUM(Betrag) FROM Posten");
        conn->Close();
        m_file = m_backups.path() + "/daten.bak";
    }

    QStringList contents(const QString& database) {
        return column(database, "SELECT COUNT(*) FROM Posten") + column(database, "SELECT SUM(Betrag) FROM Posten") +
               column(database, "SELECT COUNT(*) FROM Teuer") + column(database, "EXEC Summe") +
               column(database, "SELECT Name FROM Kunde ORDER BY Nr");
    }

    std::shared_ptr<QueryResults> read(bool header, const QString& file, SQLServer& server) {
        auto restore = std::make_shared<Restore>();
        restore->setFiles(QStringLiteral("[%1]").arg(file));
        const kv::Variant s(server.shared_from_this());
        return as<QueryResults>(header ? restore->ReadBackupHeader(s) : restore->ReadFileList(s));
    }

    kvtest::TempDir m_backups;
    QString m_file;
};

}  // namespace

TEST_F(Backups, RoundTripKeepsEveryRowAndReadsTheBackup) {
    auto server = connect();
    const QStringList before = contents("Daten");
    ASSERT_EQ(before.first(), "2000");

    auto backup = std::make_shared<Backup>();
    backup->setDatabase("Daten");
    backup->setFiles(m_file);
    backup->setBackupSetName("Abend");
    backup->setInitialize(true);
    backup->SQLBackup(kv::Variant(kv::ObjectRef(server)));
    EXPECT_EQ(QFileInfo(m_file).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    // what the backup holds, without restoring it
    auto header = read(true, m_file, *server);
    ASSERT_EQ(header->Rows(), 1);
    EXPECT_EQ(header->ColumnName(9), "ServerName");
    EXPECT_EQ(header->GetColumnString(1, 9), m_server.serverName());
    EXPECT_EQ(header->GetColumnString(1, 10), "Daten");
    EXPECT_EQ(header->GetColumnString(1, 1), "Abend");
    auto files = read(false, m_file, *server);
    ASSERT_EQ(files->Rows(), 1);
    EXPECT_EQ(files->GetColumnString(1, 1), "Daten_Data");
    EXPECT_EQ(files->GetColumnString(1, 2), local()->database("Daten")->file);
    EXPECT_EQ(files->GetColumnString(1, 3), "D");

    // changes after the backup are gone after the restore
    auto daten = server->database(kv::Variant("Daten"));
    daten->ExecuteImmediate("DELETE FROM Posten WHERE Nr > 10\nGO\nDROP VIEW Teuer\nGO\nUPDATE Kunde SET Name = 'X'");
    auto restore = std::make_shared<Restore>();
    restore->setDatabase("Daten");
    restore->setFiles(m_file);
    EXPECT_ANY_THROW(restore->SQLRestore(kv::Variant(kv::ObjectRef(server))));  // exists: REPLACE needed
    restore->setReplaceDatabase(true);
    restore->SQLRestore(kv::Variant(kv::ObjectRef(server)));
    EXPECT_EQ(contents("Daten"), before);

    // the history in msdb, as the administration class reads the latest backup dates
    auto msdb = server->database(kv::Variant("msdb"));
    server->ExecuteImmediate("set rowcount 1");
    auto dates = as<QueryResults>(msdb->ExecuteWithResults(
        "select backup_finish_date from backupset where type = 'D' and database_name = 'Daten' order by backup_finish_date desc"));
    server->ExecuteImmediate("set rowcount 0");
    ASSERT_EQ(dates->Rows(), 1);
    EXPECT_EQ(dates->GetColumnDate(1, 1).toDateTime().date(), QDate::currentDate());
    EXPECT_EQ(as<QueryResults>(msdb->ExecuteWithResults("select backup_finish_date from backupset where type = 'L'"))->Rows(), 0);

    // history and error log
    const auto history = local()->backupHistory("Daten");
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().type, "D");
    EXPECT_EQ(history.first().physicalName, QFileInfo(m_file).absoluteFilePath());
    QStringList log;
    for (const auto& line : local()->errorLog()) log << line.text;
    EXPECT_EQ(log.filter("Database backed up. Database: Daten").size(), 1);
    EXPECT_EQ(log.filter("Database restored: Database: Daten").size(), 1);
}

TEST_F(Backups, RestoreUnderAnotherNameMovesTheFile) {
    auto server = connect();
    const QStringList before = contents("Daten");
    auto conn = m_server.connect("master");
    // T-SQL with names and paths quoted
    conn->Execute(QStringLiteral("BACKUP DATABASE [Daten] TO DISK = N'%1' WITH INIT").arg(m_file));
    const QString moved = m_backups.path() + "/ko'pie.sqlite";
    const QString name = "Kopie ]'1";
    conn->Execute(QStringLiteral("RESTORE DATABASE [Kopie ]]'1] FROM DISK = N'%1' WITH MOVE N'Daten_Data' TO N'%2'")
                      .arg(m_file, QString(moved).replace("'", "''")));
    conn->Close();
    ASSERT_TRUE(local()->database(name));
    EXPECT_EQ(local()->database(name)->file, moved);
    EXPECT_EQ(contents(name), before);
    EXPECT_EQ(contents("Daten"), before);
    EXPECT_NE(local()->database("Daten")->file, moved);

    // refused: a file that is no backup, a logical name not in it, a file of another database
    QFile junk(m_backups.path() + "/junk.bak");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("KVBACKUP but nothing else");
    junk.close();
    struct Case {
        QString statement;
        int native;
    } const refused[] = {
        {QStringLiteral("RESTORE DATABASE Neu FROM DISK = N'%1'").arg(junk.fileName()), 3241},
        {QStringLiteral("RESTORE HEADERONLY FROM DISK = N'%1'").arg(m_backups.path() + "/fehlt.bak"), 3201},
        {QStringLiteral("RESTORE DATABASE Neu FROM DISK = N'%1' WITH MOVE N'Anders' TO N'/tmp/x'").arg(m_file), 3234},
        {QStringLiteral("RESTORE DATABASE Neu FROM DISK = N'%1' WITH MOVE N'Daten_Data' TO N'%2'")
             .arg(m_file, QString(moved).replace("'", "''")),
         3156},
        {QStringLiteral("BACKUP DATABASE Fehlt TO DISK = N'%1'").arg(m_file), 911},
        {QStringLiteral("BACKUP LOG Daten TO DISK = N'%1'").arg(m_file), 4208},
        // a backup never overwrites a file that holds no backup (a database, the server's catalogue)
        {QStringLiteral("BACKUP DATABASE Daten TO DISK = N'%1'").arg(local()->masterFile()), 3201},
        {QStringLiteral("BACKUP DATABASE Daten TO DISK = N'%1' WITH INIT").arg(local()->database("Daten")->file), 3201},
    };
    for (const Case& c : refused) {
        auto admin = m_server.connect("master");
        try {
            admin->Execute(c.statement);
            ADD_FAILURE() << "no error: " << c.statement.toStdString();
        } catch (const kv::ComError&) {
            EXPECT_EQ(admin->Errors()->Count() > 0 ? admin->Errors()->at(0)->NativeError() : 0, c.native)
                << c.statement.toStdString();
        }
        admin->Close();
    }
    EXPECT_FALSE(local()->database("Neu"));
    EXPECT_EQ(contents("Daten"), before);
    EXPECT_TRUE(server->database(kv::Variant("master"))->SystemObject());
}

TEST_F(Backups, RightsToBackUpAndRestore) {
    addPlainLogin("leser", "LesePw1");
    auto admin = m_server.connect("Daten");
    admin->Execute("EXEC sp_grantdbaccess 'leser'");
    const QString connect = m_server.connectString("Daten", "leser", "LesePw1");
    const QString statements[] = {QStringLiteral("BACKUP DATABASE Daten TO DISK = N'%1'").arg(m_file),
                                  QStringLiteral("RESTORE HEADERONLY FROM DISK = N'%1'").arg(m_file)};
    for (const QString& statement : statements) {
        auto conn = std::make_shared<ADODB::Connection>();
        conn->Open(connect);
        EXPECT_ANY_THROW(conn->Execute(statement)) << statement.toStdString();
        conn->Close();
    }
    EXPECT_FALSE(QFileInfo::exists(m_file));
    // a backup operator of the database may back it up, into the server's
    // folder (a file elsewhere is a sysadmin's to write)
    admin->Execute("EXEC sp_addrolemember 'db_backupoperator', 'leser'");
    admin->Close();
    auto conn = std::make_shared<ADODB::Connection>();
    conn->Open(connect);
    EXPECT_ANY_THROW(conn->Execute(statements[0]));
    EXPECT_FALSE(QFileInfo::exists(m_file));
    const QString inServerFolder = local()->folder() + QStringLiteral("/daten.bak");
    conn->Execute(QStringLiteral("BACKUP DATABASE Daten TO DISK = N'%1'").arg(inServerFolder));
    conn->Close();
    EXPECT_TRUE(QFileInfo::exists(inServerFolder));
}

TEST_F(Backups, AttachAndDetachCopyNothing) {
    auto server = connect();
    const QString file = local()->database("Daten")->file;
    const QStringList before = contents("Daten");
    const QStringList filesBefore = QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files);

    EXPECT_EQ(server->DetachDB("Daten", kv::Variant(true)), "");
    EXPECT_FALSE(server->databases()->names().contains("Daten"));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_COM_ERROR(server->database(kv::Variant("Daten")), SQLDMO_E_NOTFOUND);

    EXPECT_EQ(server->AttachDB("Wieder", QStringLiteral("[%1]").arg(file)), "");
    EXPECT_EQ(local()->database("Wieder")->file, file);  // in place
    EXPECT_EQ(contents("Wieder"), before);
    server->DetachDB("Wieder");
    // a path with a comma, given plain
    const QString commaPath = m_backups.path() + "/Daten, Kopie.sqlite";
    ASSERT_TRUE(QFile::copy(file, commaPath));
    server->AttachDB("Komma", commaPath);
    EXPECT_EQ(local()->database("Komma")->file, commaPath);
    server->DetachDB("Komma");
    server->AttachDBWithSingleFile("Daten", file);
    EXPECT_EQ(contents("Daten"), before);
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files).filter(".sqlite").size(),
              filesBefore.filter(".sqlite").size());

    // refused: a file that is no database, a name taken, a system database, no right
    QFile junk(m_backups.path() + "/junk.sqlite");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_ANY_THROW(server->AttachDB("Kaputt", junk.fileName()));
    EXPECT_ANY_THROW(server->AttachDB("Daten", file));
    EXPECT_ANY_THROW(server->DetachDB("master"));
    addPlainLogin("leser", "Lese;Pw1");
    EXPECT_ANY_THROW(connect("leser", "Lese;Pw1")->DetachDB("Daten"));
    EXPECT_TRUE(local()->database("Daten"));

    // the same through T-SQL
    auto conn = m_server.connect("master");
    conn->Execute("EXEC sp_detach_db 'Daten'");
    EXPECT_FALSE(local()->database("Daten"));
    conn->Execute(QStringLiteral("EXEC sp_attach_db @dbname = N'Daten', @filename1 = N'%1'").arg(file));
    conn->Close();
    EXPECT_EQ(contents("Daten"), before);

    QStringList log;
    for (const auto& line : local()->errorLog()) log << line.text;
    EXPECT_EQ(log.filter("Database 'Daten' detached.").size(), 2);
}

TEST_F(Backups, DevicesAndMedia) {
    auto server = connect();
    auto devices = as<ObjectList>(server->BackupDevices());
    EXPECT_EQ(devices->Count(), 0);
    auto device = std::make_shared<BackupDevice>();
    device->setName("Band ]1");
    device->setPhysicalLocation(m_file);
    devices->Add(kv::Variant(kv::ObjectRef(device)));
    EXPECT_EQ(devices->names(), QStringList{"Band ]1"});
    EXPECT_EQ(as<BackupDevice>(devices->item(kv::Variant(int32_t(1))))->Type(), int(SQLDMODevice_DiskDump));

    // a backup to the device goes to its file
    auto backup = std::make_shared<Backup>();
    backup->setDatabase("Daten");
    backup->setDevices("[Band ]1]");
    backup->SQLBackup(kv::Variant(kv::ObjectRef(server)));
    EXPECT_TRUE(QFileInfo::exists(m_file));

    // tape drives: none; media: the mounted file systems
    auto tapes = as<QueryResults>(server->ExecuteWithResults("master.dbo.xp_get_tape_devices"));
    EXPECT_EQ(tapes->Rows(), 0);
    EXPECT_EQ(tapes->Columns(), 1);
    auto media = as<QueryResults>(server->EnumAvailableMedia());
    EXPECT_GE(media->Rows(), 1);
    EXPECT_EQ(media->ColumnName(4), "MediaType");
    EXPECT_EQ(as<QueryResults>(server->EnumAvailableMedia(kv::Variant(int32_t(SQLDMOMedia_Floppy))))->Rows(), 0);
}

// A backup's file is closed once the backup, a read of it or a restore from it
// is done, and a detached database's file once it is detached, while the
// server object stays connected; nothing of the server stays open after it.
TEST_F(Backups, NoBackupOrDetachedFileStaysOpen) {
    const auto openFiles = [](const QString& folder) { return kvtest::openFilesIn(folder).join(u'\n').toStdString(); };
    const QString file = QFileInfo(local()->database("Daten")->file).canonicalFilePath();
    {
        auto server = connect();
        auto backup = std::make_shared<Backup>();
        backup->setDatabase("Daten");
        backup->setFiles(m_file);
        backup->setInitialize(true);
        backup->SQLBackup(kv::Variant(kv::ObjectRef(server)));
        EXPECT_EQ(openFiles(m_backups.path()), "") << "backup";
        EXPECT_EQ(read(true, m_file, *server)->Rows(), 1);
        EXPECT_EQ(read(false, m_file, *server)->Rows(), 1);
        EXPECT_EQ(openFiles(m_backups.path()), "") << "read";
        auto restore = std::make_shared<Restore>();
        restore->setDatabase("Daten");
        restore->setFiles(m_file);
        restore->setReplaceDatabase(true);
        restore->SQLRestore(kv::Variant(kv::ObjectRef(server)));
        EXPECT_EQ(openFiles(m_backups.path()), "") << "restore";
        EXPECT_EQ(server->database(kv::Variant("Daten"))->Name(), "Daten");
        EXPECT_EQ(server->DetachDB("Daten", kv::Variant(true)), "");
        EXPECT_FALSE(openFiles(m_server.folder()).empty());  // master stays open while connected
        EXPECT_FALSE(kvtest::openFilesIn(m_server.folder()).contains(file)) << "detach";
    }
    EXPECT_EQ(openFiles(m_server.folder()), "");
}
