// The package model on real databases: storage files without passwords, the
// data pump from a Jet file into the local server, steps and their order.
#include "PackageBuilder.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Parameter.h"
#include "platform/ado/Recordset.h"
#include "platform/dts/Package.h"
#include "platform/dts/Tasks.h"
#include "platform/object/Collection.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "support/CustomerRows.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

using namespace DTS;

namespace {

// With the commit size of 1000 set in buildPackage this makes 100 batches, which the cancel and
// error-limit tests count on.
constexpr int kRows = 100000;

// Each test gets its own temporary folder, a Jet file of kRows customers and an empty Kunden table
// in the server database Neu; buildPackage then wires a pump between them.
class Pump : public ::testing::Test {
protected:
    void SetUp() override {
        jetFile = dir.filePath(QStringLiteral("alt.mdb"));
        auto jet = kvtest::createJetDatabase(jetFile);
        kvtest::fillCustomers(jet, kRows);
        // Closed before any run, so the package's connection is the only one on the file and
        // ARunLeavesNoFileOpen finds nothing open beforehand.
        jet->Close();
        // The destination's Name column is NOT NULL: a source that turns a Name into Null makes
        // that row fail at the server.
        server.createDatabase(QStringLiteral("Neu"),
                              QStringLiteral("CREATE TABLE Kunden (Nr INT NOT NULL PRIMARY KEY, Name NVARCHAR(50) "
                                             "NOT NULL, PLZ NVARCHAR(5), Umsatz FLOAT)"))
            ->Close();
        // Only a path; the tests expect the pump to have written this file after rows were
        // rejected.
        exceptionFile = dir.filePath(QStringLiteral("fehler.log"));
    }

    // A package: connection 1 the Jet file, connection 2 the server database.
    void buildPackage(Package& p, const QString& sourceSql = QStringLiteral("SELECT * FROM Kunden")) {
        p.m_name = QStringLiteral("Umzug");
        addJetToServer(p, jetFile, server, QStringLiteral("Neu"));
        // Kept in the fixture so a test can change the pump's error limit or progress interval
        // after building and before Execute.
        pump = addPump(p, QStringLiteral("Kopie"), 1, sourceSql, 2, QStringLiteral("[Neu].[dbo].[Kunden]"));
        // 1000 rows per commit: with kRows 100000 a run commits 100 batches, and a rollback drops
        // at most the open one.
        pump->m_commitSize = 1000;
        pump->m_exceptionFile = exceptionFile;
        addStep(p, QStringLiteral("Schritt Kopie"), QStringLiteral("Kopie"));
    }

    // Opens its own connection on each call, so the count never depends on a connection the
    // package used.
    int targetRows() {
        auto c = server.connect(QStringLiteral("Neu"));
        return c->Execute("SELECT COUNT(*) FROM Kunden")->value(0).toLong();
    }

    QTemporaryDir dir;
    kvtest::ServerFixture server;
    QString jetFile, exceptionFile;
    std::shared_ptr<DataPumpTask> pump;
};

}  // namespace

// Position and name lookups, duplicate ids and task kinds, without any database.
TEST(DtsModel, ListsByPositionAndNameAndTaskKinds) {
    Package p;
    addConnection(p, 1, QStringLiteral("SQLOLEDB.1"), QStringLiteral("S"));
    // A second connection with id 1 is refused with error 457.
    EXPECT_COM_ERROR(addConnection(p, 1, QStringLiteral("SQLOLEDB.1"), QStringLiteral("T")), 457);
    addConnection(p, 2, QStringLiteral("SQLOLEDB.1"), QStringLiteral("T"));
    // Name lookup ignores case: "connection 2" finds the connection addConnection named
    // "Connection 2".
    EXPECT_EQ(as<Connection>(p.connections().Item(kv::Variant(QStringLiteral("connection 2"))))->m_dataSource,
              QStringLiteral("T"));
    // Positions start at 1; with two connections position 3 raises 9, and an unknown name raises
    // 5.
    EXPECT_COM_ERROR(p.connections().Item(kv::Variant(int32_t(3))), 9);
    EXPECT_COM_ERROR(p.connections().Item(kv::Variant(QStringLiteral("keine"))), 5);
    p.connections().Remove(kv::Variant(int32_t(1)));
    // Removing position 1 closes the gap: the connection with id 2 is now at position 1.
    EXPECT_EQ(as<Connection>(p.connections().Item(kv::Variant(int32_t(1))))->m_id, 2);
    // A task kind the package does not know raises DTSErr_UnknownTaskType.
    EXPECT_COM_ERROR(p.tasks().New(QStringLiteral("DTSActiveScriptTask")), kv::componentError(DTSErr_UnknownTaskType));
    // The kind is matched ignoring case and reported back in its own spelling.
    EXPECT_EQ(as<Task>(p.tasks().New(QStringLiteral("dtsdatapumptask")))->CustomTaskID(),
              QStringLiteral("DTSDataPumpTask"));

    // Late bound, the type library loads by ProgID.
    kv::ObjectRef pkg = kv::createObject(QStringLiteral("DTS.Package2"));
    // Steps is reached through the generic property call, not the C++ member, as a late-bound
    // client would reach it.
    kv::ObjectRef steps = kv::getProperty(pkg.get(), QStringLiteral("Steps")).toObject();
    EXPECT_EQ(kv::getProperty(steps.get(), QStringLiteral("Count")).toLong(), 0);
}

// destinationTable takes a pump's destination name and the connection's catalog and returns the
// bare table name.
TEST(DtsModel, DestinationNames) {
    // A database part is compared to the catalog ignoring case: "Neu" matches "neu".
    EXPECT_EQ(destinationTable(QStringLiteral("[Neu].[dbo].[Kunden]"), QStringLiteral("neu")), QStringLiteral("Kunden"));
    EXPECT_EQ(destinationTable(QStringLiteral("dbo.Kunden"), QStringLiteral("Neu")), QStringLiteral("Kunden"));
    // Inside brackets "]]" stands for one "]", and bracketed applies the same escaping the other
    // way.
    EXPECT_EQ(destinationTable(QStringLiteral("[a]]b]"), QString()), QStringLiteral("a]b"));
    EXPECT_EQ(bracketed(QStringLiteral("a]b")), QStringLiteral("[a]]b]"));
    // A three-part name on another database than the connection's catalog is refused with
    // DTSErr_NoDestination.
    EXPECT_COM_ERROR(destinationTable(QStringLiteral("[Alt].[dbo].[Kunden]"), QStringLiteral("Neu")),
                     kv::componentError(DTSErr_NoDestination));
}

// Stored packages keep everything but passwords, and one file can hold several packages found by
// name.
TEST(DtsStorage, SavedPackagesHoldNoPasswordAndLoadBack) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pakete.dts"));
    Package p;
    p.m_name = QStringLiteral("Umzug");
    p.m_logFile = QStringLiteral("/tmp/umzug.log");
    auto c = addConnection(p, 2, QStringLiteral("SQLOLEDB.1"), QStringLiteral("S"), QStringLiteral("Neu"));
    c->m_userId = QStringLiteral("sa");
    c->m_password = QStringLiteral("Geheim-123");
    auto pumpTask = addPump(p, QStringLiteral("Kopie"), 1, QString(), 2, QStringLiteral("[Neu].[dbo].[Kunden]"));
    pumpTask->m_sourceObject = QStringLiteral("Kunden");
    pumpTask->m_commitSize = 500;
    pumpTask->transformationList().AddCopy(QStringLiteral("Nr"), QStringLiteral("KundenNr"));
    addSql(p, QStringLiteral("Leeren"), 2, QStringLiteral("DELETE FROM Kunden"));
    addStep(p, QStringLiteral("S1"), QStringLiteral("Leeren"));
    auto s2 = addStep(p, QStringLiteral("S2"), QStringLiteral("Kopie"));
    s2->m_precedence->Add(s2->m_precedence->New(QStringLiteral("S1")));
    // The owner password protects the package; neither it nor the connection's password may appear
    // in the file.
    p.SaveToStorageFile(file, QStringLiteral("Besitzer-Pw"));

    Package other;
    other.m_name = QStringLiteral("Zweites");
    other.SaveToStorageFile(file);  // kept beside the first

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("Geheim-123"));
    EXPECT_FALSE(text.contains("Besitzer-Pw"));

    Package loaded;
    // A wrong owner password is refused before anything is loaded.
    EXPECT_COM_ERROR(loaded.LoadFromStorageFile(file, QStringLiteral("falsch"), {}, {}, QStringLiteral("Umzug")),
                     kv::componentError(DTSErr_WrongPassword));
    // The package name is matched ignoring case.
    loaded.LoadFromStorageFile(file, QStringLiteral("Besitzer-Pw"), {}, {}, QStringLiteral("umzug"));
    EXPECT_EQ(loaded.m_logFile, QStringLiteral("/tmp/umzug.log"));
    // The only connection comes back at position 1, still with user sa and its catalog, but with
    // an empty password.
    auto lc = as<Connection>(loaded.connections().Item(kv::Variant(int32_t(1))));
    EXPECT_EQ(lc->m_userId, QStringLiteral("sa"));
    EXPECT_TRUE(lc->m_password.isEmpty());
    EXPECT_EQ(lc->m_catalog, QStringLiteral("Neu"));
    auto lt = as<Task>(loaded.tasks().Item(kv::Variant(QStringLiteral("Kopie"))));
    auto lp = std::static_pointer_cast<DataPumpTask>(lt->customTaskRef());
    EXPECT_EQ(lp->m_commitSize, 500);
    EXPECT_EQ(lp->m_destinationObject, QStringLiteral("[Neu].[dbo].[Kunden]"));
    EXPECT_EQ(lp->transformationList().at<Transformation>(0)->m_destination, QStringLiteral("KundenNr"));
    // Position 2 is S2, the step added second, with its constraint on S1 intact.
    auto ls = as<Step>(loaded.steps().Item(kv::Variant(int32_t(2))));
    EXPECT_EQ(ls->m_precedence->at<PrecedenceConstraint>(0)->m_stepName, QStringLiteral("S1"));

    Package second;
    // The second package was saved without a password, so an empty password opens it.
    second.LoadFromStorageFile(file, QString(), {}, {}, QStringLiteral("Zweites"));
    // A name the file does not hold raises DTSErr_PackageNotFound.
    EXPECT_COM_ERROR(second.LoadFromStorageFile(file, QString(), {}, {}, QStringLiteral("Fehlt")),
                     kv::componentError(DTSErr_PackageNotFound));

    const QString foreign = dir.filePath(QStringLiteral("fremd.dts"));
    QFile ff(foreign);
    ASSERT_TRUE(ff.open(QIODevice::WriteOnly));
    // Bytes that are not this storage format at all.
    ff.write("\xd0\xcf\x11\xe0 binary storage of another tool");
    ff.close();
    // Refused as a bad storage file instead of being read as a package.
    EXPECT_COM_ERROR(second.LoadFromStorageFile(foreign, QString()), kv::componentError(DTSErr_BadStorageFile));
    EXPECT_EQ(second.m_name, QStringLiteral("Zweites"));  // a failed load changes nothing
}

