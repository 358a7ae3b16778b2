#include "dbupdate/Pages.h"

#include "dbupdate/DBUpdate.h"
#include "errors/KVError.h"
#include "errors/KVErrorTypes.h"
#include "platform/ado/Recordset.h"
#include "platform/grids/BoundGrid.h"
#include "platform/grids/CommonControls.h"
#include "platform/object/ComError.h"
#include "platform/services/Services.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace KVSQLConv3 {

namespace {

const QString WizardCaption = QStringLiteral("KORVANT Datenbank Update");
const QString MessageTitle = QStringLiteral("Datenbank Update");
constexpr int Hourglass = 11;

// A handler's statements run with errors ignored; nothing reaches Qt.
template <class F>
void quietly(F&& f) {
    kv::resumeNext(std::forward<F>(f), kv::OnError::LeaveErr);
}

int ask(const QString& text, int32_t kind, const kv::Variant& source, int buttons, const kv::Variant& title,
        bool details) {
    KVHError::KVError reporting;
    return reporting.KVErrShow(text, kind, source, buttons, title, details);
}

}  // namespace

void showPage(VB::Form* page) {
    updateModule().page = page;
    page->Show(VB::vbModeless);
}

bool confirmCancel(const QString& source) {
    const QString text = QStringLiteral("Wenn Sie das Datenbank Update beenden, müssen Sie eine "
                                        "Datenbankrücksicherung durchführen.\r\nWollen Sie das Update wirklich beenden?");
    return ask(text, KVHError::ERR_INFORMATION, source, kv::vbYesNo, kv::Variant::missing(), false) == kv::vbYes;
}

// ---------------------------------------------------------------- frame

WizardPage::WizardPage(const QString& name) {
    setName(name);
    setCaption(WizardCaption);
    setStartUpPosition(2);  // centre of the screen
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(VB::pixelsX(7620), VB::pixelsY(3810));
    Shape1 = place<VB::Shape>(QStringLiteral("Shape1"), 0, 0, 7620, 1455);
    Shape1->setBackStyle(1);
    Shape1->setFillStyle(0);
    Shape1->setFillColor(int(0x80000005));    // window
    Shape1->setBorderColor(int(0x80000003));  // inactive title bar
    Image1 = place<VB::Image>(QStringLiteral("Image1"), 45, 45, 3585, 780);
    Label1 = label(QStringLiteral("Label1"), QStringLiteral("SQL-Datenbank Update"), 15, 855, 3195, 390);
    Label1->setAlignment(2);
    Label1->setBackColor(int(0x8000000E));  // highlighted text
    quietly([&] {
        QObject* font = Label1->FontObject();
        kv::setProperty(font, QStringLiteral("Name"), QStringLiteral("Times New Roman"));
        kv::setProperty(font, QStringLiteral("Size"), 15.75);
    });
}

VB::CommandButton* WizardPage::button(const QString& name, const QString& caption, double left, double top,
                                      double width, double height) {
    auto* b = place<VB::CommandButton>(name, left, top, width, height);
    b->setCaption(caption);
    return b;
}

VB::Label* WizardPage::label(const QString& name, const QString& caption, double left, double top, double width,
                             double height, QWidget* container) {
    auto* l = place<VB::Label>(name, left, top, width, height, container);
    l->setCaption(caption);
    l->setWordWrap(true);
    return l;
}

void WizardPage::close_() {
    VB::Unload(*this);
    deleteLater();
}

// ---------------------------------------------------------------- first page

frmDBUpdateMain::frmDBUpdateMain() : WizardPage(QStringLiteral("frmDBUpdateMain")) {
    Label2 = label(QStringLiteral("Label2"),
                   QStringLiteral("Willkommen zum Datenbank Update. Ihre Datenbank wird nun auf den aktuellen Stand "
                                  "gebracht. Bevor Sie dieses Update starten, müssen Sie die Datenbank auf Fehler "
                                  "überprüfen und eine Datenbanksicherung durchführen."),
                   450, 1575, 6720, 735);
    chkSaveDB = place<VB::CheckBox>(QStringLiteral("chkSaveDB"), 450, 2445, 6615, 420);
    chkSaveDB->setCaption(
        QStringLiteral("Ja, ich habe die Datenbank auf Fehler geprüft und eine Sicherung durchgeführt!"));
    cmdOK = button(QStringLiteral("cmdOK"), QStringLiteral("&Weiter"), 6210, 3420, 1350, 330);
    cmdOK->setDefault(true);
    cmdOK->setEnabled_(false);
    cmdCancel = button(QStringLiteral("cmdCancel"), QStringLiteral("A&bbrechen"), 60, 3420, 1350, 330);

    connect(chkSaveDB, &VB::Control::Click, this, [this] { quietly([&] { cmdOK->setEnabled_(chkSaveDB->Value() == 1); }); });
    connect(cmdOK, &VB::Control::Click, this, [this] {
        quietly([&] { close_(); });
        quietly([&] { showPage(new frmDBUpdateRun); });
    });
    connect(cmdCancel, &VB::Control::Click, this, [this] {
        quietly([&] {
            if (!confirmCancel(QStringLiteral("frmDBUpdateMain"))) return;
            updateModule().UpdateState = UpdateEnded;
            close_();
        });
    });
}

