// LocalServer's error log: its lines, archives and cycles.

#include "platform/sql/LocalServer_p.h"

#include "platform/object/Text.h"
#include "platform/object/Variant.h"
#include "platform/sql/DbError.h"

#include <QDateTime>

namespace sql {

using namespace serverimpl;

namespace {

// A time in the error log: "2026-03-15 22:27:43.39" (hundredths of a second).
QString logTime(const QDateTime& at) { return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).left(22); }

// The time a line of the error log begins with (an invalid one when none);
// lines of earlier builds carry more digits after the point.
QDateTime logLineTime(const QString& line) {
    QDateTime at = QDateTime::fromString(line.left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!at.isValid() || line.size() < 22 || line[19] != u'.') return at;
    bool ok = false;
    const int hundredths = line.mid(20, 2).toInt(&ok);
    return ok ? at.addMSecs(hundredths * 10) : at;
}

// The current error log begins anew once it holds more characters than this.
constexpr qint64 kErrorLogLimit = 1 << 20;

}  // namespace

namespace serverimpl {

// One line of the error log: time, the part of the server that writes, text.
// The text stays one line (line breaks are written "\r" and "\n", other
// control and format characters as the layer's log escapes, so that no name
// forges a line of its own or hides what it is), cut at the longest line the
// log keeps.
QString logLine(const QString& source, const QString& text) {
    QString line = logTime(QDateTime::currentDateTime()) + u' ' + source.leftJustified(12);
    const int limit = LocalServer::kMaxLogLine;
    // Escapes only lengthen the text: what lies beyond the limit is cut anyway.
    QString body = kv::escapeForLog(QStringView(text).left(limit));
    body.replace(u'\r', QStringLiteral("\\r"));
    body.replace(u'\n', QStringLiteral("\\n"));
    line += body;
    if (line.size() > limit) {
        const QString cut = QStringLiteral(" [cut]");
        line.truncate(limit - int(cut.size()));
        line += cut;
    }
    return line;
}

}  // namespace serverimpl

QVector<ErrorLogLine> LocalServer::errorLog(int archive) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QVector<ErrorLogLine> out;
    Query q(m_impl->master->db(), "SELECT text, continuation FROM errorlog WHERE archive = ? ORDER BY id");
    q.bind(1, archive);
    while (q.next()) out.append(ErrorLogLine{q.text(0), q.integer(1) != 0});
    return out;
}

// The size of the current log is read from the log itself under the write
// lock of master, so that every process of the server cycles the log at the
// same size: this process remembers the size up to the last line it counted
// and adds what came since, and counts anew when that line is no longer in
// the current log (another process cycled it).
void LocalServer::appendErrorLog(const QString& text) const {
    const QStringList lines = text.split(u'\n');
    bool cycled = false;
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        if (!catalogueWritable()) {
            m_impl->unwrittenLogLines += int(lines.size());
            return;
        }
        Conn& master = *m_impl->master;
        master.exec("BEGIN IMMEDIATE");
        try {
            for (int i = 0; i < lines.size(); ++i)
                Query(master.db(), "INSERT INTO errorlog (archive, text, continuation) VALUES (0, ?, ?)")
                    .bind(1, lines[i])
                    .bind(2, i > 0 ? 1 : 0)
                    .run();
            cycled = currentLogSize() > kErrorLogLimit;
            if (cycled) shiftArchives();
            master.exec("COMMIT");
        } catch (...) {
            sqlite3_exec(master.db(), "ROLLBACK", nullptr, nullptr, nullptr);
            m_impl->currentLogSize = -1;
            throw;
        }
    }
    if (cycled) logReinitialized();
}