TEST_F(Pump, FailingRowGoesToTheExceptionFileAndTheRestArrives) {
    Package p;
    // Row 4711 has no name: the destination refuses it.
    buildPackage(p, QStringLiteral("SELECT Nr, IIf(Nr = 4711, Null, Name) AS Name, PLZ, Umsatz FROM Kunden"));
    // Ten rejects are allowed, so the single bad row does not stop the pump.
    pump->m_maxErrors = 10;
    QStringList events;
    int lastCount = 0;
    QObject::connect(&p, &Package::OnStart, [&](const QString& s) { events << "start " + s; });
    QObject::connect(&p, &Package::OnFinish, [&](const QString& s) { events << "finish " + s; });
    // low is the count of rows processed so far; its last value shows how far the pump got.
    QObject::connect(&p, &Package::OnProgress, [&](const QString&, const QString&, int, int low, int) { lastCount = low; });
    int errorNumber = 0;
    QString error;
    // Records the order of events and the error's number and description.
    QObject::connect(&p, &Package::OnError, [&](QString, int number, QString, QString d, QString, int, QString, bool&) {
        events << "error";
        errorNumber = number;
        error = d;
    });
    p.Execute();
    // The other rows arrive first; then the step fails, naming the count.
    EXPECT_EQ(events, (QStringList{"start Schritt Kopie", "error", "finish Schritt Kopie"}));
    // All 100000 rows were read although one was rejected along the way.
    EXPECT_EQ(lastCount, kRows);
    EXPECT_EQ(as<Step>(p.steps().Item(kv::Variant(int32_t(1))))->ExecutionResult(), DTSStepExecResult_Failure);
    // Rejected rows end the step with DTSErr_RowsRejected rather than the server's own error for
    // the row.
    EXPECT_EQ(errorNumber, kv::componentError(DTSErr_RowsRejected));
    EXPECT_TRUE(error.startsWith(QStringLiteral("1 of %1 rows could not be inserted").arg(kRows)))
        << error.toStdString();
    // 99999 rows: everything but row 4711.
    EXPECT_EQ(targetRows(), kRows - 1);

    auto c = server.connect(QStringLiteral("Neu"));
    auto rs = c->Execute("SELECT Name, PLZ, Umsatz FROM Kunden WHERE Nr = 1067");
    EXPECT_EQ(rs->value(0).toString(), QStringLiteral("Kunde 1067"));
    EXPECT_EQ(rs->value(1).toString(), QStringLiteral("02067"));  // text stays text
    EXPECT_DOUBLE_EQ(rs->value(2).toDouble(), 533.5);
    rs->Close();

    QFile log(exceptionFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Source row 4711:"))) << text.toStdString();
    // Each record is a heading "Source row N:" and a tab-separated line of the row's values, a
    // Null written as NULL.
    EXPECT_TRUE(text.contains(QStringLiteral("\t4711\tNULL\t")));
    // Only the one rejected row is recorded.
    EXPECT_EQ(text.count(QStringLiteral("Source row")), 1);
}

TEST_F(Pump, TooManyErrorsFailTheStepAndKeepOnlyCommittedRows) {
    Package p;
    // Rows 2500 and 2600 are the only ones without a name, both in the third batch, rows 2001 to
    // 3000.
    buildPackage(p, QStringLiteral("SELECT Nr, IIf(Nr = 2500 OR Nr = 2600, Null, Name) AS Name, PLZ, Umsatz FROM Kunden"));
    // One error is tolerated: row 2500 is rejected and logged, row 2600 is the second error and
    // ends the step.
    pump->m_maxErrors = 1;
    QString error;
    QObject::connect(&p, &Package::OnError, [&](QString, int, QString, QString d, QString, int, QString, bool&) {
        error = d;
    });
    p.Execute();
    // The count in the message covers both rejects.
    EXPECT_TRUE(error.startsWith(QStringLiteral("2 rows could not be inserted"))) << error.toStdString();
    // Without FailOnError the failure is recorded on the step and Execute returns normally.
    EXPECT_EQ(as<Step>(p.steps().Item(kv::Variant(int32_t(1))))->ExecutionResult(), DTSStepExecResult_Failure);
    EXPECT_EQ(targetRows(), 2000);  // rows 2001 to 2600 were one open batch: rolled back

    p.m_failOnError = true;
    // The same failure with FailOnError set makes Execute raise DTSErr_StepFailed.
    EXPECT_COM_ERROR(p.Execute(), kv::componentError(DTSErr_StepFailed));
}

TEST_F(Pump, CancelStopsAtACommitBoundary) {
    Package p;
    buildPackage(p);
    pump->m_progressRows = 700;  // progress points fall inside batches too
    int asked = 0;
    // Allows the first eight questions and cancels from the ninth on.
    QObject::connect(&p, &Package::OnQueryCancel, [&](const QString&, bool& cancel) { cancel = ++asked >= 9; });
    QString error;
    QObject::connect(&p, &Package::OnError, [&](QString, int, QString, QString d, QString, int, QString, bool&) {
        error = d;
    });
    p.Execute();
    // A cancel is reported through OnError with this description.
    EXPECT_EQ(error, QStringLiteral("Execution was canceled by user."));
    // Whole batches only: the batch open at the cancel is rolled back, so the count is a multiple
    // of 1000.
    EXPECT_EQ(targetRows() % 1000, 0);
    // Some batches were committed before the cancel, and the run stopped before the end.
    EXPECT_GT(targetRows(), 0);
    EXPECT_LT(targetRows(), kRows);
}

TEST_F(Pump, StepsFollowTheirPrecedence) {
    Package p;
    buildPackage(p);
    // Kaputt fails since its table does not exist; Notiz creates a table and so shows whether its
    // step ran.
    addSql(p, QStringLiteral("Kaputt"), 2, QStringLiteral("DELETE FROM GibtEsNicht"));
    addSql(p, QStringLiteral("Notiz"), 2, QStringLiteral("CREATE TABLE Notiz (x INT)"));
    // The copy waits for "Vorher" to succeed; "Danach" runs only on its failure.
    auto copy = as<Step>(p.steps().Item(kv::Variant(int32_t(1))));
    // A new constraint waits for the named step's success unless its basis or value is changed.
    copy->m_precedence->Add(copy->m_precedence->New(QStringLiteral("Vorher")));
    // The constraint names Vorher before that step exists; the name only has to match a step when
    // the package runs.
    addStep(p, QStringLiteral("Vorher"), QStringLiteral("Kaputt"));
    auto after = addStep(p, QStringLiteral("Danach"), QStringLiteral("Notiz"));
    auto onFailure = as<PrecedenceConstraint>(after->m_precedence->New(QStringLiteral("Vorher")));
    onFailure->m_value = DTSStepExecResult_Failure;
    after->m_precedence->Add(onFailure);
    QStringList order;
    QObject::connect(&p, &Package::OnStart, [&](const QString& s) { order << s; });
    p.Execute();
    // Only these two started: Vorher, then Danach on its failure.
    EXPECT_EQ(order, (QStringList{"Vorher", "Danach"}));
    // The copy's constraint can no longer be met once Vorher failed, so it ends Inactive and
    // copies nothing.
    EXPECT_EQ(copy->ExecutionStatus(), DTSStepExecStat_Inactive);
    EXPECT_EQ(targetRows(), 0);
    auto c = server.connect(QStringLiteral("Neu"));
    // The count succeeds only if Notiz created the table, which is empty.
    EXPECT_EQ(c->Execute("SELECT COUNT(*) FROM Notiz")->value(0).toLong(), 0);
}

// A run opens its connections, the log and the exception file and closes them
// all when it ends: nothing of the files stays open while the package lives on.
TEST_F(Pump, ARunLeavesNoFileOpen) {
    Package p;
    // Ten rows, row 7 without a name: nine arrive, and the one reject makes the pump write its
    // exception file.
    buildPackage(p,
                 QStringLiteral("SELECT Nr, IIf(Nr = 7, Null, Name) AS Name, PLZ, Umsatz FROM Kunden WHERE Nr <= 10"));
    // A log file too, so the check covers the package log as well as the exception file.
    p.m_logFile = dir.filePath(QStringLiteral("paket.log"));
    pump->m_maxErrors = 10;
    // Lists files held open under the temporary folder and the server's folder; empty text means
    // none.
    const auto openFiles = [&] {
        return (kvtest::openFilesIn(dir.path()) + kvtest::openFilesIn(server.folder())).join(u'\n').toStdString();
    };
    // Nothing is open before the run; SetUp closed its own connections.
    EXPECT_EQ(openFiles(), "");
    p.Execute();
    EXPECT_EQ(targetRows(), 9);
    EXPECT_TRUE(QFile::exists(exceptionFile));
    EXPECT_TRUE(QFile::exists(p.m_logFile));
    // The package object is still alive here, so anything listed would be held by it.
    EXPECT_EQ(openFiles(), "");
}

// ------------------------------------------------------------------ DTS's documented step model
//
// DTSStepExecStatus: Waiting 1, InProgress 2, Inactive 3, Completed 4. DTSStepExecResult: Success 0, Failure 1 (it
// tells something only of a completed step). DTSStepPrecedenceBasis: ExecStatus 0, ExecResult 1. A step runs once
// every constraint is met: basis ExecResult asks the named step to have completed with that result ("on success",
// "on failure"), basis ExecStatus to have that status ("on completion" is Completed; Inactive is "did not run"). A step
// whose constraint can no longer be met does not run: it ends Inactive, never Completed.

namespace {

// A Jet file with a table of numbers; every SQL task of the steps below runs on it.
class StepRuns : public ::testing::Test {
public:
    // Builds the package once; each test adds its own steps, and the event handlers fill the lists
    // the tests check.
    void SetUp() override {
        jetFile = dir.file(QStringLiteral("steps.mdb"));
        kvtest::createJetDatabase(jetFile, QStringLiteral("CREATE TABLE Zahlen (x LONG);"))->Close();
        package.m_name = QStringLiteral("Ablauf");
        addConnection(package, 1, QStringLiteral("Microsoft.Jet.OLEDB.4.0"), jetFile);
        // The table starts empty: Gut updates nothing yet succeeds, Kaputt fails since its table
        // does not exist.
        addSql(package, QStringLiteral("Gut"), 1, QStringLiteral("UPDATE Zahlen SET x = x"));
        addSql(package, QStringLiteral("Kaputt"), 1, QStringLiteral("DELETE FROM GibtEsNicht"));
        QObject::connect(&package, &Package::OnStart, [this](const QString& s) { started << s; });
        QObject::connect(&package, &Package::OnError,
                         [this](QString s, int number, QString, QString d, QString, int, QString, bool&) {
                             // OnError's first argument is the source: a step's name, or the
                             // package's name when the whole package is refused.
                             errors << s;
                             lastError = number;
                             lastDescription = d;
                         });
    }

    // Adds a step for the given task, by default the one that succeeds.
    std::shared_ptr<Step> step(const QString& name, const QString& task = QStringLiteral("Gut")) {
        return addStep(package, name, task);
    }
    // Adds to s a constraint on the step named before; by default it waits for that step's
    // success.
    static void after(Step& s, const QString& before, int basis = DTSStepPrecedenceBasis_ExecResult,
                      int value = DTSStepExecResult_Success) {
        auto c = as<PrecedenceConstraint>(s.m_precedence->New(before));
        c->m_basis = basis;
        c->m_value = value;
        s.m_precedence->Add(c);
    }
    // Opens its own connection, so the count is taken outside the package's run.
    int rows() {
        auto c = std::make_shared<ADODB::Connection>();
        c->Open(kvtest::jetConnectString(jetFile));
        const int n = c->Execute("SELECT COUNT(*) FROM Zahlen")->value(0).toLong();
        c->Close();
        return n;
    }

    kvtest::TempDir dir;
    QString jetFile;
    Package package;
    QStringList started, errors;
    int lastError = 0;
    QString lastDescription;
};

}  // namespace

// Pins the numbers listed in the comment above; precedence constraints store them as plain ints.
TEST(DtsDocumented, StepStatusResultAndBasisValues) {
    EXPECT_EQ(DTSStepExecStat_Waiting, 1);
    EXPECT_EQ(DTSStepExecStat_InProgress, 2);
    EXPECT_EQ(DTSStepExecStat_Inactive, 3);
    EXPECT_EQ(DTSStepExecStat_Completed, 4);
    EXPECT_EQ(DTSStepExecResult_Success, 0);
    EXPECT_EQ(DTSStepExecResult_Failure, 1);
    EXPECT_EQ(DTSStepPrecedenceBasis_ExecStatus, 0);
    EXPECT_EQ(DTSStepPrecedenceBasis_ExecResult, 1);
}

// Step "Danach" waits on step "Vorher" by one constraint; "Vorher" succeeds, fails or does not run (disabled).
TEST_F(StepRuns, PrecedenceOnResultAndStatus) {
    // How the step Vorher ends in each case.
    enum Before { Succeeds, Fails, DoesNotRun };
    const struct {
        int basis, value;
        Before before;
        bool runs;
    } cases[] = {
        {DTSStepPrecedenceBasis_ExecResult, DTSStepExecResult_Success, Succeeds, true},  // on success
        {DTSStepPrecedenceBasis_ExecResult, DTSStepExecResult_Success, Fails, false},
        {DTSStepPrecedenceBasis_ExecResult, DTSStepExecResult_Success, DoesNotRun, false},
        {DTSStepPrecedenceBasis_ExecResult, DTSStepExecResult_Failure, Fails, true},  // on failure
        {DTSStepPrecedenceBasis_ExecResult, DTSStepExecResult_Failure, Succeeds, false},
        {DTSStepPrecedenceBasis_ExecResult, DTSStepExecResult_Failure, DoesNotRun, false},
        {DTSStepPrecedenceBasis_ExecStatus, DTSStepExecStat_Completed, Succeeds, true},  // on completion
        {DTSStepPrecedenceBasis_ExecStatus, DTSStepExecStat_Completed, Fails, true},
        {DTSStepPrecedenceBasis_ExecStatus, DTSStepExecStat_Completed, DoesNotRun, false},
        {DTSStepPrecedenceBasis_ExecStatus, DTSStepExecStat_Inactive, DoesNotRun, true},  // "did not run"
        {DTSStepPrecedenceBasis_ExecStatus, DTSStepExecStat_Inactive, Succeeds, false},
        {DTSStepPrecedenceBasis_ExecStatus, DTSStepExecStat_Inactive, Fails, false},
    };
    // Twelve cases, one per basis, value and outcome of Vorher; e.g. on completion, a failing
    // Vorher still lets Danach run.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "basis " << c.basis << " value " << c.value << " before " << c.before);
        package.steps().clear();
        auto before =
            step(QStringLiteral("Vorher"), c.before == Fails ? QStringLiteral("Kaputt") : QStringLiteral("Gut"));
        // A disabled step does not run and ends Inactive, which is what the "did not run"
        // constraint waits for.
        before->m_disabled = c.before == DoesNotRun;
        auto next = step(QStringLiteral("Danach"));
        after(*next, QStringLiteral("Vorher"), c.basis, c.value);
        package.Execute();
        // Vorher ends Completed whenever it ran, whether it succeeded or failed; its result tells
        // which.
        EXPECT_EQ(before->ExecutionStatus(),
                  c.before == DoesNotRun ? DTSStepExecStat_Inactive : DTSStepExecStat_Completed);
        if (c.before != DoesNotRun) {
            EXPECT_EQ(before->ExecutionResult(),
                      c.before == Fails ? DTSStepExecResult_Failure : DTSStepExecResult_Success);
        }
        EXPECT_EQ(next->ExecutionStatus(), c.runs ? DTSStepExecStat_Completed : DTSStepExecStat_Inactive);
    }
}

