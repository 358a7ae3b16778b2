// LocalServer's users and roles of each database, database owners and who
// may open a database.

#include "platform/sql/LocalServer_p.h"

#include "platform/sql/Authorizer.h"
#include "platform/sql/DbError.h"

#include <QHash>

#include <optional>

namespace sql {

using namespace serverimpl;

namespace {

bool hasTable(sqlite3* db, const char* table) {
    Query q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    q.bind(1, QString::fromLatin1(table));
    return q.next();
}

// Makes the user tables where they are missing; a file of an earlier build
// has its users mapped to logins first.
std::unique_ptr<Conn> userTables(LocalServer& server, const QString& database, sqlite3* through) {
    auto c = through ? std::make_unique<Conn>(through) : std::make_unique<Conn>(requireDatabase(server, database)->file, false);
    server.adoptEarlierUsers(database, c->db());
    server.earlierUsersMayReadAndWrite(database, c->db());
    c->exec(
        "CREATE TABLE IF NOT EXISTS __kv_users (name TEXT PRIMARY KEY COLLATE KVTEXT, login TEXT COLLATE KVTEXT, "
        "createdate REAL, sid TEXT);"
        "CREATE TABLE IF NOT EXISTS __kv_rolemembers (role TEXT NOT NULL COLLATE KVTEXT, "
        "member TEXT NOT NULL COLLATE KVTEXT, PRIMARY KEY (role, member));");
    return c;
}

bool isGuest(const QString& name) { return name.compare(QLatin1String("guest"), Qt::CaseInsensitive) == 0; }

// The user of the database file mapped to the login id, else its guest
// user while that is enabled (a "guest" without a login); nullopt when
// neither. A file whose users were never mapped to login ids maps them by
// login name.
std::optional<QString> mappedUser(sqlite3* file, const QString& sid, const QString& login) {
    sqlite3_stmt* st = nullptr;
    QByteArray key = sid.toUtf8();
    if (sqlite3_prepare_v2(file,
                           "SELECT name FROM main.__kv_users WHERE sid = ?1 OR (sid IS NULL AND name = 'guest' "
                           "COLLATE NOCASE AND COALESCE(login, '') = '') ORDER BY sid IS NULL LIMIT 1",
                           -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        st = nullptr;
        key = login.toUtf8();
        if (sqlite3_prepare_v2(file,
                               "SELECT name FROM main.__kv_users WHERE login = ?1 COLLATE NOCASE OR (name = 'guest' "
                               "COLLATE NOCASE AND COALESCE(login, '') = '') ORDER BY COALESCE(login, '') = '' LIMIT 1",
                               -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return std::nullopt;  // no users at all
        }
    }
    if (key.isEmpty()) sqlite3_bind_null(st, 1);
    else sqlite3_bind_text(st, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    std::optional<QString> found;
    if (sqlite3_step(st) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        found = text ? QString::fromUtf8(text, sqlite3_column_bytes(st, 0)) : QString();
    }
    sqlite3_finalize(st);
    return found;
}

const char* const kDatabaseRoles[] = {"public", "db_owner", "db_accessadmin", "db_securityadmin", "db_ddladmin",
                                      "db_backupoperator", "db_datareader", "db_datawriter", "db_denydatareader",
                                      "db_denydatawriter"};

}  // namespace

QStringList LocalServer::fixedDatabaseRoles() {
    QStringList out;
    for (const char* r : kDatabaseRoles) out << QString::fromLatin1(r);
    return out;
}

bool LocalServer::inDatabaseRole(const LoginId& login, const QString& database, const QStringList& roles) const {
    if (hasRole(login, {})) return true;
    // the users are listed with the logins that have their ids now: a removed login has none
    const QString name = loginOfSid(login.sid);
    if (name.isEmpty()) return false;
    for (const DatabaseUser& user : databaseUsers(database))
        if (!user.login.isEmpty() && user.login.compare(name, Qt::CaseInsensitive) == 0)
            for (const QString& role : roles)
                if (databaseRoleMembers(database, role).contains(user.name, Qt::CaseInsensitive)) return true;
    return false;
}

bool LocalServer::managesUsers(const LoginId& login, const QString& database) const {
    return inDatabaseRole(login, database, {QStringLiteral("db_owner"), QStringLiteral("db_accessadmin")});
}

bool LocalServer::managesRoleMembers(const LoginId& login, const QString& database) const {
    return inDatabaseRole(login, database, {QStringLiteral("db_owner")});
}

QString LocalServer::databaseOwner(const QString& database) const {
    QString sid;
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query q(m_impl->master->db(),
                "SELECT d.sid, l.name FROM sysdatabases d LEFT JOIN __kv_logins l ON l.sid = d.sid "
                "WHERE d.name = ? COLLATE NOCASE");
        q.bind(1, database.trimmed());
        if (!q.next()) return QString();
        if (!q.text(1).isEmpty()) return q.text(1);
        sid = q.text(0);
    }
    return sid == osUserSid() ? osUser() : QString();
}

void LocalServer::setDatabaseOwner(const QString& database, const LoginId& owner) {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "UPDATE sysdatabases SET sid = ? WHERE name = ? COLLATE NOCASE")
        .bind(1, owner.sid.isEmpty() ? QString() : owner.sid)
        .bind(2, database.trimmed())
        .run();
}

void LocalServer::adoptEarlierUsers(const QString& database, sqlite3* through) {
    const InternalWork internal;
    try {
        auto c = through ? std::make_unique<Conn>(through)
                         : std::make_unique<Conn>(requireDatabase(*this, database)->file, false);
        if (!hasTable(c->db(), "__kv_users") || hasColumn(c->db(), "__kv_users", "sid")) return;
        QVector<QPair<QString, QString>> logins;  // name, id
        {
            std::lock_guard<std::mutex> g(m_impl->mutex);
            Query q(m_impl->master->db(), "SELECT name, sid FROM __kv_logins");
            while (q.next()) logins.append({q.text(0), q.text(1)});
        }
        // earlier builds named the operating-system user by its user name alone
        logins.append({processUser(), osUserSid()});
        c->exec("SAVEPOINT kv_adopt_users");
        try {
            c->exec("ALTER TABLE __kv_users ADD COLUMN sid TEXT");
            for (const auto& [name, sid] : logins)
                Query(c->db(), "UPDATE __kv_users SET sid = ? WHERE sid IS NULL AND login = ? COLLATE NOCASE")
                    .bind(1, sid)
                    .bind(2, name)
                    .run();
            c->exec("RELEASE kv_adopt_users");
        } catch (...) {
            sqlite3_exec(c->db(), "ROLLBACK TO kv_adopt_users; RELEASE kv_adopt_users", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const DbError&) {
        // a file that cannot be written now keeps mapping its users by name until it can
    }
}

std::optional<DatabaseAccess> LocalServer::databaseAccess(const QString& login, const QString& database,
                                                          sqlite3* file) const {
    DatabaseAccess access;
    QString sid, owner;
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        sqlite3_stmt*& q = m_impl->accessQuery;
        if (!q &&
            sqlite3_prepare_v3(m_impl->master->db(),
                               "SELECT (SELECT sid FROM __kv_logins WHERE name = ?1 COLLATE NOCASE), "
                               "(SELECT sid FROM sysdatabases WHERE name = ?2 COLLATE NOCASE), "
                               "EXISTS (SELECT 1 FROM sysserverroles WHERE role = 'sysadmin' AND member = ?1 COLLATE "
                               "NOCASE), EXISTS (SELECT 1 FROM sysserverroles WHERE role = 'securityadmin' AND member "
                               "= ?1 COLLATE NOCASE), (SELECT name FROM __kv_logins WHERE name = ?1 COLLATE NOCASE)",
                               -1, SQLITE_PREPARE_PERSISTENT, &q, nullptr) != SQLITE_OK)
            fail(err::E_FAIL, QString::fromUtf8(sqlite3_errmsg(m_impl->master->db())));
        const QByteArray name = comparedName(login).toUtf8(), db = database.trimmed().toUtf8();
        sqlite3_bind_text(q, 1, name.constData(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(q, 2, db.constData(), int(db.size()), SQLITE_STATIC);
        const bool row = sqlite3_step(q) == SQLITE_ROW;
        const auto text = [&](int c) {
            const unsigned char* t = row ? sqlite3_column_text(q, c) : nullptr;
            return t ? QString::fromUtf8(reinterpret_cast<const char*>(t), sqlite3_column_bytes(q, c)) : QString();
        };
        sid = text(0);
        owner = text(1);
        access.loginName = text(4);
        access.sysadmin = row && sqlite3_column_int(q, 2) != 0;
        access.securityadmin = row && sqlite3_column_int(q, 3) != 0;
        sqlite3_reset(q);
        sqlite3_clear_bindings(q);
    }
    if (login == osUser()) {
        access.sysadmin = true;
        sid = osUserSid();
        access.loginName = login;
    }
    access.securityadmin = access.securityadmin || access.sysadmin;
    // the connection is a session of this login id from now on
    access.loginSid = sid;
    const auto granted = [&] {
        if (!sid.isEmpty()) access.session = holdSession(m_impl->sessions, sid);
        return access;
    };
    const QString lower = database.trimmed().toLower();
    const bool system = lower == QLatin1String("master") || lower == QLatin1String("msdb");
    access.userName = QStringLiteral("dbo");
    if (access.sysadmin) return granted();
    access.owner = !system && !sid.isEmpty() && sid == owner;
    if (access.owner) return granted();
    const std::optional<QString> user = mappedUser(file, sid, comparedName(login));
    // master and msdb are open to every login: as its user there, else as their guest
    access.userName = user ? *user : QStringLiteral("guest");
    if (system || user) return granted();
    return std::nullopt;
}

void LocalServer::earlierUsersMayReadAndWrite(const QString& database, sqlite3* through) {
    const InternalWork internal;
    Conn c(through);
    if (hasTable(c.db(), "__kv_permissions")) return;
    QStringList users;
    try {
        c.exec("SAVEPOINT kv_earlier_rights");
        try {
            if (hasTable(c.db(), "__kv_users")) {
                Query q(c.db(), "SELECT name FROM __kv_users ORDER BY createdate, rowid");
                while (q.next()) users << q.text(0);
            }
            c.exec(
                "CREATE TABLE IF NOT EXISTS __kv_rolemembers (role TEXT NOT NULL COLLATE KVTEXT, "
                "member TEXT NOT NULL COLLATE KVTEXT, PRIMARY KEY (role, member));"
                "CREATE TABLE __kv_permissions (grantee TEXT NOT NULL COLLATE KVTEXT, object TEXT NOT NULL COLLATE "
                "KVTEXT, action TEXT NOT NULL, state TEXT NOT NULL, PRIMARY KEY (grantee, object, action));");
            for (const QString& user : std::as_const(users))
                for (const char* role : {"db_datareader", "db_datawriter"})
                    Query(c.db(), "INSERT OR IGNORE INTO __kv_rolemembers (role, member) VALUES (?, ?)")
                        .bind(1, QString::fromLatin1(role))
                        .bind(2, user)
                        .run();
            c.exec("RELEASE kv_earlier_rights");
        } catch (...) {
            sqlite3_exec(c.db(), "ROLLBACK TO kv_earlier_rights; RELEASE kv_earlier_rights", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const DbError&) {
        return;  // a file that cannot be written keeps what its users could do before (databaseRights)
    }
    if (!users.isEmpty())
        log(QStringLiteral("Server"),
            QStringLiteral("Database '%1' was made by an earlier build: its users (%2) were given db_datareader and "
                           "db_datawriter, what they could do before.")
                .arg(database, users.join(QStringLiteral(", "))));
}

DatabaseRights LocalServer::databaseRights(const QString& login, const DatabaseAccess& access, const QString& database,
                                           sqlite3* file) {
    DatabaseRights rights;  // dbo: everything
    const QString lower = database.trimmed().toLower();
    if (lower == QLatin1String("master") || lower == QLatin1String("msdb")) return rights;
    earlierUsersMayReadAndWrite(database, file);
    if (access.sysadmin || access.owner) return rights;
    rights.all = false;
    const InternalWork internal;
    Conn c(file);
    // the login's user (by id; by name in a file whose users were never mapped), else the guest user
    QString user;
    if (hasTable(c.db(), "__kv_users")) {
        const bool byId = hasColumn(c.db(), "__kv_users", "sid");
        Query q(c.db(), byId ? "SELECT name FROM __kv_users WHERE sid = ?1 UNION ALL SELECT name FROM __kv_users "
                               "WHERE sid IS NULL AND name = 'guest' COLLATE NOCASE AND COALESCE(login, '') = ''"
                             : "SELECT name FROM __kv_users WHERE login = ?1 COLLATE NOCASE UNION ALL SELECT name "
                               "FROM __kv_users WHERE name = 'guest' COLLATE NOCASE AND COALESCE(login, '') = ''");
        q.bind(1, byId ? access.loginSid : comparedName(login));
        if (q.next()) user = q.text(0);
    }
    rights.user = user;
    QStringList principals{QStringLiteral("public")};
    if (!user.isEmpty()) {
        principals << user;
        if (hasTable(c.db(), "__kv_rolemembers")) {
            Query q(c.db(), "SELECT role FROM __kv_rolemembers WHERE member = ? COLLATE NOCASE");
            q.bind(1, user);
            while (q.next()) principals << q.text(0).toLower();
        }
    }
    if (principals.contains(QLatin1String("db_owner"))) {
        rights.all = true;
        return rights;
    }
    rights.ddladmin = principals.contains(QLatin1String("db_ddladmin"));
    rights.securityadmin = principals.contains(QLatin1String("db_securityadmin"));
    rights.reader = principals.contains(QLatin1String("db_datareader"));
    rights.writer = principals.contains(QLatin1String("db_datawriter"));
    rights.denyReader = principals.contains(QLatin1String("db_denydatareader"));
    rights.denyWriter = principals.contains(QLatin1String("db_denydatawriter"));
    if (!hasTable(c.db(), "__kv_permissions")) {
        // a file of an earlier build that could not be given its rights: as before
        rights.reader = rights.writer = !user.isEmpty();
        return rights;
    }
    Query q(c.db(), "SELECT grantee, object, action, state FROM __kv_permissions");
    while (q.next()) {
        if (!principals.contains(q.text(0), Qt::CaseInsensitive)) continue;
        // only what GRANT and DENY write: a row of another program grants nothing
        const QString kept = q.text(3);
        if (kept != QLatin1String("G") && kept != QLatin1String("D")) continue;
        int& state = rights.permissions[DatabaseRights::permissionKey(q.text(2), q.text(1))];
        state = kept == QLatin1String("D") ? -1 : (state < 0 ? -1 : 1);  // DENY wins
    }
    if (hasTable(c.db(), "__kv_owners")) {
        Query owners(c.db(), "SELECT object, owner FROM __kv_owners");
        while (owners.next()) {
            const QString owner = owners.text(1).trimmed();
            if (owner.isEmpty() || owner.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0) continue;
            rights.owners.insert(objectKey(owners.text(0)), owner);
        }
    }
    return rights;
}

QVector<DatabaseUser> LocalServer::databaseUsers(const QString& database, sqlite3* through) const {
    const auto info = requireDatabase(*this, database);
    QString owner = databaseOwner(info->name);
    if (owner.isEmpty()) {
        const QStringList admins = roleMembers(QStringLiteral("sysadmin"));
        owner = admins.isEmpty() ? osUser() : admins.first();
    }
    QVector<DatabaseUser> out{DatabaseUser{QStringLiteral("dbo"), owner}};
    const InternalWork internal;
    auto owned = through ? std::make_unique<Conn>(through) : std::make_unique<Conn>(info->file, false);
    Conn& c = *owned;
    if (!hasTable(c.db(), "__kv_users")) return out;
    if (!hasColumn(c.db(), "__kv_users", "sid")) {
        // not yet mapped to login ids
        Query q(c.db(), "SELECT name, login FROM __kv_users ORDER BY createdate, rowid");
        while (q.next()) out.append(DatabaseUser{q.text(0), q.text(1)});
        return out;
    }
    QHash<QString, QString> names;  // id -> login
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query q(m_impl->master->db(), "SELECT sid, name FROM __kv_logins WHERE sid IS NOT NULL");
        while (q.next()) names.insert(q.text(0), q.text(1));
    }
    names.insert(osUserSid(), osUser());
    Query q(c.db(), "SELECT name, sid FROM __kv_users ORDER BY createdate, rowid");
    while (q.next()) out.append(DatabaseUser{q.text(0), names.value(q.text(1))});
    return out;
}

void LocalServer::addDatabaseUser(const QString& database, const QString& user, const QString& login, sqlite3* through) {
    const InternalWork internal;
    const QString name = user.trimmed().isEmpty() ? login.trimmed() : user.trimmed();
    if (name.isEmpty()) fail(err::ErrorsInCommand, QStringLiteral("A user needs a name or a login."), 15007);
    if (hasControlCharacter(name))
        fail(err::ErrorsInCommand,
             QStringLiteral("'%1' is not a valid name because it contains invalid characters.").arg(name), 15006);
    // "guest" without a login of that name: the database's guest user, which lets every login in
    const bool guest =
        isGuest(name) && (login.trimmed().isEmpty() || (isGuest(login.trimmed()) && !loginExists(login)));
    const QString sid = guest ? QString() : loginSid(login.trimmed());
    if (!guest && sid.isEmpty())
        fail(err::ErrorsInCommand, QStringLiteral("'%1' is not a valid login or you do not have permission.").arg(login), 15007);
    for (const DatabaseUser& u : databaseUsers(database, through)) {
        if (u.name.compare(name, Qt::CaseInsensitive) == 0 || fixedDatabaseRoles().contains(name, Qt::CaseInsensitive))
            fail(err::ErrorsInCommand, QStringLiteral("User or role '%1' already exists in the current database.").arg(name), 15023);
        if (!guest && u.login.compare(login.trimmed(), Qt::CaseInsensitive) == 0)
            fail(err::ErrorsInCommand, QStringLiteral("The login already has an account under a different user name."), 15063);
    }
    auto c = userTables(*this, database, through);
    Query(c->db(), "INSERT INTO __kv_users (name, login, createdate, sid) VALUES (?, ?, ?, ?)")
        .bind(1, guest ? QStringLiteral("guest") : name)
        .bind(2, guest ? QString() : login.trimmed())
        .bind(3, now())
        .bind(4, sid)
        .run();
    rightsChanged();
}

void LocalServer::removeDatabaseUser(const QString& database, const QString& user, sqlite3* through) {
    const InternalWork internal;
    if (user.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0)
        fail(err::ErrorsInCommand, QStringLiteral("The user 'dbo' cannot be dropped."), 15150);
    auto c = userTables(*this, database, through);
    if (hasTable(c->db(), "__kv_owners")) {
        Query owns(c->db(), "SELECT 1 FROM __kv_owners WHERE owner = ? COLLATE NOCASE");
        owns.bind(1, user);
        if (owns.next())
            fail(err::ErrorsInCommand, QStringLiteral("The user owns objects in the database and cannot be dropped."),
                 15183);
    }
    Query(c->db(), "DELETE FROM __kv_users WHERE name = ? COLLATE NOCASE").bind(1, user).run();
    if (sqlite3_changes(c->db()) == 0)
        fail(err::ErrorsInCommand, QStringLiteral("User '%1' does not exist in the current database.").arg(user), 15008);
    Query(c->db(), "DELETE FROM __kv_rolemembers WHERE member = ? COLLATE NOCASE").bind(1, user).run();
    // a user given access later under the name starts without its permissions
    if (hasTable(c->db(), "__kv_permissions"))
        Query(c->db(), "DELETE FROM __kv_permissions WHERE grantee = ? COLLATE NOCASE").bind(1, user).run();
    rightsChanged();
}

QStringList LocalServer::databaseRoleMembers(const QString& database, const QString& role) const {
    const auto info = requireDatabase(*this, database);
    QStringList out;
    if (role.compare(QLatin1String("db_owner"), Qt::CaseInsensitive) == 0) out << QStringLiteral("dbo");
    Conn c(info->file, false);
    if (!hasTable(c.db(), "__kv_rolemembers")) return out;
    Query q(c.db(), "SELECT member FROM __kv_rolemembers WHERE role = ? COLLATE NOCASE ORDER BY member");
    q.bind(1, role);
    while (q.next()) out << q.text(0);
    return out;
}

void LocalServer::addDatabaseRoleMember(const QString& database, const QString& role, const QString& user,
                                        sqlite3* through) {
    if (!fixedDatabaseRoles().contains(role, Qt::CaseInsensitive))
        fail(err::ErrorsInCommand, QStringLiteral("The role '%1' does not exist in the current database.").arg(role), 15014);
    bool known = false;
    for (const DatabaseUser& u : databaseUsers(database, through))
        known = known || u.name.compare(user, Qt::CaseInsensitive) == 0;
    if (!known)
        fail(err::ErrorsInCommand, QStringLiteral("User or role '%1' does not exist in this database.").arg(user), 15410);
    const InternalWork internal;
    auto c = userTables(*this, database, through);
    Query(c->db(), "INSERT OR IGNORE INTO __kv_rolemembers (role, member) VALUES (?, ?)").bind(1, role.toLower()).bind(2, user).run();
    rightsChanged();
}

void LocalServer::removeDatabaseRoleMember(const QString& database, const QString& role, const QString& user,
                                           sqlite3* through) {
    const InternalWork internal;
    auto c = userTables(*this, database, through);
    Query(c->db(), "DELETE FROM __kv_rolemembers WHERE role = ? COLLATE NOCASE AND member = ? COLLATE NOCASE")
        .bind(1, role).bind(2, user).run();
    rightsChanged();
}

}  // namespace sql
