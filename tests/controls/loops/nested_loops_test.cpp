// Components that process window messages while they work (a message loop
// inside a call) and what a host or user may do meanwhile. Each loop of the
// product meets each upset that can reach it; every one ends cleanly: the
// work stops or finishes, the call returns, the host goes on.
//
// | loop (call)                          | control removed | form unloaded | form deleted | owner deleted | called
// again | connection closed |
// |--------------------------------------|-----------------|---------------|--------------|---------------|--------------|-------------------|
// | serial-number search (DoEvents/row)  | stops           | finishes      | stops        | stops (later) | ignored |
// fails, rows kept  | | up/down box (DoEvents after a step)  | (open)          | ends          | (open)       | ends
// (later)  | steps twice  | -                 | | message box (exec)                   | -               | closed |
// returns      | returns       | both answer  | -                 | | error dialog (exec)                  | - | closed
// | returns 0    | returns 0     | plain box    | -                 | | modal form (Show vbModal)            | goes on
// | returns       | returns      | goes on       | 400          | -                 | | popup menu (waiting) | - |
// closes        | returns      | returns       | second shown | -                 | | package runner (progress window)
// | -               | runs on       | runs on      | runs on       | refused (5)  | -                 | | file dialog,
// customize dialog (exec) | -               | -             | -            | returns       | -            | - |
//
// "-": the loop has no such thing. Controls of the progress window and the
// modal form are made at design time and cannot be removed (365); the
// package runs on connections of its own.
#include "controls/folder/KeywordTestSupport.h"
#include "controls/folder/SerialSearch.h"
#include "controls/input/UpDownBox.h"
#include "errors/KVError.h"
#include "errors/frmErroroutput.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/controls/ActiveBar.h"
#include "platform/demo/DemoDatabase.h"
#include "platform/dts/Package.h"
#include "platform/dts/Tasks.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/grids/BoundGrid.h"
#include "platform/grids/FlexGrid.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/FileDialogs.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "sqladmin/DTSRunner.h"
#include "sqladmin/ProgressForm.h"
#include "support/CustomerRows.h"
#include "support/DbFixture.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

enum class Upset {
    ControlRemoved,
    FormUnloaded,
    FormDeleted,
    OwnerDeleted,
    OwnerDeletedLater,
    CalledAgain,
    ConnectionClosed
};

const char* nameOf(Upset u) {
    switch (u) {
    case Upset::ControlRemoved: return "control removed";
    case Upset::FormUnloaded: return "form unloaded";
    case Upset::FormDeleted: return "form deleted";
    case Upset::OwnerDeleted: return "owner window deleted";
    case Upset::OwnerDeletedLater: return "owner window deleted later (deleteLater)";
    case Upset::CalledAgain: return "the same call again from inside";
    case Upset::ConnectionClosed: return "connection closed";
    }
    return "";
}

// Runs `upset` once, from the message loop of the call under test, as soon
// as `ready` says the loop works on what it is meant to.
class WhileItRuns {
public:
    WhileItRuns(std::function<bool()> ready, std::function<void()> upset)
        : m_ready(std::move(ready)), m_upset(std::move(upset)) {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_done || !m_ready()) return;
            m_done = true;
            m_timer.stop();
            m_upset();
        });
        m_timer.start();
    }
    bool happened() const { return m_done; }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_upset;
    QTimer m_timer;
    bool m_done = false;
};

