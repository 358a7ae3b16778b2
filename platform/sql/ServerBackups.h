#pragma once
// Backups of the local server: the history msdb keeps and what a backup
// file holds. LocalServer's members on backup devices, backups and restores
// are in ServerBackups.cpp.

#include "platform/object/Export.h"

#include <QString>
#include <QVector>

namespace sql KV_PUBLIC {

struct BackupRecord {
    QString databaseName;
    QString type;          // "D" full, "I" incremental, "L" log
    double startDate = 0;  // day numbers
    double finishDate = 0;
    QString deviceName;
    QString physicalName;
};

// One file of a database as a backup lists it.
struct BackupFile {
    QString logicalName;
    QString physicalName;
    QString type = QStringLiteral("D");  // "D" data, "L" log
    qint64 size = 0;
};

// What a backup file of the local server holds besides the copy.
struct BackupHeader {
    QString backupName;
    QString serverName;
    QString databaseName;
    QString userName;
    double backupStart = 0;   // day numbers
    double backupFinish = 0;
    qint64 size = 0;          // bytes of the copy
    QVector<BackupFile> files;
};

}  // namespace sql
