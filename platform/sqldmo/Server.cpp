/*
 * Wraps a local data layer in a scripting object model for server administration. SQLServer keeps
 * one master connection, opened from a connect string. Each collection accessor builds an
 * ObjectList whose Source lambdas capture a shared pointer to the server and query the local
 * server again on every call. Statements run through serverCall, which turns data-layer DbError
 * exceptions into raised script errors. Their results are copied into QueryResults as result sets
 * with 1-based rows and columns. Login and BackupDevice objects can be edited until they are added
 * to a collection, after which bind or bindListed fix their identity. Nearly every server method
 * needs a prior Connect; requireConnected raises otherwise.
 */
#include "platform/sqldmo/SQLDMO.h"

#include "platform/sqldmo/Database.h"
#include "platform/sqldmo/Jobs.h"

#include "platform/ado/Connection.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/sql/Database.h"
#include "platform/sql/LocalServer.h"
#include "platform/sql/RowBuffer.h"
#include "platform/sql/Rows.h"

#include <QSysInfo>
#include <QFileInfo>
#include <QStorageInfo>

namespace SQLDMO {

// Registers the four scriptable classes, each under a program id and a class id; ObjectList,
// Names, ServerRole and the database objects are not registered here and are reached through
// server methods.
KV_REGISTER_CLASS(SQLServer, "SQLDMO.SQLServer", "{58B45962-EEB6-4047-885D-FFA462FD970C}");
KV_REGISTER_CLASS(Login, "SQLDMO.Login", "{7C1D6A3E-2B64-4C4A-9E2B-35B1C39A0D11}");
KV_REGISTER_CLASS(BackupDevice, "SQLDMO.BackupDevice", "{0E7E4E58-61A9-4F3B-B3F0-96B7F0A3D5C2}");
KV_REGISTER_CLASS(QueryResults, "SQLDMO.QueryResults", "{4F0C2B8D-8C87-4B7E-9A55-0F64E7F6E0A3}");

namespace {

// Prepended to server error texts and messages that do not already begin with a bracketed source,
// so they read like driver output.
const QString kDriverPrefix = QStringLiteral("[Microsoft][ODBC SQL Server Driver][SQL Server]");

// A string index matches names case-insensitively, and the first hit wins; any other value is a
// 1-based position. With three names, index 3 gives 2, while 0 or 4 give -1. Missing, null, empty
// and object values never match.
int indexOf(const QStringList& names, const kv::Variant& index) {
    if (index.isString()) {
        for (int i = 0; i < names.size(); ++i)
            if (names.at(i).compare(index.rawString(), Qt::CaseInsensitive) == 0) return i;
        return -1;
    }
    if (index.isMissing() || index.isNull() || index.isEmpty() || index.isObject()) return -1;
    const int n = index.toLong();
    return n >= 1 && n <= names.size() ? n - 1 : -1;
}

// Text of an index for a not-found message; null, missing and object values show as an empty
// string.
QString shown(const kv::Variant& index) {
    return index.isNull() || index.isMissing() || index.isObject() ? QString() : index.toString();
}

// The values of `rows` into `set`; a column without a declared size takes
// its longest value's.
void addRows(QueryResults::ResultSet& set, const std::vector<sql::ColumnInfo>& columns, const sql::RowBuffer& rows) {
    // Each row gets one value per column, read with that column's declared data type.
    for (int row = 0; row < rows.rows(); ++row) {
        QVector<kv::Variant> values;
        values.reserve(int(columns.size()));
        for (int c = 0; c < int(columns.size()); ++c) values.append(rows.value(row, c, columns[size_t(c)].dataType));
        set.rows.append(values);
    }
    // Second pass: a column whose maxLength is zero or less takes the widest text among its
    // non-null, non-empty, non-array values. With values "ab" and "abcd" it becomes 4. Binary
    // arrays are skipped, so an all-binary column keeps 0.
    for (int k = 0; k < set.columns.size(); ++k)
        if (set.columns[k].maxLength <= 0)
            for (const auto& row : set.rows)
                if (!row[k].isNull() && !row[k].isEmpty() && !row[k].isArray())
                    set.columns[k].maxLength = std::max(set.columns[k].maxLength, int(row[k].toString().size()));
}

// One result of the data layer as a result set.
QueryResults::ResultSet resultSetOf(sql::Database& db, sql::ExecResult& r) {
    QueryResults::ResultSet set;
    std::vector<sql::ColumnInfo> columns = r.columns;
    // When the result carries no column list but still has a live statement, the columns are read
    // from that statement.
    if (columns.empty() && r.live) columns = db.columnsOf(*r.live.stmt());
    for (const sql::ColumnInfo& c : columns)
        set.columns.append(QueryResults::Column{c.name, c.dataType, c.definedSize});
    // Rows already buffered are used as they are. Otherwise a buffer sized to the column count is
    // filled from the live statement, at most db.rowLimit() rows, and only when the statement
    // reports a row.
    std::shared_ptr<sql::RowBuffer> rows = r.rows;
    if (!rows) {
        rows = std::make_shared<sql::RowBuffer>();
        rows->columns = int(columns.size());
        if (r.live && r.liveHasRow) sql::readRows(db, *rows, r.live.get(), db.rowLimit());
    }
    addRows(set, columns, *rows);
    return set;
}

// The rows of a result set a batch gave after its first one.
QueryResults::ResultSet resultSetOf(const sql::ResultSet& more) {
    // Later results come already buffered, so no live statement is read here.
    QueryResults::ResultSet set;
    for (const sql::ColumnInfo& c : more.columns)
        set.columns.append(QueryResults::Column{c.name, c.dataType, c.definedSize});
    if (more.rows) addRows(set, more.columns, *more.rows);
    return set;
}

// Trims, then strips one pair of brackets, then one pair of matching quotes. " ['a.mdf'] " gives
// a.mdf, while "[x" stays as it is because both ends must match.
QString cleanList(QString item) {
    item = item.trimmed();
    if (item.size() >= 2 && item.front() == u'[' && item.back() == u']') item = item.mid(1, item.size() - 2);
    if (item.size() >= 2 && (item.front() == u'\'' || item.front() == u'"') && item.back() == item.front())
        item = item.mid(1, item.size() - 2);
    return item;
}

}  // namespace

// ---------------------------------------------------------------------------
// helpers

const QString& errorSource() {
    // A function-local static, so every caller gets a reference to the same string.
    static const QString s = QStringLiteral("Microsoft SQL-DMO");
    return s;
}

// nameAt indexes its list right after calling this, so it depends on kv::raise leaving the
// function.
void notFound(const QString& name, const QString& collection) {
    kv::raise(SQLDMO_E_NOTFOUND, errorSource(),
              QStringLiteral("[SQL-DMO]The name '%1' was not found in the %2 collection. If the name is a qualified "
                             "name, use [] to separate various parts of the name, and try again.")
                  .arg(name, collection));
}

// Only sql::DbError is translated; its number is kept and its SQL state goes into the source. Any
// other exception passes through unchanged.
void serverCall(const std::function<void()>& call) {
    try {
        call();
    } catch (const sql::DbError& e) {
        const QString text = e.description().startsWith(u'[') ? e.description() : kDriverPrefix + e.description();
        // A DbError with SQL state 42000 is raised with the source "Microsoft SQL-DMO (ODBC
        // SQLState: 42000)".
        kv::raise(e.number(), QStringLiteral("Microsoft SQL-DMO (ODBC SQLState: %1)").arg(e.sqlState()), text);
    }
}

// Doubles each closing bracket before wrapping, so a]b becomes [a]]b].
QString quoteIdentifier(const QString& name) {
    QString inner = name;
    inner.replace(QStringLiteral("]"), QStringLiteral("]]"));
    return u'[' + inner + u']';
}

// The first result becomes a set only when it has columns or a live statement; any later results
// follow in order. Messages are written only when a pointer is given. If a DbError is thrown,
// serverCall raises and no QueryResults is returned.
std::shared_ptr<QueryResults> runWithResults(ADODB::Connection& connection, const QString& text, QStringList* messages) {
    QVector<QueryResults::ResultSet> sets;
    serverCall([&] {
        sql::Database& db = connection.database();
        std::vector<sql::ParamValue> none;
        sql::ExecResult r = db.execute(text, 1, none, true);
        if (messages) *messages = r.messages;
        if (r.hasColumns || r.live) sets.append(resultSetOf(db, r));
        for (const sql::ResultSet& more : r.moreResults) sets.append(resultSetOf(more));
    });
    return std::make_shared<QueryResults>(sets);
}

// Runs the text for its effects; the execute call's returned result is ignored, and a DbError is
// raised through serverCall.
void runImmediate(ADODB::Connection& connection, const QString& text) {
    serverCall([&] {
        std::vector<sql::ParamValue> none;
        connection.database().execute(text, 1, none, false);
    });
}

// Splits on commas outside brackets. The bracket state does not nest, so the first ']' ends it.
// Items that are empty after cleanList are dropped. For example, "[a,b].mdf, 'c.ldf' ," gives
// "[a,b].mdf" and "c.ldf"; the first keeps its bracket because it does not end with ']'.
QStringList splitList(const QString& list) {
    QStringList out;
    QString current;
    bool inBracket = false;
    for (QChar c : list) {
        if (c == u'[') inBracket = true;
        else if (c == u']') inBracket = false;
        if (c == u',' && !inBracket) {
            if (!cleanList(current).isEmpty()) out << cleanList(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!cleanList(current).isEmpty()) out << cleanList(current);
    return out;
}

// ---------------------------------------------------------------------------
// ObjectList

ObjectList::ObjectList(Source source) : m_source(std::move(source)) {}

// Names come fresh from the source on every call and are never cached, so Count, nameAt and
// NewEnum always see the current server state.
QStringList ObjectList::names() const { return m_source.names(); }

int ObjectList::Count() const { return int(names().size()); }

// Resolves the index against a fresh name list and returns the list's own spelling, so a
// differently cased string index comes back as stored. When nothing matches, it raises not-found
// with the collection's name.
QString ObjectList::nameAt(const kv::Variant& index) const {
    const QStringList list = names();
    const int at = indexOf(list, index);
    if (at < 0) notFound(shown(index), m_source.name);
    return list.at(at);
}

// The second argument is ignored; the item is built by the source from the resolved name.
kv::ObjectRef ObjectList::Item(const kv::Variant& Index, const kv::Variant&) const { return m_source.item(nameAt(Index)); }

// A source without an add function rejects the call. The argument must be an object and not
// Nothing before the source sees it.
void ObjectList::Add(const kv::Variant& Object) {
    if (!m_source.add) kv::raiseRuntime(kv::rt::MemberNotSupported);
    if (!Object.isObject() || Object.isNothing()) kv::raiseRuntime(kv::rt::TypeMismatch);
    m_source.add(Object.object());
}

// The index is resolved first, so an unknown name raises not-found before the source's remove
// function runs.
void ObjectList::Remove(const kv::Variant& Index, const kv::Variant&) {
    if (!m_source.remove) kv::raiseRuntime(kv::rt::MemberNotSupported);
    m_source.remove(nameAt(Index));
}

// Nothing to do, since names are read again on every access.
void ObjectList::Refresh(const kv::Variant&) {}

// Builds every item up front into an array, so a source that creates objects in its item function
// creates one for each name.
kv::Variant ObjectList::NewEnum() const {
    QVector<kv::Variant> items;
    for (const QString& name : names()) items << kv::Variant(m_source.item(name));
    return kv::Variant::array(items);
}

// ---------------------------------------------------------------------------
// Names

Names::Names(QStringList names) : m_names(std::move(names)) {}

// Same index rules as ObjectList: case-insensitive string or 1-based position, with not-found
// raised against "Names".
QString Names::Item(const kv::Variant& Index) const {
    const int at = indexOf(m_names, Index);
    if (at < 0) notFound(shown(Index), QStringLiteral("Names"));
    return m_names.at(at);
}

// Returns the 1-based position of the first case-insensitive match, or 0 when absent. With names
// {"a","B"}, FindName("b") gives 2.
int Names::FindName(const QString& Name) const {
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names.at(i).compare(Name, Qt::CaseInsensitive) == 0) return i + 1;
    return 0;
}

kv::Variant Names::NewEnum() const {
    QVector<kv::Variant> items;
    for (const QString& name : m_names) items << kv::Variant(name);
    return kv::Variant::array(items);
}

// ---------------------------------------------------------------------------
// QueryResults

QueryResults::QueryResults(QVector<ResultSet> sets) : m_sets(std::move(sets)) {}

// Accepts only 1 through the number of sets, so with no sets every value raises bad-index.
void QueryResults::setCurrentResultSet(int set) {
    if (set < 1 || set > m_sets.size())
        kv::raise(SQLDMO_E_BADINDEX, errorSource(), QStringLiteral("[SQL-DMO]The result set %1 does not exist.").arg(set));
    m_current = set;
}

// With no sets, this returns a shared empty set, so Rows and Columns give 0 instead of indexing.
// Otherwise m_current is taken as a 1-based position.
const QueryResults::ResultSet& QueryResults::current() const {
    static const ResultSet empty;
    return m_sets.isEmpty() ? empty : m_sets.at(m_current - 1);
}

int QueryResults::Rows() const { return int(current().rows.size()); }
int QueryResults::Columns() const { return int(current().columns.size()); }

// Checks the index against the current set's column count; every column getter below goes through
// this.
const QueryResults::Column& QueryResults::column(int c) const {
    if (c < 1 || c > Columns())
        kv::raise(SQLDMO_E_BADINDEX, errorSource(), QStringLiteral("[SQL-DMO]Column %1 is out of range.").arg(c));
    return current().columns.at(c - 1);
}

const kv::Variant& QueryResults::cell(int row, int c) const {
    // The column is checked first, so a bad column raises before a bad row is noticed.
    column(c);
    if (row < 1 || row > Rows())
        kv::raise(SQLDMO_E_BADINDEX, errorSource(), QStringLiteral("[SQL-DMO]Row %1 is out of range.").arg(row));
    return current().rows.at(row - 1).at(c - 1);
}

QString QueryResults::ColumnName(int Column) const { return column(Column).name; }
int QueryResults::ColumnMaxLength(int Column) const { return column(Column).maxLength; }
int QueryResults::ColumnType(int Column) const { return column(Column).adoType; }
QString QueryResults::GetColumnString(int Row, int Column) const {
    const kv::Variant& v = cell(Row, Column);
    if (v.isArray()) {
        // binary data: two hexadecimal digits a byte
        QString hex;
        // Each element is masked to its low byte and printed upper case with a leading zero.
        // Elements 10 and 255 give "0AFF".
        for (const kv::Variant& b : v.arrayData()->items)
            hex += QStringLiteral("%1").arg(b.toLong() & 0xff, 2, 16, QLatin1Char('0')).toUpper();
        return hex;
    }
    // Null and empty cells give an empty string rather than raising.
    return v.isNull() || v.isEmpty() ? QString() : v.toString();
}
int QueryResults::GetColumnLong(int Row, int Column) const {
    const kv::Variant& v = cell(Row, Column);
    // Null and empty cells read as 0; the other getters below use 0.0, date 0 and false in the
    // same way.
    return v.isNull() || v.isEmpty() ? 0 : v.toLong();
}
double QueryResults::GetColumnDouble(int Row, int Column) const {
    const kv::Variant& v = cell(Row, Column);
    return v.isNull() || v.isEmpty() ? 0.0 : v.toDouble();
}
kv::Variant QueryResults::GetColumnDate(int Row, int Column) const {
    const kv::Variant& v = cell(Row, Column);
    return kv::Variant::date(v.isNull() || v.isEmpty() ? 0.0 : v.toDate());
}
bool QueryResults::GetColumnBool(int Row, int Column) const {
    const kv::Variant& v = cell(Row, Column);
    return !(v.isNull() || v.isEmpty()) && v.toBool();
}
kv::Variant QueryResults::GetColumnValue(int Row, int Column) const { return cell(Row, Column); }

// ---------------------------------------------------------------------------
// SQLServer

SQLServer::SQLServer(QObject* parent) : QObject(parent) {}

// Any exception from DisConnect is swallowed, because letting it leave a destructor would
// terminate the program.
SQLServer::~SQLServer() {
    try {
        DisConnect();
    } catch (...) {
    }
}

void SQLServer::setName(const QString& name) {
    // The name cannot change while connected; Connect reads it when opening the connection.
    if (isConnected())
        kv::raise(SQLDMO_E_ALREADYCONNECTED, errorSource(), QStringLiteral("[SQL-DMO]The object is already connected."));
    m_name = name;
}

QString SQLServer::NetName() const { return QSysInfo::machineHostName(); }
QString SQLServer::TrueName() const { return localServer()->name(); }
// Falls back to this machine's host name while no host name has been set.
QString SQLServer::HostName() const { return m_hostName.isEmpty() ? QSysInfo::machineHostName() : m_hostName; }
QString SQLServer::TrueLogin() const { return loginName(); }
QString SQLServer::VersionString() const { return localServer()->version(); }

// Server, database, login and password values are quoted with ConnectString::quote. A secure login
// uses integrated security and sends neither user id nor password.
QString SQLServer::connectString(const QString& database) const {
    QString cs = QStringLiteral("Provider=SQLOLEDB.1;Data Source=") + sql::ConnectString::quote(m_name) +
                 QStringLiteral(";Initial Catalog=") + sql::ConnectString::quote(database);
    if (m_loginSecure) return cs + QStringLiteral(";Integrated Security=SSPI");
    return cs + QStringLiteral(";User ID=") + sql::ConnectString::quote(m_login) + QStringLiteral(";Password=") +
           sql::ConnectString::quote(m_password);
}

// Only arguments that are neither missing nor null replace the stored values, so ReConnect's
// argument-less Connect() reuses the stored name, login and password. A blank name becomes
// "(local)". The connection opens on master, and on failure m_connection stays empty.
void SQLServer::Connect(const kv::Variant& ServerName, const kv::Variant& Login, const kv::Variant& Password) {
    if (isConnected())
        kv::raise(SQLDMO_E_ALREADYCONNECTED, errorSource(), QStringLiteral("[SQL-DMO]The object is already connected."));
    if (!ServerName.isMissing() && !ServerName.isNull()) m_name = ServerName.toString();
    if (m_name.trimmed().isEmpty()) m_name = QStringLiteral("(local)");
    if (!Login.isMissing() && !Login.isNull()) m_login = Login.toString();
    if (!Password.isMissing() && !Password.isNull()) m_password = Password.toString();
    serverCall([&] { m_connection = openConnection(QStringLiteral("master")); });
}

void SQLServer::ReConnect() {
    // Needs an open connection; it then closes it and reopens with the stored settings.
    requireConnected();
    DisConnect();
    Connect();
}

// Does nothing when not connected. The connection is moved out and the held database objects are
// dropped before closing, so the object already counts as disconnected even if Close raises. Close
// is called only when the connection is not already closed.
void SQLServer::DisConnect() {
    if (!m_connection) return;
    auto connection = std::move(m_connection);
    m_connection.reset();
    m_heldDatabases.clear();
    if (connection->State() != ADODB::adStateClosed) connection->Close();
}

void SQLServer::requireConnected() const {
    if (!isConnected())
        kv::raise(SQLDMO_E_NOTCONNECTED, errorSource(), QStringLiteral("[SQL-DMO]The object is not connected to a server."));
}

QString SQLServer::loginName() const {
    requireConnected();
    // A secure login reports the operating-system user instead of the stored login name.
    return m_loginSecure ? sql::LocalServer::osUser() : m_login;
}

// The SID comes from the session of the master connection, so this raises when not connected.
sql::LoginId SQLServer::loginId() const { return sql::LoginId{masterConnection().database().session().loginSid}; }

bool SQLServer::hasRole(const QStringList& roles) const { return localServer()->hasRole(loginId(), roles); }

void SQLServer::requireRole(const QStringList& roles, const QString& deniedText) const {
    // The login is read outside serverCall, so a not-connected error is raised directly, while any
    // DbError from the role check is translated.
    const sql::LoginId login = loginId();
    serverCall([&] { localServer()->requireRole(login, roles, deniedText); });
}

// Once a master connection exists, every further connection must open under the same SID. A
// mismatch closes the new connection and raises a login-failed error through serverCall. During
// Connect, m_connection is still empty, so this check is skipped.
std::shared_ptr<ADODB::Connection> SQLServer::openConnection(const QString& database) const {
    auto connection = std::make_shared<ADODB::Connection>();
    serverCall([&] { connection->Open(connectString(database)); });
    // a login made anew under the object's login name (and password) is another login
    if (m_connection && connection->database().session().loginSid != loginId().sid) {
        connection->Close();
        serverCall([&] {
            throw sql::DbError(sql::err::AuthFailed, QStringLiteral("SQLOLEDB.1"),
                               QStringLiteral("Login failed for user '%1'.").arg(loginName()), 18456,
                               QStringLiteral("28000"));
        });
    }
    return connection;
}

ADODB::Connection& SQLServer::masterConnection() const {
    requireConnected();
    return *m_connection;
}

std::shared_ptr<sql::LocalServer> SQLServer::localServer() const {
    requireConnected();
    // Each call asks LocalServer::open for the server by the stored name, after checking the
    // connection.
    return sql::LocalServer::open(m_name);
}

// Every lambda captures a shared pointer to the server, keeping it alive as long as the list
// lives. Items are kept in m_heldDatabases as weak references keyed by case-folded name, so
// repeated lookups return the same Database object while anyone holds it; expired entries are
// replaced. Add is null, so Add raises member-not-supported.
std::shared_ptr<ObjectList> SQLServer::databases() {
    requireConnected();
    auto self = shared_from_this();
    return std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("Databases"),
        [self] {
            QStringList out;
            for (const auto& info : self->localServer()->databases()) out << info.name;
            return out;
        },
        [self](const QString& name) {
            const QString key = name.toCaseFolded();
            if (kv::ObjectRef held = self->m_heldDatabases.value(key).lock()) return held;
            auto database = std::make_shared<SQLDMO::Database>(self, name);
            self->m_heldDatabases.insert(key, database);
            return kv::ObjectRef(database);
        },
        nullptr,
        [self](const QString& name) {
            // Removal goes through a new Database object for that name, then forgets any held
            // object under the case-folded key.
            std::make_shared<SQLDMO::Database>(self, name)->Remove();
            self->m_heldDatabases.remove(name.toCaseFolded());
        }});
}

