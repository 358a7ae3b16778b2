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

// ---------------------------------------------------------------- catalogue tables

void Database::ensureCatalogTables() {
    const InternalWork internal;
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS __kv_procedures (name TEXT PRIMARY KEY COLLATE KVTEXT, text TEXT NOT NULL, "
        "created REAL, modified REAL);"
        "CREATE TABLE IF NOT EXISTS __kv_views (name TEXT PRIMARY KEY COLLATE KVTEXT, text TEXT NOT NULL, "
        "created REAL, modified REAL);"));
}

bool Database::findProcedure(const QString& name, ProcInfo& info) {
    const InternalWork internal;  // the texts are no statement's (SQLite may prepare the query again on a step)
    // prepared on the first call that finds the table, kept for the connection
    if (!m_findProcedure &&
        sqlite3_prepare_v3(m_db, "SELECT name, text, created, modified FROM main.__kv_procedures WHERE name = ? COLLATE NOCASE",
                           -1, SQLITE_PREPARE_PERSISTENT, &m_findProcedure, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_findProcedure);
        m_findProcedure = nullptr;
        // no catalogue table yet: no procedure; anything else is the engine's error
        if (sqlite3_errcode(m_db) == SQLITE_ERROR) return false;
        raiseSqlite(sqlite3_errcode(m_db));
    }
    sqlite3_stmt* st = m_findProcedure;
    const auto reset = qScopeGuard([st] {  // after an error's message is read
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    });
    if (const int bound = sqlite3_bind_text16(st, 1, name.utf16(), int(name.size() * 2), SQLITE_TRANSIENT);
        bound != SQLITE_OK)
        raiseSqlite(bound);
    bool found = false;
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) raiseSqlite(rc);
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
QVector<Database::ProcInfo> listTexts(sqlite3* db, const char* sql) {
    QVector<Database::ProcInfo> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            Database::ProcInfo p;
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

QVector<Database::ProcInfo> Database::procedures() {
    const InternalWork internal;
    return listTexts(m_db, "SELECT name, text, created, modified FROM main.__kv_procedures ORDER BY name");
}

QVector<Database::ProcInfo> Database::views() {
    const InternalWork internal;
    QVector<ProcInfo> out = listTexts(
        m_db,
        "SELECT m.name, COALESCE(v.text, substr(m.sql, instr(upper(m.sql), ' AS ') + 4)), COALESCE(v.created, 0), "
        "COALESCE(v.modified, 0) FROM main.sqlite_master m LEFT JOIN main.__kv_views v ON v.name = m.name COLLATE NOCASE "
        "WHERE m.type = 'view' ORDER BY m.name");
    if (out.isEmpty()) {
        // without the layer's text table
        out = listTexts(m_db,
                        "SELECT name, substr(sql, instr(upper(sql), ' AS ') + 4), 0, 0 FROM main.sqlite_master "
                        "WHERE type = 'view' ORDER BY name");
    }
    return out;
}

void Database::saveProcedure(const QString& name, const QString& text, bool replace) {
    // the name of a system procedure of the server is taken
    if (m_params.server && runner().namesSystemProcedure(name))
        raise(err::ErrorsInCommand, QStringLiteral("There is already an object named '%1' in the database.").arg(name),
              2714, QStringLiteral("42S01"));
    const InternalWork internal;
    ensureCatalogTables();
    const double now = kv::dayNumber(QDateTime::currentDateTime());
    ProcInfo old;
    const bool exists = findProcedure(name, old);
    if (exists && !replace)
        raise(err::ErrorsInCommand, QStringLiteral("There is already an object named '%1' in the database.").arg(name),
              2714, QStringLiteral("42S01"));
    sqlite3_stmt* st = prepareOrRaise(
        "INSERT OR REPLACE INTO main.__kv_procedures (name, text, created, modified) VALUES (?, ?, ?, ?)");
    const QByteArray n = name.toUtf8(), t = text.toUtf8();
    bindOrRaise(st, sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT));
    bindOrRaise(st, sqlite3_bind_text(st, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT));
    bindOrRaise(st, sqlite3_bind_double(st, 3, exists ? old.created : now));
    bindOrRaise(st, sqlite3_bind_double(st, 4, now));
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) raiseSqlite(rc);
}

