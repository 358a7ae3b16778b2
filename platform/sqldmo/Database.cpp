#include "platform/sqldmo/Database.h"

#include "platform/ado/Connection.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/object/Text.h"
#include "platform/sql/Batch.h"
#include "platform/sql/Constraints.h"
#include "platform/sql/Database.h"
#include "platform/sql/LocalServer.h"
#include "platform/sql/Schema.h"
#include "platform/sql/StoredSchema.h"
#include "platform/sql/Tokenizer.h"
#include "platform/sql/Values.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <cmath>

namespace SQLDMO {

KV_REGISTER_CLASS(StoredProcedure, "SQLDMO.StoredProcedure", "{3A6C1E52-8E0B-4F0D-9E57-0C2B7D3F4A61}");
KV_REGISTER_CLASS(View, "SQLDMO.View", "{6B0E1F2A-4C3D-4E5F-8A7B-9C0D1E2F3A54}");
KV_REGISTER_CLASS(Table, "SQLDMO.Table", "{8D2F3E4A-5B6C-4D7E-9F0A-1B2C3D4E5F65}");
KV_REGISTER_CLASS(User, "SQLDMO.User", "{9E3A4F5B-6C7D-4E8F-A01B-2C3D4E5F6A76}");

namespace {

constexpr double kMB = 1024.0 * 1024.0;

// A script file is ANSI text (Windows-1252) while every character of it
// fits the code page, else UTF-8 behind a byte order mark; the layer's
// readers of script files take both. Text added to an ANSI file that does
// not fit turns the whole file into UTF-8 with its mark; a file that has a
// mark (UTF-8 or UTF-16) keeps its encoding. False when the file cannot be
// read or written.
bool writeScriptFile(const QString& path, const QString& text, bool append) {
    static const QByteArray utf8Mark("\xEF\xBB\xBF"), utf16Mark("\xFF\xFE");
    QFile file(path);
    QByteArray mark;
    bool existing = false;
    if (append && file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) return false;
        mark = file.read(3);
        existing = !mark.isEmpty();
        file.close();
    }
    if (existing && mark.startsWith(utf16Mark)) {
        if (!file.open(QIODevice::Append)) return false;
        return file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2) == text.size() * 2;
    }
    if (existing && mark == utf8Mark) {
        if (!file.open(QIODevice::Append)) return false;
        const QByteArray bytes = text.toUtf8();
        return file.write(bytes) == bytes.size();
    }
    if (kv::isAnsi(text)) {
        if (!file.open(append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate))) return false;
        const QByteArray bytes = kv::toAnsi(text);
        return file.write(bytes) == bytes.size();
    }
    // UTF-8 with its mark: the ANSI text written so far first, read again
    // part by part (one byte is one character), then the new text
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(utf8Mark) != utf8Mark.size()) return false;
    if (existing) {
        if (!file.open(QIODevice::ReadOnly)) return false;
        while (!file.atEnd()) {
            const QByteArray part = file.read(64 * 1024);
            if (part.isEmpty()) return false;
            const QByteArray bytes = kv::fromAnsi(part).toUtf8();
            if (out.write(bytes) != bytes.size()) return false;
        }
        file.close();
    }
    const QByteArray bytes = text.toUtf8();
    return out.write(bytes) == bytes.size() && out.commit();
}

QString plainOrQuoted(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch() ? name : quoteIdentifier(name);
}

// The name that a CREATE VIEW text gives (owner and brackets removed).
QString viewNameOf(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(?:CREATE|ALTER)\s+VIEW\s+((?:(?:\[[^\]]*\]|"[^"]*"|[^\s.\[\]"(]+)\s*\.\s*)?(?:\[(?:[^\]]|\]\])*\]|"[^"]*"|[^\s(]+))\s*(?:\(|AS\b))"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        kv::raise(SQLDMO_E_NOTEXT, errorSource(), QStringLiteral("[SQL-DMO]The Text property must be a CREATE VIEW statement."));
    QString name = m.captured(1).trimmed();
    static const QRegularExpression owner(QStringLiteral(R"(^(?:\[dbo\]|dbo|"dbo")\s*\.\s*)"),
                                          QRegularExpression::CaseInsensitiveOption);
    name.remove(owner);
    if (name.size() >= 2 && name.front() == u'[' && name.back() == u']')
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("]]"), QStringLiteral("]"));
    if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"') name = name.mid(1, name.size() - 2);
    return name;
}

