// The runner prepares the loaded `DTS::Package` (registered connections by the digits their names end in, pumps moved
// into the destination database, exception files, log), runs it on the calling thread and reports through `KVHError`.
// The progress window (sqladmin/ProgressForm: a `VB::Form` with `SSSplitter` and `TDBGrid` over a fabricated
// Recordset) matches rows by exact step text; a cancel (button or close box) ends the run before the next step, at the
// pump's next commit or progress point, or between the batches of an SQL step. A run the package refused or that
// failed in Execute itself (its events aside) is a failure. Registered passwords stay in memory and are set again after
// a save. The failure texts point to TaskLog only while the pumps could write their rejected rows there.

#include "sqladmin/DTSRunner.h"

#include "errors/KVError.h"
#include "platform/dts/Package.h"
#include "platform/dts/Tasks.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "sqladmin/ProgressForm.h"

#include <QScopeGuard>

namespace KVBSql7Uti {

KV_REGISTER_CLASS(DTSRunner, "KVBSql7Uti.DTSRunner", "");

namespace {

const QString kSource = QStringLiteral("DTSRunner");
const QString kJetProvider = QStringLiteral("Microsoft.Jet.OLEDB.4.0");
const QString kSqlProvider = QStringLiteral("SQLOLEDB.1");
const QString kSucceeded = QStringLiteral("Konvertierung erfolgreich abgeschlossen.");

// A statement whose failure the run passes over; the caller's Err stays as
// it was, so nothing of it reaches the error list.
template <class F>
bool skipFailure(F&& statement) {
    return kv::resumeNext(std::forward<F>(statement), kv::OnError::LeaveErr);
}

KVHError::KVError& errorReport() { return kv::globalInstance<KVHError::KVError>(); }

void setMousePointer(int pointer) {
    skipFailure([&] { VB::screen().setMousePointer(pointer); });
}

}  // namespace

int connectionNumber(const QString& name) {
    qsizetype start = name.size();
    while (start > 0 && name[start - 1].isDigit() && name[start - 1].unicode() < 128) --start;
    if (start == name.size()) return -1;
    bool ok = false;
    const int number = name.mid(start).toInt(&ok);
    return ok ? number : -1;
}

QString movedDestination(const QString& objectName, const QString& database) {
    const qsizetype p = objectName.indexOf(QLatin1String(".[dbo]"), 0, Qt::CaseInsensitive);
    if (p < 0) return objectName;
    return DTS::bracketed(database) + objectName.mid(p);
}

DTSRunner::DTSRunner(QObject* parent) : QObject(parent), m_Package(std::make_shared<DTS::Package>()) {
    attachPackage();
}

DTSRunner::~DTSRunner() {
    try {
        m_Package->UnInitialize();
    } catch (...) {
        // the package goes with the object in any case
    }
}

void DTSRunner::attachPackage() {
    DTS::Package* p = m_Package.get();
    connect(p, &DTS::Package::OnStart, this, [this](const QString& source) { progress(QStringLiteral("Gestartet"), source, 0, {}); });
    connect(p, &DTS::Package::OnProgress, this, [this](const QString& source, const QString&, int, int low, int) {
        progress(QStringLiteral("Gestartet"), source, low, {});
    });
    connect(p, &DTS::Package::OnFinish, this, [this](const QString& source) { progress(QStringLiteral("OK"), source, 0, {}); });
    connect(p, &DTS::Package::OnError, this,
            [this](const QString& source, int number, const QString&, const QString& description, const QString&, int,
                   const QString&, bool& cancel) {
                progress(QStringLiteral("Fehler"), source, 0, description);
                m_failed = true;
                if (number == kv::componentError(DTS::DTSErr_ExceptionFileNotWritten)) m_taskLogLost = true;
                // A run the user cancelled ends here; any other failure lets
                // the following steps run.
                const bool canceled = canceledInWindow();
                cancel = canceled;
                // In a shown run the step's own error comes with the final
                // message, once per failed step.
                if (!m_batchMode && !canceled)
                    m_stepErrors += skipFailure([&] {
                        errorReport().KVErr(description, int32_t(KVHError::ERR_NORMAL), StepOrTaskDesc(source));
                    });
            });
    connect(p, &DTS::Package::OnQueryCancel, this, [this](const QString&, bool& cancel) {
        kv::DoEvents();
        cancel = canceledInWindow();
    });
}

void DTSRunner::progress(const QString& status, const QString& source, int count, const QString& errorText) {
    if (m_progress) m_progress->Progress(status, StepOrTaskDesc(source).toString(), count, errorText);
}

bool DTSRunner::canceledInWindow() const { return m_progress && m_progress->Canceled().toBool(); }

void DTSRunner::SetConnectionProperties(const QString& connectionname, const QString& servername,
                                        const QString& dbname, const QString& user, const QString& password) {
    if (dbname.isEmpty()) kv::raise(kvDTSErrDBNameMissing, kSource, QStringLiteral("Keine Datenbank angegeben!"));
    ConnectionProperties props{servername, user, password, dbname};
    for (auto& [name, registered] : m_connections)
        if (name == connectionname) {
            registered = props;
            return;
        }
    m_connections.emplace_back(connectionname, props);
}

kv::Variant DTSRunner::StepOrTaskDesc(const QString& name) const {
    const auto found = m_descriptions.constFind(name);
    return kv::Variant(found != m_descriptions.constEnd() ? *found : name);
}

void DTSRunner::RunPackage(const QString& packagename, const QString& filename, kv::Variant& frm) {
    kv::Variant notSaved = kv::Variant::missing();
    RunPackage(packagename, filename, frm, notSaved);
}

void DTSRunner::RunPackage(const QString& packagename, const QString& filename, kv::Variant& frm,
                           kv::Variant& SaveToFile) {
    // The progress window processes messages while the package runs: a call
    // from an event handler meanwhile would run a package inside the running
    // one (on its files, its connections, its package object) and is refused.
    if (m_running)
        kv::raise(kv::rt::InvalidProcedureCall, kSource,
                  QStringLiteral("Ein Paket wird gerade ausgeführt; RunPackage ist erst nach seinem Ende möglich."));
    m_running = true;
    const auto ended = qScopeGuard([this] { m_running = false; });
    bool save = false;
    if (!SaveToFile.isMissing()) skipFailure([&] { save = SaveToFile.toBool(); });
    m_failed = false;
    m_taskLogLost = false;
    m_stepErrors = 0;
    m_statusDesc.clear();
    m_descriptions.clear();

    auto* window = new ProgressForm;
    m_progress = window;
    kv::Variant owner = kv::Variant::missing();
    if (frm.isObject() && !frm.isNothing()) owner = frm;
    try {
        window->Show(kv::Variant(int32_t(VB::vbModeless)), owner);
    } catch (const kv::ComError&) {
        delete window;
        throw;
    }
    if (!m_progressCaption.isEmpty()) window->setCaption(m_progressCaption);
    if (m_batchMode) window->cmdCancel->setEnabled_(false);
    kv::DoEvents();
    setMousePointer(kv::vbHourglass);

    try {
        loadPackage(*m_Package, packagename, filename);
        listSteps();
        if (m_progress) m_progress->ShowGrid();
        m_Package->m_failOnError = false;
        DTS::Connections& connections = m_Package->connections();
        for (int i = 0, n = connections.Count(); i < n; ++i) connections.Remove(kv::Variant(int32_t(1)));
    } catch (const kv::ComError&) {
        setMousePointer(kv::vbDefault);
        closeProgress();
        throw;
    }

    replaceConnections();
    // The package runs as the file now holds it. Should the save or the
    // reload fail, the package prepared in memory runs: never the old
    // connections of the file, never an emptied package.
    if (save && skipFailure([&] {
            m_Package->SaveToStorageFile(filename, QString(), QString(), kv::Variant::missing(), true);
        })) {
        auto reloaded = std::make_shared<DTS::Package>();
        if (skipFailure([&] { loadPackage(*reloaded, packagename, filename); })) {
            skipFailure([&] { m_Package->UnInitialize(); });
            m_Package = reloaded;
            attachPackage();
            // The file holds no password: the registered ones go back in.
            restorePasswords();
        }
    }
    setMousePointer(kv::vbDefault);

    if (m_progress) m_progress->setRunning(true);
    // A package the model refuses (its steps could never run) is a failed
    // run, never a success.
    if (!skipFailure([&] { m_Package->Execute(); })) m_failed = true;
    if (m_progress) m_progress->setRunning(false);
    DTS::Steps& steps = m_Package->steps();
    for (int i = 0; i < steps.Count(); ++i)
        if (steps.at<DTS::Step>(i)->ExecutionResult() == DTS::DTSStepExecResult_Failure) m_failed = true;
    report();
}

void DTSRunner::loadPackage(DTS::Package& package, const QString& packagename, const QString& filename) {
    package.LoadFromStorageFile(filename, QString(), QString(), QString(), packagename, kv::Variant::missing());
    RunStepsInMainThread(package);
}

void DTSRunner::RunStepsInMainThread(DTS::Package& package) {
    DTS::Steps& steps = package.steps();
    for (int i = 0; i < steps.Count(); ++i) steps.at<DTS::Step>(i)->m_mainThread = true;
}

void DTSRunner::listSteps() {
    DTS::Steps& steps = m_Package->steps();
    for (int i = 0; i < steps.Count(); ++i) {
        const DTS::Step& step = *steps.at<DTS::Step>(i);
        m_descriptions.insert(step.m_name, step.m_description);
        if (m_progress)
            m_progress->Progress(QStringLiteral("Warte"), StepOrTaskDesc(step.m_name).toString(), 0, QString());
    }
    // A task named like a step leaves the step's description (its row) alone.
    DTS::Tasks& tasks = m_Package->tasks();
    for (int i = 0; i < tasks.Count(); ++i) {
        const DTS::Task& task = *tasks.at<DTS::Task>(i);
        if (!m_descriptions.contains(task.Name())) m_descriptions.insert(task.Name(), task.Description());
    }
}

void DTSRunner::replaceConnections() {
    QString destination;
    for (const auto& [name, props] : m_connections) {
        const int number = connectionNumber(name);
        if (number < 0) continue;
        if (props.serverName.isEmpty()) {
            skipFailure([&] { NewJetConnection(number, props.dbName, props.userName, props.password); });
        } else {
            skipFailure([&] {
                NewSqlConnection(number, props.dbName, props.serverName, props.userName, props.password);
            });
            destination = props.dbName;
        }
    }
    PrepareDataPumpTasks(destination);
    SetTaskExceptionFiles();
    m_Package->m_logFile = m_packageLog;
}

void DTSRunner::NewJetConnection(int number, const QString& database, const QString& user, const QString& password) {
    addConnection(kJetProvider, number, database, QString(), user, password);
}

void DTSRunner::NewSqlConnection(int number, const QString& database, const QString& server, const QString& user,
                                 const QString& password) {
    addConnection(kSqlProvider, number, server, database, user, password);
}

void DTSRunner::addConnection(const QString& provider, int number, const QString& dataSource, const QString& catalog,
                              const QString& user, const QString& password) {
    auto c = std::static_pointer_cast<DTS::Connection>(m_Package->connections().New(provider));
    c->m_name = QStringLiteral("Connection %1").arg(number);
    c->m_id = number;
    c->m_reusable = true;
    c->m_connectImmediate = false;
    c->m_dataSource = dataSource;
    c->m_userId = user;
    c->m_password = password;
    c->m_timeout = 0;
    c->m_catalog = catalog;
    c->m_trusted = false;
    c->m_useDsl = false;
    m_Package->connections().Add(c);
}

void DTSRunner::PrepareDataPumpTasks(const QString& database) {
    DTS::Tasks& tasks = m_Package->tasks();
    if (tasks.Count() == 0) return;
    skipFailure([&] {
        for (int i = 0; i < tasks.Count(); ++i) {
            const DTS::Task& task = *tasks.at<DTS::Task>(i);
            if (task.CustomTaskID() != QLatin1String("DTSDataPumpTask")) continue;
            auto* pump = dynamic_cast<DTS::DataPumpTask*>(&task.custom());
            if (!pump) kv::raiseRuntime(kv::rt::TypeMismatch, kSource);
            pump->m_commitSize = m_commitRows;
            pump->m_maxErrors = 2000000;
            pump->m_destinationObject = movedDestination(pump->m_destinationObject, database);
        }
    });
}

void DTSRunner::SetTaskExceptionFiles() {
    // A task without an exception file (an SQL statement) is passed over;
    // the tasks after it still write theirs.
    DTS::Tasks& tasks = m_Package->tasks();
    for (int i = 0; i < tasks.Count(); ++i) {
        QObject* custom = tasks.at<DTS::Task>(i)->customTaskRef().get();
        skipFailure([&] { kv::setProperty(custom, QStringLiteral("ExceptionFileName"), kv::Variant(m_taskLog)); });
    }
}

void DTSRunner::restorePasswords() {
    DTS::Connections& connections = m_Package->connections();
    for (const auto& [name, props] : m_connections) {
        const int number = connectionNumber(name);
        if (number < 0) continue;
        if (auto c = connections.byId(number)) c->m_password = props.password;
    }
}

void DTSRunner::closeProgress() {
    if (!m_progress) return;
    ProgressForm* window = m_progress;
    m_progress.clear();
    skipFailure([&] { window->unloadForm(VB::vbFormCode); });
}

// The failure texts send the user to TaskLog for the rows that were not
// imported; when a pump could not write them there, they say so instead.
void DTSRunner::report() {
    const QString notRecorded = QStringLiteral("Die Datei ") + m_taskLog +
                                QStringLiteral(
                                    " konnte nicht geschrieben werden; welche Datensätze nicht importiert "
                                    "werden konnten, ist nicht aufgezeichnet.");
    if (m_batchMode) {
        if (m_failed) {
            m_statusDesc = m_taskLogLost
                               ? notRecorded
                               : QStringLiteral("Aus der Datei ") + m_taskLog +
                                     QStringLiteral(" können Sie evtl. genauere Fehlerinformationen erhalten.");
        } else {
            closeProgress();
            m_statusDesc = kSucceeded;
        }
        return;
    }
    QString text = kSucceeded;
    int kind = KVHError::ERR_INFORMATION;
    if (m_failed && canceledInWindow()) {
        text = QStringLiteral("Die Konvertierung wurde durch den Benutzer abgebrochen.");
    } else if (m_failed) {
        kind = KVHError::ERR_NORMAL;
        const QString where = m_taskLogLost ? notRecorded
                                            : QStringLiteral("In der Datei ") + m_taskLog +
                                                  QStringLiteral(
                                                      " sehen Sie, welche Datensätze nicht importiert werden "
                                                      "konnten.");
        text = m_commitRows != 0 ? QStringLiteral("Es sind Fehler bei der Konvertierung aufgetreten. ") + where
                                 : QStringLiteral(
                                       "Es sind Fehler bei der Konvertierung aufgetreten. Bitte legen Sie "
                                       "eine neue Datenbank an und versuchen Sie die zeilenweise "
                                       "Konvertierung. ") +
                                       where;
    }
    // The details list the steps' own errors collected during the run.
    const bool details = m_stepErrors > 0;
    errorReport().KVErrShow(text, int32_t(kind), kv::Variant::missing(), int32_t(kv::vbOKOnly), kv::Variant::missing(),
                            details, kv::Variant::missing());
    kv::DoEvents();
    if (m_progress) m_progress->Ready();
}

}  // namespace KVBSql7Uti
