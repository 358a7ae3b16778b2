#pragma once
// What every connection of the layer sets on its SQLite handle, and the
// upgrade of files written by earlier builds (text columns that SQLite read
// with numeric affinity).

#include "platform/object/Export.h"
#include "platform/sql/Tokenizer.h"

#include <QString>
#include <QStringList>

struct sqlite3;

namespace kv {
class ComError;
}

namespace sql KV_PUBLIC {

class Database;

// Longest text or blob a statement may make (SQLite's length limit), in bytes.
constexpr int kMaxValueBytes = 256 * 1024 * 1024;

// Double-quoted strings off (an unknown "name" is an error, never a text),
// the length limit above.
void configureConnection(sqlite3* db);

// Tables of the main database holding a text column whose stored type has
// numeric affinity ('01067' would be kept as 1067).
QStringList tablesNeedingTextUpgrade(sqlite3* db, Dialect dialect);

// Rewrites those tables' column types to text affinity and turns the numbers
// stored in them back into text, all in one transaction; returns "" or the
// reason it failed (the file is then unchanged).
QString upgradeTextColumns(sqlite3* db, Dialect dialect, const QStringList& tables);

// ALTER TABLE old RENAME TO new, also to a name that differs in letter case
// only (which SQLite finds taken: it goes through another name first, in one
// step that fails or holds as a whole).
// The views that name the table go on naming the old name.
void renameTable(Database& db, const QString& oldName, const QString& newName);

// A change of a table that SQLite refused because a view names a table or a
// column that does not exist (a table renamed away, a column dropped): raises
// the error that names the view; returns for any other error.
void explainViewInTheWay(Database& db, const kv::ComError& error);

}  // namespace sql
