#include "platform/ado/Connection.h"

#include "platform/ado/Command.h"
#include "platform/ado/Failure.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/RecordsetData.h"
#include "platform/object/Object.h"
#include "platform/sql/Batch.h"
#include "platform/sql/Database.h"
#include "platform/sql/FileShare.h"
#include "platform/sql/LocalServer.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace ADODB {

KV_REGISTER_CLASS(Connection, "ADODB.Connection", "{00000514-0000-0010-8000-00AA006D2EA4}");

namespace {
const QString kSource = QStringLiteral("ADODB.Connection");

// The connect string's "Mode" (OLE DB's names, joined by "|", or a number);
// 0 when it has none or one of no known name.
int modeOfConnectString(const QString& text) {
    bool number = false;
    const int n = text.trimmed().toInt(&number);
    if (number) return n;
    int mode = 0;
    for (const QString& part : text.split(u'|')) {
        static const std::pair<const char*, int> kNames[] = {
            {"read", adModeRead},
            {"write", adModeWrite},
            {"readwrite", adModeReadWrite},
            {"share deny read", adModeShareDenyRead},
            {"share deny write", adModeShareDenyWrite},
            {"share exclusive", adModeShareExclusive},
            {"share deny none", adModeShareDenyNone},
        };
        const QString name = part.simplified().toLower();
        bool known = false;
        for (const auto& [spelled, value] : kNames)
            if (name == QLatin1String(spelled)) {
                mode |= value;
                known = true;
            }
        if (!known && !name.isEmpty()) return 0;
    }
    return mode;
}

QString nativeFile(QString path) {
    if (QFileInfo::exists(path)) return path;
    QString p = path;
    p.replace(u'\\', u'/');
    return p;
}
}  // namespace

Connection::Connection(QObject* parent) : QObject(parent), m_errors(std::make_shared<ADODB::Errors>()) {}

Connection::~Connection() = default;

QString Connection::ConnectionString() const { return m_connectionString; }

void Connection::setConnectionString(const QString& cs) {
    if (m_db) raiseAdo(err::ObjectOpen, kSource);
    m_connectionString = cs;
    const sql::ConnectString parsed(cs);
    if (parsed.has(QStringLiteral("Provider"))) m_provider = parsed.value(QStringLiteral("Provider"));
}

void Connection::setProvider(const QString& p) {
    if (m_db) raiseAdo(err::ObjectOpen, kSource);
    m_provider = p;
}

int Connection::Mode() const { return m_db ? m_openMode : m_mode; }

void Connection::setMode(int mode) {
    if (m_db) raiseAdo(err::ObjectOpen, kSource);
    m_mode = mode;
}

int Connection::State() const { return m_db ? adStateOpen : adStateClosed; }

void Connection::setCommandTimeout(int seconds) {
    m_commandTimeout = seconds;
    if (m_db) {
        m_db->setBusyTimeout(seconds * 1000);
        m_db->setCommandTimeout(seconds);
    }
}

void Connection::setCursorLocation(int location) {
    if (location != adUseClient && location != adUseServer && location != adUseNone)
        raiseAdo(err::InvalidArgument, kSource);
    m_cursorLocation = location;
}

QString Connection::DefaultDatabase() const { return m_db ? m_db->databaseName() : QString(); }

bool Connection::isServer() const { return m_provider.left(3).compare(QLatin1String("SQL"), Qt::CaseInsensitive) == 0; }

sql::Database& Connection::database() const {
    if (!m_db) raiseAdo(err::ObjectClosed, kSource);
    return *m_db;
}

kv::Variant Connection::errorsVariant() const { return kv::Variant(kv::ObjectRef(m_errors)); }

void Connection::clearErrors() { m_errors->Clear(); }

void Connection::fail(const kv::ComError& error, int nativeError, const QString& sqlState) {
    m_errors->Clear();
    m_errors->add(std::make_shared<Error>(error.number(), error.source(), error.description(), nativeError, sqlState,
                                          error.helpFile(), error.helpContext()));
    throw kv::ComError(error.number(), error.source(), error.description(), error.helpFile(), error.helpContext());
}

