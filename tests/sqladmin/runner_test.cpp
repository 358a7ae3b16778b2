// The package runner and its progress window on real databases: a package of
// two data pumps and an SQL step from a Jet file into the local server, run
// shown and in batch mode, with failures, cancellation and saving.
#include "errors/KVError.h"
#include "errors/frmErroroutput.h"
#include "platform/ado/Recordset.h"
#include "platform/dts/Package.h"
#include "platform/dts/Tasks.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/grids/BoundGrid.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "sqladmin/DTSRunner.h"
#include "sqladmin/ProgressForm.h"
#include "support/CustomerRows.h"
#include "support/DbFixture.h"
#include "support/FileSizeLimit.h"
#include "support/ModalHelper.h"
#include "support/PrintoutImages.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

using namespace KVBSql7Uti;

namespace {

// Customer rows seeded into the Jet source by every fixture setup. The end-to-end tests expect
// exactly this many rows in the server's Kunden table and as the record count of the window's
// first row. The cancel test expects a count strictly between zero and this.
constexpr int kCustomers = 3000;

using kvtest::as;

// The process-wide error reporter. SetUp and TearDown clear it so that one test's entries never
// count in the next, and several tests check that a failed run leaves KVErrCount at zero.
KVHError::KVError& errorReport() { return kv::globalInstance<KVHError::KVError>(); }

// One row of the progress window: state, step text, record count.
struct Row {
    QString status, step;
    int count;
    // The defaulted equality lets EXPECT_EQ compare whole vectors of rows read from the window
    // against expected literals.
    bool operator==(const Row&) const = default;
};

// Found by googletest through argument-dependent lookup, so a failing comparison prints a row as
// {OK, " Kunden", 3000} instead of raw bytes.
void PrintTo(const Row& r, std::ostream* os) {
    *os << '{' << r.status.toStdString() << ", \"" << r.step.toStdString() << "\", " << r.count << '}';
}

// Reads every grid row through the grid's first three columns, whatever their captions. A null
// status or step cell becomes an empty string and a null count becomes 0, so an unfilled count
// compares equal to a literal 0.
std::vector<Row> rowsOf(ProgressForm& form) {
    std::vector<Row> rows;
    auto* grid = form.TDBGrid1;
    for (int r = 0; r < grid->rowCount(); ++r) {
        // Captures the loop index by reference, so each call reads the row currently being
        // visited.
        auto cell = [&](int c) { return grid->cellValue(r, *grid->columns().at(c)); };
        const kv::Variant status = cell(0), step = cell(1), count = cell(2);
        rows.push_back({status.isNull() ? QString() : status.toString(), step.isNull() ? QString() : step.toString(),
                        count.isNull() ? 0 : int(count.toLong())});
    }
    return rows;
}

// What the error dialog showed when it was answered.
struct Shown {
    bool seen = false;
    QString text;
    QStringList details;  // the messages of the detail grid
    // True only when the dialog has a button with index 3 and that button is visible; the success
    // and cancel messages expect it hidden, a failing SQL step expects it shown.
    bool detailsButton = false;
};

// Answers the next error dialog with OK and records what it showed.
void answerErrorDialog(Shown& shown) {
    // Registers a handler for the next modal dialog with a 60000 timeout. It must be registered
    // before the call that opens the dialog, because the run only returns once the dialog is
    // answered.
    kvtest::onNextModal(
        [&shown](QWidget* modal) {
            auto* dialog = qobject_cast<KVHError::frmErroroutput*>(modal);
            ASSERT_NE(dialog, nullptr);
            shown.seen = true;
            shown.text = dialog->textBox()->toPlainText();
            // Collects every non-empty cell of the detail grid, row by row, into one flat list;
            // tests then filter it for a substring and expect exactly one hit.
            for (int r = 0; r < dialog->grid()->rowCount(); ++r)
                for (int c = 0; c < dialog->grid()->columnCount(); ++c)
                    if (auto* item = dialog->grid()->item(r, c)) shown.details << item->text();
            shown.detailsButton = dialog->button(3) && dialog->button(3)->isVisible();
            // Answering with OK closes the dialog and lets the blocked run continue to its end.
            dialog->done(kv::vbOK);
        },
        60000);
}

// Each test gets its own temporary folder, server fixture and fake screen, which live as members
// for the whole test and are released in reverse order of declaration.
class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        errorReport().KVClearError();
        // Starts the reporter's logging afresh in append mode before any run can report into it.
        errorReport().KVErrInitLogging(QString(), 0, KVHError::OPEN_APPEND);
        jetFile = dir.file(QStringLiteral("alt.mdb"));
        auto jet = kvtest::createJetDatabase(jetFile);
        // The Jet source gets the customer table and an Artikel table whose Bezeichnung column
        // accepts Null. The server's Artikel.Bezeichnung is NOT NULL, and rejectOneArticle relies
        // on that difference.
        kvtest::fillCustomers(jet, kCustomers);
        jet->Execute("CREATE TABLE Artikel (Nr LONG, Bezeichnung TEXT(50))");
        // Forty articles, so a clean run expects 40 rows in the target and a run with one refused
        // article expects 39.
        for (int i = 1; i <= 40; ++i)
            jet->Execute(QStringLiteral("INSERT INTO Artikel VALUES (%1, 'Artikel %1')").arg(i));
        jet->Close();
        // The target database "Neu" is created by a script whose statements are separated by GO
        // lines. Only Kunden has a primary key, and tests that run twice empty Kunden and Artikel
        // in between.
        server.createDatabase(QStringLiteral("Neu"),
                              QStringLiteral("CREATE TABLE Kunden (Nr INT NOT NULL PRIMARY KEY, Name NVARCHAR(50) "
                                             "NOT NULL, PLZ NVARCHAR(5), Umsatz FLOAT)\nGO\n"
                                             "CREATE TABLE Artikel (Nr INT NOT NULL, Bezeichnung NVARCHAR(50) NOT "
                                             "NULL)\nGO\nCREATE TABLE Protokoll (Text NVARCHAR(50))\nGO\n"))
            ->Close();
        packageFile = dir.file(QStringLiteral("pakete.dts"));
        // The task log only comes into being when a pump refuses rows; the clean run expects it
        // not to exist afterwards.
        taskLog = dir.file(QStringLiteral("import.log"));
        packageLog = dir.file(QStringLiteral("paket.log"));
        screen->setProcessEvents(true);
    }
    // Runs that end in shown mode or with a failure leave their progress window open, so every
    // remaining top-level ProgressForm is deleted here to keep tests apart.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<ProgressForm*>(w)) delete form;
        errorReport().KVClearError();
        kv::Err().Clear();
    }

    // The package as a design tool leaves it: connections to the old
    // places (and one the host does not register), two pumps around an SQL
    // step, destinations in the old database.
    void savePackage(const QString& protocolSql = QStringLiteral("INSERT INTO Protokoll VALUES ('Kunden kopiert')"),
                     int progressRows = 1000) {
        // Written to packageFile and then loaded again by the runner under the package name
        // "Umzug".
        DTS::Package p;
        p.m_name = QStringLiteral("Umzug");
        // Connections are numbered 1 to 3. configure registers only "Quelle1" and "Ziel2", and the
        // trailing digits select the connection, so connection 3 is the unregistered one the
        // runner is expected to remove.
        auto addConnection = [&](int id, const QString& provider, const QString& source) {
            auto c = as<DTS::Connection>(p.connections().New(provider));
            c->m_id = id;
            c->m_name = QStringLiteral("Alt %1").arg(id);
            c->m_dataSource = source;
            p.connections().Add(c);
        };
        // The data source is a path that does not exist, so a successful run proves the registered
        // Jet file replaced it.
        addConnection(1, QStringLiteral("Microsoft.Jet.OLEDB.4.0"), QStringLiteral("/nirgends/alt.mdb"));
        addConnection(2, QStringLiteral("SQLOLEDB.1"), QStringLiteral("AltServer"));
        addConnection(3, QStringLiteral("SQLOLEDB.1"), QStringLiteral("Archiv"));
        auto addStep = [&](const QString& name, const QString& description, const QString& taskName) {
            auto s = as<DTS::Step>(p.steps().New());
            s->m_name = name;
            s->m_description = description;
            s->m_taskName = taskName;
            p.steps().Add(s);
        };
        // Each pump reads from connection 1 and writes into connection 2. Its destination names
        // the old database [Alt], which the runner is expected to rewrite into the registered
        // database, e.g. [Alt].[dbo].[Kunden] becomes [Neu].[dbo].[Kunden].
        auto addPump = [&](const QString& name, const QString& table) {
            auto task = as<DTS::Task>(p.tasks().New(QStringLiteral("DTSDataPumpTask")));
            task->setName(name);
            task->setDescription(QStringLiteral("Aufgabe ") + name);
            auto pump = as<DTS::DataPumpTask>(task->customTaskRef());
            pump->m_sourceId = 1;
            pump->m_sourceObject = table;
            pump->m_destinationId = 2;
            pump->m_destinationObject = QStringLiteral("[Alt].[dbo].[%1]").arg(table);
            // How often the pump reports progress; the cancel test lowers it to 100 so the
            // window's count moves in small steps.
            pump->m_progressRows = progressRows;
            p.tasks().Add(task);
            // The description follows the "Copy Data from X to Y Task" pattern that
            // ProgressForm::ShortStepName reduces to " X", which is the step text the window rows
            // show.
            addStep(QStringLiteral("Schritt ") + name,
                    QStringLiteral("Copy Data from %1 to [Alt].[dbo].[%1] Task").arg(table), name);
        };
        // The tasks are added in the order Kunden pump, SQL step, Artikel pump, so Item(1) is the
        // Kunden pump and Item(3) the Artikel pump in later lookups. The steps carry no
        // precedence.
        addPump(QStringLiteral("KundenPumpe"), QStringLiteral("Kunden"));
        auto sql = as<DTS::Task>(p.tasks().New(QStringLiteral("DTSExecuteSQLTask")));
        sql->setName(QStringLiteral("Notiz"));
        as<DTS::ExecuteSQLTask>(sql->customTaskRef())->m_connectionId = 2;
        // Tests pass SQL into a missing table here to make the middle step fail while both pumps
        // still work.
        as<DTS::ExecuteSQLTask>(sql->customTaskRef())->m_sql = protocolSql;
        p.tasks().Add(sql);
        addStep(QStringLiteral("Schritt Notiz"), QStringLiteral("Protokoll schreiben"), QStringLiteral("Notiz"));
        addPump(QStringLiteral("ArtikelPumpe"), QStringLiteral("Artikel"));
        p.SaveToStorageFile(packageFile);
    }

    // Article 17 loses its name, which the server's table refuses.
    void rejectOneArticle() {
        auto jet = std::make_shared<ADODB::Connection>();
        jet->Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;").arg(jetFile));
        jet->Execute("UPDATE Artikel SET Bezeichnung = Null WHERE Nr = 17");
        jet->Close();
    }

    void configure(DTSRunner& runner, int commitRows = 500) {
        // Only the data source is given for the Jet connection. The server connection gets server,
        // database and the fixture's admin credentials, and that database name is what the
        // destinations are moved into.
        runner.SetConnectionProperties(QStringLiteral("Quelle1"), QString(), jetFile, QString(), QString());
        runner.SetConnectionProperties(QStringLiteral("Ziel2"), server.serverName(), QStringLiteral("Neu"),
                                       kvtest::ServerFixture::adminUser(), kvtest::ServerFixture::adminPassword());
        // The commit size handed to the pumps; the prepared package is expected to carry 500 as
        // each pump's commit size.
        runner.setCommitRows(commitRows);
        runner.setTaskLog(taskLog);
        runner.setPackageLog(packageLog);
    }

    void run(DTSRunner& runner, bool save = false) {
        // The form argument is an empty object reference. RunPackage takes form and save flag as
        // Variant lvalues, hence the named locals.
        kv::Variant frm = kv::Variant(kv::ObjectRef());
        kv::Variant saveToFile(save);
        runner.RunPackage(QStringLiteral("Umzug"), packageFile, frm, saveToFile);
    }

    // Runs the package and presses "Abbrechen" once the window's rows satisfy `ready`; answers what the final
    // message showed.
    Shown runCancelledWhen(DTSRunner& runner, const std::function<bool(const std::vector<Row>&)>& ready) {
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout, [&] {
            ProgressForm* form = runner.progressWindow();
            // Rows are only read once the grid is bound, because until then the window collects
            // rows by their shortened text and a read would not match the final layout.
            if (!form || !form->gridBound() || !ready(rowsOf(*form))) return;
            presser.stop();
            QTest::mouseClick(form->cmdCancel->button(), Qt::LeftButton);
        });
        presser.start(0);
        Shown shown;
        answerErrorDialog(shown);
        run(runner);
        presser.stop();
        return shown;
    }

    // The final message of a failed run with CommitRows set.
    QString failedWithCommitRows() const {
        return QStringLiteral("Es sind Fehler bei der Konvertierung aufgetreten. In der Datei %1 sehen Sie, welche "
                              "Datensätze nicht importiert werden konnten.")
            .arg(taskLog);
    }

    // Protokoll is not emptied, so its count grows with every run; tests only check it after a
    // first run.
    void emptyTargetTables() {
        auto target = server.connect(QStringLiteral("Neu"));
        target->Execute("DELETE FROM Kunden");
        target->Execute("DELETE FROM Artikel");
        target->Close();
    }

    int rowsIn(const QString& table) {
        auto c = server.connect(QStringLiteral("Neu"));
        // Each call opens a fresh connection to "Neu" and reads the first column of the count
        // query.
        return c->Execute(QStringLiteral("SELECT COUNT(*) FROM ") + table)->value(0).toLong();
    }

    QString fileText(const QString& file) {
        QFile f(file);
        // A missing or unreadable file gives an empty string, so a contains() check on it is
        // simply false.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    kvtest::TempDir dir;
    kvtest::ServerFixture server;
    // Installs the fake screen as the service for this test's lifetime; it records the sequence of
    // mouse pointers the runner sets.
    kv::ServiceScope<kv::FakeScreen> screen;
    QString jetFile, packageFile, taskLog, packageLog;
};

