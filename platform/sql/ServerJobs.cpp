// LocalServer's agent jobs in msdb: steps, schedules and history.

#include "platform/sql/LocalServer_p.h"

#include <QUuid>

namespace sql {

using namespace serverimpl;

// Jobs come back in the order they were made; rowid breaks ties between jobs saved with the same
// date_created.
QStringList LocalServer::jobNames() const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QStringList out;
    Query q(m_impl->msdb().db(), "SELECT name FROM sysjobs ORDER BY date_created, rowid");
    while (q.next()) out << q.text(0);
    return out;
}

// Counts by the exact owner_sid, not by the shown owner name, so a job still counts after its
// owner's name changes; removeLogin refuses to drop a login while this is above zero.
int LocalServer::jobsOwnedBy(const QString& sid) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    Query q(m_impl->msdb().db(), "SELECT COUNT(*) FROM sysjobs WHERE owner_sid = ?");
    q.bind(1, sid);
    return q.next() ? q.integer(0) : 0;
}

// The name is matched without regard to case, and the job_id of that row then joins the steps and
// schedules; an unknown name gives std::nullopt.
std::optional<JobInfo> LocalServer::job(const QString& name) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    sqlite3* db = m_impl->msdb().db();
    Query q(db,
            "SELECT job_id, name, description, category, owner, enabled, eventlog_level, originating_server, "
            "owner_sid FROM sysjobs WHERE name = ? COLLATE NOCASE");
    q.bind(1, name);
    if (!q.next()) return std::nullopt;
    JobInfo j;
    const QString id = q.text(0);
    j.name = q.text(1);
    j.description = q.text(2);
    j.category = q.text(3);
    j.owner = q.text(4);
    j.enabled = q.integer(5) != 0;
    j.eventlogLevel = q.integer(6);
    j.originatingServer = q.text(7);
    j.ownerSid = q.text(8);
    // Steps come back by step_id and schedules by schedule_id, so the lists keep the order saveJob
    // gave them.
    Query s(db, "SELECT step_id, step_name, subsystem, database_name, command, cmdexec_success_code FROM sysjobsteps "
                "WHERE job_id = ? ORDER BY step_id");
    s.bind(1, id);
    while (s.next()) j.steps.append(JobStepInfo{s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.integer(5)});
    Query c(db, "SELECT name, enabled, freq_type, freq_interval, freq_recurrence_factor, active_start_time, "
                "active_start_date FROM sysjobschedules WHERE job_id = ? ORDER BY schedule_id");
    c.bind(1, id);
    while (c.next())
        j.schedules.append(JobScheduleInfo{c.text(0), c.integer(1) != 0, c.integer(2), c.integer(3), c.integer(4),
                                           c.integer(5), c.integer(6)});
    return j;
}