// The same statement as ALTER (a text that already alters stays); comments
// before the header stay where they are.
QString asAlter(const QString& text) {
    static const QRegularExpression create(
        QStringLiteral(R"(^((?:\s|--[^\n]*\n|/\*.*?\*/)*)CREATE\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString out = text;
    return out.replace(create, QStringLiteral("\\1ALTER"));
}

QString asCreate(const QString& text) {
    static const QRegularExpression alter(
        QStringLiteral(R"(^((?:\s|--[^\n]*\n|/\*.*?\*/)*)ALTER\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString out = text;
    return out.replace(alter, QStringLiteral("\\1CREATE"));
}

[[noreturn]] void alreadyListed() {
    kv::raise(SQLDMO_E_ALREADYLISTED, errorSource(), QStringLiteral("[SQL-DMO]The object is already a member of a collection."));
}

}  // namespace

// ---------------------------------------------------------------------------
// Database

Database::Database(std::shared_ptr<SQLServer> server, QString name) : m_server(std::move(server)), m_name(std::move(name)) {}

Database::~Database() = default;

// A connection lives while a call works through it: a Database object, as
// SQL-DMO's, holds no session of its own between calls (so the database
// can be detached, dropped or restored while the object lives).
std::shared_ptr<ADODB::Connection> Database::connection() const {
    m_server->requireConnected();
    auto connection = m_connection.lock();
    if (!connection || connection->State() == ADODB::adStateClosed) {
        connection = m_server->openConnection(m_name);
        m_connection = connection;
    }
    return connection;
}

int Database::Status() const {
    const auto info = m_server->localServer()->database(m_name);
    if (!info) notFound(m_name, QStringLiteral("Databases"));
    return info->status;
}

int Database::Size() const {
    requireAccess();
    const auto space = m_server->localServer()->databaseSpace(m_name);
    return std::max(1, int(std::ceil(double(space.sizeBytes) / kMB)));
}

int Database::SpaceAvailable() const {
    requireAccess();
    return int(m_server->localServer()->databaseSpace(m_name).freeBytes / 1024);
}

double Database::SpaceAvailableInMB() const {
    requireAccess();
    return double(m_server->localServer()->databaseSpace(m_name).freeBytes) / kMB;
}

double Database::DataSpaceUsage() const {
    requireAccess();
    const auto space = m_server->localServer()->databaseSpace(m_name);
    return double(space.sizeBytes - space.freeBytes) / 1024.0;
}

bool Database::SystemObject() const {
    return m_name.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0 ||
           m_name.compare(QLatin1String("msdb"), Qt::CaseInsensitive) == 0;
}

void Database::requireUserAdmin(bool roleMembers) const {
    const sql::LoginId login = m_server->loginId();
    auto local = m_server->localServer();
    if (roleMembers ? local->managesRoleMembers(login, m_name) : local->managesUsers(login, m_name)) return;
    serverCall([&] {
        throw sql::DbError(
            ADODB::err::ErrorsInCommand, QStringLiteral("SQLOLEDB.1"),
            QStringLiteral("User does not have permission to perform this action in database '%1'.").arg(m_name), 262,
            QStringLiteral("42000"));
    });
}

std::shared_ptr<ObjectList> Database::emptyList(const QString& name) const {
    return std::make_shared<ObjectList>(ObjectList::Source{
        name, [] { return QStringList(); }, [](const QString&) { return kv::ObjectRef(); }, nullptr, nullptr});
}

std::shared_ptr<ObjectList> Database::tables() {
    auto self = shared_from_this();
    return std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("Tables"),
        [self] {
            const sql::InternalWork internal;  // the schema tables are no statement's
            return sql::textColumn(
                self->connection()->database(),
                QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' "
                               "ESCAPE '!' AND name NOT LIKE '!_!_kv!_%' ESCAPE '!' ORDER BY name"));
        },
        [self](const QString& name) {
            auto table = std::make_shared<Table>();
            table->bind(self, name);
            return kv::ObjectRef(table);
        },
        [self](const kv::ObjectRef& object) {
            auto* table = qobject_cast<Table*>(object.get());
            if (!table) kv::raiseRuntime(kv::rt::TypeMismatch);
            if (table->database()) alreadyListed();
            kv::raise(SQLDMO_E_BADVALUE, errorSource(),
                      QStringLiteral("[SQL-DMO]Tables are created with CREATE TABLE through ExecuteImmediate."));
        },
        [self](const QString& name) {
            runImmediate(*self->connection(), QStringLiteral("DROP TABLE ") + quoteIdentifier(name));
        }});
}

std::shared_ptr<ObjectList> Database::views() {
    auto self = shared_from_this();
    return std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("Views"),
        [self] {
            QStringList out;
            for (const auto& v : self->connection()->database().objects().views()) out << v.name;
            return out;
        },
        [self](const QString& name) {
            auto view = std::make_shared<View>();
            for (const auto& v : self->connection()->database().objects().views())
                if (v.name == name)
                    view->bindText(self, v.name,
                                   QStringLiteral("CREATE VIEW ") + plainOrQuoted(v.name) + QStringLiteral(" AS ") + v.text);
            return kv::ObjectRef(view);
        },
        [self](const kv::ObjectRef& object) {
            auto* view = qobject_cast<View*>(object.get());
            if (!view) kv::raiseRuntime(kv::rt::TypeMismatch);
            view->create(self);
        },
        [self](const QString& name) { runImmediate(*self->connection(), QStringLiteral("DROP VIEW ") + quoteIdentifier(name)); }});
}

std::shared_ptr<ObjectList> Database::storedProcedures() {
    auto self = shared_from_this();
    return std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("StoredProcedures"),
        [self] {
            QStringList out;
            for (const auto& p : self->connection()->database().objects().procedures()) out << p.name;
            return out;
        },
        [self](const QString& name) {
            auto procedure = std::make_shared<StoredProcedure>();
            sql::StoredText info;
            if (self->connection()->database().objects().findProcedure(name, info))
                procedure->bindText(self, info.name, info.text);
            return kv::ObjectRef(procedure);
        },
        [self](const kv::ObjectRef& object) {
            auto* procedure = qobject_cast<StoredProcedure*>(object.get());
            if (!procedure) kv::raiseRuntime(kv::rt::TypeMismatch);
            procedure->create(self);
        },
        [self](const QString& name) {
            runImmediate(*self->connection(), QStringLiteral("DROP PROCEDURE ") + quoteIdentifier(name));
        }});
}