void Connection::Open(const kv::Variant& connectionString, const kv::Variant& userId, const kv::Variant& password,
                      const kv::Variant&) {
    const auto given = [](const kv::Variant& v) { return v.isMissing() || v.isEmpty() ? QString() : v.toString(); };
    const QString ConnectionString = given(connectionString), UserID = given(userId), Password = given(password);
    if (m_db) raiseAdo(err::ObjectOpen, kSource);
    if (!ConnectionString.isEmpty()) setConnectionString(ConnectionString);
    clearErrors();
    const sql::ConnectString cs(m_connectionString);
    QString provider = m_provider;
    if (provider.isEmpty()) provider = cs.value(QStringLiteral("Provider"));
    auto failOpen = [&](int32_t number, const QString& text, int native, const QString& state) {
        fail(kv::ComError(number, provider.isEmpty() ? kSource : provider, text), native, state);
    };
    if (provider.isEmpty()) failOpen(err::ProviderNotFound, adoText(err::ProviderNotFound), 0, QStringLiteral("IM002"));
    sql::Database::OpenParams p;
    p.providerName = provider;
    p.runner = &sql::batchRunner();
    p.busyTimeoutMs = m_connectionTimeout * 1000;  // lock waits while opening
    p.commandTimeout = m_commandTimeout;
    const int mode = m_mode != adModeUnknown ? m_mode : modeOfConnectString(cs.value(QStringLiteral("Mode")));
    p.readOnly = (mode & adModeReadWrite) == adModeRead;
    std::shared_ptr<void> share;
    engineCall(this, [&] {
        if (provider.left(3).compare(QLatin1String("SQL"), Qt::CaseInsensitive) == 0) {
            p.dialect = sql::Dialect::TSql;
            QString serverName = cs.value(QStringLiteral("Data Source"));
            if (serverName.isEmpty()) serverName = cs.value(QStringLiteral("Server"));
            auto server = sql::LocalServer::open(serverName);
            const QString integrated = cs.value(QStringLiteral("Integrated Security")).toLower();
            const QString trusted = cs.value(QStringLiteral("Trusted_Connection")).toLower();
            QString user = UserID.isEmpty() ? cs.value(QStringLiteral("User ID")) : UserID;
            if (user.isEmpty()) user = cs.value(QStringLiteral("UID"));
            QString password = Password.isEmpty() ? cs.value(QStringLiteral("Password")) : Password;
            if (password.isEmpty()) password = cs.value(QStringLiteral("PWD"));
            if (integrated == QLatin1String("sspi") || integrated == QLatin1String("true") ||
                integrated == QLatin1String("yes") || trusted == QLatin1String("yes") || trusted == QLatin1String("true")) {
                user = sql::LocalServer::osUser();
            } else if (!server->checkPassword(user, password)) {
                failOpen(err::AuthFailed, QStringLiteral("Login failed for user '%1'.").arg(user), 18456,
                         QStringLiteral("28000"));
            }
            QString dbName = cs.value(QStringLiteral("Initial Catalog"));
            if (dbName.isEmpty()) dbName = cs.value(QStringLiteral("Database"));
            if (dbName.isEmpty()) dbName = QStringLiteral("master");
            auto info = server->database(dbName);
            if (!info || info->offline())
                failOpen(err::E_FAIL,
                         QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed.").arg(dbName),
                         4060, QStringLiteral("42000"));
            if (info->suspect())
                failOpen(err::E_FAIL, QStringLiteral("Database '%1' cannot be opened. It has been marked SUSPECT.").arg(dbName),
                         926, QStringLiteral("HY000"));
            p.file = info->file;
            p.server = server;
            p.databaseName = info->name;
            p.userName = user;
            if (info->readOnly()) p.readOnly = true;
        } else if (provider.startsWith(QLatin1String("Microsoft.Jet.OLEDB"), Qt::CaseInsensitive) ||
                   provider.startsWith(QLatin1String("Microsoft.ACE.OLEDB"), Qt::CaseInsensitive)) {
            p.dialect = sql::Dialect::Jet;
            const QString file = cs.value(QStringLiteral("Data Source"));
            if (file.isEmpty())
                failOpen(err::E_FAIL, QStringLiteral("The connect string names no database file (Data Source)."), 0,
                         QStringLiteral("HY000"));
            p.file = nativeFile(file);
            p.databaseName = QFileInfo(p.file).completeBaseName();
            p.userName = UserID.isEmpty() ? cs.value(QStringLiteral("User ID")) : UserID;
            if (p.userName.isEmpty()) p.userName = QStringLiteral("Admin");
            // the file's share as Jet takes it: read and write unless only one
            // is asked for, denying what the mode's share part names
            sql::ShareRequest want;
            want.write = !p.readOnly;
            want.denyRead = (mode & adModeShareDenyRead) != 0 && (mode & adModeShareDenyNone) == 0;
            want.denyWrite = (mode & adModeShareDenyWrite) != 0 && (mode & adModeShareDenyNone) == 0;
            sql::ShareRefusal refusal = sql::ShareRefusal::None;
            share = sql::takeShare(p.file, want, refusal);
            if (refusal == sql::ShareRefusal::DeniedByOther)
                failOpen(err::E_FAIL,
                         QStringLiteral("The database engine cannot open the file '%1'. It is already opened "
                                        "exclusively by another user, or you need permission to view its data.")
                             .arg(file),
                         0, QStringLiteral("HY000"));
            if (refusal == sql::ShareRefusal::InUseByOther)
                failOpen(err::E_FAIL, QStringLiteral("Could not use '%1'; file already in use.").arg(file), 0,
                         QStringLiteral("HY000"));
        } else {
            failOpen(err::ProviderNotFound, adoText(err::ProviderNotFound), 0, QStringLiteral("IM002"));
        }
        m_db = sql::Database::open(p);
        m_db->setBusyTimeout(m_commandTimeout * 1000);
    });
    m_share = std::move(share);
    m_openMode = mode;
    if (p.dialect == sql::Dialect::Jet && m_openMode == adModeUnknown) m_openMode = adModeShareDenyNone;
    m_provider = provider;
    m_openedWith = m_connectionString;
    m_openedUser = UserID;
    m_openedPassword = Password;
    // without Persist Security Info the password is not kept after opening
    const QString persist = cs.value(QStringLiteral("Persist Security Info")).trimmed().toLower();
    if (persist != QLatin1String("true") && persist != QLatin1String("yes"))
        m_connectionString = sql::ConnectString::withoutPassword(m_connectionString);
    emit ConnectComplete();
}