// The host goes on: its message loop runs and deletes what was left for
// later.
void hostGoesOn() {
    QTest::qWait(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A host window, shown and active, as a component's owner.
QPointer<VB::Form> shownHostWindow() {
    QPointer<VB::Form> form = new VB::Form;
    form->setObjectName(QStringLiteral("frmHost"));
    form->resize(400, 300);
    form->Show();
    QApplication::setActiveWindow(form);
    return form;
}

}  // namespace

// ---------------------------------------------------------- serial-number search

namespace {

class SerialSearchLoop : public ::testing::Test {
protected:
    // A demo database with enough documents that the search still runs
    // when the upset comes.
    std::shared_ptr<ADODB::Connection> searchDatabase(const QString& name) {
        auto made = databases.open(name);
        kvdemo::fillDemoDatabase(*made);
        made->BeginTrans();
        for (int i = 0; i < kDocuments; ++i) {
            const QString number = QStringLiteral("L-%1").arg(i, 4, 10, QLatin1Char('0'));
            made->Execute(QStringLiteral("INSERT INTO Rechnungskopf (SessionID, Status, Belegnummer, Belegdatum, "
                                         "Bez1) VALUES ('-', 'A', '%1', #1/5/2023#, 'Kunde')")
                              .arg(number));
            made->Execute(QStringLiteral("INSERT INTO Rechnungspos (SessionID, Status, Belegnummer, Position, "
                                         "Zeilentyp, Seriennummern) VALUES ('-', 'A', '%1', 1, 'A', 'SN-L')")
                              .arg(number));
        }
        made->CommitTrans();
        return made;
    }

    // A search control added at run time to a shown host form.
    kvBasCtl::SNSearch* addSearch(VB::Form& form) {
        auto* controls = qobject_cast<VB::ControlsCollection*>(form.Controls());
        auto* search = qobject_cast<kvBasCtl::SNSearch*>(
            controls->Add(QStringLiteral("kvBasCtl.SNSearch"), QStringLiteral("SNSearch1")));
        search->setGeometry(0, 0, VB::pixelsX(10700), VB::pixelsY(6000));
        search->setVisible_(true);
        search->setConnection(conn);
        return search;
    }

    static constexpr int kDocuments = 150;  // with the serial number searched
    TestDatabases databases{kvdemo::Dialect::Jet};
    std::shared_ptr<ADODB::Connection> conn;
    kv::ServiceScope<kv::ScriptedMessageBox> box;
};

}  // namespace

TEST_F(SerialSearchLoop, EachUpsetWhileTheSearchRunsEndsCleanly) {
    struct Case {
        Upset upset;
        bool controlStays;  // the control is there once the host went on
        bool allRows;       // the search ran to its end
        QString message;    // the message box shown at the end, if any
    };
    const Case cases[] = {
        {Upset::ControlRemoved, false, false, {}},
        {Upset::FormUnloaded, false, false, {}},  // a control added at run time goes with the form
        {Upset::FormDeleted, false, false, {}},
        {Upset::OwnerDeletedLater, false, false, {}},
        {Upset::CalledAgain, true, true, {}},  // the second search is ignored
        {Upset::ConnectionClosed, true, false, QStringLiteral("Die Suche ist fehlgeschlagen.")},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.upset));
        box->clear();
        conn = searchDatabase(QStringLiteral("Suche%1").arg(++number));
        QPointer<VB::Form> form = shownHostWindow();
        QPointer<kvBasCtl::SNSearch> search = addSearch(*form);
        int rowsAtUpset = 0;
        int rowsAfterSecondCall = -1;
        WhileItRuns upset([&] { return search && search->isSearching() && search->grid()->Rows() >= 5; },
                          [&] {
                              rowsAtUpset = search->grid()->Rows();
                              auto* controls = qobject_cast<VB::ControlsCollection*>(form->Controls());
                              switch (c.upset) {
                              case Upset::ControlRemoved:
                                  controls->Remove(kv::Variant(QStringLiteral("SNSearch1")));
                                  break;
                              case Upset::FormUnloaded: VB::Unload(*form); break;
                              case Upset::FormDeleted: delete form.data(); break;
                              case Upset::OwnerDeletedLater: form->deleteLater(); break;
                              case Upset::CalledAgain:
                                  search->SearchSN(QStringLiteral("SN-L"));
                                  rowsAfterSecondCall = search->grid()->Rows();
                                  break;
                              case Upset::ConnectionClosed: conn->Close(); break;
                              default: break;
                              }
                          });
        search->SearchSN(QStringLiteral("SN-L"));
        ASSERT_TRUE(upset.happened());
        hostGoesOn();
        EXPECT_EQ(!search.isNull(), c.controlStays);
        if (c.upset == Upset::CalledAgain) {
            EXPECT_EQ(rowsAfterSecondCall, rowsAtUpset);
        }
        if (search) {
            EXPECT_FALSE(search->isSearching());
            if (c.allRows) {
                EXPECT_EQ(search->grid()->Rows(), kDocuments + 1);
            } else {
                EXPECT_GE(search->grid()->Rows(), rowsAtUpset - 1);  // the rows found are kept
            }
        }
        if (c.message.isEmpty()) {
            EXPECT_TRUE(box->prompts().isEmpty()) << box->prompts().join('|').toStdString();
        } else {
            ASSERT_EQ(box->shown().size(), 1);
            EXPECT_TRUE(box->shown()[0].prompt.startsWith(c.message)) << box->shown()[0].prompt.toStdString();
        }
        delete form.data();
        if (!conn->State()) conn = searchDatabase(QStringLiteral("Weiter%1").arg(number));
        // The host goes on: a new search on a new form finds every row.
        QPointer<VB::Form> next = shownHostWindow();
        kvBasCtl::SNSearch* again = addSearch(*next);
        box->clear();
        again->SearchSN(QStringLiteral("SN-L"));
        EXPECT_EQ(again->grid()->Rows(), kDocuments + 1);
        delete next.data();
    }
}