std::shared_ptr<ObjectList> Database::users() {
    auto self = shared_from_this();
    return std::make_shared<ObjectList>(
        ObjectList::Source{QStringLiteral("Users"),
                           [self] {
                               self->requireAccess();
                               QStringList out;
                               for (const auto& u : self->m_server->localServer()->databaseUsers(self->m_name))
                                   out << u.name;
                               return out;
                           },
                           [self](const QString& name) {
                               self->requireAccess();
                               auto user = std::make_shared<User>();
                               for (const auto& u : self->m_server->localServer()->databaseUsers(self->m_name))
                                   if (u.name == name) user->bind(self, u.name, u.login);
                               return kv::ObjectRef(user);
                           },
                           [self](const kv::ObjectRef& object) {
                               auto* user = qobject_cast<User*>(object.get());
                               if (!user) kv::raiseRuntime(kv::rt::TypeMismatch);
                               if (user->database()) alreadyListed();
                               self->requireUserAdmin(false);
                               const QString name = user->Name().isEmpty() ? user->Login() : user->Name();
                               auto local = self->m_server->localServer();
                               serverCall([&] { local->addDatabaseUser(self->m_name, name, user->Login()); });
                               user->bind(self, name, user->Login());
                           },
                           [self](const QString& name) {
                               self->requireUserAdmin(false);
                               auto local = self->m_server->localServer();
                               serverCall([&] { local->removeDatabaseUser(self->m_name, name); });
                           }});
}

std::shared_ptr<ObjectList> Database::databaseRoles() {
    auto self = shared_from_this();
    return std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("DatabaseRoles"), [] { return sql::LocalServer::fixedDatabaseRoles(); },
        [self](const QString& name) { return kv::ObjectRef(std::make_shared<DatabaseRole>(self, name)); }, nullptr,
        nullptr});
}

namespace {
kv::ObjectRef listOrItem(const std::shared_ptr<ObjectList>& list, const kv::Variant& index) {
    if (index.isMissing()) return list;
    return list->item(index);
}
}  // namespace

kv::ObjectRef Database::Tables(const kv::Variant& Index, const kv::Variant&) { return listOrItem(tables(), Index); }
kv::ObjectRef Database::Views(const kv::Variant& Index, const kv::Variant&) { return listOrItem(views(), Index); }
kv::ObjectRef Database::StoredProcedures(const kv::Variant& Index, const kv::Variant&) {
    return listOrItem(storedProcedures(), Index);
}
kv::ObjectRef Database::Users(const kv::Variant& Index) { return listOrItem(users(), Index); }
kv::ObjectRef Database::DatabaseRoles(const kv::Variant& Index) { return listOrItem(databaseRoles(), Index); }
kv::ObjectRef Database::UserDefinedDatatypes(const kv::Variant& Index) {
    return listOrItem(emptyList(QStringLiteral("UserDefinedDatatypes")), Index);
}
kv::ObjectRef Database::Rules(const kv::Variant& Index) { return listOrItem(emptyList(QStringLiteral("Rules")), Index); }
kv::ObjectRef Database::Defaults(const kv::Variant& Index) { return listOrItem(emptyList(QStringLiteral("Defaults")), Index); }

kv::ObjectRef Database::FileGroups(const kv::Variant& Index) {
    auto self = shared_from_this();
    auto list = std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("FileGroups"), [] { return QStringList{QStringLiteral("PRIMARY")}; },
        [self](const QString&) { return kv::ObjectRef(std::make_shared<FileGroup>(self)); }, nullptr, nullptr});
    return listOrItem(list, Index);
}

kv::ObjectRef Database::DBOption() { return std::make_shared<SQLDMO::DBOption>(shared_from_this()); }

bool Database::IsUser(const QString& UserName) { return users()->names().contains(UserName, Qt::CaseInsensitive); }

void Database::Remove() {
    m_server->requireRole(
        {QStringLiteral("dbcreator")},
        QStringLiteral("Cannot drop the database '%1', because it does not exist or you do not have permission.")
            .arg(m_name));
    auto local = m_server->localServer();
    serverCall([&] { local->dropDatabase(m_name); });
}

void Database::ExecuteImmediate(const QString& Command, const kv::Variant&, const kv::Variant&) {
    runImmediate(*connection(), Command);
}

kv::ObjectRef Database::ExecuteWithResults(const QString& Command, const kv::Variant&) {
    return runWithResults(*connection(), Command, nullptr);
}

kv::ObjectRef Database::ExecuteWithResultsAndMessages(const QString& Command, kv::Variant& Messages, const kv::Variant&) {
    QStringList messages;
    auto results = runWithResults(*connection(), Command, &messages);
    QStringList lines;
    for (const QString& m : messages) lines << QStringLiteral("[Microsoft][ODBC SQL Server Driver][SQL Server]") + m;
    Messages = kv::Variant(lines.join(u'\n'));
    return results;
}

// ---------------------------------------------------------------------------
// DBOption, FileGroup, DBFile

DBOption::DBOption(std::shared_ptr<Database> database) : m_database(std::move(database)) {}

bool DBOption::has(int bit) const { return (m_database->Status() & bit) != 0; }

void DBOption::set(int bit, bool on) {
    auto server = m_database->server();
    server->requireRole({QStringLiteral("dbcreator")},
                        QStringLiteral("User does not have permission to alter database '%1'.").arg(m_database->Name()));
    const int status = m_database->Status();
    auto local = server->localServer();
    serverCall([&] { local->setDatabaseStatus(m_database->Name(), on ? (status | bit) : (status & ~bit)); });
}

FileGroup::FileGroup(std::shared_ptr<Database> database) : m_database(std::move(database)) {}

kv::ObjectRef FileGroup::DBFiles(const kv::Variant& Index) {
    auto db = m_database;
    auto list = std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("DBFiles"), [db] { return QStringList{db->Name() + QStringLiteral("_Data")}; },
        [db](const QString& name) {
            const auto info = db->server()->localServer()->database(db->Name());
            if (!info) notFound(db->Name(), QStringLiteral("Databases"));
            return kv::ObjectRef(std::make_shared<DBFile>(name, info->file, db->Size()));
        },
        nullptr, nullptr});
    return listOrItem(list, Index);
}

