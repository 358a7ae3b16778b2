#include "platform/sqldmo/Jobs.h"

#include "platform/ado/Connection.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/sql/Batch.h"
#include "platform/sql/Database.h"
#include "platform/sql/LocalServer.h"

#include <QDateTime>

namespace SQLDMO {

KV_REGISTER_CLASS(Job, "SQLDMO.Job", "{2B9B3E5C-7F5D-4E0C-8F57-8C1B0E7A9D21}");
KV_REGISTER_CLASS(JobStep, "SQLDMO.JobStep", "{A1E5F4C2-3D4B-4B8E-9C7A-2F6D1E0B8C32}");
KV_REGISTER_CLASS(JobSchedule, "SQLDMO.JobSchedule", "{C3D2B1A0-9E8F-4A7B-8C6D-5E4F3A2B1C43}");

namespace {

const QString kNotListed = QStringLiteral("[SQL-DMO]The job is not on a server; add it to JobServer.Jobs first.");

sql::JobStepInfo stepInfo(const JobStep& step) {
    return sql::JobStepInfo{step.StepID(), step.Name(), step.SubSystem(), step.DatabaseName(), step.Command(),
                            step.CmdExecSuccessCode()};
}

sql::JobScheduleInfo scheduleInfo(const JobSchedule& s) {
    const auto& d = *s.schedule();
    return sql::JobScheduleInfo{s.Name(), s.Enabled(), d.FrequencyType(), d.FrequencyInterval(),
                                d.FrequencyRecurrenceFactor(), d.ActiveStartTimeOfDay(), d.ActiveStartDate()};
}

// Whether the connected login sees the job: sysadmin sees every job, any
// other login those it owns (by its login id: a login made later under the
// owner's name owns nothing).
bool seesJob(const SQLServer& server, const sql::JobInfo& job) {
    return server.hasRole({}) || (!job.ownerSid.isEmpty() && job.ownerSid == server.loginId().sid);
}

// The owner a job gets: the login its Owner names, where there is one;
// else (the "sa" of scripts written for other servers) the login that
// makes or changes the job.
QString ownerIdFor(const SQLServer& server, const QString& owner) {
    auto local = server.localServer();
    const QString named = owner.isEmpty() ? QString() : local->loginSid(owner);
    return named.isEmpty() ? server.loginId().sid : named;
}

// The step's error when the job's owner is no login (any more).
sql::DbError ownerWithoutAccess(const sql::JobInfo& job) {
    return sql::DbError(
        ADODB::err::E_FAIL, QStringLiteral("SQLOLEDB.1"),
        QStringLiteral("Unable to determine if the owner (%1) of job %2 has server access.").arg(job.owner, job.name),
        15404, QStringLiteral("42000"));
}

// Runs a T-SQL step as the job's owner without its password: the owner's
// rights, not those of whoever started the job. The owner must still be the
// login of its id and reach the database.
void runStepAs(const std::shared_ptr<sql::LocalServer>& local, const sql::JobInfo& job, const QString& database,
               const QString& command) {
    serverCall([&] {
        const QString login = local->loginOfSid(job.ownerSid);
        if (login.isEmpty()) throw ownerWithoutAccess(job);
        const auto info = local->database(database);
        if (!info || info->offline())
            throw sql::DbError(
                ADODB::err::E_FAIL, QStringLiteral("SQLOLEDB.1"),
                QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed.").arg(database),
                4060, QStringLiteral("42000"));
        sql::Database::OpenParams p;
        p.dialect = sql::Dialect::TSql;
        p.providerName = QStringLiteral("SQLOLEDB.1");
        p.runner = &sql::batchRunner();
        p.file = info->file;
        p.server = local;
        p.databaseName = info->name;
        p.userName = login;
        p.readOnly = info->readOnly();
        auto db = sql::Database::open(p);
        if (db->session().loginSid != job.ownerSid) throw ownerWithoutAccess(job);
        std::vector<sql::ParamValue> none;
        db->execute(command, 1, none, false);
        // a step ends the transactions it begins: one left open would go with the connection unseen
        db->requireEndedTransactions(0, QStringLiteral("The step"));
    });
}

}  // namespace

// ---------------------------------------------------------------------------
// JobServer

JobServer::JobServer(std::shared_ptr<SQLServer> server) : m_server(std::move(server)) {}

QString JobServer::Name() const { return m_server->Name(); }

std::shared_ptr<ObjectList> JobServer::jobs() {
    auto server = m_server;
    return std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("Jobs"),
        [server] {
            auto local = server->localServer();
            QStringList out;
            for (const QString& name : local->jobNames())
                if (auto info = local->job(name); info && seesJob(*server, *info)) out << name;
            return out;
        },
        [server](const QString& name) {
            auto job = std::make_shared<Job>();
            if (auto info = server->localServer()->job(name)) job->bind(server, *info);
            return kv::ObjectRef(job);
        },
        [server](const kv::ObjectRef& object) {
            auto* job = qobject_cast<Job*>(object.get());
            if (!job) kv::raiseRuntime(kv::rt::TypeMismatch);
            if (job->listed())
                kv::raise(SQLDMO_E_ALREADYLISTED, errorSource(), QStringLiteral("[SQL-DMO]The object is already a member of a collection."));
            if (job->Name().trimmed().isEmpty())
                kv::raise(SQLDMO_E_BADVALUE, errorSource(), QStringLiteral("[SQL-DMO]A job needs a name."));
            auto local = server->localServer();
            if (local->job(job->Name()))
                kv::raise(SQLDMO_E_ALREADYLISTED, errorSource(),
                          QStringLiteral("[SQL-DMO]The job '%1' already exists.").arg(job->Name()));
            server->requireRole({}, QStringLiteral("Only members of sysadmin may add jobs."));
            sql::JobInfo info = job->info();
            if (info.owner.isEmpty()) info.owner = server->loginName();
            info.ownerSid = ownerIdFor(*server, info.owner);
            serverCall([&] { local->saveJob(info); });
            job->bind(server, *local->job(info.name));
        },
        [server](const QString& name) {
            server->requireRole({}, QStringLiteral("Only members of sysadmin may remove jobs."));
            server->localServer()->removeJob(name);
        }});
}

