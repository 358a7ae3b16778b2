#include "platform/sql/ObjectStore.h"

#include "platform/sql/Database.h"
#include "platform/sql/Database_p.h"

#include "platform/sql/CommandRunner.h"
#include "platform/sql/DatabaseFiles.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/TokenCursor.h"
#include "platform/sql/Values.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

namespace sql {

sqlite3* ObjectStore::handle() const { return m_database.handle(); }

void ObjectStore::close() {
    sqlite3_finalize(m_findProcedure);
    m_findProcedure = nullptr;
    sqlite3_finalize(m_dataVersion);
    m_dataVersion = nullptr;
}

// ---------------------------------------------------------------- catalogue tables

void ObjectStore::ensureCatalogTables() {
    const InternalWork internal;
    m_database.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS __kv_procedures (name TEXT PRIMARY KEY COLLATE KVTEXT, text TEXT NOT NULL, "
        "created REAL, modified REAL);"
        "CREATE TABLE IF NOT EXISTS __kv_views (name TEXT PRIMARY KEY COLLATE KVTEXT, text TEXT NOT NULL, "
        "created REAL, modified REAL);"));
}

bool ObjectStore::findProcedure(const QString& name, StoredText& info) {
    const InternalWork internal;  // the texts are no statement's (SQLite may prepare the query again on a step)
    // prepared on the first call that finds the table, kept for the connection
    if (!m_findProcedure &&
        sqlite3_prepare_v3(
            handle(), "SELECT name, text, created, modified FROM main.__kv_procedures WHERE name = ? COLLATE NOCASE",
            -1, SQLITE_PREPARE_PERSISTENT, &m_findProcedure, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_findProcedure);
        m_findProcedure = nullptr;
        // no catalogue table yet: no procedure; anything else is the engine's error
        if (sqlite3_errcode(handle()) == SQLITE_ERROR) return false;
        m_database.raiseSqlite(sqlite3_errcode(handle()));
    }
    sqlite3_stmt* st = m_findProcedure;
    const auto reset = qScopeGuard([st] {  // after an error's message is read
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    });
    if (const int bound = sqlite3_bind_text16(st, 1, name.utf16(), int(name.size() * 2), SQLITE_TRANSIENT);
        bound != SQLITE_OK)
        m_database.raiseSqlite(bound);
    bool found = false;
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) m_database.raiseSqlite(rc);
    if (rc == SQLITE_ROW) {
        info.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        info.text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        info.created = sqlite3_column_double(st, 2);
        info.modified = sqlite3_column_double(st, 3);
        found = true;
    }
    return found;
}

namespace {
QVector<StoredText> listTexts(sqlite3* db, const char* sql) {
    QVector<StoredText> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            StoredText p;
            p.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            p.text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            p.created = sqlite3_column_double(st, 2);
            p.modified = sqlite3_column_double(st, 3);
            out.append(p);
        }
    }
    sqlite3_finalize(st);
    return out;
}
}  // namespace

QVector<StoredText> ObjectStore::procedures() {
    const InternalWork internal;
    return listTexts(handle(), "SELECT name, text, created, modified FROM main.__kv_procedures ORDER BY name");
}

QVector<StoredText> ObjectStore::views() {
    const InternalWork internal;
    QVector<StoredText> out = listTexts(
        handle(),
        "SELECT m.name, COALESCE(v.text, substr(m.sql, instr(upper(m.sql), ' AS ') + 4)), COALESCE(v.created, 0), "
        "COALESCE(v.modified, 0) FROM main.sqlite_master m LEFT JOIN main.__kv_views v ON v.name = m.name COLLATE "
        "NOCASE "
        "WHERE m.type = 'view' ORDER BY m.name");
    if (out.isEmpty()) {
        // without the layer's text table
        out = listTexts(handle(),
                        "SELECT name, substr(sql, instr(upper(sql), ' AS ') + 4), 0, 0 FROM main.sqlite_master "
                        "WHERE type = 'view' ORDER BY name");
    }
    return out;
}

void ObjectStore::refuseTakenName(const QString& name) {
    // the name of a system procedure of the server is taken, and tables,
    // views and procedures share one namespace
    if (m_database.server() && (m_database.runner().namesSystemProcedure(name) || catalogueName(name) ||
                                m_database.hasTableOrView(name)))
        m_database.raise(err::ErrorsInCommand,
                         QStringLiteral("There is already an object named '%1' in the database.").arg(name), 2714,
                         QStringLiteral("42S01"));
}

