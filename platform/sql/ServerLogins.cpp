// LocalServer's logins, their passwords and the server roles.

#include "platform/sql/LocalServer_p.h"

#include "platform/sql/Passwords.h"

#include <QCryptographicHash>
#include <QFile>
#include <QScopeGuard>
#include <QSysInfo>

#include <algorithm>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace sql {

using namespace serverimpl;

namespace {

const char* const kRoles[] = {"sysadmin", "securityadmin", "serveradmin", "setupadmin", "processadmin",
                              "diskadmin", "dbcreator", "bulkadmin"};

}  // namespace

namespace serverimpl {

// The user this process runs as, from the system's user database (its
// number where that has no entry); never a name from the environment.
QString processUser() {
    const uid_t uid = ::geteuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? int(size) : 16384, Qt::Uninitialized);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), size_t(buffer.size()), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString osUserSid() {
    static const QString sid = QStringLiteral("os:") + processUser();
    return sid;
}

QString comparedName(const QString& name) {
    qsizetype end = name.size();
    while (end > 0 && name.at(end - 1) == u' ') --end;
    return name.left(end);
}

bool hasControlCharacter(const QString& name) {
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

namespace {

// The byte of "sessions.lock" that marks a login's sessions: made of its id
// alike in every process (48 bits of its digest).
off_t markByte(const QString& sid) {
    const QByteArray h = QCryptographicHash::hash(sid.toUtf8(), QCryptographicHash::Sha256);
    quint64 at = 0;
    for (int i = 0; i < 6; ++i) at = (at << 8) | quint8(h[i]);
    return off_t(at);
}

// F_SETLK/F_SETLKW/F_GETLK on one byte; false when the system refuses.
bool lockCall(int fd, int command, struct flock& l) {
    for (;;) {
        if (::fcntl(fd, command, &l) == 0) return true;
        if (errno != EINTR) return false;
    }
}

struct flock byteLock(short type, off_t at) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = 1;
    return l;
}

// Opens the marks' file when first needed (under the sessions' mutex):
// written where the folder allows, else read.
void openMarks(Sessions& s) {
    if (s.fd >= 0) return;
    const QByteArray path = QFile::encodeName(s.lockFile);
    s.fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (s.fd < 0) s.fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

// One session of a login while it lives: the first of the login in this
// process marks it for the others, the last one lets the mark go.
class SessionHold {
public:
    SessionHold(std::shared_ptr<Sessions> sessions, QString sid)
        : m_sessions(std::move(sessions)), m_sid(std::move(sid)) {
        std::lock_guard<std::mutex> g(m_sessions->mutex);
        if (++m_sessions->open[m_sid] > 1) return;
        openMarks(*m_sessions);
        // waits while another process removes the login
        struct flock l = byteLock(F_RDLCK, markByte(m_sid));
        if (m_sessions->fd >= 0) lockCall(m_sessions->fd, F_SETLKW, l);
    }
    ~SessionHold() {
        std::lock_guard<std::mutex> g(m_sessions->mutex);
        const auto it = m_sessions->open.find(m_sid);
        if (it == m_sessions->open.end() || --*it > 0) return;
        m_sessions->open.erase(it);
        // a login of this process whose id shares the byte keeps its mark
        const off_t at = markByte(m_sid);
        for (auto o = m_sessions->open.cbegin(); o != m_sessions->open.cend(); ++o)
            if (markByte(o.key()) == at) return;
        struct flock l = byteLock(F_UNLCK, at);
        if (m_sessions->fd >= 0) lockCall(m_sessions->fd, F_SETLK, l);
    }
    SessionHold(const SessionHold&) = delete;
    SessionHold& operator=(const SessionHold&) = delete;

private:
    std::shared_ptr<Sessions> m_sessions;
    QString m_sid;
};

}  // namespace

Sessions::Sessions(QString file) : lockFile(std::move(file)) {}

Sessions::~Sessions() {
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<Sessions> sessionsOf(const QString& folder) {
    static std::mutex mutex;
    static QHash<QString, std::weak_ptr<Sessions>> all;
    std::lock_guard<std::mutex> g(mutex);
    std::weak_ptr<Sessions>& known = all[folder];
    if (auto s = known.lock()) return s;
    auto s = std::make_shared<Sessions>(folder + QStringLiteral("/sessions.lock"));
    known = s;
    return s;
}

std::shared_ptr<const void> holdSession(const std::shared_ptr<Sessions>& sessions, const QString& sid) {
    return std::make_shared<const SessionHold>(sessions, sid);
}

bool withoutSessions(Sessions& sessions, const QString& sid, const std::function<void()>& change) {
    std::lock_guard<std::mutex> g(sessions.mutex);  // no session of this process begins meanwhile
    if (sessions.open.value(sid) > 0) return false;
    openMarks(sessions);
    if (sessions.fd < 0) {
        change();
        return true;
    }
    const off_t at = markByte(sid);
    bool shared = false;  // a mark of this process on the same byte, another login's
    for (auto o = sessions.open.cbegin(); o != sessions.open.cend(); ++o) shared = shared || markByte(o.key()) == at;
    struct flock l = byteLock(F_WRLCK, at);
    if (shared || !lockCall(sessions.fd, F_SETLK, l)) {
        // only asked, where this process's own lock would be taken over or
        // the file is read here
        if (errno == EAGAIN || errno == EACCES) return false;
        l = byteLock(F_WRLCK, at);
        if (lockCall(sessions.fd, F_GETLK, l) && l.l_type != F_UNLCK) return false;
        change();
        return true;
    }
    const auto release = qScopeGuard([&] {
        struct flock u = byteLock(F_UNLCK, at);
        lockCall(sessions.fd, F_SETLK, u);
    });
    change();
    return true;
}

}  // namespace serverimpl

QString LocalServer::osUser() {
    static const QString name = [] {
        QString machine = QSysInfo::machineHostName().section(u'.', 0, 0).toUpper();
        if (machine.isEmpty()) machine = QStringLiteral("LOCALHOST");
        return machine + u'\\' + processUser();
    }();
    return name;
}

QVector<LoginInfo> LocalServer::logins() const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QVector<LoginInfo> out;
    Query q(m_impl->master->db(), "SELECT name, type, dbname, createdate, sid FROM __kv_logins ORDER BY name");
    while (q.next()) out.append(LoginInfo{q.text(0), q.integer(1), q.text(2), q.real(3), q.text(4)});
    return out;
}