std::shared_ptr<SQLDMO::Database> SQLServer::database(const kv::Variant& index) {
    return databases()->itemAs<SQLDMO::Database>(index);
}

kv::ObjectRef SQLServer::Databases(const kv::Variant& Index) {
    // A missing index returns the whole collection; any other index returns a single database or
    // raises not-found.
    if (Index.isMissing()) return databases();
    return database(Index);
}

std::shared_ptr<ObjectList> SQLServer::logins() {
    requireConnected();
    auto self = shared_from_this();
    return std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("Logins"),
        [self] {
            // a login without sysadmin or securityadmin sees its own login only
            const bool all = self->hasRole({QStringLiteral("securityadmin")});
            const sql::LoginId me = self->loginId();
            QStringList out;
            for (const auto& info : self->localServer()->logins())
                if (all || (!info.sid.isEmpty() && info.sid == me.sid)) out << info.name;
            return out;
        },
        [self](const QString& name) {
            // The name comes from the list just read, so an exact match is expected. When the
            // login has vanished meanwhile, an unbound Login is returned.
            auto login = std::make_shared<SQLDMO::Login>();
            for (const auto& info : self->localServer()->logins())
                if (info.name == name) login->bind(self, info.name, info.type, info.defaultDatabase);
            return kv::ObjectRef(login);
        },
        [self](const kv::ObjectRef& object) {
            // Only a Login object can be added; one already bound to a server is refused as
            // already listed.
            auto* login = qobject_cast<SQLDMO::Login*>(object.get());
            if (!login) kv::raiseRuntime(kv::rt::TypeMismatch);
            if (login->server())
                kv::raise(SQLDMO_E_ALREADYLISTED, errorSource(), QStringLiteral("[SQL-DMO]The object is already a member of a collection."));
            self->requireRole({QStringLiteral("securityadmin")},
                              QStringLiteral("User does not have permission to perform this action."));
            auto local = self->localServer();
            const QString database = login->Database();
            // Any default database other than master must exist and is set after the login is
            // made; master needs neither step.
            const bool ownDatabase = database.compare(QLatin1String("master"), Qt::CaseInsensitive) != 0;
            serverCall([&] {
                // the login is made with its database or not at all
                if (ownDatabase && !local->database(database))
                    throw sql::DbError(int32_t(0x80040E14u), QString(),
                                       QStringLiteral("Database '%1' does not exist.").arg(database), 911,
                                       QStringLiteral("42000"));
                local->addLogin(login->Name(), login->pendingPassword(), login->Type());
                if (ownDatabase) local->setDefaultDatabase(login->Name(), database);
            });
            // Binding clears the pending password and fixes Name, Type and Language from now on.
            login->bind(self, login->Name(), login->Type(), database);
        },
        [self](const QString& name) {
            // A throwaway Login of standard type carries the removal, so Login::Remove performs
            // the permission and mapped-user checks.
            auto login = std::make_shared<SQLDMO::Login>();
            login->bind(self, name, SQLDMOLogin_Standard, QString());
            login->Remove();
        }});
}