std::shared_ptr<Connection> Connection::openSibling(int commandTimeout, int connectionTimeout) const {
    database();  // raises when closed
    auto sibling = std::make_shared<Connection>();
    sibling->setCommandTimeout(commandTimeout);
    sibling->setConnectionTimeout(connectionTimeout);
    sibling->Open(m_openedWith, m_openedUser, m_openedPassword);
    // the same login, not a later one made under its name and password
    const sql::SessionInfo& mine = database().session();
    if (sibling->database().isServer() && sibling->database().session().loginSid != mine.loginSid) {
        sibling->Close();
        sibling->fail(
            kv::ComError(err::AuthFailed, m_provider, QStringLiteral("Login failed for user '%1'.").arg(mine.userName)),
            18456, QStringLiteral("28000"));
    }
    // it hands on what it was given, not more than this connection shows
    sibling->m_connectionString = m_connectionString;
    return sibling;
}

namespace {

// Remembers `object` weakly, forgetting those that ended meanwhile.
template <class T>
void remember(std::vector<std::weak_ptr<T>>& list, const std::shared_ptr<T>& object) {
    for (const auto& held : list)
        if (held.lock() == object) return;
    if (list.size() >= 16 && list.size() % 16 == 0)
        std::erase_if(list, [](const std::weak_ptr<T>& held) { return held.expired(); });
    list.push_back(object);
}

}  // namespace

