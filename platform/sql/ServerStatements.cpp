/*
 * Runs BACKUP, RESTORE, GRANT, DENY and REVOKE statements, a set of system procedures, and CREATE
 * and DROP DATABASE against the LocalServer behind a connection. A Reader walks the significant
 * tokens of a statement's range. runServerStatement sends it by its first word to permissions,
 * backup or restore, and each of these parses its clauses before acting. Rights are looked up by
 * the session's login id through sessionLogin, not by login name. Statements that make, drop or
 * replace a whole database are refused while the connection is in a transaction above its floor.
 * Results carry either messages or a row set built by rowsResult.
 */
#include "platform/sql/ServerStatements.h"

#include "platform/sql/LocalServer.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/RowBuffer.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

namespace sql {

namespace {

// Error 102 names the token where parsing stopped. Because the function is noreturn, callers can
// use it in branches that would otherwise need a value.
[[noreturn]] void syntaxError(Database& db, const QString& near) {
    db.raise(err::ErrorsInCommand, QStringLiteral("Incorrect syntax near '%1'.").arg(near), 102);
}

// The login the connection is a session of, by its id.
LoginId sessionLogin(Database& db) { return LoginId{db.session().loginSid}; }

// The local server of a connection to one of its databases.
LocalServer& serverOf(Database& db) {
    // The result is null both when the connection has no server and when its server is not a
    // LocalServer. Either case raises the "server only" error on the next line.
    auto* server = dynamic_cast<LocalServer*>(db.server());
    if (!server) db.raise(err::ErrorsInCommand, QStringLiteral("This statement runs on the server only."), 102);
    return *server;
}

// [name] with "]]" for "]", "name" with '""' for '"'.
QString quotedName(const QString& token) {
    // A token shorter than two characters cannot hold both quote marks, so it is returned
    // unchanged.
    if (token.size() < 2) return token;
    // The doubled close mark is undone. For example, `[a]]b]` has close ']' and inner text `a]]b`,
    // giving `a]b`. `"x""y"` has close '"' and gives `x"y`.
    const QChar close = token.front() == u'[' ? u']' : token.front();
    QString inner = token.mid(1, token.size() - 2);
    return inner.replace(QString(2, close), QString(close));
}

// The statement's tokens without blanks and comments, read left to right.
struct Reader {
    Database& db;
    const QString& src;
    // src and t are held by reference, so the tokens and source text must outlive the Reader.
    const std::vector<Token>& t;
    // pos indexes into at, not into t. at[pos] is the position in t of the current token.
    std::vector<int> at;  // significant token positions
    size_t pos = 0;
    // Turns the text of a variable, string or number token into its value. It is held by
    // reference, so the caller's function must outlive the Reader.
    const std::function<kv::Variant(const QString&)>& eval;