kv::ObjectRef SQLServer::Logins(const kv::Variant& Index) {
    if (Index.isMissing()) return logins();
    // Each call builds a fresh list, so the lookup always uses current names.
    return logins()->item(Index);
}

bool SQLServer::IsLogin(const QString& LoginName) { return localServer()->loginExists(LoginName); }

// Read-only collection: add and remove are null, and each item is a new ServerRole for the
// resolved name.
kv::ObjectRef SQLServer::ServerRoles(const kv::Variant& Index) {
    requireConnected();
    auto self = shared_from_this();
    auto list = std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("ServerRoles"), [self] { return self->localServer()->serverRoles(); },
        [self](const QString& name) { return kv::ObjectRef(std::make_shared<ServerRole>(self, name)); }, nullptr,
        nullptr});
    if (Index.isMissing()) return list;
    return list->item(Index);
}

kv::ObjectRef SQLServer::BackupDevices(const kv::Variant& Index) {
    requireConnected();
    auto self = shared_from_this();
    auto list = std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("BackupDevices"),
        [self] {
            QStringList out;
            for (const auto& d : self->localServer()->backupDevices()) out << d.name;
            return out;
        },
        [self](const QString& name) {
            auto device = std::make_shared<BackupDevice>();
            for (const auto& d : self->localServer()->backupDevices())
                if (d.name == name) device->bindListed(d.name, d.type, d.physicalName);
            return kv::ObjectRef(device);
        },
        [self](const kv::ObjectRef& object) {
            // Checks run in order: type, not already listed, non-blank name and location, the
            // diskadmin role, then no existing device with the same name, compared
            // case-insensitively. Only after all of them is the device added and marked listed.
            auto* device = qobject_cast<BackupDevice*>(object.get());
            if (!device) kv::raiseRuntime(kv::rt::TypeMismatch);
            if (device->listed())
                kv::raise(SQLDMO_E_ALREADYLISTED, errorSource(), QStringLiteral("[SQL-DMO]The object is already a member of a collection."));
            if (device->Name().trimmed().isEmpty() || device->PhysicalLocation().trimmed().isEmpty())
                kv::raise(SQLDMO_E_BADVALUE, errorSource(), QStringLiteral("[SQL-DMO]A backup device needs a name and a physical location."));
            self->requireRole({QStringLiteral("diskadmin")}, QStringLiteral("User does not have permission to perform this action."));
            for (const auto& d : self->localServer()->backupDevices())
                if (d.name.compare(device->Name(), Qt::CaseInsensitive) == 0)
                    kv::raise(SQLDMO_E_ALREADYLISTED, errorSource(),
                              QStringLiteral("[SQL-DMO]The backup device '%1' already exists.").arg(device->Name()));
            self->localServer()->addBackupDevice({device->Name(), device->Type(), device->PhysicalLocation()});
            device->setListed();
        },
        nullptr});
    if (Index.isMissing()) return list;
    return list->item(Index);
}