// A package whose steps could never all be judged is refused before any step runs, with or without FailOnError,
// and the error says why; its steps stay Waiting. Sound packages beside them run.
TEST_F(StepRuns, PackagesWhoseStepsCannotRunAreRefusedBeforeAnything) {
    const struct {
        const char* name;
        std::function<void(StepRuns&)> build;
        const char* why;  // empty: the package runs
    } cases[] = {
        {"two steps waiting on each other",
         [](StepRuns& t) {
             auto a = t.step(QStringLiteral("A")), b = t.step(QStringLiteral("B"));
             // Each waits for the other's success, so neither can ever start.
             after(*a, QStringLiteral("B"));
             after(*b, QStringLiteral("A"));
         },
         "The steps \"A\", \"B\" wait for each other in a circle"},
        {"a step waiting on itself", [](StepRuns& t) { after(*t.step(QStringLiteral("A")), QStringLiteral("a")); },
         "The steps \"A\" wait for each other in a circle"},
        {"a circle of three beside a free step",
         [](StepRuns& t) {
             // A free step beside the circle does not save the package: the whole package is
             // refused and Frei does not start either.
             t.step(QStringLiteral("Frei"));
             auto a = t.step(QStringLiteral("A")), b = t.step(QStringLiteral("B")), c = t.step(QStringLiteral("C"));
             // The circle counts whatever the basis; here one link is on completion, the others on
             // success.
             after(*a, QStringLiteral("C"), DTSStepPrecedenceBasis_ExecStatus, DTSStepExecStat_Completed);
             after(*b, QStringLiteral("A"));
             after(*c, QStringLiteral("B"));
         },
         "wait for each other in a circle"},
        {"a misspelt step",
         [](StepRuns& t) {
             t.step(QStringLiteral("Laden"));
             // "Ladne" names no step in the package.
             after(*t.step(QStringLiteral("Pruefen")), QStringLiteral("Ladne"));
         },
         "The step \"Pruefen\" waits for the step \"Ladne\", which the package does not have."},
        {"a removed step",
         [](StepRuns& t) {
             t.step(QStringLiteral("Laden"));
             after(*t.step(QStringLiteral("Pruefen")), QStringLiteral("Laden"));
             // Removing a step leaves constraints on it behind, so the package is refused when it
             // runs.
             t.package.steps().Remove(kv::Variant(QStringLiteral("Laden")));
         },
         "waits for the step \"Laden\", which the package does not have"},
        {"a renamed step",
         [](StepRuns& t) {
             auto load = t.step(QStringLiteral("Laden"));
             after(*t.step(QStringLiteral("Pruefen")), QStringLiteral("Laden"));
             // The constraint keeps the old name, which no step has after the rename.
             load->m_name = QStringLiteral("Einlesen");
         },
         "waits for the step \"Laden\""},
        {"a step renamed like another",
         [](StepRuns& t) {
             t.step(QStringLiteral("a"));
             // "A" clashes with "a" because names are compared ignoring case.
             t.step(QStringLiteral("B"))->m_name = QStringLiteral("A");
         },
         "Two steps of the package are named \"A\"."},
        {"a status no step has",
         [](StepRuns& t) {
             t.step(QStringLiteral("A"));
             // Basis ExecStatus with value 7: no status has that number.
             after(*t.step(QStringLiteral("B")), QStringLiteral("A"), DTSStepPrecedenceBasis_ExecStatus, 7);
         },
         "has the basis 0 and the value 7, which no step can meet"},
        {"a basis DTS does not have",
         [](StepRuns& t) {
             t.step(QStringLiteral("A"));
             // Basis 2 is neither ExecStatus (0) nor ExecResult (1).
             after(*t.step(QStringLiteral("B")), QStringLiteral("A"), 2, 0);
         },
         "has the basis 2 and the value 0"},
        {"a chain",
         [](StepRuns& t) {
             auto a = t.step(QStringLiteral("A")), b = t.step(QStringLiteral("B")), c = t.step(QStringLiteral("C"));
             // Added in reverse order of the chain; the run still starts all three.
             after(*c, QStringLiteral("B"));
             after(*b, QStringLiteral("A"));
         },
         ""},
        {"a diamond",
         [](StepRuns& t) {
             auto a = t.step(QStringLiteral("A")), b = t.step(QStringLiteral("B")), c = t.step(QStringLiteral("C")),
                  d = t.step(QStringLiteral("D"));
             // D waits for both B and C, which both wait for A: two paths to D are no circle.
             after(*b, QStringLiteral("A"));
             after(*c, QStringLiteral("A"));
             after(*d, QStringLiteral("B"));
             after(*d, QStringLiteral("C"));
         },
         ""},
    };
    for (const auto& c : cases) {
        // A refusal is the same with and without FailOnError: Execute raises in both.
        for (const bool failOnError : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (failOnError ? " FailOnError" : ""));
            package.steps().clear();
            started.clear();
            errors.clear();
            c.build(*this);
            package.m_failOnError = failOnError;
            const QString why = QString::fromUtf8(c.why);
            if (why.isEmpty()) {
                package.Execute();
                // Sound packages start every one of their steps.
                EXPECT_EQ(started.size(), package.steps().Count());
                continue;
            }
            try {
                package.Execute();
                ADD_FAILURE() << "not refused";
            } catch (const kv::ComError& e) {
                EXPECT_EQ(e.number(), kv::componentError(DTSErr_BadPrecedence));
                EXPECT_TRUE(e.description().contains(why)) << e.description().toStdString();
            }
            EXPECT_TRUE(started.isEmpty()) << started.join(u',').toStdString();
            // Exactly one OnError, with the package's name as its source.
            EXPECT_EQ(errors, QStringList{QStringLiteral("Ablauf")});
            EXPECT_EQ(lastError, kv::componentError(DTSErr_BadPrecedence));
            // Refused before any step moved, so every step is still Waiting.
            for (int i = 0; i < package.steps().Count(); ++i)
                EXPECT_EQ(package.steps().at<Step>(i)->ExecutionStatus(), DTSStepExecStat_Waiting);
        }
    }
}