// ---------------------------------------------------------- up/down box

// The up/down box processes messages after each step it announces with
// DataChanged; the host's handler may take the box away right there.
TEST(UpDownBoxLoop, EachUpsetFromTheStepsHandlerEndsCleanly) {
    struct Case {
        Upset upset;
        bool boxStays;
        int steps;  // DataChanged raised
    };
    // Not in the table: the box removed or its form deleted at once from the
    // handler. The handler runs inside the click of the box's own button,
    // which the deletion would take from under that click.
    const Case cases[] = {
        {Upset::FormUnloaded, false, 1},
        {Upset::OwnerDeletedLater, false, 1},
        {Upset::CalledAgain, true, 2},  // a step of the down button inside the up button's

    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.upset));
        QPointer<VB::Form> form = shownHostWindow();
        auto* controls = qobject_cast<VB::ControlsCollection*>(form->Controls());
        QPointer<kvBasCtl::UpDownBox> box = qobject_cast<kvBasCtl::UpDownBox*>(
            controls->Add(QStringLiteral("kvBasCtl.UpDownBox"), QStringLiteral("UpDownBox1")));
        ASSERT_TRUE(box);
        box->setVisible_(true);
        QApplication::processEvents();
        QWidget* up = box->findChild<QWidget*>(QStringLiteral("imgUp"));
        QWidget* down = box->findChild<QWidget*>(QStringLiteral("imgDown"));
        ASSERT_TRUE(up && down);
        // A user's click, through the window.
        const auto click = [](QWidget* button) {
            QWindow* window = button->window()->windowHandle();
            const QPoint at = button->mapTo(button->window(), button->rect().center());
            QTest::mousePress(window, Qt::LeftButton, {}, at);
            QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        };
        int steps = 0;
        QObject::connect(box, &kvBasCtl::UpDownBox::DataChanged, box, [&] {
            if (++steps > 1) return;
            switch (c.upset) {
            case Upset::ControlRemoved: controls->Remove(kv::Variant(QStringLiteral("UpDownBox1"))); break;
            case Upset::FormUnloaded: VB::Unload(*form); break;
            case Upset::FormDeleted: delete form.data(); break;
            case Upset::OwnerDeletedLater: form->deleteLater(); break;
            case Upset::CalledAgain: click(down); break;
            default: break;
            }
        });
        click(up);
        hostGoesOn();
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(!box.isNull(), c.boxStays);
        if (box) {
            EXPECT_EQ(box->FieldValue(), 0);  // up, then down
        }
        delete form.data();
    }
}