kv::ObjectRef SQLServer::JobServer() {
    requireConnected();
    // A new JobServer is made on each call, holding the server.
    return std::make_shared<SQLDMO::JobServer>(shared_from_this());
}

void SQLServer::ExecuteImmediate(const QString& Command, const kv::Variant&, const kv::Variant&) {
    // The extra arguments are ignored; the text runs on the master connection.
    runImmediate(masterConnection(), Command);
}

kv::ObjectRef SQLServer::ExecuteWithResults(const QString& Command, const kv::Variant&) {
    return runWithResults(masterConnection(), Command, nullptr);
}

kv::ObjectRef SQLServer::ExecuteWithResultsAndMessages(const QString& Command, kv::Variant& Messages,
                                                       const kv::Variant&) {
    QStringList messages;
    auto results = runWithResults(masterConnection(), Command, &messages);
    QStringList lines;
    // Each message gets the driver prefix, and they are joined with newlines; with no messages the
    // result is an empty string. If execution raises, Messages is left untouched.
    for (const QString& m : messages) lines << kDriverPrefix + m;
    Messages = kv::Variant(lines.join(u'\n'));
    return results;
}

kv::ObjectRef SQLServer::EnumAvailableMedia(const kv::Variant& MediaType) {
    requireConnected();
    // A missing media type means all kinds; otherwise the value is a bit mask tested against each
    // volume's kind.
    const int mask = MediaType.isMissing() ? int(SQLDMOMedia_All) : MediaType.toLong();
    QueryResults::ResultSet set;
    set.columns = {{QStringLiteral("Name"), 202, 260}, {QStringLiteral("LowFree"), 3, 4},
                   {QStringLiteral("HighFree"), 3, 4}, {QStringLiteral("MediaType"), 17, 1}};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady()) continue;
        // Read-only volumes are reported as CD-ROM and all others as fixed disk; volumes not valid
        // or not ready are skipped.
        const int type = volume.isReadOnly() ? int(SQLDMOMedia_CDROM) : int(SQLDMOMedia_FixedDisk);
        if (!(mask & type)) continue;
        const quint64 free = quint64(volume.bytesAvailable());
        // Free bytes are split into low and high 32-bit halves. 5 GiB (5368709120) gives a low
        // part of 1073741824 and a high part of 1. A low half with bit 31 set turns negative as
        // int32_t.
        set.rows.append({kv::Variant(volume.rootPath()), kv::Variant(int32_t(free & 0xffffffffu)),
                         kv::Variant(int32_t(free >> 32)), kv::Variant(int32_t(type))});
    }
    return std::make_shared<QueryResults>(QVector<QueryResults::ResultSet>{set});
}