    Reader(Database& db, const QString& src, const std::vector<Token>& t, int from, int to,
           const std::function<kv::Variant(const QString&)>& eval)
        : db(db), src(src), t(t), eval(eval) {
        // Semicolons are dropped along with blanks and comments, so a trailing `;` does not count
        // as leftover text in the atEnd checks.
        for (int i = from; i < to; ++i)
            if (t[size_t(i)].type != Tok::Space && t[size_t(i)].type != Tok::Comment && t[size_t(i)].type != Tok::Semicolon)
                at.push_back(i);
    }
    bool atEnd() const { return pos >= at.size(); }
    // This is only valid when atEnd() is false. Every caller checks atEnd first or goes through
    // text() or word(), which do.
    const Token& token() const { return t[size_t(at[pos])]; }
    QString text() const { return atEnd() ? QString() : src.mid(token().start, token().len); }
    // Only Word tokens are upper-cased, so keyword tests ignore case. A quoted name or string
    // never equals a keyword, and word() returns empty for it.
    QString word() const { return !atEnd() && token().type == Tok::Word ? text().toUpper() : QString(); }
    // The token is consumed only on a match. On a mismatch pos stays put, so the caller can try
    // another keyword.
    bool accept(const char* w) {
        if (word() != QLatin1String(w)) return false;
        ++pos;
        return true;
    }
    void expect(const char* w) {
        // At the end of the statement, the error names the keyword that was expected. Otherwise it
        // names the token actually found.
        if (!accept(w)) syntaxError(db, atEnd() ? QString::fromLatin1(w) : text());
    }
    bool acceptOp(QChar c) {
        if (atEnd() || token().type != Tok::Op || text() != QString(c)) return false;
        ++pos;
        return true;
    }
    bool acceptComma() {
        if (atEnd() || token().type != Tok::Comma) return false;
        ++pos;
        return true;
    }
    // A name: a word, a [quoted] or "quoted" name, or a variable's value.
    QString name() {
        if (atEnd()) syntaxError(db, QStringLiteral("end of statement"));
        const Token& tk = token();
        QString out;
        // A plain word keeps the spelling it was written with. Only word() upper-cases.
        if (tk.type == Tok::Word) out = text();
        else if (tk.type == Tok::Quoted) out = quotedName(text());
        else if (tk.type == Tok::Variable || tk.type == Tok::String || tk.type == Tok::NString) out = eval(text()).toString();
        else syntaxError(db, text());
        ++pos;
        return out;
    }
    // A value: a string, a number or a variable.
    QString value() {
        if (atEnd()) syntaxError(db, QStringLiteral("end of statement"));
        const Token& tk = token();
        // Numbers are accepted here, unlike in name(). Each kind goes through eval and is returned
        // as text.
        if (tk.type != Tok::String && tk.type != Tok::NString && tk.type != Tok::Variable && tk.type != Tok::Number)
            syntaxError(db, text());
        const QString out = eval(text()).toString();
        ++pos;
        return out;
    }
};

// The file of `DISK = 'file'` or of a backup device's name.
// A disk file outside the server's folder is read or written for a
// sysadmin alone (the server's account is the desktop user's, whose files lie
// everywhere); a backup device an administrator made leads where it leads.
QString readMedia(Reader& r, LocalServer& server) {
    QString file;
    if (r.accept("DISK")) {
        if (!r.acceptOp(u'=')) syntaxError(r.db, r.text());
        file = r.value();
        // A file outside the server's folder needs hasRole with an empty role list. The file's
        // comments use this as the sysadmin test for all such file checks.
        if (!server.inOwnFolder(file) && !server.hasRole(sessionLogin(r.db), {}))
            r.db.raise(err::E_FAIL,
                       QStringLiteral("Cannot open backup device '%1'. Operating system error 5(Access is denied.).")
                           .arg(file),
                       3201);
    } else if (r.word() == QLatin1String("TAPE") || r.word() == QLatin1String("URL")) {
        // TAPE and URL are refused by peeking, before any token is consumed.
        r.db.raise(err::ErrorsInCommand, QStringLiteral("The local server backs up to disk files only."), 3201);
    } else {
        const QString device = r.name();
        // There is no break, so when several devices match case-insensitively, the last one's
        // physical name is used.
        for (const auto& d : server.backupDevices())
            if (d.name.compare(device, Qt::CaseInsensitive) == 0) file = d.physicalName;
        // A device that matches but has an empty physicalName is treated as not found.
        if (file.isEmpty())
            r.db.raise(err::ErrorsInCommand,
                       QStringLiteral("Could not find backup device '%1'. Device error or device off line.").arg(device), 3206);
    }
    // Only one medium may follow TO or FROM. A comma after it raises 3201.
    if (r.acceptComma())
        r.db.raise(err::ErrorsInCommand, QStringLiteral("A backup of the local server goes to one file."), 3201);
    return file;
}

ColumnInfo column(const char* name, int dataType, int size) {
    ColumnInfo c;
    c.name = QString::fromLatin1(name);
    c.dataType = dataType;
    c.definedSize = size;
    return c;
}

// columns.size() is read before the vector is moved into r.columns. Moving it first would leave
// the buffer's column count at zero.
ExecResult rowsResult(std::vector<ColumnInfo> columns, const QVector<std::vector<kv::Variant>>& rows) {
    ExecResult r;
    r.rows = std::make_shared<RowBuffer>();
    r.rows->columns = int(columns.size());
    // Rows are appended in the order given. Each row is expected to hold one value per column.
    for (const auto& row : rows) r.rows->appendRow(row);
    r.columns = std::move(columns);
    r.hasColumns = true;
    return r;
}

bool isBackupOperator(LocalServer& server, const LoginId& login, const QString& database) {
    // The login must belong to db_owner or db_backupoperator of the named database, not of the
    // connection's own one.
    return server.inDatabaseRole(login, database, {QStringLiteral("db_owner"), QStringLiteral("db_backupoperator")});
}

// Statements that make, drop or replace a whole database take effect at once
// and cannot be undone: inside a user transaction (BEGIN TRANSACTION,
// BeginTrans) they are refused. The levels below the connection's floor
// (the update wizard's unit around a script) are no transaction of the
// script's: such a statement runs outside them, on the server's own
// connections, and stays done whatever becomes of the unit (a backup holds
// the database as it was committed, without the unit's work).
bool inTransactionOfItsOwn(const Database& db) { return db.level() > db.transactionFloor(); }

void refuseInTransaction(Database& db, const char* statement) {
    // At the floor itself, for example level 1 with floor 1, the statement runs. Only a level
    // above the floor is refused, with SQLSTATE 25000.
    if (!inTransactionOfItsOwn(db)) return;
    db.raise(
        err::ErrorsInCommand,
        QStringLiteral("%1 statement not allowed within multi-statement transaction.").arg(QLatin1String(statement)),
        226, QStringLiteral("25000"));
}
void refuseBackupInTransaction(Database& db) {
    if (!inTransactionOfItsOwn(db)) return;
    db.raise(err::ErrorsInCommand, QStringLiteral("Cannot perform a backup or restore operation within a transaction."),
             3021, QStringLiteral("25000"));
}

ExecResult backup(Database& db, Reader& r) {
    // The transaction check comes before the server check, so a backup inside a transaction fails
    // with 3021 even on a connection that has no server.
    refuseBackupInTransaction(db);
    LocalServer& server = serverOf(db);
    // LOG is only peeked at. The check happens before DATABASE is expected, so `BACKUP LOG` gets
    // 4208 rather than a syntax error.
    if (r.word() == QLatin1String("LOG"))
        db.raise(err::ErrorsInCommand, QStringLiteral("The local server keeps no transaction log to back up."), 4208);
    r.expect("DATABASE");
    const QString name = r.name();
    r.expect("TO");
    const QString file = readMedia(r, server);
    QString setName;
    if (r.accept("WITH")) {
        do {
            const QString option = r.word();
            if (option.isEmpty()) syntaxError(db, r.text());
            // The option word is consumed here because word() does not advance.
            ++r.pos;
            if (option == QLatin1String("NAME") || option == QLatin1String("DESCRIPTION") ||
                option == QLatin1String("MEDIANAME") || option == QLatin1String("STATS")) {
                // The `= value` part is optional for these four options. Only NAME's value is
                // kept, and it becomes the backup set name. The other values are read and dropped.
                if (r.acceptOp(u'=')) {
                    const QString v = r.value();
                    if (option == QLatin1String("NAME")) setName = v;
                }
            } else if (option == QLatin1String("DIFFERENTIAL")) {
                db.raise(err::ErrorsInCommand, QStringLiteral("The local server makes full backups only."), 3035);
            } else if (option != QLatin1String("INIT") && option != QLatin1String("NOINIT") &&
                       option != QLatin1String("FORMAT") && option != QLatin1String("NOFORMAT") &&
                       option != QLatin1String("SKIP") && option != QLatin1String("NOSKIP") &&
                       option != QLatin1String("CHECKSUM") && option != QLatin1String("NO_CHECKSUM")) {
                syntaxError(db, option);
            }
        } while (r.acceptComma());
    }
    if (!r.atEnd()) syntaxError(db, r.text());
    // The permission check runs only after the whole statement has parsed. A syntax error
    // therefore wins over 262, but readMedia's own file check has already run by this point.
    if (!isBackupOperator(server, sessionLogin(db), name))
        db.raise(err::ErrorsInCommand, QStringLiteral("BACKUP DATABASE permission denied in database '%1'.").arg(name), 262);
    server.backupDatabase(name, file, setName, db.session().userName);
    ExecResult result;
    result.messages << QStringLiteral("BACKUP DATABASE successfully processed database '%1'.").arg(name);
    return result;
}

// A bind's error for a statement whose own guard finalizes it (Database's
// bindOrRaise finalizes the statement itself).
void bindGuarded(Database& db, int rc) {
    // This raises without finalizing. The caller's qScopeGuard finalizes the statement while the
    // exception unwinds.
    if (rc != SQLITE_OK) db.raiseSqlite(rc);
}

// GRANT, DENY and REVOKE of object permissions (SELECT, INSERT, UPDATE,
// DELETE, REFERENCES on a table or view, EXECUTE on a procedure) and of
// statement permissions (CREATE TABLE, CREATE VIEW, CREATE PROCEDURE, ...)
// to users, the fixed roles and public. dbo (sysadmin, the owner, db_owner),
// db_securityadmin and the owner of the object give them; every connection
// to the database reads them again before its next command. WITH GRANT
// OPTION is read and gives the grantee no right to grant.
ExecResult permissions(Database& db, Reader& r) {
    LocalServer& server = serverOf(db);
    const QString statement = r.word();
    ++r.pos;
    // Any word other than GRANT or DENY is taken as REVOKE. runServerStatement only calls this
    // function for those three words.
    const char state = statement == QLatin1String("GRANT") ? 'G' : statement == QLatin1String("DENY") ? 'D' : 'R';
    // The words `GRANT OPTION FOR` are consumed, and the statement then goes on as a plain REVOKE.
    if (state == 'R' && r.accept("GRANT")) {
        r.expect("OPTION");
        r.expect("FOR");
    }
    // the permissions, up to ON or TO/FROM
    QStringList actions;
    bool all = false;
    // Each permission is one word, or CREATE or BACKUP plus the next word. So `CREATE TABLE`
    // becomes the single action "CREATE TABLE". ALL adds nothing yet; it is expanded once the
    // object's kind is known.
    for (;;) {
        const QString w = r.word();
        if (w.isEmpty()) syntaxError(db, r.text());
        if (w == QLatin1String("ALL")) {
            ++r.pos;
            r.accept("PRIVILEGES");
            all = true;
        } else if (w == QLatin1String("CREATE") || w == QLatin1String("BACKUP")) {
            ++r.pos;
            const QString what = r.word();
            if (what.isEmpty()) syntaxError(db, r.text());
            ++r.pos;
            actions << w + u' ' + what;
        } else {
            ++r.pos;
            actions << w;
        }
        if (!r.acceptComma()) break;
    }
    // A column list straight after the permissions is refused. A second check after the object
    // name covers `ON T (col)`.
    if (!r.atEnd() && r.token().type == Tok::LParen)
        db.raise(err::ErrorsInCommand, QStringLiteral("Column permissions are not supported by the local server."),
                 4606);
    QString object;
    // With no ON clause the statement grants statement permissions, and object stays empty.
    enum { Statements, Table, Procedure } kind = Statements;
    if (r.accept("ON")) {
        QStringList parts{r.name()};
        while (!r.atEnd() && r.token().type == Tok::Dot) {
            ++r.pos;
            // Two dots in a row leave an empty part. For example, `mydb..T` gives parts {mydb, "",
            // T}.
            parts << (!r.atEnd() && r.token().type == Tok::Dot ? QString() : r.name());
        }
        object = parts.last();
        // The schema part may be empty, dbo, or the object's owner. The database part must be the
        // current database, and four or more parts are refused. For example, `other.dbo.T` used in
        // mydb raises 15151.
        if ((parts.size() >= 2 && !parts.at(parts.size() - 2).isEmpty() &&
             parts.at(parts.size() - 2).compare(QLatin1String("dbo"), Qt::CaseInsensitive) != 0 &&
             parts.at(parts.size() - 2).compare(db.rightsInside().ownerOf(object), Qt::CaseInsensitive) != 0) ||
            (parts.size() >= 3 && parts.at(parts.size() - 3).compare(db.databaseName(), Qt::CaseInsensitive) != 0) ||
            parts.size() > 3)
            db.raise(err::ErrorsInCommand, QStringLiteral("Cannot find the object '%1'.").arg(parts.join(u'.')), 15151);
        if (!r.atEnd() && r.token().type == Tok::LParen)
            db.raise(err::ErrorsInCommand, QStringLiteral("Column permissions are not supported by the local server."),
                     4606);
        StoredText procedure;
        // Procedures are looked up first, so a procedure wins over a table of the same name. The
        // stored spelling of the name replaces the one written.
        if (db.objects().findProcedure(object, procedure)) {
            kind = Procedure;
            object = procedure.name;
        } else {
            const InternalWork internal;
            // The match ignores case. Tables whose names start with sqlite_ or __kv_ cannot be
            // targets. The name read back gives permission rows the catalogue's spelling.
            sqlite3_stmt* st = db.prepareOrRaise(
                "SELECT name FROM main.sqlite_master WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE "
                "AND substr(name, 1, 7) <> 'sqlite_' COLLATE NOCASE AND substr(name, 1, 5) <> '__kv_' COLLATE NOCASE");
            // The guard is declared right after prepare, so the statement is finalized on every
            // exit, including the raises below.
            const auto finalize = qScopeGuard([&st] { sqlite3_finalize(st); });
            const QByteArray n = object.toUtf8();
            bindGuarded(db, sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT));
            if (sqlite3_step(st) != SQLITE_ROW)
                db.raise(err::ErrorsInCommand, QStringLiteral("Cannot find the object '%1'.").arg(object), 15151);
            object = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            kind = Table;
        }
    }
    // ALL expands according to the object's kind. With no ON clause it becomes every statement
    // permission listed in statementActions.
    if (all) {
        if (kind == Table) actions << "SELECT" << "INSERT" << "UPDATE" << "DELETE" << "REFERENCES";
        else if (kind == Procedure) actions << "EXECUTE";
        else
            actions << "CREATE DATABASE" << "CREATE DEFAULT" << "CREATE FUNCTION" << "CREATE PROCEDURE"
                    << "CREATE RULE" << "CREATE TABLE" << "CREATE VIEW" << "BACKUP DATABASE" << "BACKUP LOG";
    }
    static const QStringList tableActions{"SELECT", "INSERT", "UPDATE", "DELETE", "REFERENCES"};
    static const QStringList statementActions{"CREATE DATABASE", "CREATE DEFAULT",  "CREATE FUNCTION",
                                              "CREATE PROCEDURE", "CREATE RULE",    "CREATE TABLE",
                                              "CREATE VIEW",      "BACKUP DATABASE", "BACKUP LOG"};
    for (const QString& action : std::as_const(actions)) {
        // Every action must suit the kind. For example, GRANT EXECUTE ON a table raises 4606, and
        // GRANT SELECT with no ON clause raises 4606 too.
        const bool fits = kind == Table       ? tableActions.contains(action)
                          : kind == Procedure ? action == QLatin1String("EXECUTE")
                                              : statementActions.contains(action);
        if (!fits)
            db.raise(err::ErrorsInCommand,
                     QStringLiteral("Granted or revoked privilege %1 is not compatible with object.").arg(action), 4606);
    }
    // TO and FROM are each accepted for GRANT, DENY and REVOKE alike.
    if (!r.accept("TO") && !r.accept("FROM")) syntaxError(db, r.text());
    QStringList grantees;
    // The database's users are read once, before the grantee loop.
    const QVector<DatabaseUser> users = server.databaseUsers(db.databaseName(), db.handle());
    do {
        const QString grantee = r.name();
        // A grantee is known if it is public, a fixed database role, or a user of this database,
        // all compared case-insensitively. It is stored as written.
        const bool known = grantee.compare(QLatin1String("public"), Qt::CaseInsensitive) == 0 ||
                           LocalServer::fixedDatabaseRoles().contains(grantee, Qt::CaseInsensitive) ||
                           std::any_of(users.begin(), users.end(), [&](const DatabaseUser& u) {
                               return u.name.compare(grantee, Qt::CaseInsensitive) == 0;
                           });
        if (!known)
            db.raise(err::ErrorsInCommand, QStringLiteral("There is no such user or group '%1'.").arg(grantee), 4604);
        grantees << grantee;
    } while (r.acceptComma());
    // WITH GRANT OPTION, CASCADE, AS role: the permission is the same
    while (!r.atEnd()) ++r.pos;
    // The grantor's right is checked only after every name and action has been validated.
    // Statement permissions, whose object is empty, need all or securityadmin, because ownership
    // cannot apply.
    const DatabaseRights& rights = db.rightsInside();
    // dbo, db_securityadmin, and the owner of the object
    if (!rights.all && !rights.securityadmin && (object.isEmpty() || !rights.owns(object)))
        db.raise(err::ErrorsInCommand, QStringLiteral("Grantor does not have GRANT permission."), 4613);
    const InternalWork internal;
    server.earlierUsersMayReadAndWrite(db.databaseName(), db.handle());
    // One row is written or deleted per grantee and action. For example, `GRANT SELECT, INSERT ON
    // T TO a, b` runs four statements.
    for (const QString& grantee : std::as_const(grantees))
        for (const QString& action : std::as_const(actions)) {
            sqlite3_stmt* st = db.prepareOrRaise(
                state == 'R' ? "DELETE FROM main.__kv_permissions WHERE grantee = ?1 COLLATE NOCASE AND object = ?2 "
                               "COLLATE NOCASE AND action = ?3"
                             : "INSERT OR REPLACE INTO main.__kv_permissions (grantee, object, action, state) VALUES "
                               "(?1, ?2, ?3, ?4)");
            const auto finalize = qScopeGuard([&st] { sqlite3_finalize(st); });
            const QByteArray g = grantee.toUtf8(), o = object.toUtf8(), a = action.toUtf8();
            bindGuarded(db, sqlite3_bind_text(st, 1, g.constData(), int(g.size()), SQLITE_TRANSIENT));
            bindGuarded(db, sqlite3_bind_text(st, 2, o.constData(), int(o.size()), SQLITE_TRANSIENT));
            bindGuarded(db, sqlite3_bind_text(st, 3, a.constData(), int(a.size()), SQLITE_TRANSIENT));
            // The state is bound as one byte, 'G' or 'D'. REVOKE's DELETE has no fourth parameter,
            // so nothing is bound for it.
            if (state != 'R') bindGuarded(db, sqlite3_bind_text(st, 4, &state, 1, SQLITE_TRANSIENT));
            // Any result other than SQLITE_DONE raises. Rows already written by earlier pairs in
            // the loop have already been executed by then.
            if (const int rc = sqlite3_step(st); rc != SQLITE_DONE) db.raiseSqlite(rc);
        }
    // These two calls run only after every row is written. A raise partway through skips both.
    rightsChanged();
    db.refreshRights(true);
    return ExecResult();
}

ExecResult restore(Database& db, Reader& r) {
    refuseBackupInTransaction(db);
    LocalServer& server = serverOf(db);
    const LoginId login = sessionLogin(db);
    // dbcreator is required for every RESTORE form, including the ones that only read a header.
    server.requireRole(login, {QStringLiteral("dbcreator")},
                       QStringLiteral("CREATE DATABASE permission denied in database 'master'."));
    const QString what = r.word();
    if (what == QLatin1String("FILELISTONLY") || what == QLatin1String("HEADERONLY") ||
        what == QLatin1String("VERIFYONLY") || what == QLatin1String("LABELONLY")) {
        ++r.pos;
        r.expect("FROM");
        const QString file = readMedia(r, server);
        if (r.accept("WITH"))
            do {
                if (r.word().isEmpty()) syntaxError(db, r.text());
                ++r.pos;
                // Options of the header-only forms are read and ignored. Each option may carry an
                // `= value`.
                if (r.acceptOp(u'=')) r.value();
            } while (r.acceptComma());
        if (!r.atEnd()) syntaxError(db, r.text());
        // The source file is checked before its header is read.
        server.checkBackupSource(file);
        const BackupHeader h = LocalServer::readBackupHeader(file);
        if (what == QLatin1String("FILELISTONLY")) {
            QVector<std::vector<kv::Variant>> rows;
            for (const BackupFile& f : h.files)
                rows.append({kv::Variant(f.logicalName), kv::Variant(f.physicalName), kv::Variant(f.type),
                             kv::Variant(QStringLiteral("PRIMARY")), kv::Variant(double(f.size)), kv::Variant(double(35184372080640.0))});
            return rowsResult({column("LogicalName", adVarWChar, 128), column("PhysicalName", adVarWChar, 260),
                               column("Type", adVarWChar, 1), column("FileGroupName", adVarWChar, 128),
                               column("Size", adNumeric, 20), column("MaxSize", adNumeric, 20)},
                              rows);
        }
        if (what == QLatin1String("HEADERONLY")) {
            // Fifteen values in the same order as the fifteen columns below. The constants are
            // fixed for every header.
            const std::vector<kv::Variant> row{
                kv::Variant(h.backupName), kv::Variant::null(), kv::Variant(int32_t(1)), kv::Variant::null(),
                kv::Variant(int32_t(0)), kv::Variant(int32_t(1)), kv::Variant(int32_t(2)), kv::Variant(h.userName),
                kv::Variant(h.serverName), kv::Variant(h.databaseName), kv::Variant(int32_t(1)), kv::Variant::null(),
                kv::Variant(double(h.size)), kv::Variant::date(h.backupStart), kv::Variant::date(h.backupFinish)};
            return rowsResult({column("BackupName", adVarWChar, 128), column("BackupDescription", adVarWChar, 255),
                               column("BackupType", adSmallInt, 2), column("ExpirationDate", adDBTimeStamp, 8),
                               column("Compressed", adTinyInt, 1), column("Position", adSmallInt, 2),
                               column("DeviceType", adTinyInt, 1), column("UserName", adVarWChar, 128),
                               column("ServerName", adVarWChar, 128), column("DatabaseName", adVarWChar, 128),
                               column("DatabaseVersion", adInteger, 4), column("DatabaseCreationDate", adDBTimeStamp, 8),
                               column("BackupSize", adNumeric, 20), column("BackupStartDate", adDBTimeStamp, 8),
                               column("BackupFinishDate", adDBTimeStamp, 8)},
                              {row});
        }
        // VERIFYONLY and LABELONLY both end here with the same message.
        ExecResult result;  // the header and its copy were read whole
        result.messages << QStringLiteral("The backup set on file 1 is valid.");
        return result;
    }
    // LOG is refused after the dbcreator check, so a login without that role gets the permission
    // error instead.
    if (what == QLatin1String("LOG")) db.raise(err::ErrorsInCommand, QStringLiteral("The local server keeps no transaction log."), 4208);
    r.expect("DATABASE");
    const QString name = r.name();
    r.expect("FROM");
    const QString file = readMedia(r, server);
    bool replace = false;
    QHash<QString, QString> moves;
    if (r.accept("WITH")) {
        do {
            const QString option = r.word();
            if (option.isEmpty()) syntaxError(db, r.text());
            ++r.pos;
            if (option == QLatin1String("REPLACE")) {
                replace = true;
            } else if (option == QLatin1String("MOVE")) {
                const QString logical = r.value();
                r.expect("TO");
                // `MOVE 'logical' TO 'physical'`. A repeated logical name keeps its last target,
                // because QHash::insert replaces the earlier entry.
                moves.insert(logical, r.value());
            } else if (option == QLatin1String("FILE") || option == QLatin1String("STATS")) {
                // The values of FILE and STATS are read and ignored.
                if (r.acceptOp(u'=')) r.value();
            } else if (option == QLatin1String("NORECOVERY") || option == QLatin1String("STANDBY")) {
                db.raise(err::ErrorsInCommand, QStringLiteral("The local server restores with recovery only."), 3032);
            } else if (option != QLatin1String("RECOVERY") && option != QLatin1String("CHECKSUM")) {
                syntaxError(db, option);
            }
        } while (r.acceptComma());
    }
    if (!r.atEnd()) syntaxError(db, r.text());
    // The connection's own database cannot be restored over, whatever the case of the name.
    if (name.compare(db.databaseName(), Qt::CaseInsensitive) == 0)
        db.raise(err::ErrorsInCommand,
                 QStringLiteral("Exclusive access could not be obtained because the database '%1' is in use.").arg(name), 3101);
    // This is recorded before the restore, so only a database that did not exist before gets the
    // restoring login as its owner.
    const bool existed = server.database(name).has_value();
    // waits for other connections' locks as long as the command may run
    // a new file goes into the server's folder; elsewhere for a sysadmin alone
    const DatabaseInfo restored =
        server.restoreDatabase(name, file, replace, moves, db.commandTimeout(), server.hasRole(login, {}));
    if (!existed) server.setDatabaseOwner(restored.name, login);
    server.adoptEarlierUsers(restored.name);
    ExecResult result;
    result.messages << QStringLiteral("RESTORE DATABASE successfully processed database '%1'.").arg(name);
    return result;
}

// Arguments of a system procedure by position or by name.
struct Args {
    const std::vector<ParamValue>& params;
    bool byName;
    QStringList names;
    // By name, k picks names[k], and a parameter matches once its '@' is removed. For example,
    // "@name_in_db" matches when k is 1 with {"loginame", "name_in_db"}. The last match wins.
    QString operator()(int k) const {
        const ParamValue* p = nullptr;
        if (byName) {
            for (const ParamValue& v : params)
                if (QString(v.name).remove(u'@').compare(names.value(k), Qt::CaseInsensitive) == 0) p = &v;
        } else {
            int n = 0;
            for (const ParamValue& v : params)
                if (v.direction != 4 && n++ == k) p = &v;
        }
        // An absent, null, empty or missing argument all come back as an empty string, so callers
        // cannot tell an omitted argument from an empty one.
        return !p || p->value.isNull() || p->value.isEmpty() || p->value.isMissing() ? QString() : p->value.toString();
    }
};

[[noreturn]] void noUserAdmin(Database& db) {
    db.raise(err::ErrorsInCommand, QStringLiteral("User does not have permission to perform this action."), 15247);
}

void requireUserAdmin(Database& db, LocalServer& server) {
    if (!server.managesUsers(sessionLogin(db), db.databaseName())) noUserAdmin(db);
}

void requireRoleAdmin(Database& db, LocalServer& server) {
    if (!server.managesRoleMembers(sessionLogin(db), db.databaseName())) noUserAdmin(db);
}

}  // namespace