kv::ObjectRef JobServer::Jobs(const kv::Variant& Index) {
    if (Index.isMissing()) return jobs();
    return jobs()->item(Index);
}

// ---------------------------------------------------------------------------
// Schedule, JobSchedule, JobStep

Schedule::Schedule(QObject* parent) : QObject(parent) {}

void Schedule::change(int index, int value) {
    const int before = std::exchange(m_values[index], value);
    if (!m_write) return;
    try {
        m_write(m_values);
    } catch (...) {
        m_values[index] = before;
        throw;
    }
}

JobSchedule::JobSchedule(QObject* parent) : QObject(parent), m_schedule(std::make_shared<SQLDMO::Schedule>()) {}

template <class T>
void JobSchedule::change(T& field, const T& value, const std::function<void(sql::JobScheduleInfo&)>& apply) {
    T before = std::exchange(field, value);
    if (!m_write) return;
    try {
        m_write(*m_listedName, apply);
    } catch (...) {
        field = std::move(before);
        throw;
    }
    *m_listedName = m_name;
}

void JobSchedule::setName(const QString& name) {
    change(m_name, name, [name](sql::JobScheduleInfo& s) { s.name = name; });
}

void JobSchedule::setEnabled(bool on) {
    change(m_enabled, on, [on](sql::JobScheduleInfo& s) { s.enabled = on; });
}

void JobSchedule::bindListed(const QString& name, Write write) {
    m_listedName = std::make_shared<QString>(name);
    m_write = std::move(write);
    // the schedule writes on its own (it may outlive this object)
    m_schedule->bindListed([listed = m_listedName, write = m_write](const int(&v)[5]) {
        write(*listed, [&v](sql::JobScheduleInfo& s) {
            s.frequencyType = v[0];
            s.frequencyInterval = v[1];
            s.recurrenceFactor = v[2];
            s.activeStartTime = v[3];
            s.activeStartDate = v[4];
        });
    });
}

JobStep::JobStep(QObject* parent) : QObject(parent) {}

void JobStep::bindListed(const QString& name,
                         std::function<void(const QString& listedName, const JobStep& now)> write) {
    m_listedName = name;
    m_write = std::move(write);
}

// ---------------------------------------------------------------------------
// Job

Job::Job(QObject* parent) : QObject(parent), m_info(std::make_unique<sql::JobInfo>()) {
    m_info->eventlogLevel = 2;
    m_info->category = QStringLiteral("[Uncategorized (Local)]");
}

Job::~Job() = default;

void Job::bind(std::shared_ptr<SQLServer> server, const sql::JobInfo& info) {
    m_server = std::move(server);
    *m_info = info;
    m_savedName = info.name;
}

void Job::requireListed() const {
    if (!m_server) kv::raise(SQLDMO_E_NOTLISTED, errorSource(), kNotListed);
}