kv::ObjectRef SQLServer::ReadErrorLog(const kv::Variant& LogNumber) {
    requireRole({QStringLiteral("securityadmin")}, QStringLiteral("User does not have permission to read the error log."));
    // A missing or null log number reads archive 0.
    const int archive = LogNumber.isMissing() || LogNumber.isNull() ? 0 : LogNumber.toLong();
    QueryResults::ResultSet set;
    set.columns = {{QStringLiteral("ErrorLog"), 200, 4000}, {QStringLiteral("ContinuationRow"), 3, 4}};
    for (const auto& line : localServer()->errorLog(archive))
        set.rows.append({kv::Variant(line.text), kv::Variant(int32_t(line.continuation ? 1 : 0))});
    return std::make_shared<QueryResults>(QVector<QueryResults::ResultSet>{set});
}

kv::ObjectRef SQLServer::EnumErrorLogs() {
    requireRole({QStringLiteral("securityadmin")}, QStringLiteral("User does not have permission to read the error log."));
    QueryResults::ResultSet set;
    set.columns = {{QStringLiteral("Name"), 200, 20}, {QStringLiteral("Date"), 7, 8}, {QStringLiteral("Size"), 3, 4}};
    for (const auto& log : localServer()->errorLogs())
        set.rows.append({kv::Variant(QStringLiteral("Archive #%1").arg(log.archive)), kv::Variant::date(log.date),
                         kv::Variant(int32_t(log.size))});
    return std::make_shared<QueryResults>(QVector<QueryResults::ResultSet>{set});
}