// ---------------------------------------------------------- message box, error dialog

namespace {

// The modal window that is up, other than `except`.
QWidget* modalUp(QWidget* except = nullptr) {
    QWidget* m = QApplication::activeModalWidget();
    return m && m != except ? m : nullptr;
}

// What the upsets of a modal box do; `calledAgain` makes the same call from
// inside and answers what it shows.
void upsetModal(Upset upset, QPointer<VB::Form>& owner, const std::function<void()>& calledAgain) {
    QWidget* modal = QApplication::activeModalWidget();
    switch (upset) {
    case Upset::FormUnloaded: modal->close(); break;
    case Upset::FormDeleted: delete modal; break;
    case Upset::OwnerDeleted: delete owner.data(); break;
    case Upset::OwnerDeletedLater: owner->deleteLater(); break;
    case Upset::CalledAgain: {
        // The inner box is answered first, then the outer one.
        QPointer<QWidget> outer = modal;
        WhileItRuns inner([outer] { return modalUp(outer) != nullptr; }, [] { modalUp()->close(); });
        calledAgain();
        if (outer) outer->close();
        break;
    }
    default: break;
    }
}

}  // namespace

TEST(ModalBoxLoop, AMessageBoxEndsCleanlyWhateverHappensToItOrItsOwner) {
    struct Case {
        Upset upset;
        int expected;  // the answer the call returns
    };
    // vbYesNoCancel: Cancel closes it; its owner taking it along answers so too.
    const Case cases[] = {
        {Upset::FormUnloaded, kv::vbCancel}, {Upset::FormDeleted, kv::vbCancel},
        {Upset::OwnerDeleted, kv::vbCancel}, {Upset::OwnerDeletedLater, kv::vbCancel},
        {Upset::CalledAgain, kv::vbCancel},
    };
    kv::ServiceScope<kv::QtMessageBox> real;
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.upset));
        QPointer<VB::Form> owner = shownHostWindow();
        int innerAnswer = 0;
        WhileItRuns upset([] { return modalUp() != nullptr; },
                          [&] {
                              upsetModal(c.upset, owner, [&] {
                                  innerAnswer = kv::MsgBox(QStringLiteral("Noch einmal?"), kv::vbOKCancel);
                              });
                          });
        kvtest::ModalWatchdog watchdog(5000);
        const int answer = kv::MsgBox(QStringLiteral("Speichern?"), kv::vbYesNoCancel);
        EXPECT_FALSE(watchdog.leftOpen());
        ASSERT_TRUE(upset.happened());
        EXPECT_EQ(answer, c.expected);
        if (c.upset == Upset::CalledAgain) {
            EXPECT_EQ(innerAnswer, kv::vbCancel);
        }
        hostGoesOn();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        delete owner.data();
    }
}

TEST(ModalBoxLoop, TheErrorDialogEndsCleanlyWhateverHappensToItOrItsOwner) {
    struct Case {
        Upset upset;
        int expected;
        int plainBoxes;  // boxes the inner call showed
    };
    const Case cases[] = {
        {Upset::FormUnloaded, 0, 0},      {Upset::FormDeleted, 0, 0}, {Upset::OwnerDeleted, 0, 0},
        {Upset::OwnerDeletedLater, 0, 0}, {Upset::CalledAgain, 0, 1},
    };
    KVHError::KVError& report = kv::globalInstance<KVHError::KVError>();
    kv::ServiceScope<kv::ScriptedMessageBox> box;
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.upset));
        report.KVClearError();
        QPointer<VB::Form> owner = shownHostWindow();
        WhileItRuns upset([] { return qobject_cast<KVHError::frmErroroutput*>(modalUp()) != nullptr; },
                          [&] {
                              upsetModal(c.upset, owner,
                                         [&] { report.KVErrShow(kv::Variant(QStringLiteral("Der zweite Fehler."))); });
                          });
        kvtest::ModalWatchdog watchdog(5000);
        const int answer = report.KVErrShow(kv::Variant(QStringLiteral("Die Datei fehlt.")));
        EXPECT_FALSE(watchdog.leftOpen());
        ASSERT_TRUE(upset.happened());
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(box->shown().size(), c.plainBoxes);
        box->clear();
        hostGoesOn();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(report.KVErrCount(), 0);  // what was shown is done with
        delete owner.data();
    }
}