void ObjectStore::saveProcedure(const QString& name, const QString& text, bool replace) {
    refuseTakenName(name);
    // CREATE PROCEDURE: the statement permission; ALTER: the object's owner
    if (replace) requireObjectChange(name);
    else if (!m_database.rightsInside().makes(QStringLiteral("CREATE PROCEDURE")))
        m_database.raise(err::ErrorsInCommand,
                         QStringLiteral("CREATE PROCEDURE permission denied in database '%1'.")
                             .arg(m_database.databaseName()),
                         262);
    const InternalWork internal;
    ensureCatalogTables();
    const double now = kv::dayNumber(QDateTime::currentDateTime());
    StoredText old;
    const bool exists = findProcedure(name, old);
    if (exists && !replace)
        m_database.raise(err::ErrorsInCommand,
                         QStringLiteral("There is already an object named '%1' in the database.").arg(name), 2714,
                         QStringLiteral("42S01"));
    // ALTER changes the text of the procedure found by its name; a new one
    // never replaces another row (the table's own comparison of names is
    // wider than the lookup's: such a name is taken)
    sqlite3_stmt* st = m_database.prepareOrRaise(
        exists ? "UPDATE main.__kv_procedures SET text = ?2, modified = ?4 WHERE name = ?1 COLLATE NOCASE"
               : "INSERT INTO main.__kv_procedures (name, text, created, modified) VALUES (?1, ?2, ?3, ?4)");
    const QByteArray n = (exists ? old.name : name).toUtf8(), t = text.toUtf8();
    m_database.bindOrRaise(st, sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT));
    m_database.bindOrRaise(st, sqlite3_bind_text(st, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT));
    m_database.bindOrRaise(st, sqlite3_bind_double(st, 3, exists ? old.created : now));
    m_database.bindOrRaise(st, sqlite3_bind_double(st, 4, now));
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if ((rc & 0xff) == SQLITE_CONSTRAINT)
        m_database.raise(err::ErrorsInCommand,
                         QStringLiteral("There is already an object named '%1' in the database.").arg(name), 2714,
                         QStringLiteral("42S01"));
    if (rc != SQLITE_DONE) m_database.raiseSqlite(rc);
    if (!exists) m_database.objectMade(name);
}

void ObjectStore::renameProcedure(const QString& name, const QString& newName) {
    const InternalWork internal;
    StoredText info;
    if (!findProcedure(name, info))
        m_database.raise(err::ErrorsInCommand, QStringLiteral("Cannot find the object '%1'.").arg(name), 15248);
    requireObjectChange(info.name);
    StoredText other;
    if (findProcedure(newName, other) && objectKey(other.name) != objectKey(info.name))
        m_database.raise(err::ErrorsInCommand,
                         QStringLiteral("There is already an object named '%1' in the database.").arg(newName), 2714,
                         QStringLiteral("42S01"));
    refuseTakenName(newName);
    // one step: the name, then the owner and the permissions under it
    m_database.renameObject(info.name, newName, [&] {
        sqlite3_stmt* st = m_database.prepareOrRaise(
            "UPDATE main.__kv_procedures SET name = ?2, modified = ?3 WHERE name = ?1 COLLATE NOCASE");
        const QByteArray from = info.name.toUtf8(), to = newName.toUtf8();
        m_database.bindOrRaise(st, sqlite3_bind_text(st, 1, from.constData(), int(from.size()), SQLITE_TRANSIENT));
        m_database.bindOrRaise(st, sqlite3_bind_text(st, 2, to.constData(), int(to.size()), SQLITE_TRANSIENT));
        m_database.bindOrRaise(st, sqlite3_bind_double(st, 3, kv::dayNumber(QDateTime::currentDateTime())));
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if ((rc & 0xff) == SQLITE_CONSTRAINT)
            m_database.raise(err::ErrorsInCommand,
                             QStringLiteral("There is already an object named '%1' in the database.").arg(newName),
                             2714, QStringLiteral("42S01"));
        if (rc != SQLITE_DONE) m_database.raiseSqlite(rc);
    });
}

void ObjectStore::requireObjectChange(const QString& procedure) {
    if (!m_database.rightsInside().changesObject(procedure))
        m_database.raise(
            err::ErrorsInCommand,
            QStringLiteral("User does not have permission to perform this operation on procedure '%1'.").arg(procedure),
            3704);
}

bool ObjectStore::dropProcedure(const QString& name) {
    const InternalWork internal;
    StoredText info;
    if (!findProcedure(name, info)) return false;
    requireObjectChange(name);
    sqlite3_stmt* st = m_database.prepareOrRaise("DELETE FROM main.__kv_procedures WHERE name = ? COLLATE NOCASE");
    const QByteArray n = name.toUtf8();
    m_database.bindOrRaise(st, sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT));
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) m_database.raiseSqlite(rc);
    m_database.objectDropped(name);
    return true;
}