QString SQLServer::AttachDB(const QString& DBName, const QString& DataFiles) {
    requireRole({QStringLiteral("dbcreator")}, QStringLiteral("CREATE DATABASE permission denied in database 'master'."));
    // a plain path of an existing file is taken whole, commas and all
    const QStringList files = QFileInfo(DataFiles.trimmed()).isFile() ? QStringList{DataFiles.trimmed()} : splitList(DataFiles);
    if (files.isEmpty())
        kv::raise(SQLDMO_E_BADVALUE, errorSource(), QStringLiteral("[SQL-DMO]AttachDB needs the database's data file."));
    auto local = localServer();
    // the first file is the data file; a log file of the other server's kind has no meaning here
    serverCall([&] {
        // a file outside the server's folder for a sysadmin alone
        const sql::DatabaseInfo attached = local->attachDatabase(DBName, files.first(), hasRole({}));
        local->setDatabaseOwner(attached.name, loginId());
        local->adoptEarlierUsers(attached.name);
    });
    // Success returns an empty string; every failure raises instead.
    return QString();
}

QString SQLServer::AttachDBWithSingleFile(const QString& DBName, const QString& DataFile) {
    // Follows the same path, so a DataFile that is not an existing file is still split as a list.
    return AttachDB(DBName, DataFile);
}