bool LocalServer::loginExists(const QString& name) const { return !storedLogin(name).isEmpty(); }

// The login's name as the server keeps it, found as T-SQL compares names;
// empty for none.
QString LocalServer::storedLogin(const QString& name) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query q(m_impl->master->db(), "SELECT name FROM __kv_logins WHERE name = ? COLLATE NOCASE");
    q.bind(1, comparedName(name));
    return q.next() ? q.text(0) : QString();
}

namespace {
// A refused name as an error shows it: control characters as "?".
QString shownName(const QString& name) {
    QString out = name.left(LocalServer::kMaxNameLength);
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control) c = u'?';
    return out;
}
}  // namespace

void LocalServer::addLogin(const QString& given, const QString& password, int type) {
    // kept as T-SQL compares it: "bob " is the login "bob"
    const QString name = comparedName(given);
    if (name.trimmed().isEmpty()) fail(err::ErrorsInCommand, QStringLiteral("A login needs a name."), 15007);
    // a SQL login's name holds no backslash (that is how operating-system logins are written), no
    // login's a control character (a NUL would end it for every reader of plain C text)
    if (name.size() > kMaxNameLength || hasControlCharacter(name) || (type == 2 && name.contains(u'\\')) ||
        name == osUser())
        fail(err::ErrorsInCommand,
             QStringLiteral("'%1' is not a valid name because it contains invalid characters.").arg(shownName(name)),
             15006);
    if (loginExists(name)) fail(err::ErrorsInCommand, QStringLiteral("The login '%1' already exists.").arg(name), 15025);
    const QByteArray salt = passwords::newSalt();
    const QByteArray hash = passwords::hash(password.toUtf8(), salt, passwords::kIterations);
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(),
          "INSERT INTO __kv_logins (name, type, salt, hash, iterations, dbname, createdate, sid) "
          "VALUES (?, ?, ?, ?, ?, 'master', ?, lower(hex(randomblob(16))))")
        .bind(1, name)
        .bind(2, type)
        .bindBlob(3, salt)
        .bindBlob(4, hash)
        .bind(5, passwords::kIterations)
        .bind(6, now())
        .run();
}