void ObjectStore::saveViewText(const QString& name, const QString& text) {
    const InternalWork internal;
    ensureCatalogTables();
    const double now = kv::dayNumber(QDateTime::currentDateTime());
    sqlite3_stmt* st = m_database.prepareOrRaise(
        "INSERT INTO main.__kv_views (name, text, created, modified) VALUES (?1, ?2, ?3, ?3) "
        "ON CONFLICT(name) DO UPDATE SET text = excluded.text, modified = excluded.modified");
    const QByteArray n = name.toUtf8(), t = text.toUtf8();
    m_database.bindOrRaise(st, sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT));
    m_database.bindOrRaise(st, sqlite3_bind_text(st, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT));
    m_database.bindOrRaise(st, sqlite3_bind_double(st, 3, now));
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) m_database.raiseSqlite(rc);
}

void ObjectStore::dropViewText(const QString& name) {
    const InternalWork internal;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(handle(), "DELETE FROM main.__kv_views WHERE name = ? COLLATE NOCASE", -1, &st, nullptr) ==
        SQLITE_OK) {
        const QByteArray n = name.toUtf8();
        sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
}

bool ObjectStore::readLinks(QVector<TableLink>& out) {
    out.clear();
    sqlite3_stmt* st = nullptr;
    const bool table =
        sqlite3_prepare_v2(handle(), "SELECT name, datasource, remote FROM main.__kv_links ORDER BY name", -1, &st,
                           nullptr) == SQLITE_OK;
    if (table) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            TableLink l;
            l.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            l.datasource = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            l.remote = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
            out.append(l);
        }
    }
    sqlite3_finalize(st);
    return table;
}

QVector<TableLink> ObjectStore::links() {
    QVector<TableLink> out;
    readLinks(out);
    return out;
}

void ObjectStore::saveLink(const TableLink& link) {
    if (isServerFile(link.datasource)) throw refusedServerFile(m_database.providerName(), link.datasource);
    // the data file must hold the remote table
    {
        sqlite3* other = nullptr;
        bool found = false;
        if (QFileInfo::exists(link.datasource) &&
            sqlite3_open_v2(link.datasource.toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(other, "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ? COLLATE NOCASE",
                                   -1, &st, nullptr) == SQLITE_OK) {
                const QByteArray r = link.remote.toUtf8();
                sqlite3_bind_text(st, 1, r.constData(), int(r.size()), SQLITE_TRANSIENT);
                found = sqlite3_step(st) == SQLITE_ROW;
            }
            sqlite3_finalize(st);
        }
        sqlite3_close_v2(other);
        if (!found)
            m_database.raise(
                err::NoSuchTable,
                QStringLiteral("The table '%1' cannot be found in '%2'.").arg(link.remote, link.datasource), 0,
                QStringLiteral("42S02"));
    }
    const InternalWork internal;
    m_database.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS __kv_links (name TEXT PRIMARY KEY COLLATE KVTEXT, "
                       "datasource TEXT NOT NULL, remote TEXT NOT NULL)"));
    m_database.exec(QStringLiteral("INSERT OR REPLACE INTO __kv_links (name, datasource, remote) VALUES (%1, %2, %3)")
                        .arg(quoteString(link.name), quoteString(link.datasource), quoteString(link.remote)));
    attachLinks();
}

void ObjectStore::dropLink(const QString& name) {
    const InternalWork internal;
    m_database.exec(QStringLiteral("DELETE FROM __kv_links WHERE name = %1").arg(quoteString(name)));
    attachLinks();
}