QString SQLServer::DetachDB(const QString& DBName, const kv::Variant&) {
    // Checked with an empty role list and the sysadmin-only message; the second argument is
    // ignored.
    requireRole({}, QStringLiteral("Only members of the sysadmin role can execute this stored procedure."));
    auto local = localServer();
    serverCall([&] { local->detachDatabase(DBName); });
    return QString();
}

int SQLServer::StatusInfoRefetchInterval(int StatusInfoType) const {
    // Kinds 1 to 3 have their own interval; any other kind reads 0.
    return StatusInfoType >= 1 && StatusInfoType <= 3 ? m_refetch[StatusInfoType - 1] : 0;
}

void SQLServer::setStatusInfoRefetchInterval(int StatusInfoType, int Seconds) {
    // The all-kinds value sets all three; a value matching neither a kind nor all-kinds changes
    // nothing.
    for (int kind = 1; kind <= 3; ++kind)
        if (StatusInfoType == kind || StatusInfoType == SQLDMOStatInfo_All) m_refetch[kind - 1] = Seconds;
}

// ---------------------------------------------------------------------------
// Login

Login::Login(QObject* parent) : QObject(parent) {}

void Login::requireUnbound(const char* what) const {
    // Once bound to a server, the identity properties are fixed; the setters below call this
    // first.
    if (m_server)
        kv::raise(SQLDMO_E_ALREADYLISTED, errorSource(),
                  QStringLiteral("[SQL-DMO]The property %1 cannot be changed on an existing login.").arg(QLatin1String(what)));
}

void Login::setName(const QString& name) {
    requireUnbound("Name");
    m_name = name;
}

void Login::setType(int type) {
    requireUnbound("Type");
    m_type = type;
}

void Login::setDatabase(const QString& database) {
    // Unbound, the value is only stored, to be used when the login is added. Bound, changing
    // another login's default needs securityadmin, while a caller whose non-empty SID is this
    // login's may change its own. m_database then takes the spelling found by the lookup and keeps
    // its old value when the lookup finds nothing.
    if (!m_server) {
        m_database = database;
        return;
    }
    auto local = m_server->localServer();
    const sql::LoginId me = m_server->loginId();
    if (me.sid.isEmpty() || local->loginId(m_name) != me)
        m_server->requireRole({QStringLiteral("securityadmin")},
                              QStringLiteral("User does not have permission to perform this action."));
    serverCall([&] { local->setDefaultDatabase(m_name, database); });
    if (const auto info = local->database(database)) m_database = info->name;
}

void Login::setLanguage(const QString& language) {
    requireUnbound("Language");
    m_language = language;
}

// An empty database keeps the current m_database; any pending password is dropped.
void Login::bind(std::shared_ptr<SQLServer> server, const QString& name, int type, const QString& database) {
    m_server = std::move(server);
    m_name = name;
    m_type = type;
    if (!database.isEmpty()) m_database = database;
    m_password.clear();
}

void Login::SetPassword(const QString& OldValue, const QString& NewValue) {
    // Unbound, only the new value is kept for Add; the old value is ignored.
    if (!m_server) {
        m_password = NewValue;
        return;
    }
    auto local = m_server->localServer();
    const QString refused =
        QStringLiteral("Password validation failed. The old password is not correct for login '%1'.").arg(m_name);
    const sql::LoginId me = m_server->loginId();
    const bool own = !me.sid.isEmpty() && local->loginId(m_name) == me;
    // a sysadmin's password, changed by a login without sysadmin, only with the right old one
    const bool adminsOwn = local->isRoleMember(QStringLiteral("sysadmin"), m_name) && !m_server->hasRole({});
    // The old password is checked only for the caller's own login or a sysadmin target; for other
    // logins oldRight stays false.
    const bool oldRight = (own || adminsOwn) && local->checkPassword(m_name, OldValue);
    // Own login with the right old password needs no role; every other case needs securityadmin. A
    // sysadmin target whose old password is wrong also needs the sysadmin-level check. For
    // example, a securityadmin caller giving a wrong old password for a sysadmin login passes the
    // first check and fails the second.
    if (!(own && oldRight)) m_server->requireRole({QStringLiteral("securityadmin")}, refused);
    if (adminsOwn && !oldRight) m_server->requireRole({}, refused);
    serverCall([&] { local->setPassword(m_name, NewValue); });
}

