#pragma once
// Backups and restores of whole databases to and from disk files (the
// local server's own backup format), and reading what a backup holds.

#include "platform/sqldmo/SQLDMO.h"

namespace SQLDMO KV_PUBLIC {

// What a backup and a restore share: the database, the media (a disk
// file "[path]" or "path" in Files, a backup device's name in Devices) and
// the kind of work (Action).
class BackupMedia : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Database READ Database WRITE setDatabase)
    Q_PROPERTY(QString Files READ Files WRITE setFiles)
    Q_PROPERTY(QString Devices READ Devices WRITE setDevices)
    Q_PROPERTY(int Action READ Action WRITE setAction)
public:
    explicit BackupMedia(QObject* parent = nullptr);
    QString Database() const { return m_database; }
    void setDatabase(const QString& name) { m_database = name; }
    QString Files() const { return m_files; }
    void setFiles(const QString& files) { m_files = files; }
    QString Devices() const { return m_devices; }
    void setDevices(const QString& devices) { m_devices = devices; }
    int Action() const { return m_action; }
    void setAction(int action) { m_action = action; }

protected:
    // The connected server object passed to a call.
    static SQLServer& serverOf(const kv::Variant& server);
    QString media() const;
    QString m_database;
    QString m_files;
    QString m_devices;
    int m_action = 0;
};

class Backup : public BackupMedia {
    Q_OBJECT
    Q_PROPERTY(QString BackupSetName READ BackupSetName WRITE setBackupSetName)
    Q_PROPERTY(bool Initialize READ Initialize WRITE setInitialize)
public:
    explicit Backup(QObject* parent = nullptr);
    QString BackupSetName() const { return m_setName; }
    void setBackupSetName(const QString& name) { m_setName = name; }
    bool Initialize() const { return m_initialize; }
    void setInitialize(bool on) { m_initialize = on; }

    // A full backup of the database (SQLDMOBackup_Database) on the server.
    Q_INVOKABLE void SQLBackup(const kv::Variant& SQLServer);

private:
    QString m_setName;
    bool m_initialize = false;
};

class Restore : public BackupMedia {
    Q_OBJECT
    Q_PROPERTY(bool ReplaceDatabase READ ReplaceDatabase WRITE setReplaceDatabase)
    Q_PROPERTY(QString RelocateFiles READ RelocateFiles WRITE setRelocateFiles)
public:
    explicit Restore(QObject* parent = nullptr);
    bool ReplaceDatabase() const { return m_replace; }
    void setReplaceDatabase(bool on) { m_replace = on; }
    // "[logical name],[new path]" pairs, separated by commas.
    QString RelocateFiles() const { return m_relocate; }
    void setRelocateFiles(const QString& pairs) { m_relocate = pairs; }

    // The files of the backup: LogicalName, PhysicalName, Type,
    // FileGroupName, Size, MaxSize.
    Q_INVOKABLE kv::ObjectRef ReadFileList(const kv::Variant& SQLServer);
    // The backup set: BackupName, BackupDescription, BackupType,
    // ExpirationDate, Compressed, Position, DeviceType, UserName,
    // ServerName, DatabaseName, DatabaseVersion, DatabaseCreationDate,
    // BackupSize, BackupStartDate, BackupFinishDate.
    Q_INVOKABLE kv::ObjectRef ReadBackupHeader(const kv::Variant& SQLServer);
    // Restores a whole database (SQLDMORestore_Database).
    Q_INVOKABLE void SQLRestore(const kv::Variant& SQLServer);

private:
    bool m_replace = false;
    QString m_relocate;
};

// The media clause of BACKUP/RESTORE for Files or Devices ("DISK = N'path'"
// or a quoted device name).
QString mediaClause(const QString& files, const QString& devices);
// The names of a DMO list property: "[a],[b]" or "a,b".
QStringList splitList(const QString& list);

}  // namespace SQLDMO
