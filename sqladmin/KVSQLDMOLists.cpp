// KVSQLDMO: lists, backup information, the error log, agent jobs, queries
// and scripts.
#include "sqladmin/KVSQLDMO.h"

#include "platform/ado/AdoEnums.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/ScriptRunner.h"
#include "platform/object/Collection.h"
#include "platform/object/ComError.h"
#include "platform/services/ScriptFile.h"
#include "platform/services/Services.h"
#include "platform/sql/Database.h"
#include "platform/sqldmo/Backup.h"
#include "platform/sqldmo/Database.h"
#include "platform/sqldmo/Jobs.h"
#include "platform/sqldmo/SQLDMO.h"

#include <QFile>

namespace KVBSql7Uti {

namespace {

template <class F>
bool quietly(F&& f) {
    return kv::resumeNext(std::forward<F>(f), kv::OnError::LeaveErr);
}

struct FieldSpec {
    const char* name;
    int type;
    int size;
    int column;  // of the query results, from 1
};

// A disconnected client-side recordset with the given fields.
std::shared_ptr<ADODB::Recordset> newRecordset(const QVector<FieldSpec>& fields) {
    auto rs = std::make_shared<ADODB::Recordset>();
    rs->setCursorLocation(ADODB::adUseClient);
    for (const auto& f : fields)
        rs->Fields()->Append(QString::fromLatin1(f.name), f.type, f.size, ADODB::adFldUnspecified);
    rs->Open(kv::Variant::missing(), kv::Variant::missing(), ADODB::adOpenStatic,
             ADODB::adLockBatchOptimistic, -1);
    return rs;
}

void moveFirst(ADODB::Recordset& rs) { quietly([&] { rs.MoveFirst(); }); }

// One record per row of the results, each field from its column as text.
kv::ObjectRef fromResults(const kv::ObjectRef& results, const QVector<FieldSpec>& fields) {
    auto qr = std::dynamic_pointer_cast<SQLDMO::QueryResults>(results);
    if (!qr) kv::raiseRuntime(kv::rt::ObjectRequired);
    auto rs = newRecordset(fields);
    for (int row = 1; row <= qr->Rows(); ++row) {
        rs->AddNew();
        for (int k = 0; k < fields.size(); ++k)
            rs->Fields()->at(k)->setValue(kv::Variant(qr->GetColumnString(row, fields[k].column)));
        rs->Update();
    }
    moveFirst(*rs);
    return rs;
}

std::shared_ptr<kv::Collection> namesOf(const QStringList& names) {
    auto list = std::make_shared<kv::Collection>();
    for (const QString& n : names) list->Add(kv::Variant(n));
    return list;
}

std::shared_ptr<SQLDMO::Restore> restoreOf(const kv::Variant& rest) {
    auto restore = std::dynamic_pointer_cast<SQLDMO::Restore>(rest.toObject());
    if (!restore) kv::raiseRuntime(kv::rt::TypeMismatch);
    return restore;
}

}  // namespace

// --- lists ----------------------------------------------------------------

kv::ObjectRef KVSQLDMO::BackupDeviceList(int devicetype) {
    auto devices = std::dynamic_pointer_cast<SQLDMO::ObjectList>(server()->BackupDevices());
    auto list = std::make_shared<kv::Collection>();
    for (const QString& name : devices->names()) {
        auto device = devices->itemAs<SQLDMO::BackupDevice>(kv::Variant(name));
        if (devicetype == -1 || (device && device->Type() == devicetype)) list->Add(kv::Variant(device->Name()));
    }
    return list;
}

kv::ObjectRef KVSQLDMO::DatabaseList() { return namesOf(server()->databases()->names()); }

kv::ObjectRef KVSQLDMO::StoredProcedures(const QString& dbname) { return database(dbname)->storedProcedures(); }
kv::ObjectRef KVSQLDMO::Views(const QString& dbname) { return database(dbname)->views(); }
kv::ObjectRef KVSQLDMO::Tables(const QString& dbname) { return database(dbname)->tables(); }

kv::ObjectRef KVSQLDMO::BackupInfos(kv::Variant& rest) {
    auto s = server();
    return fromResults(restoreOf(rest)->ReadFileList(kv::Variant(kv::ObjectRef(s))),
                       {{"LogicalName", ADODB::adVarChar, 130, 1},
                        {"PhysicalName", ADODB::adVarChar, 261, 2},
                        {"Type", ADODB::adVarChar, 25, 3}});
}

kv::ObjectRef KVSQLDMO::BackupHeader(kv::Variant& rest) {
    auto s = server();
    return fromResults(restoreOf(rest)->ReadBackupHeader(kv::Variant(kv::ObjectRef(s))),
                       {{"ServerName", ADODB::adVarChar, 130, 9}, {"DatabaseName", ADODB::adVarChar, 130, 10}});
}

kv::ObjectRef KVSQLDMO::TapeDevices() {
    return fromResults(server()->ExecuteWithResults(QStringLiteral("master.dbo.xp_get_tape_devices")),
                       {{"Name", ADODB::adVarChar, 256, 1}});
}

kv::ObjectRef KVSQLDMO::AvailableMedia(int media) {
    return fromResults(server()->EnumAvailableMedia(kv::Variant(int32_t(media))),
                       {{"Name", ADODB::adVarChar, 256, 1}, {"Type", ADODB::adTinyInt, 0, 4}});
}

// One record per entry of the log, numbered from 2 on (the counter starts at
// 1 and counts before each entry); continuation rows are joined to their
// entry's text, and one that comes first starts an entry of its own.
kv::ObjectRef KVSQLDMO::ErrorLog(int lognumber) {
    auto s = server();
    auto qr = std::dynamic_pointer_cast<SQLDMO::QueryResults>(
        lognumber < 1 ? s->ReadErrorLog() : s->ReadErrorLog(kv::Variant(int32_t(lognumber))));
    if (!qr) kv::raiseRuntime(kv::rt::ObjectRequired);
    auto rs = newRecordset({{"Zeile", ADODB::adInteger, 0, 0}, {"Eintrag", ADODB::adVarChar, 5000, 1}});
    int entry = 1;
    for (int row = 1; row <= qr->Rows(); ++row) {
        const QString text = qr->GetColumnString(row, 1);
        if (qr->GetColumnString(row, 2) == QLatin1String("0") || entry == 1) {
            rs->AddNew();
            rs->Fields()->at(0)->setValue(kv::Variant(int32_t(++entry)));
            rs->Fields()->at(1)->setValue(kv::Variant(text));
        } else {
            auto field = rs->Fields()->at(1);
            field->setValue(kv::Variant(field->Value().toString() + text));
        }
        rs->Update();
    }
    moveFirst(*rs);
    return rs;
}

void KVSQLDMO::GetBackupDates(const QString& dbname, kv::Variant& dbbackupdate, kv::Variant& incrementalbackupdate,
                              kv::Variant& transactionlogbackupdate) {
    auto msdb = database(QStringLiteral("msdb"));
    kv::Variant* out[] = {&dbbackupdate, &incrementalbackupdate, &transactionlogbackupdate};
    const char kinds[] = {'D', 'I', 'L'};
    for (int i = 0; i < 3; ++i) {
        // The newest finish date of each kind, one row without touching the
        // connection's row count.
        auto qr = std::dynamic_pointer_cast<SQLDMO::QueryResults>(msdb->ExecuteWithResults(
            QStringLiteral("select top 1 backup_finish_date from backupset where type = '%1' and database_name = %2 "
                           "order by backup_finish_date desc")
                .arg(QChar::fromLatin1(kinds[i]), quotedText(dbname))));
        kv::Variant date = kv::Variant::date(0);
        if (qr && qr->Rows() >= 1 && !qr->GetColumnValue(1, 1).isNull()) date = qr->GetColumnDate(1, 1);
        *out[i] = date;
    }
}

// --- agent jobs -------------------------------------------------------------

namespace {

std::shared_ptr<SQLDMO::ObjectList> jobsOf(const std::shared_ptr<SQLDMO::SQLServer>& s) {
    auto jobServer = std::dynamic_pointer_cast<SQLDMO::JobServer>(s->JobServer());
    if (!jobServer) kv::raiseRuntime(kv::rt::ObjectRequired);
    return jobServer->jobs();
}

std::shared_ptr<SQLDMO::Job> jobOf(const std::shared_ptr<SQLDMO::SQLServer>& s, const QString& name) {
    auto job = jobsOf(s)->itemAs<SQLDMO::Job>(kv::Variant(name));
    if (!job) kv::raiseRuntime(kv::rt::ObjectRequired);
    return job;
}

}  // namespace

kv::ObjectRef KVSQLDMO::JobList() { return namesOf(jobsOf(server())->names()); }

void KVSQLDMO::GetJobStep(const QString& jobname, int stepID, kv::Variant& sDatabase, kv::Variant& sCommand) {
    sDatabase = kv::Variant(QString());
    sCommand = kv::Variant(QString());
    auto job = jobOf(server(), jobname);
    quietly([&] {
        auto steps = std::dynamic_pointer_cast<SQLDMO::ObjectList>(job->JobSteps());
        for (int i = 1; i <= steps->Count(); ++i) {
            auto step = steps->itemAs<SQLDMO::JobStep>(kv::Variant(int32_t(i)));
            if (step && step->StepID() == stepID) {
                sDatabase = kv::Variant(step->DatabaseName());
                sCommand = kv::Variant(step->Command());
                return;
            }
        }
    });
}

void KVSQLDMO::GetJobSchedule(const QString& jobname, kv::Variant& weekdays, kv::Variant& starttime) {
    auto job = jobOf(server(), jobname);
    weekdays = kv::Variant(int32_t(0));
    starttime = kv::Variant::date(0);
    quietly([&] {
        auto first = std::dynamic_pointer_cast<SQLDMO::JobSchedule>(job->JobSchedules(kv::Variant(int32_t(1))));
        auto schedule = first->schedule();
        const int32_t days = schedule->FrequencyInterval();
        const QTime time = numberToTime(schedule->ActiveStartTimeOfDay());
        weekdays = kv::Variant(days);
        starttime = kv::Variant::date(time.msecsSinceStartOfDay() / 86400000.0);
    });
}

void KVSQLDMO::createJob(const QString& jobname, int weekdays, const kv::Variant& starttime,
                         const QString& description, const QVector<kv::ObjectRef>& steps) {
    auto s = server();
    auto jobSchedule = std::make_shared<SQLDMO::JobSchedule>();
    jobSchedule->setName(QStringLiteral("Täglich"));
    jobSchedule->setEnabled(true);
    auto schedule = jobSchedule->schedule();
    schedule->setFrequencyType(8);
    schedule->setFrequencyRecurrenceFactor(1);
    schedule->setFrequencyInterval(weekdays);
    schedule->setActiveStartTimeOfDay(timeToNumber(starttime.toDateTime().time()));
    schedule->setActiveStartDate(dateToNumber(QDate::currentDate()));

    auto job = std::make_shared<SQLDMO::Job>();
    job->setName(jobname);
    job->setCategory(QStringLiteral("Database Maintenance"));
    job->setDescription(description);
    job->setEnabled(true);
    job->setEventlogLevel(3);
    job->setOwner(QStringLiteral("sa"));  // only sysadmin may add jobs at all

    auto jobs = jobsOf(s);
    quietly([&] { jobs->Remove(kv::Variant(jobname)); });
    jobs->Add(kv::Variant(kv::ObjectRef(job)));
    auto added = jobOf(s, jobname);
    std::dynamic_pointer_cast<SQLDMO::ObjectList>(added->JobSchedules())->Add(kv::Variant(kv::ObjectRef(jobSchedule)));
    auto jobSteps = std::dynamic_pointer_cast<SQLDMO::ObjectList>(added->JobSteps());
    for (const auto& step : steps) jobSteps->Add(kv::Variant(step));
    added->ApplyToTargetServer(s->Name());
}

void KVSQLDMO::CreateDailySQLJob(const QString& dbname, const QString& jobname, const QString& sqlcommand,
                                 int weekdays, const kv::Variant& starttime) {
    auto step = std::make_shared<SQLDMO::JobStep>();
    step->setName(QStringLiteral("Step 1"));
    step->setStepID(1);
    step->setSubSystem(QStringLiteral("TSQL"));
    step->setDatabaseName(dbname);
    step->setCmdExecSuccessCode(0);
    step->setCommand(sqlcommand);
    createJob(jobname, weekdays, starttime, QStringLiteral("Runs ") + sqlcommand, {step});
}

void KVSQLDMO::CreateDailyMultiStepJob(const QString& jobname, int weekdays, const kv::Variant& starttime,
                                       kv::Variant& steps) {
    auto list = std::dynamic_pointer_cast<kv::Collection>(steps.toObject());
    if (!list) kv::raiseRuntime(kv::rt::TypeMismatch);
    QVector<kv::ObjectRef> objects;
    for (const kv::Variant& step : list->items()) objects << step.toObject();
    createJob(jobname, weekdays, starttime, QStringLiteral("Runs a job daily"), objects);
}

void KVSQLDMO::DeleteJob(const QString& jobname) {
    auto s = server();
    if (quietly([&] { jobOf(s, jobname)->Remove(); })) return;
    // A job taken over from another server is removed once it names this
    // server as its origin.
    quietly([&] {
        kv::Variant message;
        ExecuteQuery(QStringLiteral("update msdb..sysjobs set originating_server = @@servername  where name = ") +
                         quotedText(jobname),
                     QStringLiteral("msdb"), message);
    });
    jobOf(s, jobname)->Remove();
}

// --- queries and scripts ----------------------------------------------------

kv::ObjectRef KVSQLDMO::ExecuteQuery(const QString& query, const QString& dbname) {
    kv::Variant message;
    return ExecuteQuery(query, dbname, message);
}

kv::ObjectRef KVSQLDMO::ExecuteQuery(const QString& query, const QString& dbname, kv::Variant& message) {
    auto db = database(dbname);
    message = kv::Variant(QString());
    kv::Variant raw{QString()};
    auto qr = std::dynamic_pointer_cast<SQLDMO::QueryResults>(db->ExecuteWithResultsAndMessages(query, raw));
    message = kv::Variant(removeDriverNames(raw.toString()));
    if (!qr || qr->ResultSets() < 1) return nullptr;
    qr->setCurrentResultSet(1);
    if (qr->Columns() < 1) return nullptr;

    QStringList columns;
    for (int c = 1; c <= qr->Columns(); ++c) columns << qr->ColumnName(c);
    const QStringList names = resultFieldNames(columns);
    auto rs = std::make_shared<ADODB::Recordset>();
    rs->setCursorLocation(ADODB::adUseClient);
    for (int c = 1; c <= qr->Columns(); ++c)
        rs->Fields()->Append(names[c - 1], ADODB::adVariant, qr->ColumnMaxLength(c), ADODB::adFldUnspecified);
    rs->Open(kv::Variant::missing(), kv::Variant::missing(), ADODB::adOpenStatic,
             ADODB::adLockBatchOptimistic, -1);
    for (int row = 1; row <= qr->Rows(); ++row) {
        rs->AddNew();
        for (int c = 1; c <= qr->Columns(); ++c)
            rs->Fields()->at(c - 1)->setValue(kv::Variant(qr->GetColumnString(row, c)));
        rs->Update();
    }
    moveFirst(*rs);
    return rs;
}

// The script is an ANSI text file (Windows-1252); every line, the last one
// too, ends in CR LF in the text that runs. It runs batch by batch as it is
// read, so a long script is never held whole.
void KVSQLDMO::ExecuteSQLScript(const QString& script, const QString& dbname) {
    auto db = database(dbname);
    if (script.isEmpty()) return;
    kv::ScriptFile file(script);
    // every batch on one connection, so that a transaction one batch begins
    // is there for the next, as when the whole text goes to the server at once
    const auto connection = db->connection();
    ADODB::ScriptSplitter batches(sql::Dialect::TSql, QStringLiteral("\r\n"));
    const ADODB::ScriptPieceRunner run = [&](const QString& batch) { db->ExecuteImmediate(batch, 0); };
    // a transaction the script begins ends in it: one left open is rolled back and the script fails
    const uint64_t firstLevel = connection->database().nextLevelId();
    try {
        QString line;
        while (file.nextLine(line)) batches.addLine(line, run);
        batches.finish(run);
    } catch (...) {
        connection->database().rollbackSince(firstLevel);
        throw;
    }
    // inside a caller's unit (the update wizard's) that caller judges what the script left open
    if (connection->database().transactionFloor() == 0)
        connection->database().requireEndedTransactions(firstLevel, QStringLiteral("The script"));
}

void KVSQLDMO::ScriptDB(const QString& dbname, const QString& scriptfile) {
    auto db = database(dbname);
    const kv::Variant type(int32_t(SQLDMO::SQLDMOScript_Drops | SQLDMO::SQLDMOScript_PrimaryObject |
                                   SQLDMO::SQLDMOScript_AppendToFile));
    const kv::Variant path(scriptfile);
    auto scriptAll = [&](const kv::ObjectRef& collection, bool withTriggers) {
        auto list = std::dynamic_pointer_cast<SQLDMO::ObjectList>(collection);
        if (!list) return;
        for (const QString& name : list->names()) {
            auto object = list->itemAs<SQLDMO::DatabaseObject>(kv::Variant(name));
            if (!object || object->SystemObject()) continue;
            object->Script(type, path);
            if (!withTriggers) continue;
            if (auto table = std::dynamic_pointer_cast<SQLDMO::Table>(object))
                if (auto triggers = std::dynamic_pointer_cast<SQLDMO::ObjectList>(table->Triggers()))
                    for (const QString& trigger : triggers->names())
                        if (auto t = triggers->itemAs<SQLDMO::DatabaseObject>(kv::Variant(trigger)))
                            if (!t->SystemObject()) t->Script(type, path);
        }
    };
    // The file holds this run's scripts only.
    QFile::remove(scriptfile);
    scriptAll(db->UserDefinedDatatypes(), false);
    scriptAll(db->Tables(), true);
    scriptAll(db->Rules(), false);
    scriptAll(db->Defaults(), false);
    scriptAll(db->StoredProcedures(), false);
    scriptAll(db->Views(), false);
}

}  // namespace KVBSql7Uti