void Login::Remove() {
    // Removal needs a bound login and securityadmin.
    if (!m_server) kv::raise(SQLDMO_E_NOTLISTED, errorSource(), QStringLiteral("[SQL-DMO]The login is not on a server."));
    m_server->requireRole({QStringLiteral("securityadmin")}, QStringLiteral("User does not have permission to perform this action."));
    auto local = m_server->localServer();
    serverCall([&] {
        // a user left without its login could no longer be told apart from any other
        for (const sql::DatabaseInfo& database : local->databases()) {
            // Offline databases are skipped; any non-dbo user mapped to this login, compared
            // case-insensitively, aborts the removal before removeLogin runs.
            if (database.offline()) continue;
            for (const sql::DatabaseUser& user : local->databaseUsers(database.name))
                if (user.name != QLatin1String("dbo") && user.login.compare(m_name, Qt::CaseInsensitive) == 0)
                    throw sql::DbError(int32_t(0x80040E14u), QString(),
                                       QStringLiteral("Login '%1' is aliased or mapped to a user in one or more "
                                                      "database(s). Drop the user or alias before dropping the login.")
                                           .arg(m_name),
                                       15175, QStringLiteral("42000"));
        }
        local->removeLogin(m_name);
    });
    // The login is unbound only after a successful removal; when removal raises, it stays bound.
    m_server.reset();
}

QString Login::GetUserName(const QString& DatabaseName) {
    if (!m_server) kv::raise(SQLDMO_E_NOTLISTED, errorSource(), QStringLiteral("[SQL-DMO]The login is not on a server."));
    auto local = m_server->localServer();
    QString found;
    serverCall([&] {
        // Returns the first user mapped to this login, compared case-insensitively, or an empty
        // string when none is.
        for (const auto& user : local->databaseUsers(DatabaseName))
            if (user.login.compare(m_name, Qt::CaseInsensitive) == 0) {
                found = user.name;
                break;
            }
    });
    return found;
}

// ---------------------------------------------------------------------------
// ServerRole

ServerRole::ServerRole(std::shared_ptr<SQLServer> server, QString name) : m_server(std::move(server)), m_name(std::move(name)) {}

void ServerRole::AddMember(const QString& Login) {
    // a member of sysadmin is made by sysadmin only, of other roles also by securityadmin
    const bool admin = m_name.compare(QLatin1String("sysadmin"), Qt::CaseInsensitive) == 0;
    m_server->requireRole(admin ? QStringList() : QStringList{QStringLiteral("securityadmin")},
                          QStringLiteral("User does not have permission to perform this action."));
    auto local = m_server->localServer();
    serverCall([&] { local->addRoleMember(m_name, Login); });
}

void ServerRole::DropMember(const QString& Login) {
    // The same permission rule as AddMember applies to dropping a member.
    const bool admin = m_name.compare(QLatin1String("sysadmin"), Qt::CaseInsensitive) == 0;
    m_server->requireRole(admin ? QStringList() : QStringList{QStringLiteral("securityadmin")},
                          QStringLiteral("User does not have permission to perform this action."));
    m_server->localServer()->removeRoleMember(m_name, Login);
}

kv::Variant ServerRole::EnumServerRoleMember() {
    // without sysadmin or securityadmin a login learns of its own membership only
    const bool all = m_server->hasRole({QStringLiteral("securityadmin")});
    // The caller's own name is found from its SID; an empty name matches no member.
    const QString me = m_server->localServer()->loginOfSid(m_server->loginId().sid);
    QVector<kv::Variant> items;
    for (const QString& member : m_server->localServer()->roleMembers(m_name))
        if (all || (!me.isEmpty() && member.compare(me, Qt::CaseInsensitive) == 0)) items << kv::Variant(member);
    return kv::Variant::array(items);
}

BackupDevice::BackupDevice(QObject* parent) : QObject(parent) {}

void BackupDevice::requireUnlisted(const char* what) const {
    // Once listed, the name, type and location can no longer change; the setters below call this
    // first.
    if (m_listed)
        kv::raise(SQLDMO_E_ALREADYLISTED, errorSource(),
                  QStringLiteral("[SQL-DMO]The property %1 cannot be changed on an existing backup device.")
                      .arg(QLatin1String(what)));
}

void BackupDevice::setName(const QString& name) {
    requireUnlisted("Name");
    m_name = name;
}

void BackupDevice::setType(int type) {
    requireUnlisted("Type");
    m_type = type;
}

void BackupDevice::setPhysicalLocation(const QString& path) {
    requireUnlisted("PhysicalLocation");
    m_physical = path;
}

// Sets the fields directly, bypassing requireUnlisted, and then marks the device listed, so a
// later setter call raises.
void BackupDevice::bindListed(const QString& name, int type, const QString& path) {
    m_name = name;
    m_type = type;
    m_physical = path;
    m_listed = true;
}

}  // namespace SQLDMO
