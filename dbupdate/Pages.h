#pragma once
// The pages of the database update wizard: the first page (backup
// confirmation), the run page, the final page and the error window.

#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"

namespace MSComctlLib {
class ProgressBar;
}
namespace TrueDBGrid {
class TDBGrid;
}

namespace KVSQLConv3 {

// The frame shared by the three wizard pages: caption, size, centred, the
// header band.
class WizardPage : public VB::Form {
    Q_OBJECT
public:
    explicit WizardPage(const QString& name);
    VB::Shape* Shape1;
    VB::Image* Image1;
    VB::Label* Label1;

protected:
    template <class T>
    T* place(const QString& name, double left, double top, double width, double height, QWidget* container = nullptr) {
        T* c = create<T>(name, container);
        c->Move(float(left), top, width, height);
        return c;
    }
    VB::CommandButton* button(const QString& name, const QString& caption, double left, double top, double width,
                              double height);
    VB::Label* label(const QString& name, const QString& caption, double left, double top, double width,
                     double height, QWidget* container = nullptr);
    // Unloads the page and lets it go once the event loop is back.
    void close_();
};

class frmDBUpdateMain : public WizardPage {
    Q_OBJECT
public:
    frmDBUpdateMain();
    VB::Label* Label2;
    VB::CheckBox* chkSaveDB;
    VB::CommandButton *cmdOK, *cmdCancel;
};

class frmDBUpdateRun : public WizardPage {
    Q_OBJECT
public:
    frmDBUpdateRun();
    VB::Frame* Frame1;
    VB::Label *Label2, *lblStatus, *lblStart;
    MSComctlLib::ProgressBar* ProgressBar;
    VB::CommandButton *cmdOK, *cmdCancel;
    bool running() const { return m_running; }

private:
    void run();
    void cancel();
    bool CheckDBSettings(const QString& database);
    bool CheckServer();
    void runScripts();
    void finish();
    bool m_running = false;
};

class frmDBUpdateFin : public WizardPage {
    Q_OBJECT
public:
    frmDBUpdateFin();
    VB::Label* lblInfo;
    VB::CommandButton *cmdShowError, *cmdOK, *cmdCancel;
};

class frmErrorLog : public VB::Form {
    Q_OBJECT
public:
    frmErrorLog();
    TrueDBGrid::TDBGrid* GridError;
    VB::CommandButton *cmdCancel, *cmdPrint, *cmdOK;

private:
    void bind();
};

// Shows a wizard page modeless and makes it the wizard's current page.
void showPage(VB::Form* page);
// The cancel question of the wizard pages; true when answered Yes.
bool confirmCancel(const QString& source);

}  // namespace KVSQLConv3