namespace {
// Names that namesSystemProcedure recognises even without a master qualifier.
const char* const kSystemProcedures[] = {
    "sp_grantdbaccess", "sp_adduser",        "sp_revokedbaccess",  "sp_dropuser",
    "sp_addrolemember", "sp_droprolemember", "sp_attach_db",       "sp_attach_single_file_db",
    "sp_detach_db",     "sp_cycle_errorlog", "xp_get_tape_devices"};

// The name without brackets and its qualifiers; `master` tells whether it named master.
QString procedureName(const QString& rawName, bool* master) {
    // The name is lower-cased and brackets are removed everywhere. For example,
    // `[Master].[dbo].[SP_AddUser]` becomes "master.dbo.sp_adduser", then "sp_adduser", with
    // master set.
    QString name = rawName.trimmed().toLower();
    name.remove(u'[').remove(u']');
    *master = false;
    for (const char* prefix : {"master.dbo.", "master.."})
        if (name.startsWith(QLatin1String(prefix))) {
            name = name.mid(int(strlen(prefix)));
            *master = true;
        }
    // This runs after the master prefixes are stripped, so both `dbo.sp_x` and `master.dbo.sp_x`
    // end up as "sp_x".
    if (name.startsWith(QLatin1String("dbo."))) name = name.mid(4);
    return name;
}
}  // namespace

