#include "platform/sql/Authorizer.h"

#include "platform/object/ComError.h"
#include "platform/sql/Tokenizer.h"

#include <sqlite3.h>

#include <atomic>

namespace sql {

namespace {

thread_local int t_internalDepth = 0;

bool same(const char* a, const char* b) { return a && sqlite3_stricmp(a, b) == 0; }

bool internalName(const char* name) { return name && sqlite3_strnicmp(name, "__kv_", 5) == 0; }

// Tables no statement reads: who may do what, the password hashes, the
// server roles and the paths of the server's temporary copies.
bool hiddenTable(const char* name) {
    return same(name, "__kv_users") || same(name, "__kv_rolemembers") || same(name, "__kv_logins") ||
           same(name, "__kv_temporaries") || same(name, "__kv_procedures") || same(name, "__kv_views") ||
           same(name, "__kv_permissions") || same(name, "__kv_owners") || same(name, "sysserverroles");
}

// What SQLite keeps of its own: the schema tables (every object with its
// text, the hidden ones too), the pragmas as tables (columns, indexes, the
// attached files with their paths) and the page and statement statistics.
// SQLite reads a schema table's row ids on its own when a statement first
// uses a table-valued function; those say nothing.
bool schemaTable(const char* name) { return same(name, "sqlite_master") || same(name, "sqlite_temp_master"); }

bool enginesOwnTable(const char* name, const char* column) {
    if (schemaTable(name)) return !same(column, "ROWID");
    return same(name, "dbstat") || same(name, "sqlite_stmt") || same(name, "sqlite_dbpage") ||
           (name && sqlite3_strnicmp(name, "pragma_", 7) == 0);
}

// Whether a table of the statement lives in that catalogue. A statement
// that reads no column of a table ("SELECT COUNT(*) FROM t") names no schema:
// then any table of that name counts.
bool inCatalogue(const char* database, const char* catalogue, bool ownIsIt) {
    return !database || same(database, catalogue) || (same(database, "main") && ownIsIt);
}

// A table or view of the connection's own file that is a user's object:
// neither SQLite's, nor the layer's, nor a catalogue the layer computes.
bool userObject(const char* name, const char* database) {
    return name && (!database || same(database, "main")) && sqlite3_strnicmp(name, "sqlite_", 7) != 0 &&
           !internalName(name) && !same(name, "syslogins");
}

// The system tables and views of SQL Server 2000 (those of every database
// and those of master and msdb) and the catalogues the layer computes
// ("errorlog"): no user object takes such a name, so none stands in for a
// catalogue a statement or an update script reads.
bool catalogueName(const char* name) {
    static const char* const names[] = {
        "sysallocations", "sysaltfiles",         "syscacheobjects",   "syscharsets",   "syscolumns",
        "syscomments",    "sysconfigures",       "sysconstraints",    "syscurconfigs", "sysdatabases",
        "sysdepends",     "sysdevices",          "sysfilegroups",     "sysfiles",      "sysfiles1",
        "sysforeignkeys", "sysfulltextcatalogs", "sysfulltextnotify", "sysindexes",    "sysindexkeys",
        "syslanguages",   "syslockinfo",         "syslogins",         "sysmembers",    "sysmessages",
        "sysobjects",     "sysoledbusers",       "sysopentapes",      "sysperfinfo",   "syspermissions",
        "sysprocesses",   "sysproperties",       "sysprotects",       "sysreferences", "sysremotelogins",
        "syssegments",    "sysservers",          "systypes",          "sysusers",      "sysxlogins",
        "sysjobs",        "sysjobsteps",         "sysjobschedules",   "sysjobhistory", "backupset",
        "errorlog",       "sysserverroles"};
    for (const char* catalogue : names)
        if (same(name, catalogue)) return true;
    return false;
}

// A temporary table of T-SQL: "#name" (the server's temporary database).
bool hashTable(const char* name) { return name && name[0] == '#'; }

bool agentTable(const char* name) {
    return same(name, "sysjobs") || same(name, "sysjobsteps") || same(name, "sysjobschedules") ||
           same(name, "sysjobhistory") || same(name, "backupset");
}

int refuse(const StatementRights& r, int action, const char* object, const char* schema) {
    r.deniedTaken = false;
    r.deniedReferences = false;
    r.deniedAction = action;
    r.deniedObject = QString::fromUtf8(object ? object : "");
    r.deniedSchema = QString::fromUtf8(schema ? schema : "");
    return SQLITE_DENY;
}

const char* verb(int action) {
    switch (action) {
    case SQLITE_READ: return "SELECT";
    case SQLITE_INSERT: return "INSERT";
    case SQLITE_UPDATE: return "UPDATE";
    case SQLITE_DELETE: return "DELETE";
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_VTABLE: return "CREATE TABLE";
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW: return "CREATE VIEW";
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER: return "CREATE TRIGGER";
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX: return "CREATE INDEX";
    case SQLITE_ALTER_TABLE: return "ALTER TABLE";
    case SQLITE_ATTACH: return "ATTACH";
    case SQLITE_DETACH: return "DETACH";
    case SQLITE_SAVEPOINT: return "SAVEPOINT";
    default: return "DROP";
    }
}

}  // namespace

QString objectKey(const QString& name) {
    QString key = name;
    for (QChar& c : key)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return key;
}

QString DatabaseRights::permissionKey(const QString& action, const QString& object) {
    return action.toUpper() + u'\n' + objectKey(object);
}

bool DatabaseRights::owns(const QString& object) const {
    const QString owner = ownerOf(object);
    return !owner.isEmpty() && owner.compare(user, Qt::CaseInsensitive) == 0;
}

bool DatabaseRights::may(const QString& action, const QString& object) const {
    if (all || owns(object)) return true;  // an owner is denied nothing on its own object
    const int state = permissions.value(permissionKey(action, object));
    if (state < 0) return false;  // DENY wins
    if (action == QLatin1String("SELECT")) {
        if (denyReader) return false;
        if (reader) return true;
    } else if (action == QLatin1String("INSERT") || action == QLatin1String("UPDATE") ||
               action == QLatin1String("DELETE")) {
        if (denyWriter) return false;
        if (writer) return true;
    }
    return state > 0;
}

bool DatabaseRights::makes(const QString& statement) const {
    if (all) return true;
    const int state = permissions.value(permissionKey(statement, QString()));
    return state >= 0 && (ddladmin || state > 0);
}

QString refusalText(const StatementRights& r, const QString& databaseName, int& native) {
    const QString database =
        r.deniedSchema.isEmpty() || r.deniedSchema == QLatin1String("main") ? databaseName : r.deniedSchema;
    const QString action = QString::fromLatin1(verb(r.deniedAction));
    const QByteArray object = r.deniedObject.toUtf8();
    if (r.deniedReferences) {
        native = 229;
        return QStringLiteral("REFERENCES permission denied on object '%1', database '%2', owner '%3'.")
            .arg(r.deniedObject, database,
                 r.inside.ownerOf(r.deniedObject).isEmpty() ? QStringLiteral("dbo") : r.inside.ownerOf(r.deniedObject));
    }
    if (r.deniedTaken) {
        native = 2714;
        return QStringLiteral("There is already an object named '%1' in the database.").arg(r.deniedObject);
    }
    if (hiddenTable(object.constData()) || enginesOwnTable(object.constData(), nullptr) ||
        r.deniedAction == SQLITE_PRAGMA) {
        native = 208;
        return QStringLiteral("Invalid object name '%1'.").arg(r.deniedObject);
    }
    switch (r.deniedAction) {
    case SQLITE_ALTER_TABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TRIGGER:
        native = 3704;
        return QStringLiteral("User does not have permission to perform this operation on %1 '%2'.")
            .arg(r.deniedAction == SQLITE_DROP_VIEW ? QStringLiteral("view") : QStringLiteral("table"), r.deniedObject);
    case SQLITE_DROP_TEMP_VIEW:
        native = 3701;
        return QStringLiteral("Cannot drop the view '%1', because it does not exist or you do not have permission.")
            .arg(r.deniedObject);
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        native = 229;
        return QStringLiteral("%1 permission denied on object '%2', database '%3', owner '%4'.")
            .arg(action, r.deniedObject, database,
                 r.inside.ownerOf(r.deniedObject).isEmpty() ? QStringLiteral("dbo") : r.inside.ownerOf(r.deniedObject));
    default: native = 262; return QStringLiteral("%1 permission denied in database '%2'.").arg(action, database);
    }
}

bool hiddenTable(const QString& name) { return hiddenTable(name.toUtf8().constData()); }

bool catalogueName(const QString& name) { return catalogueName(name.trimmed().toUtf8().constData()); }

QStringList referencedTables(const QString& text) {
    std::vector<Token> tokens;
    try {
        tokens = tokenize(text, Dialect::TSql);
    } catch (const kv::ComError&) {
        return {};  // SQLite refuses the text itself
    }
    QStringList out;
    const Token* last = nullptr;
    for (const Token& t : tokens) {
        if (t.type == Tok::Space || t.type == Tok::Comment) continue;
        if (last && last->type == Tok::Word && isWord(text, *last, u"REFERENCES") && t.type != Tok::String)
            out << identifier(text, t);
        last = &t;
    }
    return out;
}

QString renamedTo(const QString& text) {
    std::vector<Token> tokens;
    try {
        tokens = tokenize(text, Dialect::TSql);
    } catch (const kv::ComError&) {
        return QString();  // SQLite refuses the text itself
    }
    std::vector<const Token*> words;
    for (const Token& t : tokens)
        if (t.type != Tok::Space && t.type != Tok::Comment) words.push_back(&t);
    for (size_t i = 0; i + 2 < words.size(); ++i)
        if (words[i]->type == Tok::Word && isWord(text, *words[i], u"RENAME") && words[i + 1]->type == Tok::Word &&
            isWord(text, *words[i + 1], u"TO")) {
            const Token& name = *words[i + 2];
            return name.type == Tok::String ? stringValue(text, name) : identifier(text, name);
        }
    return QString();
}

bool renamesToInternalName(const QString& text) {
    return renamedTo(text).startsWith(QLatin1String("__kv_"), Qt::CaseInsensitive);
}

namespace {
std::atomic<unsigned> g_rightsGeneration{0};
}

void rightsChanged() { ++g_rightsGeneration; }
unsigned rightsGeneration() { return g_rightsGeneration.load(); }

InternalWork::InternalWork() { ++t_internalDepth; }
InternalWork::~InternalWork() { --t_internalDepth; }
bool InternalWork::active() { return t_internalDepth > 0; }

UserWork::UserWork() : m_saved(t_internalDepth) { t_internalDepth = 0; }
UserWork::~UserWork() { t_internalDepth = m_saved; }

namespace {

// Whether two objects have the same owner (the ownership chain holds).
bool sameOwner(const DatabaseRights& rights, const QString& a, const QString& b) {
    return rights.ownerOf(a).compare(rights.ownerOf(b), Qt::CaseInsensitive) == 0;
}

// SELECT, INSERT, UPDATE, DELETE of a user's table or view, directly or
// through a view or a trigger (`inner`): refused unless the user may, or an
// ownership chain holds. Reads through views and reads of no column are
// judged when the statement is whole, while the connection defers them.
int checkObject(const StatementRights& r, int action, const char* table, const char* column, const char* database,
                const char* inner) {
    if (r.inside.all || !userObject(table, database)) return SQLITE_OK;
    const QString object = QString::fromUtf8(table);
    // a procedure of dbo reaches dbo's objects it names; what a view or a
    // trigger reads is judged by who owns that view (the chain breaks where
    // the owner changes)
    const bool chained = r.chain > 0 && !inner && r.inside.ownerOf(object).isEmpty();
    const QString action_ = QString::fromLatin1(verb(action));
    if (action == SQLITE_READ && inner) {
        const QString through = QString::fromUtf8(inner);
        if (r.defers) {
            r.throughViews.emplace_back(object, through);
            return SQLITE_OK;
        }
        // the view's permission (none for dbo's view in dbo's procedure), and
        // the table's own unless the chain holds
        if (!(r.chain > 0 && r.inside.ownerOf(through).isEmpty()) && !r.inside.may(action_, through))
            return refuse(r, action, inner, database);
        return sameOwner(r.inside, object, through) || r.inside.may(action_, object)
                   ? SQLITE_OK
                   : refuse(r, action, table, database);
    }
    // a table counted with no column read: SQLite names no view it came through
    if (action == SQLITE_READ && r.defers && column && !*column) {
        r.bareReads << object;
        return SQLITE_OK;
    }
    if (chained) return SQLITE_OK;
    // the statement's own object; what a trigger writes needs the caller's permission on it
    return r.inside.may(action_, object) ? SQLITE_OK : refuse(r, action, table, database);
}

// Whether the text names the object as a whole word (outside a longer name).
bool namesObject(const QString& text, const QString& name) {
    const auto partOfName = [](QChar c) {
        return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#' || c == u'@';
    };
    for (qsizetype at = text.indexOf(name, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(name, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + name.size();
        if ((at == 0 || !partOfName(text.at(at - 1))) && (end >= text.size() || !partOfName(text.at(end)))) return true;
    }
    return false;
}

// Making a table or view of the file, or changing one: statement
// permissions and ownership (the view made again from its kept text is the
// view that was there).
int checkSchema(const StatementRights& r, int action, const char* object, const char* database) {
    if (r.inside.all || (database && !same(database, "main"))) return SQLITE_OK;
    switch (action) {
    case SQLITE_CREATE_TABLE:
        return r.inside.makes(QStringLiteral("CREATE TABLE")) ? SQLITE_OK : refuse(r, action, object, database);
    case SQLITE_CREATE_VIEW:
        return r.keptView || r.altersView || r.inside.makes(QStringLiteral("CREATE VIEW"))
                   ? SQLITE_OK
                   : refuse(r, action, object, database);
    default: {
        // the indexes of a table made again are that table's
        const QString name = QString::fromUtf8(object);
        if (!r.rebuilding.isEmpty() && objectKey(name) == objectKey(r.rebuilding + QStringLiteral("_kvrebuild")))
            return r.inside.changesObject(r.rebuilding)
                       ? SQLITE_OK
                       : refuse(r, SQLITE_ALTER_TABLE, r.rebuilding.toUtf8().constData(), database);
        return r.inside.changesObject(name) ? SQLITE_OK : refuse(r, action, object, database);
    }
    }
}

// A name of a catalogue given to a table or view of the file (2714).
int refuseCatalogueName(const StatementRights& r, int action, const char* name, const char* database) {
    refuse(r, action, name, database);
    r.deniedTaken = true;
    return SQLITE_DENY;
}

// A foreign key the statement makes from a table of `owner` ("" for dbo) to
// a table of another owner needs the REFERENCES permission on it (the key
// tells which keys that table holds).
int checkReferences(const StatementRights& r, const QString& owner, const char* database) {
    if (!r.server || r.inside.all || !r.statementText || (database && !same(database, "main"))) return SQLITE_OK;
    for (const QString& table : referencedTables(*r.statementText)) {
        const QByteArray name = table.toUtf8();
        if (!userObject(name.constData(), nullptr) || r.inside.may(QStringLiteral("REFERENCES"), table) ||
            r.inside.ownerOf(table).compare(owner, Qt::CaseInsensitive) == 0)
            continue;
        refuse(r, SQLITE_READ, name.constData(), database);
        r.deniedReferences = true;
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

// A table or view of the connection's own file that the statement makes
// or drops (the view made again from its kept text stays what it was).
void noteSchemaObject(const StatementRights& r, QStringList& list, const char* name, const char* database) {
    if (r.server && !r.keptView && !r.altersView && name && (!database || same(database, "main")))
        list << QString::fromUtf8(name);
}

}  // namespace

int judgeReadsThroughViews(const StatementRights& r, const QString& text,
                           const std::function<bool(const QString&)>& isView) {
    const auto through = std::exchange(r.throughViews, {});
    const QStringList bare = std::exchange(r.bareReads, {});
    if (through.empty() && bare.isEmpty()) return SQLITE_OK;
    const DatabaseRights& rights = r.inside;
    const QString select = QStringLiteral("SELECT");
    // the views each view is read by
    QHash<QString, QStringList> readBy;
    for (const auto& [object, view] : through) readBy[objectKey(object)] << view;
    // Whether the caller reaches a view: one the statement names itself (or
    // no view reads) by its own permission, one read by a view it reaches of
    // the same owner through that chain, else by its own permission.
    QHash<QString, bool> reached;
    std::function<bool(const QString&)> reaches = [&](const QString& view) {
        const QString key = objectKey(view);
        if (const auto known = reached.constFind(key); known != reached.cend()) return *known;
        reached.insert(key, false);  // views read no view reading them
        const QStringList parents = readBy.value(key);
        const bool named = parents.isEmpty() || namesObject(text, view);
        bool ok = false;
        if (!named)
            for (const QString& parent : parents)
                ok = ok || (isView(parent) && sameOwner(rights, view, parent) && reaches(parent));
        // a view of dbo that dbo's procedure names is in its chain
        ok = ok || rights.may(select, view) || (named && r.chain > 0 && rights.ownerOf(view).isEmpty());
        reached.insert(key, ok);
        return ok;
    };
    for (const auto& [object, inner] : through) {
        const QByteArray name = object.toUtf8(), innerName = inner.toUtf8();
        if (!isView(inner)) {
            // read by a trigger: the caller's own permission
            if (!rights.may(select, object)) return refuse(r, SQLITE_READ, name.constData(), nullptr);
            continue;
        }
        if (!reaches(inner)) return refuse(r, SQLITE_READ, innerName.constData(), nullptr);
        if (!sameOwner(rights, object, inner) && !rights.may(select, object))
            return refuse(r, SQLITE_READ, name.constData(), nullptr);
    }
    for (const QString& object : bare) {
        // a table the statement names itself, else one a view merged into it read
        bool ok = rights.may(select, object) ||
                  (r.chain > 0 && rights.ownerOf(object).isEmpty() && namesObject(text, object));
        if (!ok && !namesObject(text, object))
            for (const auto& [read, inner] : through)
                ok = ok || (objectKey(read) == objectKey(object) && isView(inner) &&
                            sameOwner(rights, object, inner) && reaches(inner));
        if (!ok) return refuse(r, SQLITE_READ, object.toUtf8().constData(), nullptr);
    }
    return SQLITE_OK;
}

namespace {

// An action that changes a schema (or may give back an earlier one: the end
// of a transaction or savepoint), as the connection counts them.
bool changesSchema(int action, const char* a) {
    switch (action) {
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT: return true;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE: return schemaTable(a);
    default: return false;
    }
}

}  // namespace

int authorizeStatement(void* data, int action, const char* a, const char* b, const char* database, const char* inner) {
    const StatementRights& r = *static_cast<const StatementRights*>(data);
    if (changesSchema(action, a)) ++r.schemaEdits;
    if (t_internalDepth > 0) return SQLITE_OK;
    if (r.keptView) {
        // no other schema (a view of the file reads the file alone), no other action
        if (database && !same(database, "main")) return refuse(r, action, a, database);
        switch (action) {
        case SQLITE_CREATE_VIEW:
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE: break;
        case SQLITE_INSERT:  // the view's row of the schema
        case SQLITE_UPDATE:
            if (schemaTable(a)) break;
            [[fallthrough]];
        default: return refuse(r, action, a, database);
        }
    }
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    // the layer's transactions are savepoints: none is set, released or rolled back to by a statement
    case SQLITE_SAVEPOINT: return refuse(r, action, a, database);
    // neither as a statement nor as a table (its table-valued form asks for the pragma when it runs)
    case SQLITE_PRAGMA: return refuse(r, action, a, database);
    case SQLITE_READ:
        // No exception for a name: a statement names its own common table
        // expressions and subqueries as it likes. The layer's catalogues
        // (syslogins, sysobjects) read through tables of Catalogues.h that
        // show the login's part only.
        if (r.schemaChange && schemaTable(a)) return SQLITE_OK;  // SQLite's own work for ALTER and DROP
        if (hiddenTable(a) || enginesOwnTable(a, b)) return refuse(r, action, a, database);
        if (!r.server) return SQLITE_OK;
        // what an index or a change of a table reads of it is no SELECT
        if (!r.schemaChange)
            if (const int rc = checkObject(r, action, a, b, database, inner); rc != SQLITE_OK) return rc;
        if (same(a, "errorlog") && inCatalogue(database, "master", r.onMaster))
            return r.readsErrorLog ? SQLITE_OK : refuse(r, action, a, database);
        if (agentTable(a) && inCatalogue(database, "msdb", r.onMsdb))
            return r.readsAgent ? SQLITE_OK : refuse(r, action, a, database);
        return SQLITE_OK;
    case SQLITE_DELETE:
        // the first step of a DROP (no statement deletes from a schema table itself)
        if (schemaTable(a)) r.schemaChange = true;
        if (internalName(a)) return refuse(r, action, a, database);
        // TRUNCATE TABLE: the owner's right, not a permission to delete
        if (r.truncates) {
            if (r.truncatedTable.isEmpty()) {
                r.truncatedSchema = QString::fromUtf8(database ? database : "main");
                r.truncatedTable = QString::fromUtf8(a);
            }
            return userObject(a, database) ? checkSchema(r, SQLITE_DROP_TABLE, a, database) : SQLITE_OK;
        }
        if (r.schemaChange) return SQLITE_OK;  // the rows of a table or view being dropped
        return checkObject(r, action, a, nullptr, database, inner);
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
        if (internalName(a)) return refuse(r, action, a, database);
        return checkObject(r, action, a, nullptr, database, inner);
    case SQLITE_DROP_TABLE:
        if (internalName(a)) return refuse(r, action, a, database);
        if (r.server && same(database, "temp") && !hashTable(a)) return refuse(r, action, a, "tempdb");
        if (const int rc = checkSchema(r, action, a, database); rc != SQLITE_OK) return rc;
        r.schemaChange = true;
        noteSchemaObject(r, r.dropped, a, database);
        r.droppingSchema = QString::fromUtf8(database ? database : "main");
        r.droppingTable = QString::fromUtf8(a);
        return SQLITE_OK;
    case SQLITE_DROP_TEMP_TABLE:
        if (internalName(a)) return refuse(r, action, a, database);
        if (r.server && !hashTable(a)) return refuse(r, action, a, "tempdb");
        r.schemaChange = true;
        return SQLITE_OK;
    case SQLITE_CREATE_TABLE:
        if (internalName(a)) return refuse(r, action, a, database);
        if (r.server && catalogueName(a)) return refuseCatalogueName(r, action, a, database);
        // the temporary schema named (temp.x, tempdb..x): a #table or nothing
        if (r.server && same(database, "temp") && !hashTable(a)) return refuse(r, action, a, "tempdb");
        if (r.server && a && !r.rebuilding.isEmpty() &&
            objectKey(QString::fromUtf8(a)) == objectKey(r.rebuilding + QStringLiteral("_kvrebuild"))) {
            // the table made again is the table that was there: its owner's change
            if (!r.inside.changesObject(r.rebuilding))
                return refuse(r, SQLITE_ALTER_TABLE, r.rebuilding.toUtf8().constData(), database);
            return checkReferences(r, r.inside.ownerOf(r.rebuilding), database);
        }
        if (const int rc = checkSchema(r, action, a, database); rc != SQLITE_OK) return rc;
        if (const int rc = checkReferences(r, r.inside.makesForDbo() ? QString() : r.inside.user, database);
            rc != SQLITE_OK)
            return rc;
        noteSchemaObject(r, r.made, a, database);
        return SQLITE_OK;
    case SQLITE_CREATE_TEMP_TABLE:
        if (internalName(a)) return refuse(r, action, a, database);
        // T-SQL's temporary tables are #tables: no other one stands in front of the database's own
        return r.server && !hashTable(a) ? refuse(r, action, a, "tempdb") : SQLITE_OK;
    case SQLITE_DROP_VTABLE: return internalName(a) ? refuse(r, action, a, database) : SQLITE_OK;
    // neither dialect has virtual tables; one over "dbstat" would read the pages under another name
    case SQLITE_CREATE_VTABLE: return refuse(r, action, a, database);
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW:
        // T-SQL has no temporary views: the only ones are the layer's catalogue views
        if (r.server && (action == SQLITE_CREATE_TEMP_VIEW || action == SQLITE_DROP_TEMP_VIEW ||
                         same(database, "temp")))
            return refuse(r, action == SQLITE_CREATE_VIEW ? SQLITE_CREATE_TEMP_VIEW
                             : action == SQLITE_DROP_VIEW ? SQLITE_DROP_TEMP_VIEW
                                                          : action,
                          a, "tempdb");
        if (r.server && action == SQLITE_CREATE_VIEW && catalogueName(a))
            return refuseCatalogueName(r, action, a, database);
        if (internalName(a) || same(a, "syslogins")) return refuse(r, action, a, database);
        if (const int rc = checkSchema(r, action, a, database); rc != SQLITE_OK) return rc;
        if (action == SQLITE_CREATE_VIEW) noteSchemaObject(r, r.made, a, database);
        else if (action == SQLITE_DROP_VIEW) noteSchemaObject(r, r.dropped, a, database);
        return SQLITE_OK;
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
        // nor temporary triggers (on a database's table they would run in its writers' statements)
        if (r.server && (action == SQLITE_CREATE_TEMP_TRIGGER || action == SQLITE_DROP_TEMP_TRIGGER ||
                         same(database, "temp")))
            return refuse(r, action == SQLITE_CREATE_TRIGGER ? SQLITE_CREATE_TEMP_TRIGGER : action, a, "tempdb");
        // the layer's identity trigger and the triggers of an index refusing
        // Null of a table being dropped go with it
        if (action == SQLITE_DROP_TRIGGER && internalName(a) && b && !r.droppingTable.isEmpty() &&
            (sqlite3_strnicmp(a, "__kv_identity_", 14) == 0 || sqlite3_strnicmp(a, "__kv_nonull_", 12) == 0) &&
            same(b, r.droppingTable.toUtf8().constData()) &&
            same(database ? database : "main", r.droppingSchema.toUtf8().constData()))
            return SQLITE_OK;
        if (internalName(a) || internalName(b) || same(a, "syslogins") || same(b, "syslogins"))
            return refuse(r, action, internalName(b) ? b : a, database);
        return checkSchema(r, action, b ? b : a, database);
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
        if (internalName(a) || internalName(b)) return refuse(r, action, internalName(b) ? b : a, database);
        if (const int rc = checkSchema(r, action, b ? b : a, database); rc != SQLITE_OK) return rc;
        r.schemaChange = true;  // SQLite reads the table's columns for the index
        return SQLITE_OK;
    case SQLITE_ALTER_TABLE:
        if (internalName(b)) return refuse(r, action, b, a);
        if (r.statementText && renamesToInternalName(*r.statementText)) return refuse(r, SQLITE_CREATE_TABLE, b, a);
        if (r.server && r.statementText)
            if (const QByteArray to = renamedTo(*r.statementText).toUtf8(); catalogueName(to.constData()))
                return refuseCatalogueName(r, SQLITE_CREATE_TABLE, to.constData(), a);
        if (const int rc = checkSchema(r, action, b, a); rc != SQLITE_OK) return rc;
        if (const int rc = checkReferences(r, r.inside.ownerOf(QString::fromUtf8(b)), a); rc != SQLITE_OK) return rc;
        r.schemaChange = true;
        if (r.statementText && !r.keptView && (!a || same(a, "main")))
            if (const QString to = renamedTo(*r.statementText); !to.isEmpty())
                r.renamed.emplace_back(QString::fromUtf8(b), to);
        return SQLITE_OK;
    default: return SQLITE_OK;
    }
}

}  // namespace sql