bool Database::dropProcedure(const QString& name) {
    const InternalWork internal;
    ProcInfo info;
    if (!findProcedure(name, info)) return false;
    sqlite3_stmt* st = prepareOrRaise("DELETE FROM main.__kv_procedures WHERE name = ? COLLATE NOCASE");
    const QByteArray n = name.toUtf8();
    bindOrRaise(st, sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT));
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) raiseSqlite(rc);
    return true;
}

void Database::saveViewText(const QString& name, const QString& text) {
    const InternalWork internal;
    ensureCatalogTables();
    const double now = kv::dayNumber(QDateTime::currentDateTime());
    sqlite3_stmt* st = prepareOrRaise(
        "INSERT INTO main.__kv_views (name, text, created, modified) VALUES (?1, ?2, ?3, ?3) "
        "ON CONFLICT(name) DO UPDATE SET text = excluded.text, modified = excluded.modified");
    const QByteArray n = name.toUtf8(), t = text.toUtf8();
    bindOrRaise(st, sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT));
    bindOrRaise(st, sqlite3_bind_text(st, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT));
    bindOrRaise(st, sqlite3_bind_double(st, 3, now));
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) raiseSqlite(rc);
}

void Database::dropViewText(const QString& name) {
    const InternalWork internal;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, "DELETE FROM main.__kv_views WHERE name = ? COLLATE NOCASE", -1, &st, nullptr) ==
        SQLITE_OK) {
        const QByteArray n = name.toUtf8();
        sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
}

QVector<Database::LinkInfo> Database::links() {
    QVector<LinkInfo> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT name, datasource, remote FROM main.__kv_links ORDER BY name", -1, &st,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            LinkInfo l;
            l.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            l.datasource = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            l.remote = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
            out.append(l);
        }
    }
    sqlite3_finalize(st);
    return out;
}

void Database::saveLink(const LinkInfo& link) {
    if (isServerFile(link.datasource)) throw refusedServerFile(m_params.providerName, link.datasource);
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
            raise(err::NoSuchTable,
                  QStringLiteral("The table '%1' cannot be found in '%2'.").arg(link.remote, link.datasource), 0,
                  QStringLiteral("42S02"));
    }
    const InternalWork internal;
    exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS __kv_links (name TEXT PRIMARY KEY COLLATE KVTEXT, "
                       "datasource TEXT NOT NULL, remote TEXT NOT NULL)"));
    exec(QStringLiteral("INSERT OR REPLACE INTO __kv_links (name, datasource, remote) VALUES (%1, %2, %3)")
             .arg(quoteString(link.name), quoteString(link.datasource), quoteString(link.remote)));
    attachLinks();
}

void Database::dropLink(const QString& name) {
    const InternalWork internal;
    exec(QStringLiteral("DELETE FROM __kv_links WHERE name = %1").arg(quoteString(name)));
    attachLinks();
}

void Database::attachLinks() {
    const InternalWork internal;
    // detach what an earlier call attached, drop the temp views
    for (int i = 1; i <= m_linkCount; ++i)
        sqlite3_exec(m_db, QStringLiteral("DETACH DATABASE link%1").arg(i).toUtf8().constData(), nullptr, nullptr, nullptr);
    m_linkCount = 0;
    clearCache();
    const auto all = links();
    QHash<QString, int> attached;
    for (const LinkInfo& l : all) {
        const QString key = QFileInfo(l.datasource).absoluteFilePath();
        sqlite3_exec(m_db, QStringLiteral("DROP VIEW IF EXISTS temp.%1").arg(quoteName(l.name)).toUtf8().constData(),
                     nullptr, nullptr, nullptr);
        if (!QFileInfo::exists(l.datasource) || isServerFile(l.datasource)) continue;
        int n = attached.value(key);
        if (!n) {
            if (m_linkCount >= 8) continue;
            n = m_linkCount + 1;
            int rc = sqlite3_exec(m_db,
                                  QStringLiteral("ATTACH DATABASE %1 AS link%2").arg(quoteString(l.datasource)).arg(n)
                                      .toUtf8().constData(),
                                  nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) continue;
            m_linkCount = n;
            attached.insert(key, n);
        }
        if (l.name.compare(l.remote, Qt::CaseInsensitive) != 0)
            sqlite3_exec(m_db,
                         QStringLiteral("CREATE TEMP VIEW %1 AS SELECT * FROM link%2.%3")
                             .arg(quoteName(l.name)).arg(n).arg(quoteName(l.remote))
                             .toUtf8().constData(),
                         nullptr, nullptr, nullptr);
    }
}

}  // namespace sql