bool namesSystemProcedure(const QString& rawName) {
    bool master = false;
    const QString name = procedureName(rawName, &master);
    // Any master-qualified name counts, even one that is not in the list.
    if (master) return true;
    for (const char* known : kSystemProcedures)
        if (name == QLatin1String(known)) return true;
    return false;
}

bool writesServerCatalogue(QStringView word) {
    static constexpr QLatin1StringView kNames[] = {
        QLatin1StringView("sp_attach_db"), QLatin1StringView("sp_attach_single_file_db"),
        QLatin1StringView("sp_detach_db"), QLatin1StringView("sp_cycle_errorlog")};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](QLatin1StringView name) {
        // The word is compared whole and case-insensitively, with no qualifier stripping. The size
        // test rules out prefixes first.
        return word.size() == name.size() && word.compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool isServerStatement(const TokenCursor& tok, int i) {
    return tok.isAny(i, u"BACKUP", u"RESTORE") || tok.isAny(i, u"GRANT", u"DENY", u"REVOKE");
}

ExecResult runServerStatement(Database& db, const QString& src, const std::vector<Token>& t, int from, int to,
                              const std::function<kv::Variant(const QString&)>& eval) {
    Reader r(db, src, t, from, to, eval);
    // The keyword is not consumed here, because permissions() reads it again itself.
    if (r.word() == QLatin1String("GRANT") || r.word() == QLatin1String("DENY") || r.word() == QLatin1String("REVOKE"))
        return permissions(db, r);
    if (r.accept("BACKUP")) return backup(db, r);
    // Anything that is not GRANT, DENY, REVOKE or BACKUP must be RESTORE. Otherwise the syntax
    // error names the token found.
    r.expect("RESTORE");
    return restore(db, r);
}

std::optional<ExecResult> runSystemProcedure(Database& db, const QString& rawName, std::vector<ParamValue>& params,
                                             bool byName) {
    bool master = false;
    const QString name = procedureName(rawName, &master);
    // nullopt hands the name back to the caller. This happens for names without an sp_ or xp_
    // prefix, and at the end for sp_ names handled nowhere here.
    if (!name.startsWith(QLatin1String("sp_")) && !name.startsWith(QLatin1String("xp_"))) return std::nullopt;
    const auto args = [&](QStringList names) { return Args{params, byName, std::move(names)}; };
    ExecResult result;
    // This is answered before the server check, with one column and no rows.
    if (name == QLatin1String("xp_get_tape_devices")) return rowsResult({column("Name", adVarWChar, 256)}, {});
    // A connection without any server gets nullopt. A server that is not a LocalServer raises in
    // serverOf on the next line.
    if (!db.server()) return std::nullopt;
    LocalServer& server = serverOf(db);
    const LoginId login = sessionLogin(db);
    const QString database = db.databaseName();
    if (name == QLatin1String("sp_grantdbaccess") || name == QLatin1String("sp_adduser")) {
        const bool add = name == QLatin1String("sp_adduser");
        // Only sp_adduser reads a third argument, the role named by grpname.
        const Args a = args(add ? QStringList{"loginame", "name_in_db", "grpname"} : QStringList{"loginame", "name_in_db"});
        requireUserAdmin(db, server);
        // Naming a role also needs the right to manage role members, on top of the right to manage
        // users.
        if (add && !a(2).isEmpty()) requireRoleAdmin(db, server);
        // The user name defaults to the login's name. For example, `sp_grantdbaccess 'bob'` adds
        // user bob for login bob.
        const QString user = a(1).isEmpty() ? a(0) : a(1);
        server.addDatabaseUser(database, user, a(0), db.handle());
        if (add && !a(2).isEmpty()) server.addDatabaseRoleMember(database, a(2), user, db.handle());
        return result;
    }
    if (name == QLatin1String("sp_revokedbaccess") || name == QLatin1String("sp_dropuser")) {
        const Args a = args({QStringLiteral("name_in_db")});
        requireUserAdmin(db, server);
        server.removeDatabaseUser(database, a(0), db.handle());
        return result;
    }
    if (name == QLatin1String("sp_addrolemember") || name == QLatin1String("sp_droprolemember")) {
        const Args a = args({"rolename", "membername"});
        requireRoleAdmin(db, server);
        if (name == QLatin1String("sp_addrolemember")) server.addDatabaseRoleMember(database, a(0), a(1), db.handle());
        else server.removeDatabaseRoleMember(database, a(0), a(1), db.handle());
        return result;
    }
    if (name == QLatin1String("sp_attach_db") || name == QLatin1String("sp_attach_single_file_db")) {
        // Only the first two arguments are read, so further files passed to sp_attach_db are not
        // used.
        const Args a = args({"dbname", name == QLatin1String("sp_attach_db") ? "filename1" : "physname"});
        // The transaction check comes before the role check, and its message names CREATE
        // DATABASE.
        refuseInTransaction(db, "CREATE DATABASE");
        server.requireRole(login, {QStringLiteral("dbcreator")},
                           QStringLiteral("CREATE DATABASE permission denied in database 'master'."));
        // a file outside the server's folder for a sysadmin alone
        const DatabaseInfo attached = server.attachDatabase(a(0), a(1), server.hasRole(login, {}));
        // The attaching login becomes the owner of the attached database.
        server.setDatabaseOwner(attached.name, login);
        server.adoptEarlierUsers(attached.name);
        return result;
    }
    if (name == QLatin1String("sp_detach_db")) {
        const Args a = args({"dbname"});
        refuseInTransaction(db, "DBCC DETACHDB");
        // sysadmin alone: a detached file attached again belongs to whoever attaches it
        server.requireRole(login, {},
                           QStringLiteral("Only members of the sysadmin role can execute this stored procedure."));
        // The connection's own database cannot be detached. The comparison ignores case.
        if (a(0).compare(database, Qt::CaseInsensitive) == 0)
            db.raise(err::ErrorsInCommand, QStringLiteral("Cannot detach the database '%1' because it is currently in use.").arg(a(0)), 3703);
        server.detachDatabase(a(0));
        return result;
    }
    if (name == QLatin1String("sp_cycle_errorlog")) {
        server.requireRole(login, {}, QStringLiteral("Only members of sysadmin may cycle the error log."));
        server.cycleErrorLog();
        return result;
    }
    return std::nullopt;
}

void createServerDatabase(Database& db, const QString& name, const QString& file) {
    // The steps run in order: transaction check, server, dbcreator check, creation, then the
    // creating login set as owner.
    refuseInTransaction(db, "CREATE DATABASE");
    LocalServer& server = serverOf(db);
    const LoginId login = sessionLogin(db);
    server.requireRole(login, {QStringLiteral("dbcreator")},
                       QStringLiteral("CREATE DATABASE permission denied in database 'master'."));
    // a file outside the server's folder for a sysadmin alone
    server.createDatabase(name, file, server.hasRole(login, {}));
    server.setDatabaseOwner(name, login);
}

void dropServerDatabase(Database& db, const QString& name) {
    refuseInTransaction(db, "DROP DATABASE");
    LocalServer& server = serverOf(db);
    // A missing dbcreator role gets the same message as a database that does not exist.
    server.requireRole(
        sessionLogin(db), {QStringLiteral("dbcreator")},
        QStringLiteral("Cannot drop the database '%1', because it does not exist or you do not have permission.")
            .arg(name));
    server.dropDatabase(name);
}

}  // namespace sql
