#include "sqladmin/SQLDMO.h"

#include "platform/sql/Database.h"

#include "platform/ComError.h"
#include "platform/Object.h"
#include "platform/adox/Catalog.h"
#include "platform/sql/Batch.h"
#include "platform/sql/LocalServer.h"

namespace SQLDMO {

KV_REGISTER_CLASS(SQLServer, "SQLDMO.SQLServer", "{58B45962-EEB6-4047-885D-FFA462FD970C}");
KV_REGISTER_CLASS(StoredProcedure, "SQLDMO.StoredProcedure", "{3A6C1E52-8E0B-4F0D-9E57-0C2B7D3F4A61}");

namespace {

const QString kSource = QStringLiteral("Microsoft SQL-DMO");

[[noreturn]] void notFound(const QString& name, const QString& collection) {
    kv::raise(SQLDMO_E_NOTFOUND, kSource,
              QStringLiteral("[SQL-DMO]The name '%1' was not found in the %2 collection. If the name is a qualified "
                             "name, use [] to separate various parts of the name, and try again.")
                  .arg(name, collection));
}

// The position (0-based) that `index` names in `names`: a name without
// regard to case or a 1-based number; -1 when there is none.
int positionOf(const QStringList& names, const kv::Variant& index) {
    if (index.isString()) {
        for (int i = 0; i < names.size(); ++i)
            if (names.at(i).compare(index.rawString(), Qt::CaseInsensitive) == 0) return i;
        return -1;
    }
    const int n = index.toLong();
    return n >= 1 && n <= names.size() ? n - 1 : -1;
}

QString shown(const kv::Variant& index) { return index.isNull() ? QString() : index.toString(); }

}  // namespace

// ---------------------------------------------------------------------------
// SQLServer

SQLServer::SQLServer(QObject* parent) : QObject(parent) {}

SQLServer::~SQLServer() {
    try {
        DisConnect();
    } catch (...) {
    }
}

void SQLServer::setName(const QString& name) {
    if (isConnected())
        kv::raise(SQLDMO_E_ALREADYCONNECTED, kSource, QStringLiteral("[SQL-DMO]The object is already connected."));
    m_name = name;
}

QString SQLServer::connectString(const QString& database) const {
    QString cs = QStringLiteral("Provider=SQLOLEDB.1;Data Source=") + sql::ConnectString::quote(m_name) +
                 QStringLiteral(";Initial Catalog=") + sql::ConnectString::quote(database);
    if (m_loginSecure) return cs + QStringLiteral(";Integrated Security=SSPI");
    return cs + QStringLiteral(";User ID=") + sql::ConnectString::quote(m_login) + QStringLiteral(";Password=") +
           sql::ConnectString::quote(m_password);
}

void SQLServer::Connect(const kv::Variant& ServerName, const kv::Variant& Login, const kv::Variant& Password) {
    if (isConnected())
        kv::raise(SQLDMO_E_ALREADYCONNECTED, kSource, QStringLiteral("[SQL-DMO]The object is already connected."));
    if (!ServerName.isMissing() && !ServerName.isNull()) m_name = ServerName.toString();
    if (m_name.trimmed().isEmpty()) m_name = QStringLiteral("(local)");
    if (!Login.isMissing() && !Login.isNull()) m_login = Login.toString();
    if (!Password.isMissing() && !Password.isNull()) m_password = Password.toString();
    m_connection = openConnection(QStringLiteral("master"));
}

void SQLServer::DisConnect() {
    if (!m_connection) return;
    auto connection = std::move(m_connection);
    m_connection.reset();
    if (connection->State() != ADODB::adStateClosed) connection->Close();
}

void SQLServer::requireConnected() const {
    if (!isConnected())
        kv::raise(SQLDMO_E_NOTCONNECTED, kSource, QStringLiteral("[SQL-DMO]The object is not connected to a server."));
}

std::shared_ptr<ADODB::Connection> SQLServer::openConnection(const QString& database) const {
    auto connection = std::make_shared<ADODB::Connection>();
    connection->Open(connectString(database));
    return connection;
}

std::shared_ptr<sql::LocalServer> SQLServer::localServer() const {
    requireConnected();
    return sql::LocalServer::open(m_name);
}

std::shared_ptr<SQLDMO::Databases> SQLServer::databases() {
    requireConnected();
    return std::make_shared<SQLDMO::Databases>(shared_from_this());
}

std::shared_ptr<SQLDMO::Database> SQLServer::database(const kv::Variant& index) { return databases()->item(index); }

kv::ObjectRef SQLServer::Databases(const kv::Variant& Index) {
    if (Index.isMissing()) return databases();
    return database(Index);
}

// ---------------------------------------------------------------------------
// Databases

Databases::Databases(std::shared_ptr<SQLServer> server) : m_server(std::move(server)) {}

QStringList Databases::names() const {
    QStringList out;
    for (const auto& info : m_server->localServer()->databases()) out << info.name;
    return out;
}

int Databases::Count() const { return int(names().size()); }

std::shared_ptr<Database> Databases::item(const kv::Variant& index) const {
    const QStringList list = names();
    const int at = positionOf(list, index);
    if (at < 0) notFound(shown(index), QStringLiteral("Databases"));
    return std::make_shared<Database>(m_server, list.at(at));
}

kv::ObjectRef Databases::Item(const kv::Variant& Index) const { return item(Index); }

kv::Variant Databases::NewEnum() const {
    QVector<kv::Variant> items;
    for (const QString& name : names()) items << kv::Variant(kv::ObjectRef(std::make_shared<Database>(m_server, name)));
    return kv::Variant::array(items);
}

// ---------------------------------------------------------------------------
// Database

Database::Database(std::shared_ptr<SQLServer> server, QString name) : m_server(std::move(server)), m_name(std::move(name)) {}

Database::~Database() {
    try {
        if (m_connection && m_connection->State() != ADODB::adStateClosed) m_connection->Close();
    } catch (...) {
    }
}

std::shared_ptr<ADODB::Connection> Database::connection() {
    m_server->requireConnected();
    if (!m_connection || m_connection->State() == ADODB::adStateClosed) m_connection = m_server->openConnection(m_name);
    return m_connection;
}

std::shared_ptr<SQLDMO::StoredProcedures> Database::storedProcedures() {
    m_server->requireConnected();
    return std::make_shared<SQLDMO::StoredProcedures>(shared_from_this());
}

kv::ObjectRef Database::StoredProcedures(const kv::Variant& Index) {
    if (Index.isMissing()) return storedProcedures();
    return storedProcedures()->item(Index);
}

// ---------------------------------------------------------------------------
// StoredProcedures

StoredProcedures::StoredProcedures(std::shared_ptr<Database> database) : m_database(std::move(database)) {}

QStringList StoredProcedures::names() const {
    ADOX::Catalog catalog;
    catalog.setActiveConnection(m_database->connection());
    QStringList out;
    for (const auto& procedure : catalog.Procedures()->items()) out << procedure->Name();
    catalog.setActiveConnection(std::shared_ptr<ADODB::Connection>());
    return out;
}

int StoredProcedures::Count() const { return int(names().size()); }

QString StoredProcedures::nameAt(const kv::Variant& index) const {
    const QStringList list = names();
    const int at = positionOf(list, index);
    if (at < 0) notFound(shown(index), QStringLiteral("StoredProcedures"));
    return list.at(at);
}

std::shared_ptr<StoredProcedure> StoredProcedures::item(const kv::Variant& index) const {
    const QString name = nameAt(index);
    ADOX::Catalog catalog;
    catalog.setActiveConnection(m_database->connection());
    const QString text = catalog.Procedures()->view(kv::Variant(name))->text();
    catalog.setActiveConnection(std::shared_ptr<ADODB::Connection>());
    auto procedure = std::make_shared<StoredProcedure>();
    procedure->bind(m_database, name, text);
    return procedure;
}

kv::ObjectRef StoredProcedures::Item(const kv::Variant& Index) const { return item(Index); }

void StoredProcedures::add(StoredProcedure& procedure) {
    if (procedure.database())
        kv::raise(SQLDMO_E_ALREADYLISTED, kSource,
                  QStringLiteral("[SQL-DMO]The object is already a member of a collection."));
    const QString text = procedure.Text();
    if (text.trimmed().isEmpty())
        kv::raise(SQLDMO_E_NOTEXT, kSource, QStringLiteral("[SQL-DMO]The Text property must be set first."));
    // The text must be a procedure definition, which names the procedure;
    // it is checked before anything runs, the server checks the rest as it
    // creates the procedure.
    const QString name = sql::parseProcedure(text, sql::Dialect::TSql).name;
    m_database->connection()->Execute(text);
    procedure.bind(m_database, name, text);
}

void StoredProcedures::Add(const kv::Variant& Object) {
    auto* procedure = Object.as<StoredProcedure>();
    if (!procedure) kv::raiseRuntime(kv::rt::TypeMismatch);
    add(*procedure);
}

void StoredProcedures::Remove(const kv::Variant& Index) {
    const QString name = nameAt(Index);
    ADOX::Catalog catalog;
    catalog.setActiveConnection(m_database->connection());
    catalog.Procedures()->Delete(kv::Variant(name));
    catalog.setActiveConnection(std::shared_ptr<ADODB::Connection>());
}

kv::Variant StoredProcedures::NewEnum() const {
    QVector<kv::Variant> items;
    for (const QString& name : names()) items << kv::Variant(kv::ObjectRef(item(kv::Variant(name))));
    return kv::Variant::array(items);
}

// ---------------------------------------------------------------------------
// StoredProcedure

StoredProcedure::StoredProcedure(QObject* parent) : QObject(parent) {}

void StoredProcedure::bind(std::shared_ptr<Database> database, const QString& name, const QString& text) {
    m_database = std::move(database);
    m_name = name;
    m_text = text;
}

}  // namespace SQLDMO