// ---------------------------------------------------------------- run page

frmDBUpdateRun::frmDBUpdateRun() : WizardPage(QStringLiteral("frmDBUpdateRun")) {
    Frame1 = place<VB::Frame>(QStringLiteral("Frame1"), 0, 1485, 7620, 1815);
    QWidget* inner = Frame1->area();
    Label2 = label(QStringLiteral("Label2"), QStringLiteral("Status:"), 180, 270, 600, 240, inner);
    lblStatus = label(QStringLiteral("lblStatus"), QString(), 180, 495, 6945, 285, inner);
    lblStart = label(QStringLiteral("lblStart"), QStringLiteral("Bitte starten Sie jetzt die Konvertierung."), 240,
                     1140, 3015, 255, inner);
    ProgressBar = place<MSComctlLib::ProgressBar>(QStringLiteral("ProgressBar"), 180, 1230, 7215, 315, inner);
    ProgressBar->setVisible_(false);
    cmdOK = button(QStringLiteral("cmdOK"), QStringLiteral("&Starten"), 6210, 3420, 1350, 330);
    cmdOK->setDefault(true);
    cmdCancel = button(QStringLiteral("cmdCancel"), QStringLiteral("A&bbrechen"), 60, 3420, 1350, 330);
    connect(cmdOK, &VB::Control::Click, this, [this] { run(); });
    connect(cmdCancel, &VB::Control::Click, this, [this] { quietly([&] { cancel(); }); });
}

void frmDBUpdateRun::cancel() {
    if (!confirmCancel(QStringLiteral("frmDBUpdateRun"))) return;
    updateModule().UpdateState = UpdateEnded;
    if (m_running) {
        // the script in progress finishes; the run stops before the next one
        updateModule().cancelRequested = true;
        return;
    }
    close_();
}

void frmDBUpdateRun::run() {
    auto& m = updateModule();
    m.cancelRequested = false;
    m_running = true;
    try {
        lblStart->setVisible_(false);
        ProgressBar->setVisible_(true);
        cmdOK->setEnabled_(false);
        VB::screen().setMousePointer(Hourglass);
        lblStatus->setCaption(QStringLiteral("Vorbereiten des Updates..."));
        if (!CheckDBSettings(m.database)) {
            kv::MsgBox(QStringLiteral("Fehler beim prüfen der Datenbank."), kv::vbInformation, MessageTitle);
            AddErrorLogEntry(1, QStringLiteral("CheckDBSettings"),
                             QStringLiteral("Die Datenbanküberprüfung konnte nicht erfolgreich durchgeführt werden."));
            m.UpdateState = UpdateRunFailed;
        } else if (CheckServer()) {
            const QString text = QStringLiteral("Das Datenbank Update kann nur auf dem Datenbankserver ausgeführt werden.");
            kv::MsgBox(text, kv::vbInformation, MessageTitle);
            AddErrorLogEntry(1, QStringLiteral("CheckServer"), text);
            m.UpdateState = UpdateRunFailed;
        } else {
            runScripts();
        }
    } catch (const kv::ComError& e) {
        showProcError(QStringLiteral("frmDBUpdateRun"), QStringLiteral("cmdOK_Click"), e.number(), e.description());
        AddErrorLogEntry(1, QStringLiteral("cmdOK"), e.description());
        m.UpdateState = UpdateRunFailed;
    } catch (const std::exception& e) {
        AddErrorLogEntry(1, QStringLiteral("cmdOK"), QString::fromUtf8(e.what()));
        m.UpdateState = UpdateRunFailed;
    }
    m_running = false;
    finish();
}