// ---------------------------------------------------------- modal form, popup menu

TEST(FormLoop, AModalFormEndsCleanlyWhateverHappensToItOrItsOwner) {
    struct Case {
        Upset upset;
        bool formStays;
        int innerError;  // raised by the call made again
    };
    const Case cases[] = {
        {Upset::ControlRemoved, true, 0}, {Upset::FormUnloaded, true, 0},  {Upset::FormDeleted, false, 0},
        {Upset::OwnerDeleted, true, 0},   {Upset::CalledAgain, true, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.upset));
        QPointer<VB::Form> owner = shownHostWindow();
        QPointer<VB::Form> form = new VB::Form;
        auto* controls = qobject_cast<VB::ControlsCollection*>(form->Controls());
        controls->Add(QStringLiteral("VB.TextBox"), QStringLiteral("Text1"));
        int innerError = 0;
        WhileItRuns upset([&] { return form && QApplication::activeModalWidget() == form; },
                          [&] {
                              switch (c.upset) {
                              case Upset::ControlRemoved:
                                  controls->Remove(kv::Variant(QStringLiteral("Text1")));
                                  VB::Unload(*form);
                                  break;
                              case Upset::FormUnloaded: VB::Unload(*form); break;
                              case Upset::FormDeleted: delete form.data(); break;
                              case Upset::OwnerDeleted:
                                  delete owner.data();
                                  QTimer::singleShot(0, form, [&] { VB::Unload(*form); });
                                  break;
                              case Upset::CalledAgain: try { form->Show(kv::Variant(int32_t(VB::vbModal)));
                                  } catch (const kv::ComError& e) {
                                      innerError = e.number();
                                  }
                                  VB::Unload(*form);
                                  break;
                              default: break;
                              }
                          });
        form->Show(kv::Variant(int32_t(VB::vbModal)), kv::Variant(kv::borrow(owner.data())));
        ASSERT_TRUE(upset.happened());
        EXPECT_EQ(innerError, c.innerError);
        hostGoesOn();
        EXPECT_EQ(!form.isNull(), c.formStays);
        if (form) {
            EXPECT_FALSE(form->isVisible());
        }
        delete form.data();
        delete owner.data();
    }
}

