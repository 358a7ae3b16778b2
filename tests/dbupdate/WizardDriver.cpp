#include "tests/dbupdate/WizardDriver.h"

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/forms/IntrinsicControls.h"
#include "tests/support/DbFixture.h"
#include "tests/support/ModalHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace kvtest {

UpdateFixture::UpdateFixture(const QString& scriptNr, const QString& version, const QString& extra) {
    QDir().mkpath(scripts);
    QString script = QStringLiteral(
        "CREATE TABLE DBConvert (ID TEXT(32) NOT NULL, ScriptName TEXT(255), ScriptDate TEXT(14), "
        "ScriptUser TEXT(50), CONSTRAINT PK_DBConvert PRIMARY KEY (ID));\n"
        "CREATE TABLE Werte (Name TEXT(50), Wert LONG);\n");
    if (!scriptNr.isEmpty())
        script += QStringLiteral("CREATE TABLE DBVersion (ScriptNr TEXT(50), VersionsNr TEXT(20));\n"
                                 "INSERT INTO DBVersion (ScriptNr, VersionsNr) VALUES ('%1', '%2');\n")
                      .arg(scriptNr, version);
    conn = createJetDatabase(database, script + extra);
}

void UpdateFixture::addScript(const QString& name, const QString& text) const {
    QFile file(QDir(scripts).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

QString UpdateFixture::scalar(const QString& sql) const {
    auto rs = conn->Execute(sql);
    return rs->isEOF() ? QString() : rs->Fields()->field(0)->Value().toString();
}

QStringList UpdateFixture::column(const QString& sql) const {
    QStringList out;
    for (auto rs = conn->Execute(sql); !rs->isEOF(); rs->MoveNext()) out << rs->Fields()->field(0)->Value().toString();
    return out;
}

namespace {
QAbstractButton* buttonWithCaption(QWidget* root, const QString& caption) {
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text().remove(u'&') == caption) return b;
    return nullptr;
}
}  // namespace

void clickCaption(QWidget* root, const QString& caption) {
    QAbstractButton* b = buttonWithCaption(root, caption);
    ASSERT_NE(b, nullptr) << "no button " << caption.toStdString();
    b->click();
}

void answerErrorDialog(const QString& caption, QString* text) {
    onNextModal([caption, text](QWidget* dialog) {
        if (text)
            if (auto* box = dialog->findChild<QPlainTextEdit*>(QStringLiteral("txtError"))) *text = box->toPlainText();
        clickCaption(dialog, caption);
    });
}

struct PageScript::Impl {
    std::vector<Step> steps;
    size_t next = 0;
    QStringList unexpected;
    QTimer timer;
    QElapsedTimer clock;
    bool busy = false;
    bool gaveUp = false;

    void poll() {
        if (busy) return;
        busy = true;
        if (!gaveUp && clock.elapsed() > 20000) {
            // a step that never came: end the wizard so that the test goes on
            gaveUp = true;
            ADD_FAILURE() << "wizard step " << next << " never came";
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->objectName().startsWith(QLatin1String("frm"))) w->deleteLater();
        }
        if (QWidget* modal = QApplication::activeModalWidget(); modal && !modalPending()) {
            unexpected << modal->windowTitle();
            modal->close();
        }
        if (next < steps.size()) {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible() || w->objectName() != steps[next].window) continue;
                if (steps[next].ready && !steps[next].ready(w)) break;
                // The action runs from a timer of its own: while it waits in a
                // nested event loop, this poll goes on and a later step may come.
                QTimer::singleShot(0, w, [action = steps[next].action, w] { action(w); });
                ++next;
                break;
            }
        }
        busy = false;
    }
};

PageScript::PageScript(std::vector<Step> steps) : d(std::make_unique<Impl>()) {
    d->steps = std::move(steps);
    d->timer.setInterval(0);  // every turn of the event loop, so no window state is missed
    QObject::connect(&d->timer, &QTimer::timeout, [impl = d.get()] { impl->poll(); });
    d->clock.start();
    d->timer.start();
}

PageScript::~PageScript() = default;

PageScript::Step confirmBackup() {
    return {QStringLiteral("frmDBUpdateMain"), [](QWidget* page) {
                auto* ok = control<VB::CommandButton>(page, "cmdOK");
                EXPECT_FALSE(ok->Enabled());
                clickControl(page, "chkSaveDB");
                EXPECT_TRUE(ok->Enabled());
                clickControl(page, "chkSaveDB");
                EXPECT_FALSE(ok->Enabled());
                clickControl(page, "chkSaveDB");
                clickControl(page, "cmdOK");
            }};
}

PageScript::Step start() {
    return {QStringLiteral("frmDBUpdateRun"), [](QWidget* page) {
                EXPECT_EQ(control<VB::Label>(page, "lblStart")->Caption(),
                          QStringLiteral("Bitte starten Sie jetzt die Konvertierung."));
                clickControl(page, "cmdOK");
            }};
}
bool PageScript::finished() const { return d->next == d->steps.size(); }
QStringList PageScript::unexpected() const { return d->unexpected; }

}  // namespace kvtest