// A listed job writes each change through at once, made to the job as the
// server has it now (what another listing changed since stays), and then
// reads as written; a change refused or failed leaves the job and this
// object as they were.
void Job::change(const std::function<void(sql::JobInfo&)>& apply) {
    if (!m_server) {
        apply(*m_info);
        return;
    }
    // sysadmin, or the login owning the job as the server has it now (its Owner changes for
    // sysadmin alone: setOwner)
    auto local = m_server->localServer();
    const auto stored = local->job(m_savedName);
    if (!stored || !seesJob(*m_server, *stored))
        m_server->requireRole({}, QStringLiteral("Only members of sysadmin may change jobs."));
    if (!stored) notFound(m_savedName, QStringLiteral("Jobs"));
    sql::JobInfo now = *stored;
    apply(now);
    serverCall([&] {
        if (m_savedName.compare(now.name, Qt::CaseInsensitive) != 0) {
            if (local->job(now.name))
                kv::raise(SQLDMO_E_ALREADYLISTED, errorSource(),
                          QStringLiteral("[SQL-DMO]The job '%1' already exists.").arg(now.name));
            local->removeJob(m_savedName);
        }
        local->saveJob(now);
    });
    *m_info = std::move(now);
    m_savedName = m_info->name;
}

QString Job::Name() const { return m_info->name; }
void Job::setName(const QString& name) {
    change([&](sql::JobInfo& job) { job.name = name; });
}
QString Job::Description() const { return m_info->description; }
void Job::setDescription(const QString& text) {
    change([&](sql::JobInfo& job) { job.description = text; });
}
QString Job::Category() const { return m_info->category; }
void Job::setCategory(const QString& text) {
    change([&](sql::JobInfo& job) { job.category = text; });
}
bool Job::Enabled() const { return m_info->enabled; }
void Job::setEnabled(bool on) {
    change([&](sql::JobInfo& job) { job.enabled = on; });
}
int Job::EventlogLevel() const { return m_info->eventlogLevel; }
void Job::setEventlogLevel(int level) {
    change([&](sql::JobInfo& job) { job.eventlogLevel = level; });
}
QString Job::Owner() const { return m_info->owner; }
void Job::setOwner(const QString& owner) {
    if (!m_server) {
        m_info->owner = owner;
        return;
    }
    m_server->requireRole({}, QStringLiteral("Only members of sysadmin may change jobs."));
    const QString sid = ownerIdFor(*m_server, owner);
    change([&](sql::JobInfo& job) {
        job.owner = owner;
        job.ownerSid = sid;
    });
}
QString Job::OriginatingServer() const { return m_info->originatingServer; }

int Job::LastRunOutcome() const {
    if (!m_server) return 5;
    const auto history = m_server->localServer()->jobHistory(m_info->name);
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->stepId == 0) return it->runStatus;
    return 5;
}

kv::ObjectRef Job::JobSteps(const kv::Variant& Index) {
    auto self = shared_from_this();
    auto names = [self] {
        QStringList out;
        for (const auto& s : self->m_info->steps) out << s.name;
        return out;
    };
    auto list = std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("JobSteps"), names,
        [self](const QString& name) {
            auto step = std::make_shared<JobStep>();
            for (const auto& s : self->m_info->steps)
                if (s.name == name) {
                    step->setName(s.name);
                    step->setStepID(s.stepId);
                    step->setSubSystem(s.subsystem);
                    step->setDatabaseName(s.databaseName);
                    step->setCommand(s.command);
                    step->setCmdExecSuccessCode(s.successCode);
                    step->bindListed(s.name, [self](const QString& listedName, const JobStep& now) {
                        self->changeStep(listedName, stepInfo(now));
                    });
                }
            return kv::ObjectRef(step);
        },
        [self](const kv::ObjectRef& object) {
            auto* step = qobject_cast<JobStep*>(object.get());
            if (!step) kv::raiseRuntime(kv::rt::TypeMismatch);
            self->requireListed();
            const sql::JobStepInfo added = stepInfo(*step);
            self->change([&](sql::JobInfo& job) {
                sql::JobStepInfo info = added;
                if (info.stepId <= 0) info.stepId = int(job.steps.size()) + 1;
                if (info.name.isEmpty()) info.name = QStringLiteral("Step %1").arg(info.stepId);
                for (const auto& s : job.steps)
                    if (s.stepId == info.stepId || s.name.compare(info.name, Qt::CaseInsensitive) == 0)
                        kv::raise(SQLDMO_E_ALREADYLISTED, errorSource(),
                                  QStringLiteral("[SQL-DMO]The job already has a step %1 ('%2').")
                                      .arg(info.stepId)
                                      .arg(info.name));
                job.steps.append(info);
                std::sort(job.steps.begin(), job.steps.end(),
                          [](const sql::JobStepInfo& a, const sql::JobStepInfo& b) { return a.stepId < b.stepId; });
            });
        },
        [self](const QString& name) {
            self->requireListed();
            self->change([&](sql::JobInfo& job) {
                job.steps.removeIf([&](const sql::JobStepInfo& s) { return s.name == name; });
            });
        }});
    if (Index.isMissing()) return list;
    return list->item(Index);
}

