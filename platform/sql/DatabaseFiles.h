#pragma once
// What the layer knows about the files under its databases: which files
// connections of this process hold open, whether a file is a database file
// the layer made (and no catalogue, log or other store), and the marks the
// layer writes into each database file it makes: one for every file, another
// for the files of a server's databases, which only the server opens.

#include "platform/object/Export.h"

#include <QString>

#include <memory>

struct sqlite3;

namespace sql KV_PUBLIC {

// The mark (SQLite's application id) of the layer's database files: "KVDB";
// a server's database files carry "KVSD" instead.
constexpr int kDatabaseFileMark = 0x4B564442;
constexpr int kServerDatabaseMark = 0x4B565344;
void markDatabaseFile(sqlite3* db, int mark = kDatabaseFileMark);
// Gives a database file the server's mark (through a connection of its own,
// with the header written back into the file); false when it cannot be
// written.
bool markServerDatabaseFile(const QString& file);
// Gives a server's database file the mark of every file of the layer again
// (a file attached from the Jet provider's hands, now detached); false when
// it cannot be written.
bool markDatabaseFileAgain(const QString& file);

// Creates an empty file that only its owner may read and write (0600);
// raises when it exists or cannot be made.
void createPrivateFile(const QString& file);

// Registers a connection of this process to `file` until the token is
// released; the file is known by its device and inode, so another path to
// it (a link, "..") finds it too.
std::shared_ptr<void> holdOpenFile(const QString& file);
// How many connections of this process hold the file open (0 for a
// missing file).
int openConnections(const QString& file);
// Whether a connection of another process holds the file: its WAL index
// or its lock bytes are locked. Call it only while no connection of this
// process holds the file (closing a descriptor ends the process's locks).
bool heldByAnotherProcess(const QString& file);
// Whether both paths name the same existing file.
bool sameFile(const QString& a, const QString& b);

// A file beside a database that SQLite or the server keeps for it: a
// journal ("-wal", "-journal"), a shared-memory index ("-shm"), a copy a
// backup or restore is making (".kvcopy", ".kvrestore").
bool isCompanionFile(const QString& file);

enum class DatabaseFileCheck {
    Database,        // a database file of the layer
    ServerDatabase,  // a database file of the layer that a server made or took in
    Missing,
    NotRegular,       // a folder, device, pipe, socket
    NotDatabase,      // no SQLite header, or a file without the layer's mark
    ServerCatalogue,  // a server's master or msdb, the registry store
};
// Looks at the file (whatever its name) without waiting on it (a pipe or device is never
// opened) and without writing to it.
DatabaseFileCheck checkDatabaseFile(const QString& file);
// Whether the file is a server's: a catalogue, the registry store or a
// server's database file. Only the server opens those.
bool isServerFile(const QString& file);

}  // namespace sql