// Saving replaces any job whose name matches without regard to case: its steps, schedules and row
// are deleted, then the job is inserted afresh under a new job_id with date_created set to now.
void LocalServer::saveJob(const JobInfo& j) {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    sqlite3* db = m_impl->msdb().db();
    // BEGIN IMMEDIATE takes msdb's write lock before the first delete, so the deletion and all the
    // inserts land together or not at all.
    m_impl->msdb().exec("BEGIN IMMEDIATE");
    try {
        Query del(db, "SELECT job_id FROM sysjobs WHERE name = ? COLLATE NOCASE");
        del.bind(1, j.name);
        if (del.next()) {
            const QString old = del.text(0);
            Query(db, "DELETE FROM sysjobsteps WHERE job_id = ?").bind(1, old).run();
            Query(db, "DELETE FROM sysjobschedules WHERE job_id = ?").bind(1, old).run();
            Query(db, "DELETE FROM sysjobs WHERE job_id = ?").bind(1, old).run();
        }
        // Every save makes a new upper-case braced UUID, so a job's id changes each time it is
        // saved.
        const QString id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        Query(db,
              "INSERT INTO sysjobs (job_id, name, enabled, description, category, owner, eventlog_level, "
              "originating_server, date_created, owner_sid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, id)
            .bind(2, j.name)
            .bind(3, j.enabled ? 1 : 0)
            .bind(4, j.description)
            .bind(5, j.category)
            .bind(6, j.owner)
            .bind(7, j.eventlogLevel)
            .bind(8, j.originatingServer.isEmpty() ? m_name : j.originatingServer)
            .bind(9, now())
            .bind(10, j.ownerSid.isEmpty() ? QString() : j.ownerSid)
            .run();
        // Steps keep the stepId the caller set, so duplicate or missing numbers are stored as
        // given.
        for (const JobStepInfo& s : j.steps)
            Query(db, "INSERT INTO sysjobsteps (job_id, step_id, step_name, subsystem, database_name, command, "
                      "cmdexec_success_code) VALUES (?, ?, ?, ?, ?, ?, ?)")
                .bind(1, id).bind(2, s.stepId).bind(3, s.name).bind(4, s.subsystem).bind(5, s.databaseName)
                .bind(6, s.command).bind(7, s.successCode)
                .run();
        // Schedules are renumbered 1, 2, 3… in list order; for example, two schedules are stored
        // as ids 1 and 2, whatever the caller had.
        int k = 0;
        for (const JobScheduleInfo& s : j.schedules)
            Query(db, "INSERT INTO sysjobschedules (job_id, schedule_id, name, enabled, freq_type, freq_interval, "
                      "freq_recurrence_factor, active_start_time, active_start_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, id).bind(2, ++k).bind(3, s.name).bind(4, s.enabled ? 1 : 0).bind(5, s.frequencyType)
                .bind(6, s.frequencyInterval).bind(7, s.recurrenceFactor).bind(8, s.activeStartTime)
                .bind(9, s.activeStartDate)
                .run();
        m_impl->msdb().exec("COMMIT");
    } catch (...) {
        // ROLLBACK's own result is ignored so that the first exception is the one rethrown.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Unlike saveJob, this also deletes the job's history. The four deletes run without a transaction;
// children go before the sysjobs row. It returns false when no job has the name.
bool LocalServer::removeJob(const QString& name) {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    sqlite3* db = m_impl->msdb().db();
    Query q(db, "SELECT job_id FROM sysjobs WHERE name = ? COLLATE NOCASE");
    q.bind(1, name);
    if (!q.next()) return false;
    const QString id = q.text(0);
    Query(db, "DELETE FROM sysjobsteps WHERE job_id = ?").bind(1, id).run();
    Query(db, "DELETE FROM sysjobschedules WHERE job_id = ?").bind(1, id).run();
    Query(db, "DELETE FROM sysjobhistory WHERE job_id = ?").bind(1, id).run();
    Query(db, "DELETE FROM sysjobs WHERE job_id = ?").bind(1, id).run();
    return true;
}

// An unknown job name fails with 14262 before anything is written. A runDate of 0 stands for the
// time of the call.
void LocalServer::addJobHistory(const QString& job, const JobHistoryEntry& e) {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    sqlite3* db = m_impl->msdb().db();
    Query q(db, "SELECT job_id FROM sysjobs WHERE name = ? COLLATE NOCASE");
    q.bind(1, job);
    if (!q.next()) fail(err::ErrorsInCommand, QStringLiteral("The specified @job_name ('%1') does not exist.").arg(job), 14262);
    Query(db, "INSERT INTO sysjobhistory (job_id, step_id, step_name, run_status, message, run_date) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, q.text(0)).bind(2, e.stepId).bind(3, e.stepName).bind(4, e.runStatus).bind(5, e.message)
        .bind(6, e.runDate == 0 ? now() : e.runDate)
        .run();
}

// The join finds the job by name without regard to case, and instance_id keeps the rows in the
// order they were added; an unknown name gives an empty list.
QVector<JobHistoryEntry> LocalServer::jobHistory(const QString& job) const {
    std::lock_guard<std::mutex> g(m_impl->mutex);
    QVector<JobHistoryEntry> out;
    Query q(m_impl->msdb().db(),
            "SELECT h.step_id, h.step_name, h.run_status, h.message, h.run_date FROM sysjobhistory h "
            "JOIN sysjobs j ON j.job_id = h.job_id WHERE j.name = ? COLLATE NOCASE ORDER BY h.instance_id");
    q.bind(1, job);
    while (q.next()) out.append(JobHistoryEntry{q.integer(0), q.text(1), q.integer(2), q.text(3), q.real(4)});
    return out;
}

}  // namespace sql