const Row kKundenWaiting{QStringLiteral("Warte"), QStringLiteral(" Kunden"), 0};

}  // namespace

TEST_F(Runner, PackageRunsEndToEndAndTheWindowShowsEveryStep) {
    savePackage();
    DTSRunner runner;
    configure(runner);
    QStringList events;
    // Connected to runner.package() before the run, so the expected events show that RunPackage
    // loads into that same package object.
    auto watch = [&](DTS::Package& p) {
        QObject::connect(&p, &DTS::Package::OnStart, [&](const QString& s) { events << "start " + s; });
        QObject::connect(&p, &DTS::Package::OnFinish, [&](const QString& s) { events << "finish " + s; });
        QObject::connect(&p, &DTS::Package::OnError,
                         [&](QString s, int, QString, QString, QString, int, QString, bool&) { events << "error " + s; });
    };
    watch(runner.package());
    Shown shown;
    answerErrorDialog(shown);
    run(runner);

    EXPECT_EQ(shown.text, QStringLiteral("Konvertierung erfolgreich abgeschlossen."));
    EXPECT_FALSE(shown.detailsButton);
    EXPECT_TRUE(runner.Success());
    EXPECT_TRUE(runner.StatusDesc().isEmpty());
    // Steps without precedence are expected to start and finish one after the other, in the order
    // they were added.
    EXPECT_EQ(events, (QStringList{"start Schritt KundenPumpe", "finish Schritt KundenPumpe", "start Schritt Notiz",
                                   "finish Schritt Notiz", "start Schritt ArtikelPumpe", "finish Schritt ArtikelPumpe"}));
    // The hourglass is gone before the package runs.
    EXPECT_EQ(screen->pointerHistory().mid(0, 2), (QVector<int>{kv::vbHourglass, kv::vbDefault}));

    // Rows arrive in the server database named at registration.
    EXPECT_EQ(rowsIn(QStringLiteral("Kunden")), kCustomers);
    EXPECT_EQ(rowsIn(QStringLiteral("Artikel")), 40);
    EXPECT_EQ(rowsIn(QStringLiteral("Protokoll")), 1);
    EXPECT_FALSE(QFile::exists(taskLog));  // no row was refused
    // The package log is expected to hold an end-of-package line for "Umzug".
    EXPECT_TRUE(fileText(packageLog).contains(QStringLiteral("Package \"Umzug\" ended")));

    // The prepared package: the unregistered connection is gone, the
    // registered ones replace the old, the pumps moved into [Neu].
    DTS::Package& p = runner.package();
    // Of the three saved connections only the two registered ones remain.
    ASSERT_EQ(p.connections().Count(), 2);
    auto jet = p.connections().byId(1);
    auto target = p.connections().byId(2);
    ASSERT_TRUE(jet && target);
    EXPECT_EQ(jet->m_providerId, QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    EXPECT_EQ(jet->m_dataSource, jetFile);
    EXPECT_TRUE(jet->m_catalog.isEmpty());
    EXPECT_EQ(target->m_name, QStringLiteral("Connection 2"));
    EXPECT_EQ(target->m_providerId, QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(target->m_dataSource, server.serverName());
    EXPECT_EQ(target->m_catalog, QStringLiteral("Neu"));
    EXPECT_EQ(target->m_timeout, 0);
    // Tasks are indexed from 1 here, so Item(1) is the Kunden pump added first in savePackage.
    auto pump = as<DTS::DataPumpTask>(as<DTS::Task>(p.tasks().Item(kv::Variant(int32_t(1))))->customTaskRef());
    EXPECT_EQ(pump->m_destinationObject, QStringLiteral("[Neu].[dbo].[Kunden]"));
    EXPECT_EQ(pump->m_commitSize, 500);
    // Besides the commit size, each pump is expected to carry this error limit and the package not
    // to fail on error. That is why a failing middle step still lets the last pump run in the
    // failure tests.
    EXPECT_EQ(pump->m_maxErrors, 2000000);
    EXPECT_FALSE(p.m_failOnError);
    // A step name yields its description, a task name yields an empty string, and an unknown name
    // comes back unchanged.
    EXPECT_EQ(runner.StepOrTaskDesc(QStringLiteral("Schritt Notiz")).toString(), QStringLiteral("Protokoll schreiben"));
    EXPECT_EQ(runner.StepOrTaskDesc(QStringLiteral("Notiz")).toString(), QString());
    EXPECT_EQ(runner.StepOrTaskDesc(QStringLiteral("Unbekannt")).toString(), QStringLiteral("Unbekannt"));

    // After the message the window stays with its close button.
    ProgressForm* form = runner.progressWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Caption(), QStringLiteral("Konvertierungsfortschritt"));
    // Step texts appear shortened, with their leading space. The SQL step shows its description
    // and a count of 0.
    EXPECT_EQ(rowsOf(*form), (std::vector<Row>{{QStringLiteral("OK"), QStringLiteral(" Kunden"), kCustomers},
                                               {QStringLiteral("OK"), QStringLiteral("Protokoll schreiben"), 0},
                                               {QStringLiteral("OK"), QStringLiteral(" Artikel"), 40}}));
    // After the run the cancel button becomes a close button and is both default and cancel
    // button, so Enter and Escape close the window.
    EXPECT_EQ(form->cmdCancel->Caption(), QStringLiteral("Schließen"));
    EXPECT_TRUE(form->cmdCancel->Default());
    EXPECT_TRUE(form->cmdCancel->Cancel());

    // Redirects grid printing into a recording and is reset right after the click, so later prints
    // go to the real print path again.
    kvtest::PrintRecording printout;
    TrueDBGrid::TDBGrid::setPrintTargetForTests(&printout);
    QTest::mouseClick(form->cmdPrint->button(), Qt::LeftButton);
    TrueDBGrid::TDBGrid::setPrintTargetForTests(nullptr);
    EXPECT_EQ(printout.title, QStringLiteral("Konvertierungsfortschritt"));
    EXPECT_EQ(printout.captions, (QStringList{"Status", "Schritt", "Datensätze"}));
    ASSERT_EQ(printout.rows.size(), 3);
    // mid(1) skips the status column, which prints as a picture rather than as text.
    EXPECT_EQ(printout.rows[2].mid(1), (QStringList{" Artikel", "40"}));

    // a print that cannot start is shown; one into a file is written
    kvtest::TempDir out;
    // A file name in a folder that does not exist makes the print fail, and the failure is
    // expected to come up as an error dialog reading "Printer error".
    form->TDBGrid1->setPrintFileName(out.file(QStringLiteral("fehlt/liste.pdf")));
    Shown failed;
    answerErrorDialog(failed);
    QTest::mouseClick(form->cmdPrint->button(), Qt::LeftButton);
    EXPECT_TRUE(failed.seen);
    EXPECT_EQ(failed.text, QStringLiteral("Printer error"));
    form->TDBGrid1->setPrintFileName(out.file(QStringLiteral("liste.pdf")));
    QTest::mouseClick(form->cmdPrint->button(), Qt::LeftButton);
    EXPECT_GT(QFileInfo(out.file(QStringLiteral("liste.pdf"))).size(), 0);

    // The QPointer turns null once the form is deleted. Clicking close after the run deletes the
    // form by a deferred delete, which sendPostedEvents carries out at once.
    QPointer<ProgressForm> window(form);
    QTest::mouseClick(form->cmdCancel->button(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(Runner, ARejectedRowFailsTheRunOnceTheOtherRowsArrived) {
    rejectOneArticle();
    savePackage();
    DTSRunner runner;
    configure(runner);
    Shown shown;
    answerErrorDialog(shown);
    run(runner);
    EXPECT_EQ(shown.text, failedWithCommitRows());
    // The refused article is reported once as "1 of 40 rows could not be inserted"; on failure the
    // whole list is printed.
    EXPECT_EQ(shown.details.filter(QStringLiteral("1 of 40 rows could not be inserted")).size(), 1)
        << shown.details.join('|').toStdString();
    EXPECT_FALSE(runner.Success());
    // Every other row arrived; the refused one is in the task log, which
    // both pumps write although the SQL step lies between them.
    EXPECT_EQ(rowsIn(QStringLiteral("Kunden")), kCustomers);
    EXPECT_EQ(rowsIn(QStringLiteral("Artikel")), 39);
    EXPECT_EQ(rowsIn(QStringLiteral("Protokoll")), 1);
    const QString exceptions = fileText(taskLog);
    // The task log names the pump and the source row it refused.
    EXPECT_TRUE(exceptions.contains(QStringLiteral("Task \"ArtikelPumpe\""))) << exceptions.toStdString();
    EXPECT_TRUE(exceptions.contains(QStringLiteral("Source row 17:")));
    ProgressForm* form = runner.progressWindow();
    ASSERT_NE(form, nullptr);
    // The Artikel row is "Fehler" yet counts 40, the rows read from the source, although only 39
    // arrived.
    EXPECT_EQ(rowsOf(*form), (std::vector<Row>{{QStringLiteral("OK"), QStringLiteral(" Kunden"), kCustomers},
                                               {QStringLiteral("OK"), QStringLiteral("Protokoll schreiben"), 0},
                                               {QStringLiteral("Fehler"), QStringLiteral(" Artikel"), 40}}));
    // Deleted here so the batch run below opens its own window.
    delete form;

    // In batch mode the result names the task log.
    emptyTargetTables();
    DTSRunner batch;
    configure(batch);
    // In batch mode no dialog is shown; the result text, worded differently from the dialog's, is
    // left in StatusDesc.
    batch.setBatchMode(true);
    run(batch);
    EXPECT_FALSE(batch.Success());
    EXPECT_EQ(batch.StatusDesc(),
              QStringLiteral("Aus der Datei %1 können Sie evtl. genauere Fehlerinformationen erhalten.").arg(taskLog));
}

// Rows a pump rejects go to TaskLog; when that file cannot be written (a
// missing folder, a full disk) the run says so and where, and never sends
// the user to the file.
TEST_F(Runner, RejectedRowsThatTheTaskLogCannotTakeAreReportedNotPointedTo) {
    const QString notRecorded = QStringLiteral(
        "Die Datei %1 konnte nicht geschrieben werden; welche Datensätze nicht "
        "importiert werden konnten, ist nicht aufgezeichnet.");
    enum Target { Writable, MissingFolder, FullDisk };
    const struct {
        const char* name;
        Target target;
        bool batch;
    } cases[] = {
        {"a file that can be written", Writable, false},
        {"a missing folder", MissingFolder, false},
        {"a full disk", FullDisk, false},
        {"a missing folder, batch mode", MissingFolder, true},
        {"a full disk, batch mode", FullDisk, true},
    };
    rejectOneArticle();
    savePackage();
    // The file size limit for the full-disk cases: 64 shifted left by 20 is 67108864 bytes.
    constexpr qint64 diskFull = qint64(64) << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyTargetTables();
        // The missing-folder log lies in a subfolder that is never created. Every other case gets
        // its own file named by the case's position in the table, so a pre-filled file of one case
        // never reaches another.
        const QString log = c.target == MissingFolder ? dir.file(QStringLiteral("fehlt/import.log"))
                                                      : dir.file(QStringLiteral("import-%1.log").arg(int(&c - cases)));
        if (c.target == FullDisk) {
            // a file as large as the disk lets it grow (the databases stay far below)
            QFile full(log);
            ASSERT_TRUE(full.open(QIODevice::WriteOnly));
            // Pre-sizing the file to the limit leaves the pump no room to append a single refused
            // row.
            ASSERT_TRUE(full.resize(diskFull));
        }
        DTSRunner runner;
        configure(runner);
        runner.setTaskLog(log);
        runner.setBatchMode(c.batch);
        Shown shown;
        if (!c.batch) answerErrorDialog(shown);
        {
            // The size limit is held in an optional inside this block, so it only applies to the
            // run and is lifted before the checks read files and the database.
            std::optional<kvtest::FileSizeLimit> disk;
            if (c.target == FullDisk) disk.emplace(rlim_t(diskFull));
            run(runner);
        }
        EXPECT_FALSE(runner.Success());
        // Batch mode is judged by StatusDesc, shown mode by the dialog text.
        const QString said = c.batch ? runner.StatusDesc() : shown.text;
        if (c.target == Writable) {
            EXPECT_EQ(said, QStringLiteral("Es sind Fehler bei der Konvertierung aufgetreten. In der Datei %1 sehen "
                                           "Sie, welche Datensätze nicht importiert werden konnten.")
                                .arg(log));
            EXPECT_TRUE(fileText(log).contains(QStringLiteral("Source row 17:")));
            // A writable log gives the usual failure text and holds the refused row, so the
            // not-recorded checks below are skipped.
            continue;
        }
        const QString expected = notRecorded.arg(log);
        EXPECT_EQ(said,
                  c.batch ? expected : QStringLiteral("Es sind Fehler bei der Konvertierung aufgetreten. ") + expected);
        if (!c.batch) {
            EXPECT_EQ(shown.details.filter(QStringLiteral("could not be written")).size(), 1)
                << shown.details.join('|').toStdString();
        }
        // A missing folder must stay missing and a full file must keep exactly its size, so
        // nothing was written to either.
        if (c.target == MissingFolder) EXPECT_FALSE(QFileInfo::exists(log));
        else EXPECT_EQ(QFileInfo(log).size(), diskFull);
        // the other rows arrived all the same
        EXPECT_EQ(rowsIn(QStringLiteral("Artikel")), 39);
        if (ProgressForm* form = runner.progressWindow()) delete form;
    }
}

TEST_F(Runner, FailingStepIsShownThroughTheErrorReporting) {
    const struct {
        int commitRows;
        const char* message;
    } cases[] = {
        {500, "Es sind Fehler bei der Konvertierung aufgetreten. In der Datei %1 sehen Sie, welche Datensätze nicht "
              "importiert werden konnten."},
        {0, "Es sind Fehler bei der Konvertierung aufgetreten. Bitte legen Sie eine neue Datenbank an und versuchen "
            "Sie die zeilenweise Konvertierung. In der Datei %1 sehen Sie, welche Datensätze nicht importiert werden "
            "konnten."},
    };
    // An SQL step into a table that does not exist makes the middle step fail.
    savePackage(QStringLiteral("INSERT INTO GibtEsNicht VALUES (1)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commitRows);
        DTSRunner runner;
        configure(runner, c.commitRows);
        runner.setProgressCaption(QStringLiteral("Umzug der Daten"));
        Shown shown;
        answerErrorDialog(shown);
        run(runner);
        EXPECT_EQ(shown.text, QString::fromUtf8(c.message).arg(taskLog));
        // The step's own error is listed once behind the message.
        EXPECT_TRUE(shown.detailsButton);
        EXPECT_EQ(shown.details.filter(QStringLiteral("GibtEsNicht")).size(), 1) << shown.details.join('|').toStdString();
        EXPECT_FALSE(runner.Success());
        // The step's error reaches the dialog but is not left behind in the error reporter.
        EXPECT_EQ(errorReport().KVErrCount(), 0);

        ProgressForm* form = runner.progressWindow();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->Caption(), QStringLiteral("Umzug der Daten"));
        // The failed step keeps "Fehler" after its finish; the others ran.
        const std::vector<Row> rows = rowsOf(*form);
        ASSERT_EQ(rows.size(), 3u);
        // Row 1 belongs to the SQL step.
        EXPECT_EQ(rows[1], (Row{QStringLiteral("Fehler"), QStringLiteral("Protokoll schreiben"), 0}));
        EXPECT_EQ(rows[2].status, QStringLiteral("OK"));
        delete form;
    }
}

TEST_F(Runner, BatchModeLeavesTheResultInStatusDesc) {
    savePackage(QStringLiteral("INSERT INTO GibtEsNicht VALUES (1)"));
    bool dialog = false;
    QTimer watch;
    // Any modal dialog that appears is recorded and closed, so a dialog in batch mode fails the
    // test instead of blocking it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            dialog = true;
            m->close();
        }
    });
    watch.start(0);
    DTSRunner runner;
    configure(runner);
    runner.setBatchMode(true);
    run(runner);
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(runner.Success());
    EXPECT_EQ(runner.StatusDesc(),
              QStringLiteral("Aus der Datei %1 können Sie evtl. genauere Fehlerinformationen erhalten.").arg(taskLog));
    EXPECT_EQ(errorReport().KVErrCount(), 0);
    ProgressForm* form = runner.progressWindow();
    ASSERT_NE(form, nullptr);  // stays after a failure
    EXPECT_TRUE(form->isVisible());
    // After a failed batch run the window keeps a disabled cancel button with its original
    // caption, not the close button of shown mode.
    EXPECT_FALSE(form->cmdCancel->Enabled());
    EXPECT_EQ(form->cmdCancel->Caption(), QStringLiteral("Abbrechen"));

    // A second run with a good package (into emptied tables) closes its
    // window on success.
    emptyTargetTables();
    // The same runner is run again with a good package saved over the failing one.
    savePackage();
    run(runner);
    EXPECT_FALSE(dialog);
    EXPECT_TRUE(runner.Success());
    EXPECT_EQ(runner.StatusDesc(), QStringLiteral("Konvertierung erfolgreich abgeschlossen."));
    EXPECT_EQ(runner.progressWindow(), nullptr);
    // The runner no longer points at the first window, but that window is still open; TearDown
    // deletes it.
    EXPECT_TRUE(form->isVisible());  // the first run's window is the user's to close
}