// With FailOnError the run ends at the first failing step, and the error names that step and its own error.
TEST_F(StepRuns, FailOnErrorNamesTheFailingStep) {
    // Eins succeeds, Zwei runs Kaputt after Eins and fails, Drei waits on nothing.
    step(QStringLiteral("Eins"));
    after(*step(QStringLiteral("Zwei"), QStringLiteral("Kaputt")), QStringLiteral("Eins"));
    auto three = step(QStringLiteral("Drei"));
    package.m_failOnError = true;
    try {
        package.Execute();
        ADD_FAILURE() << "no error";
    } catch (const kv::ComError& e) {
        EXPECT_EQ(e.number(), kv::componentError(DTSErr_StepFailed));
        // The description names the package and the failing step, then gives the step's own error.
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("Package \"Ablauf\" failed: the step \"Zwei\" failed: ")))
            << e.description().toStdString();
        // The step's own error is the provider's, which names the missing table.
        EXPECT_TRUE(e.description().contains(QStringLiteral("GibtEsNicht"))) << e.description().toStdString();
    }
    // Drei has not run when the package stops, and a stopped run leaves it Inactive.
    EXPECT_EQ(three->ExecutionStatus(), DTSStepExecStat_Inactive);
}

// A failing step ends the run when the package says so for every step (FailOnError) or the step for itself
// (FailPackageOnError); Execute then raises naming it. Otherwise the other steps run and Execute returns.
TEST_F(StepRuns, FailOnErrorAndFailPackageOnError) {
    const struct {
        bool failOnError, failPackage, firstFails;
        bool othersRun, raises;
    } cases[] = {
        {false, false, true, true, false},  // the others run
        {true, false, true, false, true},   // FailOnError
        {false, true, true, false, true},   // FailPackageOnError
        {true, true, true, false, true},    // both
        {false, true, false, true, false},  // the step succeeded: nothing to fail
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failOnError << c.failPackage << c.firstFails);
        package.steps().clear();
        auto first = step(QStringLiteral("Eins"), c.firstFails ? QStringLiteral("Kaputt") : QStringLiteral("Gut"));
        // FailPackageOnError is set through the generic property call, by name.
        kv::setProperty(first.get(), QStringLiteral("FailPackageOnError"), kv::Variant(c.failPackage));
        // Zwei has no constraint, so it runs unless the run has ended.
        auto second = step(QStringLiteral("Zwei"));
        package.m_failOnError = c.failOnError;
        bool raised = false;
        try {
            package.Execute();
        } catch (const kv::ComError& e) {
            raised = true;
            EXPECT_EQ(e.number(), kv::componentError(DTSErr_StepFailed));
            EXPECT_TRUE(e.description().contains(QStringLiteral("the step \"Eins\" failed")))
                << e.description().toStdString();
        }
        // Raises exactly when the first step fails and either flag asks for it.
        EXPECT_EQ(raised, c.raises);
        // Zwei is Inactive when the run ended at Eins, Completed otherwise.
        EXPECT_EQ(second->ExecutionStatus(), c.othersRun ? DTSStepExecStat_Completed : DTSStepExecStat_Inactive);
    }
}