void Connection::track(const std::shared_ptr<RecordsetData>& recordset) { remember(m_recordsets, recordset); }

void Connection::track(const std::shared_ptr<Command>& command) { remember(m_commands, command); }

void Connection::Close() {
    if (!m_db) raiseAdo(err::ObjectClosed, kSource);
    if (std::min(m_beganTrans, m_db->level()) > 0) raiseAdo(err::InTransaction, kSource);
    m_beganTrans = 0;
    const auto recordsets = std::exchange(m_recordsets, {});
    for (const auto& held : recordsets)
        if (auto d = held.lock(); d && d->conn.get() == this && d->state == adStateOpen) d->closeWithConnection();
    const auto commands = std::exchange(m_commands, {});
    for (const auto& held : commands)
        if (auto c = held.lock(); c && c->ActiveConnection().get() == this)
            c->setActiveConnection(std::shared_ptr<Connection>());
    m_openedWith.clear();
    m_openedUser.clear();
    m_openedPassword.clear();
    if (m_db->level() > 0) {
        try {
            m_db->rollbackTo(0);
        } catch (const kv::ComError&) {
        }
    }
    m_db.reset();
    m_share.reset();
    emit Disconnect();
}

int Connection::BeginTrans() {
    return engineCall(this, [&] {
        if (database().level() == 0) m_beganTrans = 0;
        const int level = database().begin();
        ++m_beganTrans;
        return level;
    });
}

void Connection::CommitTrans() {
    engineCall(this, [&] { database().commit(); });
    m_beganTrans = std::max(m_beganTrans - 1, 0);
}

void Connection::RollbackTrans() {
    engineCall(this, [&] { database().rollback(); });
    m_beganTrans = std::max(m_beganTrans - 1, 0);
}

int Connection::transactionLevel() const { return m_db ? m_db->level() : 0; }

std::shared_ptr<Recordset> Connection::Execute(const QString& commandText) {
    int affected = 0;
    return Execute(commandText, affected, adCmdUnspecified);
}

std::shared_ptr<Recordset> Connection::Execute(const QString& commandText, int& recordsAffected, int options) {
    sql::Database& db = database();
    clearErrors();
    const bool noRecords = options != adOptionUnspecified && (options & adExecuteNoRecords);
    int type = options == adCmdUnspecified ? adCmdUnknown : (options & 0x30f);
    if (type == 0) type = adCmdUnknown;
    std::vector<sql::ParamValue> none;
    sql::ExecResult r = engineCall(this, [&] { return db.execute(commandText, type, none, !noRecords); });
    recordsAffected = r.recordsAffected;
    emit ExecuteComplete(r.recordsAffected);
    if (noRecords) return nullptr;
    auto rs = std::make_shared<Recordset>();
    RecordsetData& d = *rs->data();
    d.conn = shared_from_this();
    d.db = m_db;
    d.source = commandText;
    d.location = m_cursorLocation;
    d.cursorType = m_cursorLocation == adUseClient ? adOpenStatic : adOpenForwardOnly;
    d.lockType = adLockReadOnly;
    engineCall(this, [&] { d.openResult(std::move(r), m_cursorLocation == adUseClient); });
    return rs;
}

kv::Variant Connection::Execute(const kv::Variant& CommandText) {
    auto rs = Execute(CommandText.toString());
    return rs ? kv::Variant(kv::ObjectRef(rs)) : kv::Variant(kv::ObjectRef());
}

kv::Variant Connection::Execute(const kv::Variant& CommandText, kv::Variant& RecordsAffected, const kv::Variant& Options) {
    int affected = 0;
    auto rs = Execute(CommandText.toString(), affected, Options.isMissing() ? adCmdUnspecified : Options.toLong());
    RecordsAffected = kv::Variant(int32_t(affected));
    return rs ? kv::Variant(kv::ObjectRef(rs)) : kv::Variant(kv::ObjectRef());
}

kv::Variant Connection::OpenSchema(int) { raiseAdo(err::FeatureNotAvailable, kSource); }

}  // namespace ADODB