TEST_F(Runner, CancelStopsThePumpAtACommitAndEndsTheRun) {
    // Progress every 100 rows with commits every 200 rows lets the window pass 300 records well
    // before the 3000 customers are done.
    savePackage(QStringLiteral("INSERT INTO Protokoll VALUES ('Kunden kopiert')"), 100);
    DTSRunner runner;
    configure(runner, 200);
    // Press "Abbrechen" once the customers' row shows 300 records.
    const Shown shown =
        runCancelledWhen(runner, [](const std::vector<Row>& rows) { return !rows.empty() && rows[0].count >= 300; });

    EXPECT_EQ(shown.text, QStringLiteral("Die Konvertierung wurde durch den Benutzer abgebrochen."));
    EXPECT_FALSE(shown.detailsButton);
    EXPECT_FALSE(runner.Success());
    const int copied = rowsIn(QStringLiteral("Kunden"));
    EXPECT_GT(copied, 0);
    EXPECT_LT(copied, kCustomers);
    EXPECT_EQ(copied % 200, 0);  // nothing half-committed
    // The steps after the cancelled one never ran.
    EXPECT_EQ(rowsIn(QStringLiteral("Protokoll")), 0);
    ProgressForm* form = runner.progressWindow();
    ASSERT_NE(form, nullptr);
    const std::vector<Row> rows = rowsOf(*form);
    ASSERT_EQ(rows.size(), 3u);
    // The cancelled pump ends as "Fehler" and the two later steps keep "Warte".
    EXPECT_EQ(rows[0].status, QStringLiteral("Fehler"));
    EXPECT_EQ(rows[1].status, QStringLiteral("Warte"));
    EXPECT_EQ(rows[2].status, QStringLiteral("Warte"));
}