TEST(FormLoop, APopupMenuEndsCleanlyWhenItsFormGoes) {
    const Upset cases[] = {Upset::FormUnloaded, Upset::FormDeleted, Upset::OwnerDeletedLater};
    const bool waited = VB::popupMenusWait();
    VB::setPopupMenusWait(true);
    for (Upset u : cases) {
        SCOPED_TRACE(nameOf(u));
        QPointer<VB::Form> form = shownHostWindow();
        auto* top = new VB::Menu(QStringLiteral("mnuKontext"), QStringLiteral("Kontext"), form);
        top->addItem(QStringLiteral("mnuOeffnen"), QStringLiteral("Öffnen"));
        WhileItRuns upset([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
                          [&] {
                              if (u == Upset::FormUnloaded) {
                                  VB::Unload(*form);
                                  if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
                              } else if (u == Upset::FormDeleted) {
                                  delete form.data();
                              } else {
                                  form->deleteLater();
                              }
                          });
        form->PopupMenu(top);
        ASSERT_TRUE(upset.happened());
        hostGoesOn();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        delete form.data();
    }
    VB::setPopupMenusWait(waited);
}

// ---------------------------------------------------------- file and customize dialogs

TEST(DialogLoop, DialogsOfTheRuntimeReturnWhenTheirOwnerGoes) {
    const Upset cases[] = {Upset::OwnerDeleted, Upset::OwnerDeletedLater};
    for (Upset u : cases) {
        SCOPED_TRACE(nameOf(u));
        {
            QPointer<VB::Form> owner = shownHostWindow();
            WhileItRuns upset([] { return modalUp() != nullptr; },
                              [&] { u == Upset::OwnerDeleted ? delete owner.data() : owner->deleteLater(); });
            kv::QtFileDialogs dialogs;
            kv::FileDialogRequest request;
            request.owner = static_cast<long long>(owner->winId());
            QString directory, name;
            EXPECT_FALSE(dialogs.selectFile(request, directory, name));
            ASSERT_TRUE(upset.happened());
            hostGoesOn();
            EXPECT_TRUE(owner.isNull());
        }
        {
            QPointer<VB::Form> owner = shownHostWindow();
            QPointer<ActiveBarLibrary::ActiveBar> bar = new ActiveBarLibrary::ActiveBar(owner->client());
            WhileItRuns upset([] { return modalUp() != nullptr; },
                              [&] { u == Upset::OwnerDeleted ? delete owner.data() : owner->deleteLater(); });
            bar->Customize();
            ASSERT_TRUE(upset.happened());
            hostGoesOn();
            EXPECT_TRUE(owner.isNull());
        }
    }
}

// ---------------------------------------------------------- package runner

namespace {

class PackageLoop : public ::testing::Test {
protected:
    void SetUp() override {
        kv::globalInstance<KVHError::KVError>().KVClearError();
        jetFile = dir.file(QStringLiteral("alt.mdb"));
        auto jet = kvtest::createJetDatabase(jetFile);
        kvtest::fillCustomers(jet, kCustomers);
        jet->Close();
        server
            .createDatabase(QStringLiteral("Neu"), QStringLiteral("CREATE TABLE Kunden (Nr INT NOT NULL PRIMARY KEY, "
                                                                  "Name NVARCHAR(50) NOT NULL, PLZ NVARCHAR(5), "
                                                                  "Umsatz FLOAT)\nGO\n"))
            ->Close();
        packageFile = dir.file(QStringLiteral("pakete.dts"));
        // One pump of the customers, showing its progress every 100 rows.
        DTS::Package p;
        p.m_name = QStringLiteral("Umzug");
        for (int id : {1, 2}) {
            auto c = kvtest::as<DTS::Connection>(p.connections().New(id == 1 ? QStringLiteral("Microsoft.Jet.OLEDB.4.0")
                                                                             : QStringLiteral("SQLOLEDB.1")));
            c->m_id = id;
            c->m_name = QStringLiteral("Alt %1").arg(id);
            p.connections().Add(c);
        }
        auto task = kvtest::as<DTS::Task>(p.tasks().New(QStringLiteral("DTSDataPumpTask")));
        task->setName(QStringLiteral("KundenPumpe"));
        auto pump = kvtest::as<DTS::DataPumpTask>(task->customTaskRef());
        pump->m_sourceId = 1;
        pump->m_sourceObject = QStringLiteral("Kunden");
        pump->m_destinationId = 2;
        pump->m_destinationObject = QStringLiteral("[Alt].[dbo].[Kunden]");
        pump->m_progressRows = 100;
        p.tasks().Add(task);
        auto step = kvtest::as<DTS::Step>(p.steps().New());
        step->m_name = QStringLiteral("Schritt Kunden");
        step->m_description = QStringLiteral("Kunden kopieren");
        step->m_taskName = QStringLiteral("KundenPumpe");
        p.steps().Add(step);
        p.SaveToStorageFile(packageFile);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<KVBSql7Uti::ProgressForm*>(w)) delete form;
        kv::Err().Clear();
    }
    void configure(KVBSql7Uti::DTSRunner& runner) {
        runner.SetConnectionProperties(QStringLiteral("Quelle1"), QString(), jetFile, QString(), QString());
        runner.SetConnectionProperties(QStringLiteral("Ziel2"), server.serverName(), QStringLiteral("Neu"),
                                       kvtest::ServerFixture::adminUser(), kvtest::ServerFixture::adminPassword());
        runner.setCommitRows(500);
        runner.setTaskLog(dir.file(QStringLiteral("import.log")));
        runner.setBatchMode(true);
    }
    int customersArrived() {
        auto c = server.connect(QStringLiteral("Neu"));
        return c->Execute(QStringLiteral("SELECT COUNT(*) FROM Kunden"))->value(0).toLong();
    }
    void emptyTarget() { server.connect(QStringLiteral("Neu"))->Execute(QStringLiteral("DELETE FROM Kunden")); }

    static constexpr int kCustomers = 2000;
    kvtest::TempDir dir;
    kvtest::ServerFixture server;
    QString jetFile, packageFile;
};

}  // namespace

