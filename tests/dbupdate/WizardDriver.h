#pragma once
// Drives the update wizard from a test: the engine's database in a
// temporary folder with a script folder beside it, the error dialogs
// answered, the modeless pages clicked as they come up.

#include "tests/support/ModalHelper.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace ADODB {
class Connection;
}

namespace kvtest {

// A Jet database with the version tables at `scriptNr`, and a script folder.
struct UpdateFixture {
    TempDir dir;
    QString database = dir.file(QStringLiteral("update.mdb"));
    QString scripts = dir.file(QStringLiteral("scripts"));
    std::shared_ptr<ADODB::Connection> conn;

    // A database whose DBVersion row is (scriptNr, version); an empty
    // scriptNr leaves the table out.
    explicit UpdateFixture(const QString& scriptNr, const QString& version, const QString& extra = QString());
    void addScript(const QString& name, const QString& text) const;
    QString scalar(const QString& sql) const;
    QStringList column(const QString& sql) const;
};

// Clicks the visible button whose caption (without "&") is `caption`.
void clickCaption(QWidget* root, const QString& caption);

// Answers the next error dialog with the button `caption` and keeps its text.
void answerErrorDialog(const QString& caption, QString* text = nullptr);

// Runs each step when its window (a top-level widget of that name) is up
// and, when given, its condition holds; the steps run in order while the
// code under test waits in its event loop.
class PageScript {
public:
    struct Step {
        QString window;
        std::function<void(QWidget*)> action;
        std::function<bool(QWidget*)> ready = nullptr;
    };
    explicit PageScript(std::vector<Step> steps);
    ~PageScript();
    bool finished() const;
    // Windows seen that no step expected (message boxes included); each is closed.
    QStringList unexpected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The named control of a page.
template <class T>
T* control(QWidget* page, const char* name) {
    return qobject_cast<T*>(findNamed(page, QString::fromLatin1(name)));
}
// Ticks the backup box (checking that it switches "Weiter") and goes on.
PageScript::Step confirmBackup();
// Starts the run on the run page.
PageScript::Step start();

}  // namespace kvtest