DBFile::DBFile(QString name, QString physicalName, int sizeMb)
    : m_name(std::move(name)), m_physical(std::move(physicalName)), m_size(sizeMb) {}

// ---------------------------------------------------------------------------
// DatabaseObject, Table, TextObject

DatabaseObject::DatabaseObject(QObject* parent) : QObject(parent) {}

void DatabaseObject::bind(std::shared_ptr<Database> database, const QString& name) {
    m_database = std::move(database);
    m_name = name;
}

void DatabaseObject::requireListed() const {
    if (!m_database) kv::raise(SQLDMO_E_NOTLISTED, errorSource(), QStringLiteral("[SQL-DMO]The object belongs to no database."));
}

void DatabaseObject::setName(const QString& name) {
    if (!m_database) {
        m_name = name;
        return;
    }
    if (name == m_name) return;
    if (name.trimmed().isEmpty()) kv::raise(SQLDMO_E_BADVALUE, errorSource(), QStringLiteral("[SQL-DMO]A name cannot be empty."));
    rename(name);
    m_name = name;
}

QString DatabaseObject::Script(const kv::Variant& ScriptType, const kv::Variant& ScriptFilePath, const kv::Variant& Script2Type) {
    requireListed();
    const int type = ScriptType.isMissing() || ScriptType.isNull() ? int(SQLDMOScript_Default) : ScriptType.toLong();
    const int type2 = Script2Type.isMissing() || Script2Type.isNull() ? 0 : Script2Type.toLong();
    QString text;
    if (type & SQLDMOScript_Drops)
        text += QStringLiteral("if exists (select * from sysobjects where name = N'%1')\ndrop %2 %3\nGO\n\n")
                    .arg(QString(m_name).replace(u'\'', QStringLiteral("''")), kind().toLower(), quoteIdentifier(m_name));
    if ((type & SQLDMOScript_Default) || !(type & SQLDMOScript_Drops)) text += creationText() + QStringLiteral("\nGO\n\n");
    if (type & SQLDMOScript_Indexes) text += indexesText();
    const QString path = ScriptFilePath.isMissing() || ScriptFilePath.isNull() ? QString() : ScriptFilePath.toString();
    if (!path.isEmpty() && !writeScriptFile(path, text, ((type | type2) & SQLDMOScript_AppendToFile) != 0))
        kv::raise(SQLDMO_E_BADVALUE, errorSource(), QStringLiteral("[SQL-DMO]The file '%1' cannot be written.").arg(path));
    return (type & SQLDMOScript_ToFileOnly) ? QString() : text;
}

void DatabaseObject::Remove() {
    requireListed();
    runImmediate(*m_database->connection(), QStringLiteral("DROP %1 ").arg(kind()) + quoteIdentifier(m_name));
    m_database.reset();
}

Table::Table(QObject* parent) : DatabaseObject(parent) {}

kv::ObjectRef Table::Triggers(const kv::Variant& Index) {
    auto list = std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("Triggers"), [] { return QStringList(); }, [](const QString&) { return kv::ObjectRef(); },
        nullptr, nullptr});
    if (Index.isMissing()) return list;
    return list->item(Index);
}

namespace {

// A column's type as the table was created with it: "nvarchar(50)" for the
// stored "nvarchar TEXT(50)", "nvarchar(max)" for "nvarchar TEXT MAX".
QString createdType(const QString& stored) {
    QString type = stored.trimmed();
    const qsizetype cut = type.indexOf(QRegularExpression(QStringLiteral("[ (]")));
    if (cut < 0) return type;
    const QString base = type.left(cut);
    QString rest = type.mid(cut).trimmed();
    if (rest.startsWith(QLatin1String("TEXT"), Qt::CaseInsensitive)) rest = rest.mid(4).trimmed();
    if (rest.compare(QLatin1String("MAX"), Qt::CaseInsensitive) == 0) rest = QStringLiteral("(max)");
    return base + rest;
}

QString nameList(const QStringList& names) {
    QStringList quoted;
    for (const QString& n : names) quoted << quoteIdentifier(n);
    return quoted.join(QStringLiteral(", "));
}

// A column's type as it was made; an identity that is the row's number is
// an "int".
QString madeType(const sql::StoredColumn& c, const std::optional<sql::Identity>& identity) {
    const bool counted = identity && identity->column == c.name;
    return counted && identity->rowid ? QStringLiteral("int") : createdType(c.declaredType);
}

}  // namespace