void ObjectStore::attachLinks() {
    const InternalWork internal;
    // SQLite attaches and detaches files only outside a transaction
    const bool inTransaction = !sqlite3_get_autocommit(handle());
    m_relink = inTransaction;
    m_database.clearCache();
    for (const TableLink& l : std::as_const(m_attached))  // every view an earlier call made
        m_database.exec(QStringLiteral("DROP VIEW IF EXISTS temp.%1").arg(quoteName(l.name)));
    if (!inTransaction) {
        for (int i = 1; i <= m_linkCount; ++i) m_database.exec(QStringLiteral("DETACH DATABASE link%1").arg(i));
        m_linkCount = 0;
        m_files.clear();
    }
    m_linkTable = readLinks(m_attached);
    m_schemas = QVector<QString>(m_attached.size());
    for (qsizetype k = 0; k < m_attached.size(); ++k) {
        const TableLink& l = m_attached[k];
        if (!QFileInfo::exists(l.datasource) || isServerFile(l.datasource)) continue;
        const QString key = QFileInfo(l.datasource).absoluteFilePath();
        int n = m_files.value(key);
        if (!n) {
            if (inTransaction || m_linkCount >= 8) continue;
            n = m_linkCount + 1;
            m_database.exec(QStringLiteral("ATTACH DATABASE %1 AS link%2").arg(quoteString(l.datasource)).arg(n));
            m_database.boundLog(QStringLiteral("link%1").arg(n));
            m_linkCount = n;
            m_files.insert(key, n);
        }
        m_schemas[k] = QStringLiteral("link%1").arg(n);
        // a bare read of the link's name reads its own file (before any
        // attached file holding a table of that name); a remote table gone
        // meanwhile is reported where a statement names the link
        if (holdsTable(m_schemas[k], l.remote))
            m_database.exec(QStringLiteral("CREATE TEMP VIEW %1 AS SELECT * FROM link%2.%3")
                                .arg(quoteName(l.name))
                                .arg(n)
                                .arg(quoteName(l.remote)));
    }
}

