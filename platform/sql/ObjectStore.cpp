#include "platform/sql/ObjectStore.h"

#include "platform/sql/Database.h"
#include "platform/sql/Database_p.h"

#include "platform/sql/CommandRunner.h"
#include "platform/sql/DatabaseFiles.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/Values.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>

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

void ObjectStore::saveProcedure(const QString& name, const QString& text, bool replace) {
    // the name of a system procedure of the server is taken
    if (m_database.server() && (m_database.runner().namesSystemProcedure(name) || catalogueName(name)))
        m_database.raise(err::ErrorsInCommand,
                         QStringLiteral("There is already an object named '%1' in the database.").arg(name), 2714,
                         QStringLiteral("42S01"));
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
    sqlite3_stmt* st = m_database.prepareOrRaise(
        "INSERT OR REPLACE INTO main.__kv_procedures (name, text, created, modified) VALUES (?, ?, ?, ?)");
    const QByteArray n = name.toUtf8(), t = text.toUtf8();
    m_database.bindOrRaise(st, sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT));
    m_database.bindOrRaise(st, sqlite3_bind_text(st, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT));
    m_database.bindOrRaise(st, sqlite3_bind_double(st, 3, exists ? old.created : now));
    m_database.bindOrRaise(st, sqlite3_bind_double(st, 4, now));
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) m_database.raiseSqlite(rc);
    if (!exists) m_database.objectMade(name);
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
    // detach what an earlier call attached, drop the temp views
    for (int i = 1; i <= m_linkCount; ++i)
        sqlite3_exec(handle(), QStringLiteral("DETACH DATABASE link%1").arg(i).toUtf8().constData(), nullptr, nullptr,
                     nullptr);
    m_linkCount = 0;
    m_database.clearCache();
    for (const TableLink& l : std::as_const(m_attached))  // every view an earlier call made
        sqlite3_exec(handle(),
                     QStringLiteral("DROP VIEW IF EXISTS temp.%1").arg(quoteName(l.name)).toUtf8().constData(), nullptr,
                     nullptr, nullptr);
    m_linkTable = readLinks(m_attached);
    QHash<QString, int> attached;
    for (const TableLink& l : std::as_const(m_attached)) {
        const QString key = QFileInfo(l.datasource).absoluteFilePath();
        if (!QFileInfo::exists(l.datasource) || isServerFile(l.datasource)) continue;
        int n = attached.value(key);
        if (!n) {
            if (m_linkCount >= 8) continue;
            n = m_linkCount + 1;
            int rc = sqlite3_exec(handle(),
                                  QStringLiteral("ATTACH DATABASE %1 AS link%2")
                                      .arg(quoteString(l.datasource))
                                      .arg(n)
                                      .toUtf8()
                                      .constData(),
                                  nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) continue;
            m_linkCount = n;
            attached.insert(key, n);
        }
        if (l.name.compare(l.remote, Qt::CaseInsensitive) != 0)
            sqlite3_exec(handle(),
                         QStringLiteral("CREATE TEMP VIEW %1 AS SELECT * FROM link%2.%3")
                             .arg(quoteName(l.name))
                             .arg(n)
                             .arg(quoteName(l.remote))
                             .toUtf8()
                             .constData(),
                         nullptr, nullptr, nullptr);
    }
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

}  // namespace sql