void frmDBUpdateRun::runScripts() {
    auto& m = updateModule();
    const int n = int(m.scripts.size());
    const int max = n <= 1 ? 2 : 2 * n;
    ProgressBar->setMax(float(max));
    int position = 0;
    bool failed = false;
    for (int j = 0; j < int(m.scripts.size()); ++j) {
        const ScriptRow row = m.scripts[size_t(j)];
        position = std::min(position + 1, max - 1);
        ProgressBar->setValue(float(position));
        if (!row.due) continue;
        lblStatus->setCaption(QStringLiteral("Script ''") + row.name + QStringLiteral("'' wird ausgeführt..."));
        QCoreApplication::processEvents();
        kv::Sleep(10);
        if (m.cancelRequested) break;  // a confirmed cancel: no further script
        if (!RunScriptUnit(row)) {
            failed = true;
            break;
        }
        position = std::min(position + 1, max);
        ProgressBar->setValue(float(position));
    }
    if (m.cancelRequested) return;
    if (failed) {
        lblStatus->setCaption(QStringLiteral("Das Datenbank Update wurde nicht erfolgreich beendet."));
        m.UpdateState = UpdateRunFailed;
    } else {
        lblStatus->setCaption(QStringLiteral("Das Datenbank Update wurde erfolgreich beendet."));
        m.UpdateState = UpdateRunOk;
    }
}

void frmDBUpdateRun::finish() {
    auto& m = updateModule();
    quietly([&] { VB::screen().setMousePointer(0); });
    const bool cancelled = m.cancelRequested;
    m.cancelRequested = false;
    quietly([&] { close_(); });
    if (!cancelled) quietly([&] { showPage(new frmDBUpdateFin); });
}

bool frmDBUpdateRun::CheckDBSettings(const QString& database) {
    auto& m = updateModule();
    bool result = true;
    const auto failedCheck = [&](const QString& description) {
        AddErrorLogEntry(1, QStringLiteral("CheckDBSettings"), description);
        result = false;
    };
    if (!m.isServer()) {
        // A database file: it can be changed when it can be written.
        if (!QFileInfo(database).isWritable())
            failedCheck(QStringLiteral("Die Datenbank kann mit der Option ''READ_ONLY'' nicht konvertiert werden."));
        return result;
    }
    // The database name goes into the query as a quoted literal.
    QString literal = database;
    literal.replace(u'\'', QStringLiteral("''"));
    const auto queryText = [&](const QString& sql) {
        kv::Variant message = QString();
        QVector<kv::Variant> args{sql, QStringLiteral("master"), message};
        const kv::Variant rs = kv::callMethod(m.admin.get(), QStringLiteral("ExecuteQuery"), args);
        QString answer;
        auto* recordset = qobject_cast<ADODB::Recordset*>(rs.toObject().get());
        if (recordset) {
            kv::resumeNext([&] { recordset->MoveFirst(); }, kv::OnError::LeaveErr);
            while (!recordset->isEOF()) {
                const kv::Variant v = recordset->Fields()->field(0)->Value();
                answer = v.isNull() ? QString() : v.toString();
                recordset->MoveNext();
            }
        }
        return answer;
    };
    const auto checkOption = [&](const QString& property, const QStringList& refused) {
        try {
            const QString answer = queryText(QStringLiteral("SELECT DATABASEPROPERTYEX('") + literal +
                                             QStringLiteral("', '") + property + QStringLiteral("');"));
            if (refused.contains(answer.toUpper()))
                failedCheck(QStringLiteral("Die Datenbank kann mit der Option ''") + answer +
                            QStringLiteral("'' nicht konvertiert werden."));
        } catch (const kv::ComError& e) {
            failedCheck(e.description());  // a check that cannot be made does not pass
        }
    };
    checkOption(QStringLiteral("UserAccess"), {QStringLiteral("SINGLE_USER"), QStringLiteral("RESTRICTED_USER")});
    checkOption(QStringLiteral("Updateability"), {QStringLiteral("READ_ONLY")});
    try {
        if (kv::callMethod(m.admin.get(), QStringLiteral("IsSuspectedDB"), {database}).toBool())
            failedCheck(QStringLiteral("Die Datenbank ist fehlerverdächtig."));
    } catch (const kv::ComError& e) {
        failedCheck(e.description());
    }
    return result;
}