// RunPackage returns once the package has run, whatever the host does while
// its progress window processes messages; a RunPackage made meanwhile (from
// an event handler) is refused, and the running one goes on.
TEST_F(PackageLoop, EachUpsetWhileThePackageRunsEndsCleanly) {
    struct Case {
        Upset upset;
        int innerError;  // raised by the call made again
    };
    const Case cases[] = {
        {Upset::FormUnloaded, 0},
        {Upset::FormDeleted, 0},
        {Upset::OwnerDeleted, 0},
        {Upset::OwnerDeletedLater, 0},
        {Upset::CalledAgain, kv::rt::InvalidProcedureCall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.upset));
        emptyTarget();
        KVBSql7Uti::DTSRunner runner;
        configure(runner);
        QPointer<VB::Form> owner = shownHostWindow();
        int innerError = 0;
        int arrivedAtUpset = -1;
        WhileItRuns upset(
            [&] {
                KVBSql7Uti::ProgressForm* window = runner.progressWindow();
                return window && window->gridBound() && window->TDBGrid1->rowCount() > 0;
            },
            [&] {
                arrivedAtUpset = customersArrived();
                switch (c.upset) {
                case Upset::FormUnloaded: runner.progressWindow()->unloadForm(VB::vbFormCode); break;
                case Upset::FormDeleted: delete runner.progressWindow(); break;
                case Upset::OwnerDeleted: delete owner.data(); break;
                case Upset::OwnerDeletedLater: owner->deleteLater(); break;
                case Upset::CalledAgain:
                    try {
                        kv::Variant none = kv::Variant(kv::ObjectRef());
                        runner.RunPackage(QStringLiteral("Umzug"), packageFile, none);
                    } catch (const kv::ComError& e) {
                        innerError = e.number();
                    }
                    break;
                default: break;
                }
            });
        kv::Variant frm = kv::Variant(kv::borrow(owner.data()));
        runner.RunPackage(QStringLiteral("Umzug"), packageFile, frm);
        ASSERT_TRUE(upset.happened());
        // The call returned once the package had run: every row arrived.
        EXPECT_LT(arrivedAtUpset, kCustomers);
        EXPECT_EQ(customersArrived(), kCustomers);
        EXPECT_TRUE(runner.Success());
        EXPECT_EQ(runner.StatusDesc(), QStringLiteral("Konvertierung erfolgreich abgeschlossen."));
        EXPECT_EQ(innerError, c.innerError);
        hostGoesOn();
        delete owner.data();
        // The runner runs again.
        emptyTarget();
        kv::Variant none = kv::Variant(kv::ObjectRef());
        runner.RunPackage(QStringLiteral("Umzug"), packageFile, none);
        EXPECT_TRUE(runner.Success());
        EXPECT_EQ(customersArrived(), kCustomers);
    }
}