// Characters of the current log, as master holds it now; called under the
// mutex inside a write transaction.
qint64 LocalServer::currentLogSize() const {
    sqlite3* db = m_impl->master->db();
    bool counted = false;
    if (m_impl->currentLogSize >= 0) {
        Query q(db, "SELECT archive FROM errorlog WHERE id = ?");
        q.bind(1, double(m_impl->logCountedTo));
        counted = q.next() && q.integer(0) == 0;
    }
    if (!counted) {
        m_impl->currentLogSize = 0;
        m_impl->logCountedTo = 0;
    }
    Query q(db, "SELECT COALESCE(SUM(length(text)), 0), MAX(id) FROM errorlog WHERE archive = 0 AND id > ?");
    q.bind(1, double(m_impl->logCountedTo));
    if (q.next()) {
        m_impl->currentLogSize += qint64(q.real(0));
        if (q.real(1) > 0) m_impl->logCountedTo = qint64(q.real(1));
    }
    return m_impl->currentLogSize;
}

// The current log becomes archive 1, each archive the next one, the
// seventh goes; called under the mutex inside a write transaction.
void LocalServer::shiftArchives() const {
    m_impl->master->exec("UPDATE errorlog SET archive = archive + 1; DELETE FROM errorlog WHERE archive > 6");
    m_impl->currentLogSize = 0;
    m_impl->logCountedTo = 0;
}

void LocalServer::logReinitialized() const {
    log(QStringLiteral("Server"),
        QStringLiteral("The error log has been reinitialized. See the previous log for older entries."));
}

// Whether the error log can be written now; a server opened where nothing
// could be written takes up its catalogues read-write once that changes,
// and notes first how many lines went unwritten. Called under the mutex.
bool LocalServer::catalogueWritable() const {
    if (!m_impl->readOnly) return true;
    if (!writable(masterFile()) || !writable(msdbFile())) return false;
    try {
        auto master = std::make_unique<Conn>(masterFile(), false);
        auto msdb = std::make_unique<Conn>(msdbFile(), false);
        Query(master->db(), "INSERT INTO errorlog (archive, text, continuation) VALUES (0, ?, 0)")
            .bind(1,
                  logLine(QStringLiteral("Server"),
                          QStringLiteral("%1 lines of the error log were not written: the server folder could not be "
                                         "written.")
                              .arg(m_impl->unwrittenLogLines)))
            .run();
        m_impl->master = std::move(master);
        m_impl->msdbConn = std::move(msdb);
    } catch (const DbError&) {
        return false;
    }
    m_impl->readOnly = false;
    m_impl->unwrittenLogLines = 0;
    m_impl->currentLogSize = -1;
    return true;
}

QVector<ErrorLogArchive> LocalServer::errorLogs() const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QVector<ErrorLogArchive> out;
    Query q(m_impl->master->db(), "SELECT archive, MAX(id), SUM(length(text)) FROM errorlog GROUP BY archive ORDER BY archive");
    while (q.next()) out.append(ErrorLogArchive{q.integer(0), 0, qint64(q.real(2))});
    for (ErrorLogArchive& a : out) {
        Query d(m_impl->master->db(), "SELECT text FROM errorlog WHERE archive = ? AND continuation = 0 ORDER BY id DESC LIMIT 1");
        d.bind(1, a.archive);
        if (d.next()) {
            const QDateTime at = logLineTime(d.text(0));
            a.date = at.isValid() ? kv::dayNumber(at) : 0;
        }
    }
    return out;
}

void LocalServer::log(const QString& source, const QString& text) const { appendErrorLog(logLine(source, text)); }

void LocalServer::cycleErrorLog() {
    {
        std::lock_guard<std::mutex> g(m_impl->mutex);
        if (!catalogueWritable()) return;
        Conn& master = *m_impl->master;
        master.exec("BEGIN IMMEDIATE");
        try {
            shiftArchives();
            master.exec("COMMIT");
        } catch (...) {
            sqlite3_exec(master.db(), "ROLLBACK", nullptr, nullptr, nullptr);
            m_impl->currentLogSize = -1;
            throw;
        }
    }
    logReinitialized();
}

}  // namespace sql