bool frmDBUpdateRun::CheckServer() {
    auto& m = updateModule();
    if (!m.isServer()) return false;  // a database file is changed where it is opened
    try {
        // the machine of the server against the workstation of this client
        const kv::Variant server = kv::getProperty(m.admin.get(), QStringLiteral("SQLServer"));
        const QString serverMachine = kv::getProperty(server.toObject().get(), QStringLiteral("NetName")).toString();
        const QString workstation = kv::getProperty(server.toObject().get(), QStringLiteral("HostName")).toString();
        return serverMachine != workstation;
    } catch (const kv::ComError&) {
        return true;
    }
}

// ---------------------------------------------------------------- final page

frmDBUpdateFin::frmDBUpdateFin() : WizardPage(QStringLiteral("frmDBUpdateFin")) {
    lblInfo = label(QStringLiteral("lblInfo"), QString(), 450, 1620, 6720, 735);
    cmdShowError = button(QStringLiteral("cmdShowError"), QStringLiteral("&Fehler anzeigen"), 1455, 3420, 1350, 330);
    cmdShowError->setVisible_(false);
    cmdOK = button(QStringLiteral("cmdOK"), QStringLiteral("&OK"), 6210, 3420, 1350, 330);
    cmdOK->setDefault(true);
    cmdCancel = button(QStringLiteral("cmdCancel"), QStringLiteral("A&bbrechen"), 60, 3420, 1350, 330);
    cmdCancel->setEnabled_(false);

    connect(this, &VB::Form::Load, this, [this] {
        quietly([&] {
            const int32_t state = updateModule().UpdateState;
            if (state == UpdateRunOk) lblInfo->setCaption(QStringLiteral("Die Datenbankkonvertierung war erfolgreich."));
            if (state == UpdateRunFailed) {
                lblInfo->setCaption(QStringLiteral("Die Datenbankkonvertierung war fehlerhaft."));
                cmdShowError->setVisible_(true);
            }
        });
    });
    connect(cmdShowError, &VB::Control::Click, this, [] {
        quietly([] {
            auto* log = new frmErrorLog;
            log->Show(VB::vbModeless);
        });
    });
    connect(cmdOK, &VB::Control::Click, this, [this] {
        quietly([&] {
            auto& state = updateModule().UpdateState;
            state = state == UpdateRunFailed ? UpdateEnded : UpdateDone;
        });
        quietly([&] { close_(); });
    });
}

// ---------------------------------------------------------------- error window

frmErrorLog::frmErrorLog() {
    setName(QStringLiteral("frmErrorLog"));
    setCaption(WizardCaption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(VB::pixelsX(8205), VB::pixelsY(5955));
    GridError = create<TrueDBGrid::TDBGrid>(QStringLiteral("GridError"));
    GridError->Move(0, 0, 8205, 5460);
    const auto button = [this](const QString& name, const QString& caption, double left) {
        auto* b = create<VB::CommandButton>(name);
        b->Move(float(left), 5535, 1100, 375);
        b->setCaption(caption);
        return b;
    };
    cmdCancel = button(QStringLiteral("cmdCancel"), QStringLiteral("A&bbrechen"), 60);
    cmdPrint = button(QStringLiteral("cmdPrint"), QStringLiteral("&Drucken"), 1215);
    cmdOK = button(QStringLiteral("cmdOK"), QStringLiteral("&OK"), 7050);
    connect(this, &VB::Form::Activate, this, [this] { bind(); });
    const auto unload = [this] {
        VB::Unload(*this);
        deleteLater();
    };
    connect(cmdOK, &VB::Control::Click, this, unload);
    connect(cmdCancel, &VB::Control::Click, this, unload);
    connect(cmdPrint, &VB::Control::Click, this, [this] {
        // a print that cannot start is shown, as any error of this window
        try {
            GridError->PrintData(kv::Variant(Caption()));
        } catch (const kv::ComError& e) {
            KVHError::KVError reporting;
            reporting.KVErrShow(e.description(), int32_t(KVHError::ERR_NORMAL), e.source());
        }
    });
    connect(this, &VB::Form::Unload, this, [this](short&) { deleteLater(); });
}

void frmErrorLog::bind() {
    quietly([&] {
        BindErrorLog(GridError);
        // The status is a digit and a script's name short: the error's text
        // gets the rest of the grid's width.
        static const char* const captions[] = {"Status", "Script", "Fehler"};
        static const float widths[] = {700, 1700, 8205 - 700 - 1700 - 600};
        auto& columns = GridError->columns();
        for (int i = 0; i < columns.Count() && i < 3; ++i) {
            columns.at(i)->setCaption(QString::fromLatin1(captions[i]));
            columns.at(i)->setWidth(widths[i]);
        }
    });
}

}  // namespace KVSQLConv3