// A step's constraints are found by position and by the name of the step they wait for.
TEST_F(StepRuns, ConstraintsByPositionAndStepName) {
    step(QStringLiteral("Vorher"));
    auto next = step(QStringLiteral("Danach"));
    // On completion of Vorher: the Value read back below is DTSStepExecStat_Completed.
    after(*next, QStringLiteral("Vorher"), DTSStepPrecedenceBasis_ExecStatus, DTSStepExecStat_Completed);
    kv::ObjectRef constraints = kv::getProperty(next.get(), QStringLiteral("PrecedenceConstraints")).toObject();
    // The collection's default member read as a property get, with the name of the step waited for
    // written in lower case.
    kv::ObjectRef byName =
        kv::invoke(constraints.get(), QString(), kv::vbGet, {kv::Variant(QStringLiteral("vorher"))}).toObject();
    kv::ObjectRef byPosition =
        kv::invoke(constraints.get(), QString(), kv::vbGet, {kv::Variant(int32_t(1))}).toObject();
    // The same constraint object, whether found by name or by position 1.
    EXPECT_EQ(byName.get(), byPosition.get());
    EXPECT_EQ(kv::getProperty(byName.get(), QStringLiteral("Value")).toLong(), DTSStepExecStat_Completed);
    // "Danach" is the step that owns the constraints, not one it waits for, so the lookup fails.
    EXPECT_COM_ERROR(kv::invoke(constraints.get(), QString(), kv::vbGet, {kv::Variant(QStringLiteral("Danach"))}),
                     kv::rt::InvalidProcedureCall);
}

// The host is asked before each step; a cancel leaves the later steps inactive and fails the run.
TEST_F(StepRuns, CancelIsAskedBeforeEachStep) {
    // Thirty steps in a chain: each inserts its number and waits for the previous step's success,
    // so the row count equals the steps that ran.
    constexpr int kSteps = 30;
    for (int i = 1; i <= kSteps; ++i) {
        addSql(package, QStringLiteral("Zeile %1").arg(i), 1, QStringLiteral("INSERT INTO Zahlen VALUES (%1)").arg(i));
        auto s = step(QStringLiteral("S%1").arg(i), QStringLiteral("Zeile %1").arg(i));
        if (i > 1) after(*s, QStringLiteral("S%1").arg(i - 1));
    }
    int finished = 0;
    QObject::connect(&package, &Package::OnFinish, [&](const QString&) { ++finished; });
    const struct {
        int cancelAfter;  // steps finished when the host cancels; -1 never
        int ran;
    } cases[] = {{23, 23}, {0, 0}, {-1, kSteps}};
    for (const auto& c : cases) {
        for (const bool failOnError : {false, true}) {
            SCOPED_TRACE(testing::Message() << "cancel after " << c.cancelAfter << (failOnError ? " FailOnError" : ""));
            // Empties the table through a separate connection before each case.
            auto cn = std::make_shared<ADODB::Connection>();
            cn->Open(kvtest::jetConnectString(jetFile));
            cn->Execute("DELETE FROM Zahlen");
            cn->Close();
            // finished counts the OnFinish calls of this case only.
            finished = 0;
            errors.clear();
            package.m_failOnError = failOnError;
            // Connected per case and disconnected after it, so handlers of earlier cases do not
            // answer too.
            const QMetaObject::Connection asking = QObject::connect(
                &package, &Package::OnQueryCancel,
                [&](const QString&, bool& cancel) { cancel = c.cancelAfter >= 0 && finished >= c.cancelAfter; });
            bool raised = false;
            try {
                package.Execute();
            } catch (const kv::ComError& e) {
                raised = true;
                EXPECT_EQ(e.number(), kv::componentError(DTSErr_Canceled));
            }
            QObject::disconnect(asking);
            EXPECT_EQ(rows(), c.ran);
            // Only FailOnError turns a cancel into an exception; without it Execute returns and
            // only OnError tells.
            EXPECT_EQ(raised, failOnError && c.cancelAfter >= 0);
            EXPECT_EQ(errors.size(), c.cancelAfter >= 0 ? 1 : 0);
            if (c.cancelAfter >= 0) {
                EXPECT_EQ(lastError, kv::componentError(DTSErr_Canceled));
                EXPECT_EQ(lastDescription, QStringLiteral("Execution was canceled by user."));
            }
            // Steps before the cancel are Completed, the rest Inactive.
            for (int i = 0; i < kSteps; ++i)
                EXPECT_EQ(package.steps().at<Step>(i)->ExecutionStatus(),
                          i < c.ran ? DTSStepExecStat_Completed : DTSStepExecStat_Inactive)
                    << i;
        }
    }
}

// ------------------------------------------------------------------ SQL steps on both providers
//
// On a server an SQL step runs batch by batch (a line "GO" ends one); a batch of comments alone is none, as on the
// server itself. The host may cancel between batches. On Jet the step is one statement.

TEST(DtsSqlSteps, BatchesCommentsAndCancelOnBothProviders) {
    kvtest::TempDir dir;
    kvtest::ServerFixture server;
    server.createDatabase(QStringLiteral("Neu"), QStringLiteral("CREATE TABLE Zahlen (x INT)"))->Close();
    const QString jetFile = dir.file(QStringLiteral("zahlen.mdb"));
    kvtest::createJetDatabase(jetFile, QStringLiteral("CREATE TABLE Zahlen (x LONG);"))->Close();
    const struct {
        bool server;
        const char* sql;
        int cancelAtQuery;  // the host cancels at this query of the step (1-based); 0 never
        bool succeeds;
        int rows;
    } cases[] = {
        {true, "-- nur ein Kommentar", 0, true, 0},
        {true, "/* ein Kommentar\n   über zwei Zeilen */", 0, true, 0},
        {true, "INSERT INTO Zahlen VALUES (1)\nGO\n-- Ende\nGO\n", 0, true, 1},
        {true,
         "INSERT INTO Zahlen VALUES (1)\ngo\nINSERT INTO Zahlen VALUES (2)\r\nGO\r\nINSERT INTO Zahlen VALUES (3)", 0,
         true, 3},
        {true, "INSERT INTO Zahlen VALUES (1)\nGO\nINSERT INTO Zahlen VALUES (2)\nGO\nINSERT INTO Zahlen VALUES (3)", 2,
         false, 2},
        {true, "INSERT INTO Zahlen VALUES (1)\nGO\nINSERT INTO Zahlen VALUES (2)", 1, false, 1},
        {true, "", 0, false, 0},  // no statement at all: the provider's error
        {true, "INSERT INTO GibtEsNicht VALUES (1)", 0, false, 0},
        {false, "INSERT INTO Zahlen VALUES (1)", 0, true, 1},
        {false, "INSERT INTO GibtEsNicht VALUES (1)", 0, false, 0},
    };
    // Each case builds its own package on the one server database and Jet file, and empties Zahlen
    // at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.server ? "server: " : "Jet: ") << c.sql);
        Package p;
        p.m_name = QStringLiteral("Sql");
        if (c.server) {
            addServerConnection(p, 1, server, QStringLiteral("Neu"));
        } else {
            addConnection(p, 1, QStringLiteral("Microsoft.Jet.OLEDB.4.0"), jetFile);
        }
        addSql(p, QStringLiteral("Befehl"), 1, QString::fromUtf8(c.sql));
        auto s = addStep(p, QStringLiteral("Schritt"), QStringLiteral("Befehl"));
        int queries = 0;
        // Counts only the questions about this step and cancels at the n-th; with three batches
        // and cancelAtQuery 2 the expected count is 2, so the second question comes after batch 2
        // and batch 3 is not run.
        QObject::connect(&p, &Package::OnQueryCancel, [&](const QString& source, bool& cancel) {
            if (source == QLatin1String("Schritt")) cancel = ++queries == c.cancelAtQuery;
        });
        int error = 0;
        QObject::connect(&p, &Package::OnError,
                         [&](QString, int number, QString, QString, QString, int, QString, bool&) { error = number; });
        p.Execute();
        // A canceled or failing SQL step still ends Completed; its result is Failure.
        EXPECT_EQ(s->ExecutionStatus(), DTSStepExecStat_Completed);
        // An empty text is no statement and fails with the provider's error, while comment-only
        // batches succeed with nothing run.
        EXPECT_EQ(s->ExecutionResult(), c.succeeds ? DTSStepExecResult_Success : DTSStepExecResult_Failure);
        if (c.cancelAtQuery > 0) {
            // A cancel between batches is reported as DTSErr_Canceled.
            EXPECT_EQ(error, kv::componentError(DTSErr_Canceled));
        }
        std::shared_ptr<ADODB::Connection> check;
        if (c.server) {
            check = server.connect(QStringLiteral("Neu"));
        } else {
            check = std::make_shared<ADODB::Connection>();
            check->Open(kvtest::jetConnectString(jetFile));
        }
        // Rows of batches already run stay: a cancel or error later in the step does not remove
        // them.
        EXPECT_EQ(check->Execute("SELECT COUNT(*) FROM Zahlen")->value(0).toLong(), c.rows);
        // Clears the table for the next case.
        check->Execute("DELETE FROM Zahlen");
        check->Close();
    }
}