TEST_F(Runner, LoadFailureClosesTheWindowAndReachesTheCaller) {
    savePackage();
    DTSRunner runner;
    configure(runner);
    kv::Variant frm = kv::Variant(kv::ObjectRef());
    try {
        // No package named "Fehlt" is in the file; the save flag is left out of this call.
        runner.RunPackage(QStringLiteral("Fehlt"), packageFile, frm);
        ADD_FAILURE() << "no error";
    } catch (const kv::ComError& e) {
        EXPECT_EQ(e.number(), kv::componentError(DTS::DTSErr_PackageNotFound));
        EXPECT_EQ(e.source(), QStringLiteral("DTS.Package"));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(runner.progressWindow(), nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<ProgressForm*>(w), nullptr);
    // The pointer history holds exactly hourglass then default, so the pointer is restored even
    // when loading fails.
    EXPECT_EQ(screen->pointerHistory(), (QVector<int>{kv::vbHourglass, kv::vbDefault}));

    try {
        // Registering the server connection without a database is expected to throw, with
        // DTSRunner as source and its own description.
        runner.SetConnectionProperties(QStringLiteral("Ziel2"), QStringLiteral("S"), QString(), QString(), QString());
        ADD_FAILURE() << "no error";
    } catch (const kv::ComError& e) {
        EXPECT_EQ(e.number(), int32_t(0x80040000u + 5001));
        EXPECT_EQ(e.source(), QStringLiteral("DTSRunner"));
        EXPECT_EQ(e.description(), QStringLiteral("Keine Datenbank angegeben!"));
    }
}

TEST_F(Runner, SavedPackageHoldsNoPasswordAndStillRuns) {
    savePackage();
    DTSRunner runner;
    configure(runner);
    runner.setBatchMode(true);
    // Batch mode with saving turned on, so the prepared package is written back to packageFile.
    run(runner, true);
    EXPECT_TRUE(runner.Success()) << runner.StatusDesc().toStdString();
    EXPECT_EQ(rowsIn(QStringLiteral("Kunden")), kCustomers);
    // The admin password must not appear anywhere in the saved file's text.
    EXPECT_FALSE(fileText(packageFile).contains(kvtest::ServerFixture::adminPassword()));

    // The file now holds the prepared package.
    DTS::Package saved;
    saved.LoadFromStorageFile(packageFile, QString(), {}, {}, QStringLiteral("Umzug"));
    ASSERT_EQ(saved.connections().Count(), 2);
    EXPECT_EQ(saved.connections().byId(2)->m_catalog, QStringLiteral("Neu"));
    EXPECT_TRUE(saved.connections().byId(2)->m_password.isEmpty());
    auto pump = as<DTS::DataPumpTask>(as<DTS::Task>(saved.tasks().Item(kv::Variant(int32_t(3))))->customTaskRef());
    EXPECT_EQ(pump->m_destinationObject, QStringLiteral("[Neu].[dbo].[Artikel]"));
    // The saved pumps carry the task log as exception file, and the package carries the package
    // log as its log file.
    EXPECT_EQ(pump->m_exceptionFile, taskLog);
    EXPECT_EQ(saved.m_logFile, packageLog);
}

TEST_F(Runner, LateBoundByProgId) {
    // Created by ProgID and driven only through late-bound invoke and property calls.
    kv::ObjectRef runner = kv::createObject(QStringLiteral("KVBSql7Uti.DTSRunner"));
    kv::invoke(runner.get(), QStringLiteral("SetConnectionProperties"), kv::vbMethod,
               {kv::Variant(QStringLiteral("Quelle1")), kv::Variant(QString()), kv::Variant(jetFile),
                kv::Variant(QString()), kv::Variant(QString())});
    kv::setProperty(runner.get(), QStringLiteral("BatchMode"), kv::Variant(true));
    kv::setProperty(runner.get(), QStringLiteral("CommitRows"), kv::Variant(int32_t(100)));
    // Success reads true on a runner that has not yet run anything.
    EXPECT_TRUE(kv::getProperty(runner.get(), QStringLiteral("Success")).toBool());
    EXPECT_EQ(kv::invoke(runner.get(), QStringLiteral("StepOrTaskDesc"), kv::vbGet, {kv::Variant(QStringLiteral("x"))})
                  .toString(),
              QStringLiteral("x"));
    // The late-bound call raises the same missing-database error as the direct call.
    EXPECT_COM_ERROR(kv::invoke(runner.get(), QStringLiteral("SetConnectionProperties"), kv::vbMethod,
                                {kv::Variant(QStringLiteral("Ziel2")), kv::Variant(QStringLiteral("S")),
                                 kv::Variant(QString()), kv::Variant(QString()), kv::Variant(QString())}),
                     KVBSql7Uti::kvDTSErrDBNameMissing);
}

TEST(RunnerNames, ConnectionNumbersAndMovedDestinations) {
    const struct {
        const char* name;
        int number;
    } numbers[] = {{"Quelle1", 1}, {"Ziel2", 2}, {"Quelle12", 12}, {"Q007", 7}, {"Ziel", -1}, {"2Ziel", -1},
                   {"", -1},       {"Z99999999999", -1}};
    for (const auto& n : numbers) EXPECT_EQ(connectionNumber(QString::fromLatin1(n.name)), n.number) << n.name;

    const struct {
        const char* name;
        const char* database;
        const char* moved;
    } destinations[] = {
        {"[Alt].[dbo].[Kunden]", "Neu", "[Neu].[dbo].[Kunden]"},
        {"Alt.[DBO].[Kunden]", "Neu", "[Neu].[DBO].[Kunden]"},
        {"[Kunden]", "Neu", "[Kunden]"},
        {"Alt.dbo.Kunden", "Neu", "Alt.dbo.Kunden"},
        {"[Alt].[dbo].[Kunden]", "Neu]; DROP TABLE x --", "[Neu]]; DROP TABLE x --].[dbo].[Kunden]"},
    };
    for (const auto& d : destinations)
        EXPECT_EQ(movedDestination(QString::fromLatin1(d.name), QString::fromLatin1(d.database)),
                  QString::fromLatin1(d.moved))
            << d.name;
}

TEST(ProgressWindow, ShortStepNames) {
    const struct {
        const char* step;
        const char* shortName;
    } cases[] = {
        {"Copy Data from Kunden to [Neu].[dbo].[Kunden] Task", " Kunden"},
        {"Protokoll schreiben", "Protokoll schreiben"},
        {"Copy Data from Kunden", "Copy Data from Kunden"},
        {"Daten to Ziel", "Daten to Ziel"},             // no " from ": whole
        {"Go to Ziel from Kunden", "Go to Ziel from Kunden"},  // " to " before " from "
        {"Copy from to X", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressForm::ShortStepName(QString::fromLatin1(c.step)), QString::fromLatin1(c.shortName)) << c.step;
}

TEST(ProgressWindow, RowsFollowTheirStepText) {
    auto* form = new ProgressForm;
    // Builds the window without a runner; nothing is canceled yet.
    form->loadForm();
    EXPECT_FALSE(form->Canceled().toBool());
    // Before the grid is bound a new text adds a row, the same text twice
    // in a row shares one.
    form->Progress(QStringLiteral("Warte"), QStringLiteral("Copy Data from Kunden to [Neu].[dbo].[Kunden] Task"), 0, {});
    form->Progress(QStringLiteral("Warte"), QStringLiteral("Copy Data from Kunden to X"), 0, {});
    form->Progress(QStringLiteral("Warte"), QStringLiteral("O'Brien's Liste"), 0, {});
    form->Progress(QStringLiteral("Warte"), QStringLiteral("Artikel"), 0, {});
    form->ShowGrid();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(rowsOf(*form).size(), 3u);

    // Afterwards rows are found by their exact text, a quote included.
    form->Progress(QStringLiteral("Gestartet"), QStringLiteral("Copy Data from Kunden to X"), 120, {});
    form->Progress(QStringLiteral("Gestartet"), QStringLiteral("Copy Data from Kunden to X"), 0, {});  // keeps 120
    form->Progress(QStringLiteral("Fehler"), QStringLiteral("O'Brien's Liste"), 0, QStringLiteral("kaputt"));
    // Once a row shows "Fehler", a later "OK" no longer changes its status, but its count is still
    // taken.
    form->Progress(QStringLiteral("OK"), QStringLiteral("O'Brien's Liste"), 5, {});  // stays Fehler
    // Texts are matched case-sensitively, so "artikel" starts a fourth row.
    form->Progress(QStringLiteral("OK"), QStringLiteral("artikel"), 0, {});  // another text: a new row
    EXPECT_EQ(rowsOf(*form), (std::vector<Row>{{QStringLiteral("Gestartet"), QStringLiteral(" Kunden"), 120},
                                               {QStringLiteral("Fehler"), QStringLiteral("O'Brien's Liste"), 5},
                                               {QStringLiteral("Warte"), QStringLiteral("Artikel"), 0},
                                               {QStringLiteral("OK"), QStringLiteral("artikel"), 0}}));
    // The status column of the failed row shows a picture.
    EXPECT_TRUE(form->TDBGrid1->cellPicture(1, *form->TDBGrid1->columns().at(0)).width() > 0);

    // While the package runs the close box asks to cancel and the window
    // stays; before Ready the cancel button only sets the flag; afterwards
    // it closes the window.
    QPointer<ProgressForm> window(form);
    form->setRunning(true);
    // Closing while running only sets Canceled and keeps the window open.
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Canceled().toBool());
    form->setRunning(false);
    QTest::mouseClick(form->cmdCancel->button(), Qt::LeftButton);
    EXPECT_TRUE(form->Canceled().toBool());
    EXPECT_TRUE(form->isVisible());
    // After Ready, Escape, even on the print button, reaches the cancel button and closes and
    // deletes the window.
    form->Ready();
    QTest::keyClick(form->cmdPrint->button(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// A package whose steps can never run (they wait on each other) is refused before anything runs: the run fails,
// shown or in batch mode, and never says it succeeded.
TEST_F(Runner, APackageWhoseStepsCannotRunIsAFailure) {
    savePackage();
    {
        DTS::Package p;
        p.LoadFromStorageFile(packageFile, QString(), {}, {}, QStringLiteral("Umzug"));
        // Steps 1 and 2 are made to wait on each other, while step 3 stays free.
        auto first = as<DTS::Step>(p.steps().Item(kv::Variant(int32_t(1))));
        auto second = as<DTS::Step>(p.steps().Item(kv::Variant(int32_t(2))));
        first->m_precedence->Add(first->m_precedence->New(second->m_name));
        second->m_precedence->Add(second->m_precedence->New(first->m_name));
        p.SaveToStorageFile(packageFile);
    }
    DTSRunner batch;
    configure(batch);
    batch.setBatchMode(true);
    run(batch);
    EXPECT_FALSE(batch.Success());
    EXPECT_EQ(batch.StatusDesc(),
              QStringLiteral("Aus der Datei %1 können Sie evtl. genauere Fehlerinformationen erhalten.").arg(taskLog));
    EXPECT_EQ(rowsIn(QStringLiteral("Kunden")), 0);
    EXPECT_EQ(rowsIn(QStringLiteral("Artikel")), 0);  // nothing ran, not even the free step
    ProgressForm* form = batch.progressWindow();
    ASSERT_NE(form, nullptr);
    const std::vector<Row> rows = rowsOf(*form);
    // The three steps plus one row named after the package, which shows the package's failure.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3], (Row{QStringLiteral("Fehler"), QStringLiteral("Umzug"), 0}));
    delete form;

    DTSRunner shownRun;
    configure(shownRun);
    Shown shown;
    answerErrorDialog(shown);
    run(shownRun);
    EXPECT_EQ(shown.text, failedWithCommitRows());
    // The dialog's details name the circular wait once.
    EXPECT_EQ(shown.details.filter(QStringLiteral("wait for each other in a circle")).size(), 1)
        << shown.details.join('|').toStdString();
    EXPECT_FALSE(shownRun.Success());
}

// Cancel pressed while a chain of SQL steps runs: the package is asked before each step, the steps after the cancel
// never run, and the run reports the user's cancellation.
TEST_F(Runner, CancelBetweenSqlStepsEndsTheRun) {
    constexpr int kSteps = 30;
    {
        DTS::Package p;
        p.m_name = QStringLiteral("Umzug");
        auto c = as<DTS::Connection>(p.connections().New(QStringLiteral("SQLOLEDB.1")));
        c->m_id = 2;
        c->m_name = QStringLiteral("Alt 2");
        c->m_dataSource = QStringLiteral("AltServer");
        p.connections().Add(c);
        for (int i = 1; i <= kSteps; ++i) {
            auto t = as<DTS::Task>(p.tasks().New(QStringLiteral("DTSExecuteSQLTask")));
            t->setName(QStringLiteral("T%1").arg(i));
            as<DTS::ExecuteSQLTask>(t->customTaskRef())->m_connectionId = 2;
            as<DTS::ExecuteSQLTask>(t->customTaskRef())->m_sql =
                QStringLiteral("INSERT INTO Protokoll VALUES ('Zeile %1')").arg(i);
            p.tasks().Add(t);
            auto s = as<DTS::Step>(p.steps().New());
            s->m_name = QStringLiteral("S%1").arg(i);
            s->m_description = QStringLiteral("Zeile %1").arg(i);
            s->m_taskName = t->Name();
            // Each step waits on the one before it, so the thirty SQL steps run strictly in order.
            if (i > 1) s->m_precedence->Add(s->m_precedence->New(QStringLiteral("S%1").arg(i - 1)));
            p.steps().Add(s);
        }
        p.SaveToStorageFile(packageFile);
    }
    DTSRunner runner;
    configure(runner);
    // Press "Abbrechen" once the 23rd step shows "OK".
    const Shown shown = runCancelledWhen(
        runner, [](const std::vector<Row>& rows) { return rows.size() >= 23 && rows[22].status == QLatin1String("OK"); });
    EXPECT_EQ(shown.text, QStringLiteral("Die Konvertierung wurde durch den Benutzer abgebrochen."));
    EXPECT_FALSE(runner.Success());
    const int ran = rowsIn(QStringLiteral("Protokoll"));
    EXPECT_GE(ran, 23);
    EXPECT_LT(ran, kSteps);
    ProgressForm* form = runner.progressWindow();
    ASSERT_NE(form, nullptr);
    const std::vector<Row> rows = rowsOf(*form);
    ASSERT_GE(rows.size(), size_t(kSteps));
    // Rows follow step order with one insert per step, so the row at index `ran` is the first step
    // that never ran.
    EXPECT_EQ(rows[size_t(ran)].status, QStringLiteral("Warte"));
    EXPECT_EQ(rows[kSteps - 1].status, QStringLiteral("Warte"));
}

// The progress window's printout ("Drucken") as the window shows it: each
// column in its width and alignment, and the state of every step as the
// picture the grid shows for it, so that a failed step does not look like a
// successful one on paper.
TEST(ProgressPrintout, ColumnsAndStatesPrintAsTheWindowShowsThem) {
    const QString states[] = {QStringLiteral("Warte"), QStringLiteral("Gestartet"), QStringLiteral("OK"),
                              QStringLiteral("Fehler")};
    // a window whose first step is in `state`, beside steps in every state
    const auto window = [&](const QString& state) {
        auto form = std::make_unique<ProgressForm>();
        form->Progress(state, QStringLiteral("Copy Data from Kunden to [Neu].[dbo].[Kunden] Task"), 120,
                       state == QStringLiteral("Fehler") ? QStringLiteral("Zeile abgelehnt") : QString());
        for (const QString& other : states)
            form->Progress(other, QStringLiteral("Schritt ") + other, 7,
                           other == QStringLiteral("Fehler") ? QStringLiteral("Zeile abgelehnt") : QString());
        form->ShowGrid();
        return form;
    };

    const auto form = window(QStringLiteral("Fehler"));
    kvtest::PrintRecording printout;
    TrueDBGrid::TDBGrid::setPrintTargetForTests(&printout);
    QTest::mouseClick(form->cmdPrint->button(), Qt::LeftButton);
    TrueDBGrid::TDBGrid::setPrintTargetForTests(nullptr);
    EXPECT_EQ(printout.title, QStringLiteral("Konvertierungsfortschritt"));
    struct ColumnCase {
        const char* caption;
        float width;
        Qt::Alignment alignment;
    } columns[] = {
        {"Status", 700, Qt::AlignHCenter}, {"Schritt", 4800, Qt::AlignLeft}, {"Datensätze", 1500, Qt::AlignRight}};
    ASSERT_EQ(printout.columns.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(columns[i].caption);
        EXPECT_EQ(printout.columns[i].caption, QString::fromUtf8(columns[i].caption));
        EXPECT_EQ(printout.columns[i].width, columns[i].width);
        EXPECT_EQ(printout.columns[i].alignment, columns[i].alignment);
    }
    ASSERT_EQ(printout.cells.size(), 5);
    EXPECT_EQ(printout.rows[0].mid(1), (QStringList{QStringLiteral(" Kunden"), QStringLiteral("120")}));
    // every state prints as the window's picture of it, and no two alike
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        const QPixmap shown = form->TDBGrid1->cellPicture(r, *form->TDBGrid1->columns().at(0));
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(printout.cells[r][0].picture.toImage(), shown.toImage());
    }
    // Row 0 repeats the "Fehler" state, so only rows 1 to 4, one per state, are compared pairwise.
    for (int a = 1; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b)
            EXPECT_NE(printout.cells[a][0].picture.toImage(), printout.cells[b][0].picture.toImage()) << a << b;

    // on paper: the first step's state alone changes the Status column, and
    // every state looks different
    QList<QList<QImage>> pages;
    for (const QString& state : states) {
        const auto shown = window(state);
        // Each window is rendered to page images with its caption as title, and the images are
        // kept under the state's name.
        pages << kvtest::printoutPages(*shown->TDBGrid1, kv::Variant(shown->Caption()));
        kvtest::savePrintout(pages.last(), QStringLiteral("progress-") + state);
    }
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) {
            SCOPED_TRACE((states[a] + QStringLiteral(" against ") + states[b]).toStdString());
            // Two windows differ only in their first row's state, so every difference must lie on
            // the first page, within the Status column's printed width of 700.
            const kvtest::PrintDifference d = kvtest::printDifference(pages[a], pages[b]);
            EXPECT_EQ(d.page, 0);
            EXPECT_GE(d.box.left(), 0);
            EXPECT_LE(d.box.right(), kvtest::printPixels(700) + 1);
        }
}