kv::ObjectRef Job::JobSchedules(const kv::Variant& Index) {
    auto self = shared_from_this();
    auto list = std::make_shared<ObjectList>(ObjectList::Source{
        QStringLiteral("JobSchedules"),
        [self] {
            QStringList out;
            for (const auto& s : self->m_info->schedules) out << s.name;
            return out;
        },
        [self](const QString& name) {
            auto schedule = std::make_shared<JobSchedule>();
            for (const auto& s : self->m_info->schedules)
                if (s.name == name) {
                    schedule->setName(s.name);
                    schedule->setEnabled(s.enabled);
                    auto d = schedule->schedule();
                    d->setFrequencyType(s.frequencyType);
                    d->setFrequencyInterval(s.frequencyInterval);
                    d->setFrequencyRecurrenceFactor(s.recurrenceFactor);
                    d->setActiveStartTimeOfDay(s.activeStartTime);
                    d->setActiveStartDate(s.activeStartDate);
                    schedule->bindListed(s.name, [self](const QString& listedName,
                                                        const std::function<void(sql::JobScheduleInfo&)>& apply) {
                        self->changeSchedule(listedName, apply);
                    });
                }
            return kv::ObjectRef(schedule);
        },
        [self](const kv::ObjectRef& object) {
            auto* schedule = qobject_cast<JobSchedule*>(object.get());
            if (!schedule) kv::raiseRuntime(kv::rt::TypeMismatch);
            self->requireListed();
            const sql::JobScheduleInfo added = scheduleInfo(*schedule);
            self->change([&](sql::JobInfo& job) { job.schedules.append(added); });
        },
        [self](const QString& name) {
            self->requireListed();
            self->change([&](sql::JobInfo& job) {
                job.schedules.removeIf([&](const sql::JobScheduleInfo& s) { return s.name == name; });
            });
        }});
    if (Index.isMissing()) return list;
    return list->item(Index);
}

void Job::changeStep(const QString& listedName, const sql::JobStepInfo& now) {
    requireListed();
    change([&](sql::JobInfo& job) {
        const auto it = std::find_if(job.steps.begin(), job.steps.end(), [&](const sql::JobStepInfo& s) {
            return s.name.compare(listedName, Qt::CaseInsensitive) == 0;
        });
        if (it == job.steps.end()) notFound(listedName, QStringLiteral("JobSteps"));
        for (const auto& s : std::as_const(job.steps))
            if (&s != &*it && (s.stepId == now.stepId || s.name.compare(now.name, Qt::CaseInsensitive) == 0))
                kv::raise(
                    SQLDMO_E_ALREADYLISTED, errorSource(),
                    QStringLiteral("[SQL-DMO]The job already has a step %1 ('%2').").arg(now.stepId).arg(now.name));
        *it = now;
        std::sort(job.steps.begin(), job.steps.end(),
                  [](const sql::JobStepInfo& a, const sql::JobStepInfo& b) { return a.stepId < b.stepId; });
    });
}

void Job::changeSchedule(const QString& listedName, const std::function<void(sql::JobScheduleInfo&)>& apply) {
    requireListed();
    change([&](sql::JobInfo& job) {
        const auto it = std::find_if(job.schedules.begin(), job.schedules.end(), [&](const sql::JobScheduleInfo& s) {
            return s.name.compare(listedName, Qt::CaseInsensitive) == 0;
        });
        if (it == job.schedules.end()) notFound(listedName, QStringLiteral("JobSchedules"));
        sql::JobScheduleInfo now = *it;
        apply(now);
        for (const auto& s : std::as_const(job.schedules))
            if (&s != &*it && s.name.compare(now.name, Qt::CaseInsensitive) == 0)
                kv::raise(SQLDMO_E_ALREADYLISTED, errorSource(),
                          QStringLiteral("[SQL-DMO]The job already has a schedule '%1'.").arg(now.name));
        *it = now;
    });
}