// ------------------------------------------------------------------ storage files
//
// LoadFromStorageFile(UncFile, Password, [PackageID], [VersionID], [Name], [pVarPersistStgOfHost]) and
// SaveToStorageFile(UncFile, [OwnerPassword], [OperatorPassword], [pVarPersistStgOfHost], [bReusePasswords]): the
// optional arguments may be left out anywhere. The owner password opens a package to run and to edit, the operator
// (user) password to run only; an operator password needs an owner password. A file holds what loads back: the
// collections come back exactly as saved, in their order, with their names.

namespace {

// Every plain property of an object, "Name=value", in the order of its class.
QStringList describe(const QObject& o) {
    QStringList out;
    const QMetaObject* meta = o.metaObject();
    // Starting at QObject's property count skips objectName and reads every property the
    // subclasses declare.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        const QVariant v = p.read(&o);
        // Only text, int and bool values; object-valued properties such as collections are listed
        // by the Package overload instead.
        if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Bool)
            out << QLatin1String(p.name()) + u'=' + v.toString();
    }
    return out;
}

// The whole package as text: connections (without passwords), tasks with their transformations, steps with their
// constraints.
QStringList describe(const Package& p) {
    // The package's own properties first, then each collection in order, so equal lists mean equal
    // contents in equal order.
    QStringList out = describe(static_cast<const QObject&>(p));
    for (int i = 0; i < p.connections().Count(); ++i) {
        const Connection& c = *p.connections().at<Connection>(i);
        // Lines beginning "Password=" are dropped, since a loaded connection never has its
        // password back.
        out << QStringLiteral("connection") << describe(c).filter(QRegularExpression(QStringLiteral("^(?!Password=)")));
        // The connection's extra properties as key=value pairs in their stored order.
        for (int k = 0; k < c.m_properties->Count(); ++k)
            out << c.m_properties->keyList()[k].toString() + u'=' + c.m_properties->itemList()[k].toString();
    }
    for (int i = 0; i < p.tasks().Count(); ++i) {
        const Task& t = *p.tasks().at<Task>(i);
        // Properties of the custom task, which carries the pump's or SQL task's own fields.
        out << QStringLiteral("task ") + t.CustomTaskID() << describe(t.custom());
        if (auto* pump = qobject_cast<DataPumpTask*>(&t.custom()))
            for (int k = 0; k < pump->transformationList().Count(); ++k)
                out << describe(*pump->transformationList().at<Transformation>(k));
    }
    for (int i = 0; i < p.steps().Count(); ++i) {
        const Step& s = *p.steps().at<Step>(i);
        out << QStringLiteral("step") << describe(s);
        for (int k = 0; k < s.m_precedence->Count(); ++k) out << describe(*s.m_precedence->at<PrecedenceConstraint>(k));
    }
    return out;
}

// Each transformation as name:source, e.g. "DTSTransformation__2:B".
QStringList copyNames(const DataPumpTask& pump) {
    QStringList names;
    for (int k = 0; k < pump.transformationList().Count(); ++k)
        names << pump.transformationList().at<Transformation>(k)->m_name + u':' +
                     pump.transformationList().at<Transformation>(k)->m_source;
    return names;
}

QByteArray contentOf(const QString& file) {
    QFile f(file);
    // A missing or unreadable file reads as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// AddCopy names its copy anew whatever was removed before, and a load lists every transformation as it was saved.
TEST(DtsStorage, TransformationNamesStayUniqueAndLoadBackExactly) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("pumpe.dts"));
    const struct {
        const char* steps;  // a column letter: AddCopy of it; a digit: Remove that position
        const char* names;  // the list afterwards
    } cases[] = {
        {"ABC1", "DTSTransformation__2:B DTSTransformation__3:C"},
        {"ABC2", "DTSTransformation__1:A DTSTransformation__3:C"},
        {"ABC3D", "DTSTransformation__1:A DTSTransformation__2:B DTSTransformation__3:D"},
        {"ABC1D", "DTSTransformation__2:B DTSTransformation__3:C DTSTransformation__4:D"},
        {"ABC12DE", "DTSTransformation__2:B DTSTransformation__3:D DTSTransformation__4:E"},
        {"AB11C", "DTSTransformation__1:C"},
    };
    // Every case fits one rule: a new copy is numbered one above the highest number still in the
    // list. "ABC12DE": A, B, C get 1 to 3; removing position 1 then position 2 leaves B as __2, so
    // D gets 3 and E 4. "AB11C" empties the list and C gets 1 again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        Package p;
        p.m_name = QStringLiteral("Pumpe");
        auto pump =
            addPump(p, QStringLiteral("Kopie"), 1, QStringLiteral("SELECT * FROM Alt"), 1, QStringLiteral("Neu"));
        for (const char* s = c.steps; *s; ++s) {
            // Positions are 1-based: "1" removes the first transformation.
            if (*s >= '1' && *s <= '9') pump->transformationList().Remove(kv::Variant(int32_t(*s - '0')));
            else pump->transformationList().AddCopy(QString(QLatin1Char(*s)));
        }
        EXPECT_EQ(copyNames(*pump).join(u' '), QString::fromLatin1(c.names));
        // Each case saves its package under the same name into the same file, and the load below
        // finds it by that name.
        p.SaveToStorageFile(file);
        Package loaded;
        loaded.LoadFromStorageFile(file, QString(), {}, {}, QStringLiteral("Pumpe"));
        // Names, sources and order come back unchanged.
        EXPECT_EQ(describe(loaded), describe(p));
        auto lp = std::static_pointer_cast<DataPumpTask>(
            as<Task>(loaded.tasks().Item(kv::Variant(int32_t(1))))->customTaskRef());
        lp->transformationList().AddCopy(QStringLiteral("Z"));  // one more is named anew after the load too
        EXPECT_EQ(lp->transformationList().Count(), pump->transformationList().Count() + 1);
    }
}

// A package of every kind of object loads back exactly as it was saved.
TEST(DtsStorage, ALoadRebuildsTheCollectionsAsSaved) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("voll.dts"));
    Package p;
    p.m_name = QStringLiteral("Voll");
    p.m_description = QStringLiteral("Alles einmal");
    p.m_failOnError = true;
    // Ids out of order, 3 and then 1: the load must keep the order of addition.
    auto c3 = addConnection(p, 3, QStringLiteral("SQLOLEDB.1"), QStringLiteral("S"), QStringLiteral("Neu"));
    c3->m_userId = QStringLiteral("sa");
    // An extra provider property, compared by describe through m_properties.
    c3->m_properties->Add(kv::Variant(QStringLiteral("Application Name")), kv::Variant(QStringLiteral("Umzug")));
    addConnection(p, 1, QStringLiteral("Microsoft.Jet.OLEDB.4.0"), QStringLiteral("alt.mdb"));
    auto pump = addPump(p, QStringLiteral("Kopie"), 1, QString(), 3, QStringLiteral("[Neu].[dbo].[Kunden]"));
    pump->transformationList().AddCopy(QStringLiteral("Nr"), QStringLiteral("KundenNr"));
    pump->transformationList().AddCopy(QStringLiteral("Name"));
    addSql(p, QStringLiteral("Leeren"), 3, QStringLiteral("DELETE FROM Kunden"));
    // Disabled, and set below to fail the package on error, both of which the load must keep.
    addStep(p, QStringLiteral("Z"), QStringLiteral("Leeren"))->m_disabled = true;
    as<Step>(p.steps().Item(kv::Variant(int32_t(1))))->m_failPackage = true;
    auto a = addStep(p, QStringLiteral("A"), QStringLiteral("Kopie"));
    auto onCompletion = as<PrecedenceConstraint>(a->m_precedence->New(QStringLiteral("Z")));
    onCompletion->m_basis = DTSStepPrecedenceBasis_ExecStatus;
    onCompletion->m_value = DTSStepExecStat_Completed;
    a->m_precedence->Add(onCompletion);
    // A second constraint on Z, on success, beside the on-completion one: both must come back in
    // this order.
    a->m_precedence->Add(a->m_precedence->New(QStringLiteral("Z")));
    p.SaveToStorageFile(file);
    Package loaded;
    loaded.LoadFromStorageFile(file, QString());
    EXPECT_EQ(describe(loaded), describe(p));
    // Guards against both lists being short or empty, which would compare equal without proving
    // anything.
    EXPECT_GT(describe(p).size(), 40);
}