// The table's creation statement in T-SQL: its columns with the types they
// were created with, an identity column as "int IDENTITY(seed, increment)",
// a text column compared by its characters' codes with its collation, and
// the primary key, unique, check and foreign key constraints under their
// names, a foreign key with its actions. A table dropped meanwhile raises.
QString Table::creationText() const {
    requireListed();
    const auto connection = m_database->connection();  // held while the schema is read
    sql::Database& db = connection->database();
    const QString main = QStringLiteral("main");
    const QString stored = sql::storedDefinition(db, main, m_name);
    if (stored.isEmpty()) notFound(m_name, QStringLiteral("Tables"));
    const QVector<sql::TableConstraint> constraints = sql::tableConstraints(stored);
    const auto constraintName = [](const QString& name) {
        return name.isEmpty() ? QString() : QStringLiteral("CONSTRAINT ") + quoteIdentifier(name) + u' ';
    };
    const std::optional<sql::Identity> identity = sql::identityOf(db.handle(), main, m_name);
    QStringList lines;
    QMap<int, QString> key;  // position in the key -> column
    for (const sql::StoredColumn& c : sql::storedColumns(db, main, m_name)) {
        const bool counted = identity && identity->column == c.name;
        if (c.keyPosition != 0) key.insert(c.keyPosition, c.name);
        QString line = u'\t' + quoteIdentifier(c.name);
        QString type = madeType(c, identity);
        if (counted) type += QStringLiteral(" IDENTITY(%1, %2)").arg(identity->seed).arg(identity->step);
        if (!type.isEmpty()) line += u' ' + type;
        // a text column that tells capitals and accents apart
        if (sql::isTextDataType(sql::mapDeclaredType(c.declaredType, sql::Dialect::TSql).dataType) &&
            sql::storedCollation(db, main, m_name, c.name).compare(QLatin1String("BINARY"), Qt::CaseInsensitive) == 0)
            line += QStringLiteral(" COLLATE Latin1_General_BIN");
        // a key's columns and an identity column take no NULL on a server
        const bool notNull = c.notNull || c.keyPosition != 0 || counted;
        line += notNull ? QStringLiteral(" NOT NULL") : QStringLiteral(" NULL");
        if (c.hasDefault) line += QStringLiteral(" DEFAULT ") + c.defaultText;
        lines << line;
    }
    if (!key.isEmpty()) {
        QString name;
        for (const auto& c : constraints)
            if (c.kind == sql::TableConstraint::PrimaryKey) name = c.name;
        lines << u'\t' + constraintName(name) + QStringLiteral("PRIMARY KEY (") + nameList(key.values()) + u')';
    }
    // the unique constraints in the order they were made
    const std::vector<sql::StoredIndex> indexes = sql::storedIndexes(db, main, m_name);
    for (auto index = indexes.rbegin(); index != indexes.rend(); ++index) {
        if (!index->constraint) continue;
        QStringList names;
        for (const auto& column : index->columns) names << column.first;
        lines << u'\t' + constraintName(index->constraintName) + QStringLiteral("UNIQUE (") + nameList(names) + u')';
    }
    for (const auto& c : constraints) {
        if (c.kind != sql::TableConstraint::Check) continue;
        const QString text = stored.mid(c.from, c.to - c.from);
        const qsizetype check = text.indexOf(QLatin1String("CHECK"), 0, Qt::CaseInsensitive);
        if (check >= 0) lines << u'\t' + constraintName(c.name) + text.mid(check).trimmed();
    }
    // the foreign keys in the order of their definitions, with their actions
    for (const sql::StoredForeignKey& foreign : sql::storedForeignKeys(db, main, m_name)) {
        QStringList from, to;
        for (const auto& [column, related] : foreign.columns) {
            from << column;
            if (!related.isEmpty()) to << related;
        }
        QString line = u'\t' + constraintName(foreign.name) + QStringLiteral("FOREIGN KEY (") + nameList(from) +
                       QStringLiteral(") REFERENCES ") + quoteIdentifier(foreign.relatedTable);
        if (!to.isEmpty()) line += QStringLiteral(" (") + nameList(to) + u')';
        if (foreign.onDelete != QLatin1String("NO ACTION")) line += QStringLiteral(" ON DELETE ") + foreign.onDelete;
        if (foreign.onUpdate != QLatin1String("NO ACTION")) line += QStringLiteral(" ON UPDATE ") + foreign.onUpdate;
        lines << line;
    }
    return QStringLiteral("CREATE TABLE ") + quoteIdentifier(m_name) + QStringLiteral(" (\n") +
           lines.join(QStringLiteral(",\n")) + QStringLiteral("\n)");
}

// The table's own indexes (not those of its constraints): one CREATE INDEX
// each in the order they were made, its columns in their order, the rows it
// leaves out.
QString Table::indexesText() const {
    requireListed();
    const auto connection = m_database->connection();
    const std::vector<sql::StoredIndex> indexes =
        sql::storedIndexes(connection->database(), QStringLiteral("main"), m_name);
    QString text;
    for (auto index = indexes.rbegin(); index != indexes.rend(); ++index) {
        if (index->primary || index->constraint) continue;
        QStringList columns;
        for (const auto& [column, descending] : index->columns)
            columns << quoteIdentifier(column) + (descending ? QStringLiteral(" DESC") : QString());
        text += QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)%5\nGO\n\n")
                    .arg(index->unique ? QStringLiteral("UNIQUE ") : QString(), quoteIdentifier(index->name),
                         quoteIdentifier(m_name), columns.join(QStringLiteral(", ")), index->partialWhere);
    }
    return text;
}