void Job::ApplyToTargetServer(const QString& ServerName) {
    requireListed();
    // the job runs where it is stored; a name of another server cannot be a target
    auto local = m_server->localServer();
    const QString name = ServerName.trimmed();
    const bool here = name.isEmpty() || name.compare(m_server->Name(), Qt::CaseInsensitive) == 0 ||
                      name.compare(local->name(), Qt::CaseInsensitive) == 0 ||
                      sql::LocalServer::folderFor(name) == sql::LocalServer::folderFor(m_server->Name());
    if (!here)
        kv::raise(SQLDMO_E_BADVALUE, errorSource(),
                  QStringLiteral("[SQL-DMO]The server '%1' is not a target server of this job server.").arg(ServerName));
    const QString origin = local->name();
    change([&](sql::JobInfo& job) { job.originatingServer = origin; });
}

void Job::Start(const kv::Variant& StepName) {
    requireListed();
    if (!seesJob(*m_server, *m_info))
        m_server->requireRole({}, QStringLiteral("Only members of sysadmin may start jobs."));
    auto local = m_server->localServer();
    // the steps of a job whose owner is a login without sysadmin run with the owner's rights; a job
    // whose owner is gone has no rights to run with, and runs as no one else either
    const bool ownerGone = local->loginOfSid(m_info->ownerSid).isEmpty();
    const bool asOwner = !ownerGone && !local->hasRole(sql::LoginId{m_info->ownerSid}, {});
    QVector<sql::JobStepInfo> steps = m_info->steps;
    if (!StepName.isMissing() && !StepName.isNull()) {
        const QString first = StepName.toString();
        while (!steps.isEmpty() && steps.first().name.compare(first, Qt::CaseInsensitive) != 0) steps.removeFirst();
        if (steps.isEmpty()) notFound(first, QStringLiteral("JobSteps"));
    }
    const double started = kv::dayNumber(QDateTime::currentDateTime());
    bool ok = true;
    QString outcome = QStringLiteral("The job succeeded.");
    for (const sql::JobStepInfo& step : steps) {
        sql::JobHistoryEntry entry{step.stepId, step.name, 1, QStringLiteral("The step succeeded."), 0};
        try {
            if (step.subsystem.compare(QLatin1String("TSQL"), Qt::CaseInsensitive) != 0)
                kv::raise(SQLDMO_E_BADVALUE, errorSource(),
                          QStringLiteral("The subsystem '%1' is not available on this server.").arg(step.subsystem));
            const QString database = step.databaseName.isEmpty() ? QStringLiteral("master") : step.databaseName;
            if (ownerGone) {
                serverCall([&] { throw ownerWithoutAccess(*m_info); });
            } else if (asOwner) {
                runStepAs(local, *m_info, database, step.command);
            } else {
                auto connection = m_server->openConnection(database);
                runImmediate(*connection, step.command);
                // a step ends the transactions it begins: one left open would go with the connection unseen
                serverCall([&] { connection->database().requireEndedTransactions(0, QStringLiteral("The step")); });
                connection->Close();
            }
        } catch (const kv::ComError& e) {
            entry.runStatus = 0;
            entry.message = e.description();
        }
        local->addJobHistory(m_info->name, entry);
        if (entry.runStatus == 0) {
            ok = false;
            outcome = QStringLiteral("The job failed. The last step to run was step %1 (%2).").arg(step.stepId).arg(step.name);
            local->log(QStringLiteral("Agent"), QStringLiteral("Job '%1' step %2 failed: %3").arg(m_info->name).arg(step.stepId).arg(entry.message));
            break;
        }
    }
    local->addJobHistory(m_info->name, sql::JobHistoryEntry{0, QStringLiteral("(Job outcome)"), ok ? 1 : 0, outcome, started});
}

void Job::Remove() {
    requireListed();
    m_server->requireRole({}, QStringLiteral("Only members of sysadmin may remove jobs."));
    if (!m_server->localServer()->removeJob(m_savedName)) notFound(m_savedName, QStringLiteral("Jobs"));
    m_server.reset();
}

kv::ObjectRef Job::EnumHistory() {
    requireListed();
    QueryResults::ResultSet set;
    set.columns = {{QStringLiteral("StepID"), 3, 4},
                   {QStringLiteral("StepName"), 200, 128},
                   {QStringLiteral("RunStatus"), 3, 4},
                   {QStringLiteral("Message"), 200, 1024},
                   {QStringLiteral("RunDate"), 7, 8}};
    for (const auto& e : m_server->localServer()->jobHistory(m_info->name))
        set.rows.append({kv::Variant(int32_t(e.stepId)), kv::Variant(e.stepName), kv::Variant(int32_t(e.runStatus)),
                         kv::Variant(e.message), kv::Variant::date(e.runDate)});
    return std::make_shared<QueryResults>(QVector<QueryResults::ResultSet>{set});
}

}  // namespace SQLDMO