// The optional arguments are Variants: left out in the middle (or by name, which reaches them as Missing) they take
// their defaults.
TEST(DtsStorage, OptionalArgumentsMayBeLeftOutAnywhere) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("leer.dts"));
    // Created by ProgID and driven only through late-bound calls, as a script client would.
    kv::ObjectRef pkg = kv::createObject(QStringLiteral("DTS.Package"));
    kv::setProperty(pkg.get(), QStringLiteral("Name"), kv::Variant(QStringLiteral("Leer")));
    // Stands for a left-out optional argument.
    const kv::Variant m = kv::Variant::missing();
    const kv::Variant f(file);
    auto call = [&](const kv::ObjectRef& o, const char* member, QVector<kv::Variant> args) {
        return kv::invoke(o.get(), QString::fromLatin1(member), kv::vbMethod, args);
    };
    // Only the file: every optional argument is simply absent.
    call(pkg, "SaveToStorageFile", {f});
    // Missing in the middle, with bReusePasswords given explicitly as false.
    call(pkg, "SaveToStorageFile", {f, m, m, m, kv::Variant(false)});
    // Leer saved again with the owner password Besitzer; the load at the end needs it, so this
    // save replaces the earlier Leer.
    call(pkg, "SaveToStorageFile", {f, kv::Variant(QStringLiteral("Besitzer")), m, m, m});
    EXPECT_COM_ERROR(call(pkg, "SaveToStorageFile", {f, m, kv::Variant(QStringLiteral("Op"))}),
                     kv::componentError(DTSErr_OwnerOnly));  // an operator password needs an owner password
    // Renamed, so the next save adds a second package to the file.
    kv::setProperty(pkg.get(), QStringLiteral("Name"), kv::Variant(QStringLiteral("Zweites")));
    call(pkg, "SaveToStorageFile", {f, m, m});  // keeps the owner password it had (bReusePasswords)

    kv::ObjectRef q = kv::createObject(QStringLiteral("DTS.Package"));
    // Loads Leer by name, given as the fifth argument after two left out.
    call(q, "LoadFromStorageFile",
         {f, kv::Variant(QStringLiteral("Besitzer")), m, m, kv::Variant(QStringLiteral("Leer"))});
    EXPECT_EQ(kv::getProperty(q.get(), QStringLiteral("Name")).toString(), QStringLiteral("Leer"));
    // A sixth, Missing argument is accepted too.
    call(q, "LoadFromStorageFile",
         {f, kv::Variant(QStringLiteral("Besitzer")), m, m, kv::Variant(QStringLiteral("Zweites")), m});
    EXPECT_EQ(kv::getProperty(q.get(), QStringLiteral("Name")).toString(), QStringLiteral("Zweites"));
    EXPECT_COM_ERROR(call(q, "LoadFromStorageFile", {f}), kv::rt::ArgumentNotOptional);  // the password is not optional
}

// A save that would write what cannot be loaded is refused, and the file stays as it was.
TEST(DtsStorage, DuplicateNamesAndIdsAreNeverWritten) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("doppelt.dts"));
    const struct {
        const char* name;
        std::function<void(Package&)> change;
        const char* why;  // empty: saved and loaded back
    } cases[] = {
        {"a connection's ID set to another's",
         [](Package& p) { as<Connection>(p.connections().Item(kv::Variant(int32_t(2))))->m_id = 1; },
         "two connections have the ID 1"},
        {"a connection renamed like another",
         [](Package& p) {
             as<Connection>(p.connections().Item(kv::Variant(int32_t(2))))->m_name = QStringLiteral("connection 1");
         },
         "two connections are named \"connection 1\""},
        {"a task renamed like another",
         [](Package& p) { as<Task>(p.tasks().Item(kv::Variant(int32_t(2))))->setName(QStringLiteral("KOPIE")); },
         "two tasks are named \"KOPIE\""},
        {"a step renamed like another",
         [](Package& p) { as<Step>(p.steps().Item(kv::Variant(QStringLiteral("B"))))->m_name = QStringLiteral("a"); },
         "two steps are named \"a\""},
        {"a transformation renamed like another",
         [](Package& p) {
             auto pump = std::static_pointer_cast<DataPumpTask>(
                 as<Task>(p.tasks().Item(kv::Variant(int32_t(1))))->customTaskRef());
             // The second copy takes the first one's name.
             pump->transformationList().at<Transformation>(1)->m_name = QStringLiteral("DTSTransformation__1");
         },
         "two transformations of the task \"Kopie\" are named \"DTSTransformation__1\""},
        {"renamed to names still free",
         [](Package& p) {
             // Names and ids no other object has: saved and loaded back unchanged.
             as<Step>(p.steps().Item(kv::Variant(QStringLiteral("B"))))->m_name = QStringLiteral("C");
             as<Connection>(p.connections().Item(kv::Variant(int32_t(2))))->m_id = 7;
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        Package p;
        p.m_name = QStringLiteral("Doppelt");
        addConnection(p, 1, QStringLiteral("SQLOLEDB.1"), QStringLiteral("S"));
        addConnection(p, 2, QStringLiteral("SQLOLEDB.1"), QStringLiteral("T"));
        auto pump = addPump(p, QStringLiteral("Kopie"), 1, QString(), 2, QStringLiteral("Kunden"));
        pump->transformationList().AddCopy(QStringLiteral("Nr"));
        pump->transformationList().AddCopy(QStringLiteral("Name"));
        addSql(p, QStringLiteral("Leeren"), 2, QStringLiteral("DELETE FROM Kunden"));
        addStep(p, QStringLiteral("A"), QStringLiteral("Kopie"));
        addStep(p, QStringLiteral("B"), QStringLiteral("Leeren"));
        Package other;
        // Another package is in the file first, so any write by a refused save would change bytes
        // that can be compared.
        other.m_name = QStringLiteral("Anderes");
        other.SaveToStorageFile(file);
        const QByteArray before = contentOf(file);
        // Changed after building, the way a client could break uniqueness by setting properties.
        c.change(p);
        if (QString::fromUtf8(c.why).isEmpty()) {
            p.SaveToStorageFile(file);
            Package loaded;
            loaded.LoadFromStorageFile(file, QString(), {}, {}, QStringLiteral("Doppelt"));
            EXPECT_EQ(describe(loaded), describe(p));
            continue;
        }
        try {
            p.SaveToStorageFile(file);
            ADD_FAILURE() << "saved";
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), kv::componentError(DTSErr_NotUnique));
            EXPECT_TRUE(e.description().contains(QString::fromUtf8(c.why))) << e.description().toStdString();
        }
        // A refused save leaves the file byte for byte as it was, the other package included.
        EXPECT_EQ(contentOf(file), before);
    }
}

// No password reaches the file, whichever property held it; the connections' other properties do.
TEST(DtsStorage, NoPasswordPropertyIsWritten) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("geheim.dts"));
    const struct {
        const char* property;
        bool kept;
    } cases[] = {
        {"Password", false},
        {"Jet OLEDB:Database Password", false},
        {"Jet OLEDB:New Database Password", false},
        {"PWD", false},
        {"pwd", false},
        {"User ID", true},
        {"Jet OLEDB:Engine Type", true},
        {"Persist Security Info", true},
    };
    // Password properties are recognised by name ignoring case ("PWD", "pwd") and dropped; User ID
    // and the others are saved.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        Package p;
        p.m_name = QStringLiteral("Geheim");
        auto conn = addConnection(p, 1, QStringLiteral("Microsoft.Jet.OLEDB.4.0"), QStringLiteral("alt.mdb"));
        // The connection's own password field is never written, whatever the extra property.
        conn->m_password = QStringLiteral("Feld-Geheim-1");
        conn->m_properties->Add(kv::Variant(QString::fromLatin1(c.property)), kv::Variant(QStringLiteral("Wert-7x")));
        p.SaveToStorageFile(file);
        const QByteArray text = contentOf(file);
        EXPECT_FALSE(text.contains("Feld-Geheim-1"));
        EXPECT_EQ(text.contains("Wert-7x"), c.kept);
        Package loaded;
        loaded.LoadFromStorageFile(file, QString());
        auto lc = as<Connection>(loaded.connections().Item(kv::Variant(int32_t(1))));
        EXPECT_TRUE(lc->m_password.isEmpty());
        // A password property is removed entirely, not saved with an empty value.
        EXPECT_EQ(lc->m_properties->Count(), c.kept ? 1 : 0);
    }
}