void LocalServer::removeLogin(const QString& given) {
    const QString name = storedLogin(given);
    const QString sid = name.isEmpty() ? QString() : loginSid(name);
    if (sid.isEmpty())
        fail(err::ErrorsInCommand, QStringLiteral("Cannot drop the login '%1', because it does not exist.").arg(given),
             15151);
    // a session keeps the rights of its login's id; while one is open, in
    // any process of the machine, the login stays
    const bool removed = withoutSessions(*m_impl->sessions, sid, [&] {
        // a job's steps run with its owner's rights: a job without its owner would have none to run with
        if (const int jobs = jobsOwnedBy(sid); jobs > 0)
            fail(err::ErrorsInCommand,
                 QStringLiteral("This login is the owner of %1 job(s). You must delete or reassign these jobs before "
                                "the login can be dropped.")
                     .arg(jobs),
                 15170);
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query(m_impl->master->db(), "DELETE FROM __kv_logins WHERE sid = ?").bind(1, sid).run();
        Query(m_impl->master->db(), "DELETE FROM sysserverroles WHERE member = ? COLLATE NOCASE").bind(1, name).run();
    });
    if (!removed)
        fail(err::ErrorsInCommand,
             QStringLiteral("Could not drop login '%1' as the user is currently logged in.").arg(name), 15434);
    passwords::forget(m_folder, name);
}

void LocalServer::setPassword(const QString& given, const QString& password) {
    const QString name = storedLogin(given);
    if (name.isEmpty()) fail(err::ErrorsInCommand, QStringLiteral("The login '%1' does not exist.").arg(given), 15151);
    const QByteArray salt = passwords::newSalt();
    const QByteArray hash = passwords::hash(password.toUtf8(), salt, passwords::kIterations);
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "UPDATE __kv_logins SET salt = ?, hash = ?, iterations = ? WHERE name = ? COLLATE NOCASE")
        .bindBlob(1, salt).bindBlob(2, hash).bind(3, passwords::kIterations).bind(4, name)
        .run();
    passwords::forget(m_folder, name);
}

void LocalServer::setDefaultDatabase(const QString& given, const QString& database) {
    const QString name = storedLogin(given);
    if (name.isEmpty()) fail(err::ErrorsInCommand, QStringLiteral("The login '%1' does not exist.").arg(given), 15151);
    const auto info = requireDatabase(*this, database);
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "UPDATE __kv_logins SET dbname = ? WHERE name = ? COLLATE NOCASE")
        .bind(1, info->name)
        .bind(2, name)
        .run();
}

void LocalServer::logFailedLogin(const QString& name) const {
    // a name longer than any login's is cut, and says so
    if (name.size() <= kMaxNameLength)
        log(QStringLiteral("Logon"), QStringLiteral("Login failed for user '%1'.").arg(name));
    else
        log(QStringLiteral("Logon"), QStringLiteral("Login failed for user '%1...' (a name of %2 characters, cut).")
                                         .arg(name.left(kMaxNameLength))
                                         .arg(name.size()));
}

namespace {
// What a failed login for an unknown name computes, so that it costs as
// long as one for a known name.
const QByteArray& dummySalt() {
    static const QByteArray salt = passwords::newSalt();
    return salt;
}
}  // namespace