bool ObjectStore::holdsTable(const QString& schema, const QString& name) {
    sqlite3_stmt* st = nullptr;
    const QString q = QStringLiteral(
                          "SELECT 1 FROM %1.sqlite_master WHERE type IN ('table', 'view') AND name = ?1 "
                          "COLLATE NOCASE")
                          .arg(quoteName(schema));
    int rc = sqlite3_prepare16_v2(handle(), q.utf16(), int(q.size() * 2), &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text16(st, 1, name.utf16(), int(name.size() * 2), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    sqlite3_finalize(st);
    // a file that cannot be read (no database, damaged): no view of it; a
    // statement naming the link reports the engine's error
    return rc == SQLITE_ROW;
}

bool ObjectStore::missingFileThere() const {
    for (qsizetype k = 0; k < m_attached.size(); ++k)
        if (m_schemas.value(k).isEmpty() && QFileInfo::exists(m_attached[k].datasource)) return true;
    return false;
}

const TableLink* ObjectStore::findLink(QStringView name, QString* schema) const {
    for (qsizetype k = 0; k < m_attached.size(); ++k)
        if (QStringView(m_attached[k].name).compare(name, Qt::CaseInsensitive) == 0) {
            if (schema) *schema = m_schemas.value(k);
            return &m_attached[k];
        }
    return nullptr;
}

bool ObjectStore::linkSchema(QStringView schema) const {
    return std::any_of(m_schemas.cbegin(), m_schemas.cend(), [&](const QString& s) {
        return !s.isEmpty() && QStringView(s).compare(schema, Qt::CaseInsensitive) == 0;
    });
}

bool ObjectStore::linksMovedNow() {
    const InternalWork internal;
    if (!m_dataVersion && sqlite3_prepare_v3(handle(), "PRAGMA main.data_version", -1, SQLITE_PREPARE_PERSISTENT,
                                             &m_dataVersion, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_dataVersion);
        m_dataVersion = nullptr;
        return false;
    }
    // the counter moves with every commit of another connection to the file
    const int version = sqlite3_step(m_dataVersion) == SQLITE_ROW ? sqlite3_column_int(m_dataVersion, 0) : -1;
    sqlite3_reset(m_dataVersion);
    if (version == m_seenVersion) return false;
    m_seenVersion = version;
    QVector<TableLink> now;
    readLinks(now);
    return now != m_attached;
}

namespace {
// Words after a table's name that begin the next part of the statement (no alias).
constexpr QStringView kAfterTable[] = {u"WHERE",  u"INNER",     u"LEFT",   u"RIGHT",   u"FULL",    u"CROSS",
                                       u"OUTER",  u"JOIN",      u"ON",     u"ORDER",   u"GROUP",   u"HAVING",
                                       u"UNION",  u"SET",       u"VALUES", u"SELECT",  u"IN",      u"WITH",
                                       u"EXCEPT", u"INTERSECT", u"LIMIT",  u"NATURAL", u"DEFAULT", u"PIVOT"};
constexpr KeywordSet kAfterTableWords{kAfterTable};
}  // namespace

bool ObjectStore::qualifyLinks(QStringView text, QString& out) const {
    if (m_attached.isEmpty()) return false;
    const std::vector<Token> tokens = tokenize(text, Dialect::Jet);
    const TokenCursor tok(text, tokens, 0, int(tokens.size()));
    const int end = int(tokens.size());
    const auto linkAt = [&](int i) -> const TableLink* {
        if (!tok.isName(i) || tok.is(tok.next(i + 1), Tok::Dot) || tok.is(tok.previous(i), Tok::Dot)) return nullptr;
        return findLink(tokens[size_t(i)].type == Tok::Word ? tok.text(i)
                                                            : QStringView(identifier(text, tokens[size_t(i)])));
    };
    bool any = false;
    for (int i = 0; i < end && !any; ++i) any = linkAt(i) != nullptr;
    if (!any) return false;
    const int first = tok.next(0);
    // a view or procedure keeps the names it was written with
    if (tok.is(first, u"CREATE") && tok.isAny(tok.next(first + 1), u"VIEW", u"PROCEDURE", u"PROC")) return false;
    const bool insert = tok.is(first, u"INSERT");
    const auto refuseDefinition = [&](int i) {
        if (linkAt(i))
            m_database.raise(err::ErrorsInCommand,
                             QStringLiteral("Cannot execute data definition statements on linked data sources."), 0,
                             QStringLiteral("HY000"));
    };
    std::vector<std::pair<int, QString>> names;  // token -> its text now
    for (int p = first; p < end; p = tok.next(p + 1)) {
        // ALTER TABLE x, DROP TABLE x, CREATE [UNIQUE] INDEX i ON x, DROP INDEX i ON x
        if (tok.isAny(p, u"ALTER", u"DROP") && tok.is(tok.next(p + 1), u"TABLE"))
            refuseDefinition(tok.next(tok.next(p + 1) + 1));
        if (tok.is(p, u"INDEX") && tok.isAny(tok.previous(p), u"CREATE", u"UNIQUE", u"DROP")) {
            const int on = tok.next(tok.next(p + 1) + 1);
            if (tok.is(on, u"ON")) refuseDefinition(tok.next(on + 1));
        }
        const bool list = tok.is(p, u"FROM");
        const bool into = tok.is(p, u"INTO") && insert;
        if (!(list || into || tok.is(p, u"JOIN") || (tok.is(p, u"UPDATE") && p == first))) continue;
        for (int q = tok.next(p + 1);; q = tok.next(q + 1)) {
            while (list && tok.is(q, Tok::LParen)) q = tok.next(q + 1);  // FROM (a INNER JOIN b ON ...)
            if (!tok.isName(q)) break;
            const TableLink* link = linkAt(q);
            int after = tok.next(q + 1);
            while (tok.is(after, Tok::Dot) && tok.isName(tok.next(after + 1)))
                after = tok.next(tok.next(after + 1) + 1);
            const bool alias = tok.is(after, u"AS") || tok.is(after, Tok::Quoted) ||
                               (tok.is(after, Tok::Word) && !tok.is(after, kAfterTableWords));
            if (link) {
                QString schema;
                findLink(link->name, &schema);
                if (schema.isEmpty()) {
                    const QString& file = link->datasource;
                    m_database.raise(
                        err::E_FAIL,
                        !QFileInfo::exists(file) || isServerFile(file)
                            ? QStringLiteral("Could not find file '%1'.").arg(file)
                        : !sqlite3_get_autocommit(handle())
                            ? QStringLiteral("The linked table '%1' is usable once the transaction ends: its data file "
                                             "'%2' is attached then.")
                                  .arg(link->name, file)
                            : QStringLiteral("The linked table '%1' cannot be opened: its data file '%2' is beyond the "
                                             "eight data files a connection attaches.")
                                  .arg(link->name, file),
                        0, QStringLiteral("HY000"));
                }
                QString name = schema + QStringLiteral(".[") + link->remote + u']';
                if (!alias && !into && link->name.compare(link->remote, Qt::CaseInsensitive) != 0)
                    name += QStringLiteral(" AS [") + link->name + u']';
                names.emplace_back(q, name);
            }
            if (!list) break;
            q = after;
            if (tok.is(q, u"AS")) q = tok.next(q + 1);
            if (alias) q = tok.next(q + 1);
            if (!tok.is(q, Tok::Comma)) break;
        }
    }
    if (names.empty()) return false;
    std::sort(names.begin(), names.end());
    names.erase(
        std::unique(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        names.end());
    out.clear();
    int done = 0;
    for (const auto& [i, name] : names) {
        out += text.mid(done, tokens[size_t(i)].start - done);
        out += name;
        done = tokens[size_t(i)].start + tokens[size_t(i)].len;
    }
    out += text.mid(done);
    return true;
}

}  // namespace sql
