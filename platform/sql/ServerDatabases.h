#pragma once
// The databases of the local server: how LocalServer lists them and the
// room a database's file takes. LocalServer's members on databases are in
// ServerDatabases.cpp.

#include "platform/object/Export.h"

#include <QString>
#include <QtGlobal>

namespace sql KV_PUBLIC {

// Status bits of a database (as the server's sysdatabases keeps them).
enum DatabaseStatus : int {
    dbStatusNone = 0,
    dbStatusReadOnly = 1024,
    dbStatusSingleUser = 4096,
    dbStatusSuspect = 256,
    dbStatusOffline = 512,
    dbStatusLoading = 32,
};

struct DatabaseInfo {
    QString name;
    QString file;      // absolute path of the SQLite file (master keeps the server's own relative to its folder)
    int status = 0;    // DatabaseStatus bits
    double created = 0;  // day number
    bool readOnly() const { return status & dbStatusReadOnly; }
    bool singleUser() const { return status & dbStatusSingleUser; }
    bool suspect() const { return status & dbStatusSuspect; }
    bool offline() const { return status & dbStatusOffline; }
};

struct DatabaseSpace {
    qint64 sizeBytes = 0;
    qint64 freeBytes = 0;
};

}  // namespace sql