bool LocalServer::checkPassword(const QString& name, const QString& password) const {
    QByteArray salt, hash;
    QString stored;
    int iterations = 0;
    bool known = false;
    // no login has a longer name, nor a control character in it, nor a SQL login a backslash
    if (name.size() > kMaxNameLength || name.contains(u'\\') || hasControlCharacter(name)) {
        passwords::hash(password.toUtf8(), dummySalt(), passwords::kIterations);
        logFailedLogin(name);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query q(m_impl->master->db(),
                "SELECT salt, hash, iterations, type, name FROM __kv_logins WHERE name = ? COLLATE NOCASE");
        q.bind(1, comparedName(name));
        known = q.next() && q.integer(3) == 2;  // operating-system logins have no password
        if (known) {
            salt = q.blob(0);
            hash = q.blob(1);
            iterations = q.integer(2);
            stored = q.text(4);
        }
    }
    if (!known) {
        passwords::hash(password.toUtf8(), dummySalt(), passwords::kIterations);
        logFailedLogin(name);
        return false;
    }
    if (!passwords::verify(m_folder, stored, salt, hash, iterations, password)) {
        logFailedLogin(name);
        return false;
    }
    return true;
}

QStringList LocalServer::serverRoles() const {
    QStringList out;
    for (const char* r : kRoles) out << QString::fromLatin1(r);
    return out;
}

QStringList LocalServer::roleMembers(const QString& role) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QStringList out;
    Query q(m_impl->master->db(), "SELECT member FROM sysserverroles WHERE role = ? COLLATE NOCASE ORDER BY member");
    q.bind(1, role);
    while (q.next()) out << q.text(0);
    return out;
}

bool LocalServer::isRoleMember(const QString& role, const QString& login) const {
    if (role.compare(QLatin1String("sysadmin"), Qt::CaseInsensitive) == 0 && login == osUser()) return true;
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query q(m_impl->master->db(), "SELECT 1 FROM sysserverroles WHERE role = ? COLLATE NOCASE AND member = ? COLLATE NOCASE");
    q.bind(1, role).bind(2, comparedName(login));
    return q.next();
}

void LocalServer::addRoleMember(const QString& role, const QString& login) {
    if (!serverRoles().contains(role, Qt::CaseInsensitive))
        fail(err::ErrorsInCommand, QStringLiteral("'%1' is not a valid role.").arg(role), 15014);
    const QString member = login == osUser() ? login : storedLogin(login);
    if (member.isEmpty())
        fail(err::ErrorsInCommand, QStringLiteral("The login '%1' does not exist.").arg(login), 15007);
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(), "INSERT OR IGNORE INTO sysserverroles (role, member) VALUES (?, ?)")
        .bind(1, role.toLower())
        .bind(2, member)
        .run();
}

void LocalServer::removeRoleMember(const QString& role, const QString& login) {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query(m_impl->master->db(),
          "DELETE FROM sysserverroles WHERE role = ? COLLATE NOCASE AND member = ? COLLATE NOCASE")
        .bind(1, role)
        .bind(2, comparedName(login))
        .run();
}

bool LocalServer::hasRole(const LoginId& login, const QStringList& roles) const {
    if (login.sid.isEmpty()) return false;
    if (login.sid == osUserSid()) return true;
    // the roles of the login that has this id now: none once it was removed
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query q(m_impl->master->db(),
            "SELECT r.role FROM __kv_logins l JOIN sysserverroles r ON r.member = l.name COLLATE NOCASE "
            "WHERE l.sid = ?");
    q.bind(1, login.sid);
    while (q.next()) {
        const QString role = q.text(0);
        if (role.compare(QLatin1String("sysadmin"), Qt::CaseInsensitive) == 0 ||
            roles.contains(role, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void LocalServer::requireRole(const LoginId& login, const QStringList& roles, const QString& deniedText) const {
    if (!hasRole(login, roles)) fail(err::ErrorsInCommand, deniedText, 262);
}

QString LocalServer::loginOfSid(const QString& sid) const {
    if (sid.isEmpty()) return QString();
    if (sid == osUserSid()) return osUser();
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query q(m_impl->master->db(), "SELECT name FROM __kv_logins WHERE sid = ?");
    q.bind(1, sid);
    return q.next() ? q.text(0) : QString();
}

QString LocalServer::loginSid(const QString& login) const {
    if (login == osUser()) return osUserSid();
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        Query q(m_impl->master->db(), "SELECT sid FROM __kv_logins WHERE name = ? COLLATE NOCASE");
        q.bind(1, comparedName(login));
        if (q.next()) return q.text(0);
    }
    return QString();
}

}  // namespace sql