// The owner password opens a package to run and to save, the operator password to run only.
TEST(DtsStorage, OwnerAndOperatorPasswords) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("schutz.dts"));
    const QString jetFile = dir.file(QStringLiteral("ziel.mdb"));
    kvtest::createJetDatabase(jetFile, QStringLiteral("CREATE TABLE Zahlen (x LONG);"))->Close();
    enum Opens { Owner, Operator, Refused };
    const struct {
        const char *owner, *op, *given;
        Opens opens;
    } cases[] = {
        {"", "", "", Owner},
        {"", "", "egal", Owner},
        {"Eigner-1", "", "Eigner-1", Owner},
        {"Eigner-1", "", "", Refused},
        {"Eigner-1", "", "eigner-1", Refused},
        {"Eigner-1", "Bediener-2", "Eigner-1", Owner},
        {"Eigner-1", "Bediener-2", "Bediener-2", Operator},
        {"Eigner-1", "Bediener-2", "", Refused},
        {"Eigner-1", "Bediener-2", "Falsch", Refused},
    };
    // An empty owner password means no protection: any given password opens as owner. Passwords
    // are case-sensitive: "eigner-1" does not open "Eigner-1".
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.owner << "/" << c.op << " opened with " << c.given);
        QFile::remove(file);
        Package p;
        p.m_name = QStringLiteral("Schutz");
        addConnection(p, 1, QStringLiteral("Microsoft.Jet.OLEDB.4.0"), jetFile);
        addSql(p, QStringLiteral("Zeile"), 1, QStringLiteral("INSERT INTO Zahlen VALUES (1)"));
        addStep(p, QStringLiteral("S"), QStringLiteral("Zeile"));
        // Saved with both passwords; the checks below confirm neither appears in the file's bytes.
        p.SaveToStorageFile(file, QString::fromLatin1(c.owner), QString::fromLatin1(c.op));
        const QByteArray text = contentOf(file);
        if (*c.owner) {
            EXPECT_FALSE(text.contains(c.owner));
        }
        if (*c.op) {
            EXPECT_FALSE(text.contains(c.op));
        }

        Package loaded;
        // A name to show that a refused load changes nothing.
        loaded.m_name = QStringLiteral("vorher");
        if (c.opens == Refused) {
            EXPECT_COM_ERROR(loaded.LoadFromStorageFile(file, QString::fromLatin1(c.given)),
                             kv::componentError(DTSErr_WrongPassword));
            EXPECT_EQ(loaded.m_name, QStringLiteral("vorher"));
            continue;
        }
        loaded.LoadFromStorageFile(file, QString::fromLatin1(c.given));
        loaded.m_failOnError = true;
        // With FailOnError set, a failing insert would raise here.
        loaded.Execute();  // both may run it
        if (c.opens == Operator) {
            // An operator may not save, not even to set a new owner password.
            EXPECT_COM_ERROR(loaded.SaveToStorageFile(file), kv::componentError(DTSErr_OwnerOnly));
            EXPECT_COM_ERROR(loaded.SaveToStorageFile(file, QStringLiteral("Neu-3")),
                             kv::componentError(DTSErr_OwnerOnly));
            continue;
        }
        // Saved again without passwords, the owner's keep theirs (bReusePasswords) unless told otherwise.
        loaded.SaveToStorageFile(file);
        Package again;
        if (*c.owner) {
            // With the owner password reused, an empty one no longer opens the file.
            EXPECT_COM_ERROR(again.LoadFromStorageFile(file, QString()), kv::componentError(DTSErr_WrongPassword));
        }
        again.LoadFromStorageFile(file, QString::fromLatin1(c.given));
        if (*c.op) {
            Package byOperator;
            // The operator password was reused as well.
            byOperator.LoadFromStorageFile(file, QString::fromLatin1(c.op));
        }
        // bReusePasswords false with empty passwords saves the package unprotected, so an empty
        // password opens it next.
        loaded.SaveToStorageFile(file, QString(), QString(), kv::Variant::missing(), false);
        again.LoadFromStorageFile(file, QString());
    }
}

// A load that fails names its cause and leaves the package as it was.
TEST(DtsStorage, AFailedLoadChangesNothing) {
    kvtest::TempDir dir;
    const QString good = dir.file(QStringLiteral("gut.dts"));
    {
        Package a, b;
        a.m_name = QStringLiteral("A");
        b.m_name = QStringLiteral("B");
        // Two packages in one file: a load without a name is ambiguous.
        a.SaveToStorageFile(good);
        b.SaveToStorageFile(good);
    }
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return dir.file(name);
    };
    // Well-formed storage text naming a task kind the package cannot create.
    const QString unknownTask =
        write(QStringLiteral("aufgabe.dts"),
              QByteArray(R"({"format": "kv-dts-packages", "version": 1, "packages": [{"Name": "X",
                                        "Tasks": [{"CustomTaskID": "DTSActiveScriptTask", "Name": "Skript"}]}]})"));
    // Cut off in the middle, so it cannot be parsed.
    const QString corrupt = write(QStringLiteral("kaputt.dts"), QByteArray("{\"format\": \"kv-dts-packages\", "));
    const struct {
        QString file, name;
        int32_t number;
        const char* says;
    } cases[] = {
        {unknownTask, QString(), kv::componentError(DTSErr_UnknownTaskType), "DTSActiveScriptTask"},
        {corrupt, QString(), kv::componentError(DTSErr_BadStorageFile), "kaputt.dts"},
        {dir.path(), QString(), kv::componentError(DTSErr_BadStorageFile), "a folder"},
        {dir.file(QStringLiteral("fehlt.dts")), QString(), kv::rt::FileNotFound, ""},
        {good, QStringLiteral("C"), kv::componentError(DTSErr_PackageNotFound), "The package \"C\" is not in"},
        {good, QString(), kv::componentError(DTSErr_PackageNotFound), "holds 2 packages: name the one to load"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        Package p;
        p.m_name = QStringLiteral("Bleibt");
        addConnection(p, 1, QStringLiteral("SQLOLEDB.1"), QStringLiteral("S"));
        addSql(p, QStringLiteral("T"), 1, QStringLiteral("SELECT 1"));
        addStep(p, QStringLiteral("S"), QStringLiteral("T"));
        // Snapshot of a package with one connection, task and step, compared after the failed
        // load.
        const QStringList before = describe(p);
        try {
            p.LoadFromStorageFile(c.file, QString(), {}, {}, c.name);
            ADD_FAILURE() << "loaded";
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), c.number) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(QString::fromUtf8(c.says))) << e.description().toStdString();
        }
        // Whatever the cause, a refused load leaves name, collections and order untouched.
        EXPECT_EQ(describe(p), before);
    }
}

// ------------------------------------------------------------------ two programs saving into one file
// The test program runs itself twice as a saver: KV_DTS_SAVER names the file, KV_DTS_PREFIX the packages' names.

TEST(DtsStorageChild, Saver) {
    // Empty when run by hand or in the normal test run: then the test is skipped.
    const QString file = QString::fromLocal8Bit(qgetenv("KV_DTS_SAVER"));
    if (file.isEmpty()) GTEST_SKIP() << "runs only as the child of another test";
    const QString prefix = QString::fromLocal8Bit(qgetenv("KV_DTS_PREFIX"));
    const int count = qEnvironmentVariableIntValue("KV_DTS_COUNT");
    // Each package is saved by its own call on the shared file, racing with the other process's
    // saves.
    for (int i = 0; i < count; ++i) {
        Package p;
        p.m_name = prefix + QString::number(i);
        addConnection(p, 1, QStringLiteral("SQLOLEDB.1"), QStringLiteral("S"));
        addSql(p, QStringLiteral("T"), 1, QStringLiteral("SELECT %1").arg(i));
        addStep(p, QStringLiteral("S"), QStringLiteral("T"));
        p.SaveToStorageFile(file);
    }
}

TEST(DtsStorage, TwoProgramsSavingIntoOneFileLoseNothing) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("gemeinsam.dts"));
    constexpr int kCount = 40;
    // Parent of both processes, which are deleted with it when the test ends.
    QObject owner;
    auto start = [&](const QString& prefix) {
        auto* p = new QProcess(&owner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV_DTS_SAVER"), file);
        env.insert(QStringLiteral("KV_DTS_PREFIX"), prefix);
        env.insert(QStringLiteral("KV_DTS_COUNT"), QString::number(kCount));
        p->setProcessEnvironment(env);
        // Runs this test program again, filtered to DtsStorageChild.Saver.
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=DtsStorageChild.Saver"), QStringLiteral("--gtest_brief=1")});
        return p;
    };
    // Both start before either is waited for, so their saves overlap.
    QProcess* a = start(QStringLiteral("A"));
    QProcess* b = start(QStringLiteral("B"));
    // Two minutes each at most.
    ASSERT_TRUE(a->waitForFinished(120000)) << a->errorString().toStdString();
    ASSERT_TRUE(b->waitForFinished(120000)) << b->errorString().toStdString();
    EXPECT_EQ(a->exitCode(), 0) << a->readAll().toStdString();
    EXPECT_EQ(b->exitCode(), 0) << b->readAll().toStdString();
    QStringList missing;
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < kCount; ++i) {
            const QString name = QString::fromLatin1(prefix) + QString::number(i);
            Package p;
            // A load that raises only adds the name to missing, so all 80 packages are checked
            // before the test reports.
            if (!kv::resumeNext([&] { p.LoadFromStorageFile(file, QString(), {}, {}, name); }, kv::OnError::LeaveErr))
                missing << name;
            else
                EXPECT_EQ(as<ExecuteSQLTask>(as<Task>(p.tasks().Item(kv::Variant(int32_t(1))))->customTaskRef())->m_sql,
                          QStringLiteral("SELECT %1").arg(i));
        }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u' ').toStdString();
    // No lock file is left beside the storage file after both savers ended.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".lock")));
}

// A save into a folder that does not exist says so, and leaves nothing behind.
TEST(DtsStorage, ASaveIntoAMissingFolderSaysSo) {
    kvtest::TempDir dir;
    Package p;
    p.m_name = QStringLiteral("Irgendwo");
    // The folder is not created: the save raises PathNotFound.
    EXPECT_COM_ERROR(p.SaveToStorageFile(dir.file(QStringLiteral("fehlt/pakete.dts"))), kv::rt::PathNotFound);
    // Nothing at all is left in the temporary folder, neither a folder nor a partial file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
