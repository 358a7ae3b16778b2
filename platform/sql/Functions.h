#pragma once
// SQL functions, the Unicode NOCASE collation and the case-insensitive
// Unicode LIKE that the layer installs on every connection.

#include "platform/object/Export.h"

#include "platform/sql/Tokenizer.h"

#include <QString>

#include <memory>

struct sqlite3;

namespace sql KV_PUBLIC {

class ServerAccess;

// What the functions of one connection read (kept by the connection).
struct SessionInfo {
    Dialect dialect = Dialect::Jet;
    QString serverName;
    QString databaseName;
    QString userName;     // as the connection string gives it
    QString loginName;    // on a server connection: the login's name as the server keeps it
    QString databaseUser; // on a server connection: its user in the database (dbo, a user, guest)
    // On a server connection: the id of the login it logged in as (the
    // rights it has are that login's) and its hold as a session of it.
    QString loginSid;
    std::shared_ptr<const void> loginSession;
    ServerAccess* server = nullptr;
    int rowcount = 0;   // @@ROWCOUNT
    int trancount = 0;  // @@TRANCOUNT
    int error = 0;      // @@ERROR
    int spid = 51;
    // The runtime error a function raised in the statement that failed last.
    int32_t functionError = 0;
    QString functionMessage;
    int functionNative = 0;  // the engine's own number of that error (T-SQL's 242, 8134 ...), else 0
    QString functionState;
};

void registerFunctions(sqlite3* db, SessionInfo* session);
// Unicode case-insensitive comparison used by NOCASE (UTF-8 input).
int compareNoCase(const char* a, int alen, const char* b, int blen);
// LIKE with % _ [set] [^set], case-insensitive; escape character optional.
bool likeMatch(QStringView pattern, QStringView text, QChar escape = QChar());

}  // namespace sql