namespace {

// The bytes a value of a server type of fixed size takes; 0 for the others.
int storageBytes(const QString& type, int precision) {
    static const QHash<QString, int> sizes = {{QStringLiteral("bit"), 1},
                                              {QStringLiteral("tinyint"), 1},
                                              {QStringLiteral("smallint"), 2},
                                              {QStringLiteral("int"), 4},
                                              {QStringLiteral("bigint"), 8},
                                              {QStringLiteral("real"), 4},
                                              {QStringLiteral("float"), 8},
                                              {QStringLiteral("smallmoney"), 4},
                                              {QStringLiteral("money"), 8},
                                              {QStringLiteral("smalldatetime"), 4},
                                              {QStringLiteral("datetime"), 8},
                                              {QStringLiteral("timestamp"), 8},
                                              {QStringLiteral("uniqueidentifier"), 16}};
    if (type == QLatin1String("decimal") || type == QLatin1String("numeric"))
        return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
    return sizes.value(type);
}

// The server's name of a type as made ("nvarchar(50)": "nvarchar"; the
// synonyms T-SQL takes under their types' names).
QString baseTypeName(const QString& made) {
    static const QHash<QString, QString> synonyms = {
        {QStringLiteral("integer"), QStringLiteral("int")},
        {QStringLiteral("dec"), QStringLiteral("decimal")},
        {QStringLiteral("double precision"), QStringLiteral("float")},
        {QStringLiteral("character"), QStringLiteral("char")},
        {QStringLiteral("char varying"), QStringLiteral("varchar")},
        {QStringLiteral("character varying"), QStringLiteral("varchar")},
        {QStringLiteral("national char"), QStringLiteral("nchar")},
        {QStringLiteral("national character"), QStringLiteral("nchar")},
        {QStringLiteral("national char varying"), QStringLiteral("nvarchar")},
        {QStringLiteral("national character varying"), QStringLiteral("nvarchar")},
        {QStringLiteral("rowversion"), QStringLiteral("timestamp")}};
    const QString name = made.section(u'(', 0, 0).simplified().toLower();
    return synonyms.value(name, name);
}

// The columns of a stored table in their order; none for a table that is not there.
std::vector<Column::Data> columnsOf(sql::Database& db, const QString& table) {
    const QString main = QStringLiteral("main");
    const std::optional<sql::Identity> identity = sql::identityOf(db.handle(), main, table);
    std::vector<Column::Data> out;
    for (const sql::StoredColumn& c : sql::storedColumns(db, main, table)) {
        Column::Data d;
        d.name = c.name;
        d.id = int(out.size()) + 1;
        const QString made = madeType(c, identity);
        d.datatype = baseTypeName(made);
        const sql::ColumnType type = sql::mapDeclaredType(made, sql::Dialect::TSql);
        const bool numeric = !type.isText && !sql::isDateDataType(type.dataType) && type.precision != 255;
        d.precision = numeric ? type.precision : 0;
        d.scale = numeric && type.scale != 255 ? type.scale : 0;
        const int bytes = storageBytes(d.datatype, d.precision);
        d.length = bytes ? bytes : type.definedSize;
        d.identity = identity && identity->column == c.name;
        if (d.identity) {
            d.seed = identity->seed;
            d.increment = identity->step;
        }
        d.inPrimaryKey = c.keyPosition != 0;
        d.allowNulls = !c.notNull && !d.inPrimaryKey && !d.identity;
        d.hasDefault = c.hasDefault;
        d.defaultText = c.defaultText;
        out.push_back(std::move(d));
    }
    return out;
}

// The keys of a stored table: its primary key, its unique constraints in the
// order they were made and (with `foreign`) its foreign keys in the order of
// their definitions, each under the name it was made with; one made without
// a name under the one the server gives it (PK__table, UQ__table__column,
// FK__table__column, a number added where that is taken). `indexKeys` gets
// the name of the key each of SQLite's indexes is kept for.
std::vector<Key::Data> keysOf(sql::Database& db, const QString& table, bool foreign,
                              QHash<QString, QString>* indexKeys = nullptr) {
    const QString main = QStringLiteral("main");
    std::vector<Key::Data> keys;
    QSet<QString> taken;
    const auto named = [&taken](const QString& made, const QString& given) {
        QString name = made.isEmpty() ? given : made;
        for (int n = 2; taken.contains(name.toCaseFolded()); ++n) name = given + QStringLiteral("__%1").arg(n);
        taken.insert(name.toCaseFolded());
        return name;
    };
    QMap<int, QString> primary;  // position in the key -> column
    for (const sql::StoredColumn& c : sql::storedColumns(db, main, table))
        if (c.keyPosition != 0) primary.insert(c.keyPosition, c.name);
    const std::vector<sql::StoredIndex> indexes = sql::storedIndexes(db, main, table);
    if (!primary.isEmpty()) {
        QString made;
        for (const sql::TableConstraint& c : sql::tableConstraints(sql::storedDefinition(db, main, table)))
            if (c.kind == sql::TableConstraint::PrimaryKey) made = c.name;
        Key::Data key;
        key.name = named(made, QStringLiteral("PK__") + table);
        key.type = SQLDMOKey_Primary;
        key.columns = primary.values();
        for (const sql::StoredIndex& index : indexes)
            if (index.primary && indexKeys) indexKeys->insert(index.name, key.name);
        keys.push_back(std::move(key));
    }
    for (auto index = indexes.rbegin(); index != indexes.rend(); ++index) {
        if (!index->constraint) continue;
        Key::Data key;
        for (const auto& column : index->columns) key.columns << column.first;
        key.name = named(index->constraintName, QStringLiteral("UQ__%1__%2").arg(table, key.columns.value(0)));
        key.type = SQLDMOKey_Unique;
        if (indexKeys) indexKeys->insert(index->name, key.name);
        keys.push_back(std::move(key));
    }
    if (!foreign) return keys;
    for (const sql::StoredForeignKey& stored : sql::storedForeignKeys(db, main, table)) {
        Key::Data key;
        key.type = SQLDMOKey_Foreign;
        for (const auto& [column, related] : stored.columns) {
            key.columns << column;
            if (!related.isEmpty()) key.referencedColumns << related;
        }
        key.name = named(stored.name, QStringLiteral("FK__%1__%2").arg(table, key.columns.value(0)));
        key.referencedTable = stored.relatedTable;
        // the referenced table's key of those columns; without columns its primary key
        for (const Key::Data& referenced : keysOf(db, stored.relatedTable, false)) {
            const bool match =
                key.referencedColumns.isEmpty()
                    ? referenced.type == SQLDMOKey_Primary
                    : referenced.columns.join(u',').compare(key.referencedColumns.join(u','), Qt::CaseInsensitive) == 0;
            if (!match) continue;
            key.referencedKey = referenced.name;
            if (key.referencedColumns.isEmpty()) key.referencedColumns = referenced.columns;
            break;
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

struct IndexData {
    QString name;
    int type = SQLDMOIndex_Default;
    QStringList columns;
};

// A stored table's indexes: the one of its primary key first (also where
// the key is SQLite's row id, which has no index of its own), then the
// others in the order they were made, a constraint's under its name.
std::vector<IndexData> indexesOf(sql::Database& db, const QString& table) {
    QHash<QString, QString> indexKeys;
    const std::vector<Key::Data> keys = keysOf(db, table, false, &indexKeys);
    std::vector<IndexData> out;
    if (!keys.empty() && keys.front().type == SQLDMOKey_Primary)
        out.push_back({keys.front().name, SQLDMOIndex_Unique | SQLDMOIndex_DRIPrimaryKey, keys.front().columns});
    const std::vector<sql::StoredIndex> stored = sql::storedIndexes(db, QStringLiteral("main"), table);
    for (auto index = stored.rbegin(); index != stored.rend(); ++index) {
        if (index->primary) continue;
        IndexData data;
        data.name = indexKeys.value(index->name, index->name);
        data.type = (index->unique ? SQLDMOIndex_Unique : 0) | (index->constraint ? SQLDMOIndex_DRIUniqueKey : 0);
        for (const auto& column : index->columns) data.columns << column.first;
        out.push_back(std::move(data));
    }
    return out;
}

// A collection of the objects `make` makes of what `read` reads, each time
// it is asked, looked up by their names.
template <class Data>
std::shared_ptr<ObjectList> listOf(const QString& name, std::function<std::vector<Data>()> read,
                                   std::function<kv::ObjectRef(const Data&)> make) {
    return std::make_shared<ObjectList>(ObjectList::Source{name,
                                                           [read] {
                                                               QStringList names;
                                                               for (const Data& item : read()) names << item.name;
                                                               return names;
                                                           },
                                                           [read, make](const QString& wanted) {
                                                               for (const Data& item : read())
                                                                   if (item.name == wanted) return make(item);
                                                               return kv::ObjectRef();
                                                           },
                                                           nullptr, nullptr});
}

kv::ObjectRef makeColumn(const Column::Data& data) { return kv::ObjectRef(std::make_shared<Column>(data)); }

}  // namespace

// What a listed table's collections read: the table as it is now, through
// its database's connection.
template <class Data>
std::function<std::vector<Data>()> Table::reader(std::vector<Data> (*read)(sql::Database&, const QString&)) const {
    requireListed();
    const std::shared_ptr<Database> database = m_database;
    const QString name = m_name;
    return [database, name, read] {
        const auto connection = database->connection();
        sql::Database& db = connection->database();
        if (sql::storedDefinition(db, QStringLiteral("main"), name).isEmpty()) notFound(name, QStringLiteral("Tables"));
        return read(db, name);
    };
}

kv::ObjectRef Table::Columns(const kv::Variant& Index) {
    return listOrItem(listOf<Column::Data>(QStringLiteral("Columns"), reader(&columnsOf), makeColumn), Index);
}

kv::ObjectRef Table::Indexes(const kv::Variant& Index) {
    const auto columns = reader(&columnsOf);
    return listOrItem(
        listOf<IndexData>(QStringLiteral("Indexes"), reader(&indexesOf),
                          [columns](const IndexData& index) {
                              // its columns in the index's order
                              const std::vector<Column::Data> all = columns();
                              std::vector<Column::Data> indexed;
                              for (const QString& name : index.columns)
                                  for (const Column::Data& c : all)
                                      if (c.name.compare(name, Qt::CaseInsensitive) == 0) indexed.push_back(c);
                              return kv::ObjectRef(std::make_shared<SQLDMO::Index>(index.name, index.type, indexed));
                          }),
        Index);
}

kv::ObjectRef Table::Keys(const kv::Variant& Index) {
    return listOrItem(listOf<Key::Data>(QStringLiteral("Keys"), reader(+[](sql::Database& db, const QString& table) {
                                            return keysOf(db, table, true);
                                        }),
                                        [](const Key::Data& key) { return kv::ObjectRef(std::make_shared<Key>(key)); }),
                      Index);
}

Column::Column(Data data) : m_data(std::move(data)) {}

namespace {

// A whole number as a Long where it fits, else as a Double.
kv::Variant longOrDouble(qint64 n) {
    return n >= INT32_MIN && n <= INT32_MAX ? kv::Variant(int32_t(n)) : kv::Variant(double(n));
}

}  // namespace

kv::Variant Column::IdentitySeed() const { return longOrDouble(m_data.seed); }
kv::Variant Column::IdentityIncrement() const { return longOrDouble(m_data.increment); }

kv::ObjectRef Column::DRIDefault() const {
    return kv::ObjectRef(std::make_shared<SQLDMO::DRIDefault>(m_data.hasDefault ? m_data.defaultText : QString()));
}

Index::Index(QString name, int type, std::vector<Column::Data> columns)
    : m_name(std::move(name)), m_type(type), m_columns(std::move(columns)) {}

kv::ObjectRef Index::ListIndexedColumns() const {
    const std::vector<Column::Data> columns = m_columns;
    return listOf<Column::Data>(
        QStringLiteral("Columns"), [columns] { return columns; }, makeColumn);
}

Key::Key(Data data) : m_data(std::move(data)) {}

kv::Variant Key::KeyColumns(const kv::Variant& Index) const {
    auto names = std::make_shared<Names>(m_data.columns);
    return Index.isMissing() ? kv::Variant(kv::ObjectRef(names)) : kv::Variant(names->Item(Index));
}

kv::Variant Key::ReferencedColumns(const kv::Variant& Index) const {
    auto names = std::make_shared<Names>(m_data.referencedColumns);
    return Index.isMissing() ? kv::Variant(kv::ObjectRef(names)) : kv::Variant(names->Item(Index));
}

void Table::rename(const QString& newName) {
    const auto connection = m_database->connection();
    sql::Database& db = connection->database();
    serverCall([&] {
        sql::renameTable(db, m_name, newName);
        sql::remakeTypedViews(db, QString());  // those of the old name and of the new one
        db.clearCache();
    });
}

TextObject::TextObject(QObject* parent) : DatabaseObject(parent) {}

void TextObject::setText(const QString& text) {
    if (m_database)
        kv::raise(SQLDMO_E_ALREADYLISTED, errorSource(),
                  QStringLiteral("[SQL-DMO]The Text of an existing object is changed with Alter."));
    m_text = text;
}

void TextObject::bindText(std::shared_ptr<Database> database, const QString& name, const QString& text) {
    bind(std::move(database), name);
    m_text = text;
}

void TextObject::create(const std::shared_ptr<Database>& database) {
    if (m_database) alreadyListed();
    if (m_text.trimmed().isEmpty())
        kv::raise(SQLDMO_E_NOTEXT, errorSource(), QStringLiteral("[SQL-DMO]The Text property must be set first."));
    // The text must define an object of this kind, which names it; that is
    // checked before anything runs, the server checks the rest.
    const QString name = kind() == QLatin1String("VIEW") ? viewNameOf(m_text)
                                                         : sql::parseProcedure(m_text, sql::Dialect::TSql).name;
    runImmediate(*database->connection(), m_text);
    bindText(database, name, m_text);
}

void TextObject::Alter(const QString& NewText) {
    requireListed();
    if (NewText.trimmed().isEmpty())
        kv::raise(SQLDMO_E_NOTEXT, errorSource(), QStringLiteral("[SQL-DMO]Alter needs the new definition."));
    const QString text = asCreate(NewText);
    const QString name = kind() == QLatin1String("VIEW") ? viewNameOf(text) : sql::parseProcedure(text, sql::Dialect::TSql).name;
    if (name.compare(m_name, Qt::CaseInsensitive) != 0)
        kv::raise(SQLDMO_E_BADVALUE, errorSource(),
                  QStringLiteral("[SQL-DMO]The new definition names '%1', not '%2'.").arg(name, m_name));
    runImmediate(*m_database->connection(), asAlter(text));
    m_text = text;
}

void TextObject::rename(const QString& newName) {
    const auto connection = m_database->connection();
    sql::Database& db = connection->database();
    if (kind() == QLatin1String("PROCEDURE")) {
        // the procedure keeps its text until the caller alters it; its owner
        // and permissions go along, all or nothing
        serverCall([&] { db.objects().renameProcedure(m_name, newName); });
        return;
    }
    QString select;
    for (const auto& v : db.objects().views())
        if (v.name.compare(m_name, Qt::CaseInsensitive) == 0) select = v.text;
    runImmediate(*m_database->connection(), QStringLiteral("CREATE VIEW ") + quoteIdentifier(newName) + QStringLiteral(" AS ") + select);
    runImmediate(*m_database->connection(), QStringLiteral("DROP VIEW ") + quoteIdentifier(m_name));
    m_text = QStringLiteral("CREATE VIEW ") + plainOrQuoted(newName) + QStringLiteral(" AS ") + select;
}

View::View(QObject* parent) : TextObject(parent) {}
StoredProcedure::StoredProcedure(QObject* parent) : TextObject(parent) {}

// ---------------------------------------------------------------------------
// User, DatabaseRole

User::User(QObject* parent) : QObject(parent) {}

void User::setName(const QString& name) {
    if (m_database) alreadyListed();
    m_name = name;
}

void User::setLogin(const QString& login) {
    if (m_database) alreadyListed();
    m_login = login;
}

void User::bind(std::shared_ptr<Database> database, const QString& name, const QString& login) {
    m_database = std::move(database);
    m_name = name;
    m_login = login;
}

void User::Remove() {
    if (!m_database) kv::raise(SQLDMO_E_NOTLISTED, errorSource(), QStringLiteral("[SQL-DMO]The user belongs to no database."));
    m_database->users()->Remove(kv::Variant(m_name));
    m_database.reset();
}

bool User::IsMember(const QString& RoleName) {
    if (!m_database) return false;
    m_database->requireAccess();
    return m_database->server()->localServer()->databaseRoleMembers(m_database->Name(), RoleName).contains(m_name, Qt::CaseInsensitive);
}

DatabaseRole::DatabaseRole(std::shared_ptr<Database> database, QString name)
    : m_database(std::move(database)), m_name(std::move(name)) {}

void DatabaseRole::AddMember(const QString& MemberName) {
    m_database->requireUserAdmin(true);
    auto local = m_database->server()->localServer();
    serverCall([&] { local->addDatabaseRoleMember(m_database->Name(), m_name, MemberName); });
}

void DatabaseRole::DropMember(const QString& MemberName) {
    m_database->requireUserAdmin(true);
    auto local = m_database->server()->localServer();
    serverCall([&] { local->removeDatabaseRoleMember(m_database->Name(), m_name, MemberName); });
}

kv::Variant DatabaseRole::EnumDatabaseRoleMember() {
    m_database->requireAccess();
    QVector<kv::Variant> items;
    for (const QString& member : m_database->server()->localServer()->databaseRoleMembers(m_database->Name(), m_name))
        items << kv::Variant(member);
    return kv::Variant::array(items);
}

}  // namespace SQLDMO
