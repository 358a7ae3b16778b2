#include "login/KVLogin2000.h"

#include "filename/FileDialogBox.h"
#include "platform/forms/Font.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/object/Text.h"
#include "platform/services/RegistryStore.h"
#include "resources/KVResourceIds.h"
#include "resources/KVResources.h"

#include "platform/services/Gallery.h"

#include <QGridLayout>
#include <QLabel>

#include <memory>

namespace KVBLogin2000 {

KV_REGISTER_CLASS(KVLogin2000, "KVBLogin2000.KVLogin2000", "");

using KVFldg::FileDialogBox;

namespace {
// Form heights as designed: they take in the title bar and the borders
// (together the expanded height less the design client height), which
// the window system adds around our client area.
constexpr int CollapsedHeight = 2820;
constexpr int ExpandedHeight = 4395;
constexpr int ServerHeight = 2460;
constexpr int TitleAndBorders = ExpandedHeight - 4020;
const QString AdminName = QStringLiteral("PLOVK");
const QString UserSection = QStringLiteral("User");
}  // namespace

// The form of the login dialog: collects the names, writes the results and
// the OK flag into its dialog object.
class frmLogin : public VB::Form {
public:
    frmLogin() {
        setName(QStringLiteral("frmLogin"));
        setStartUpPosition(2);  // centre of the screen
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        resize(VB::pixelsX(6030), VB::pixelsY(4020));

        fraMain = frame(QStringLiteral("fraMain"), QString(), 120, 60, 4335, 1215, 0);
        FdgDB = nameBox(QStringLiteral("FdgDB"), QStringLiteral("D&atenbank:"), QStringLiteral("DB"), 360, 1);
        FdgDB->setText(QStringLiteral("beispielSQL"));
        FdgServer = nameBox(QStringLiteral("FdgServer"), QStringLiteral("&Server:"), QStringLiteral("Server"), 780, 2);
        FdgDB->setUseContainerColor(true);
        FdgServer->setUseContainerColor(true);
        lblUser = label(QStringLiteral("lblUser"), QStringLiteral("Be&nutzer:"), 1560, 225, 3);
        txtUser = textBox(QStringLiteral("txtUser"), 1500, 4);
        lblPassword = label(QStringLiteral("lblPassword"), QStringLiteral("&Kennwort:"), 1980, 195, 5);
        txtPassword = textBox(QStringLiteral("txtPassword"), 1920, 6);
        txtPassword->setPasswordChar(QStringLiteral("*"));
        fraRights = frame(QStringLiteral("fraRights"), QStringLiteral("Rechte"), 120, 2700, 4335, 1215, 7);
        FdgRightsDB = nameBox(QStringLiteral("FdgRightsDB"), QStringLiteral("Da&tenbank:"), QStringLiteral("RightsDB"), 3000, 8);
        FdgRightsServer =
            nameBox(QStringLiteral("FdgRightsServer"), QStringLiteral("Ser&ver:"), QStringLiteral("RightsServer"), 3420, 9);
        CmdOK = button(QStringLiteral("CmdOK"), QStringLiteral("&OK"), 150, 315, 10);
        CmdOK->setEnabled_(false);
        CmdOK->setDefault(true);
        CmdCancel = button(QStringLiteral("CmdCancel"), QStringLiteral("A&bbrechen"), 510, 315, 11);
        CmdCancel->setCancel(true);
        CmdAdvanced = button(QStringLiteral("CmdAdvanced"), QStringLiteral("&Erweitert >>"), 870, 315, 12);
        CmdClearHistory = button(QStringLiteral("CmdClearHistory"), QStringLiteral("Alle Einträge &löschen"), 1710, 555, 13);
        CmdClearHistory->setVisible_(false);
        tmrAfterFormLoad = create<VB::TimerControl>(QStringLiteral("tmrAfterFormLoad"));

        connect(this, &VB::Form::Load, this, [this] { onLoad(); });
        // The close box only unloads: the boxes store their texts as they
        // stand, the user name is not saved and the object keeps its values.
        connect(tmrAfterFormLoad, &VB::TimerControl::Timer, this, [this] { KVFldg::reportErrors([this] { afterFormLoad(); }); });
        connect(CmdAdvanced, &VB::Control::Click, this, [this] { KVFldg::reportErrors([this] { toggleAdvanced(); }); });
        connect(CmdOK, &VB::Control::Click, this, [this] { KVFldg::reportErrors([this] { ok(); }); });
        connect(CmdCancel, &VB::Control::Click, this, [this] { KVFldg::reportErrors([this] { cancel(); }); });
        connect(CmdClearHistory, &VB::Control::Click, this, [this] { KVFldg::reportErrors([this] { clearAll(); }); });
        connect(txtUser, &VB::TextBox::Change, this, [this] { userChanged(); });
        connect(txtUser, &VB::Control::GotFocus, this, [this] { selectAllText(txtUser); });
        connect(txtPassword, &VB::Control::GotFocus, this, [this] { selectAllText(txtPassword); });
        connect(FdgServer, &FileDialogBox::TextChanged, this, [this] { m_serverChanged = true; });
        connect(FdgServer, &FileDialogBox::FileSelected, this, [this] { copyServer(); });
        connect(FdgServer, &VB::Control::Validate, this, [this](bool&) {
            if (!m_serverChanged) return;
            copyServer();
            m_serverChanged = false;
        });
        connect(FdgRightsServer, &FileDialogBox::FileSelected, this, [this] { m_rightsServerEdited = true; });
        connect(FdgRightsServer, &VB::Control::Validate, this, [this](bool&) {
            const QString t = FdgRightsServer->Text();
            if (t != m_dialog->m_rightsServer && t != FdgServer->Text()) m_rightsServerEdited = true;
        });
    }

    void Init(KVLogin2000* dialog) { m_dialog = dialog; }
    // Sets the form's height with its title bar and borders.
    void setOuterHeight(int twips) { setHeight(float(twips - TitleAndBorders)); }

    VB::Frame *fraMain, *fraRights;
    FileDialogBox *FdgDB, *FdgServer, *FdgRightsDB, *FdgRightsServer;
    VB::Label *lblUser, *lblPassword;
    VB::TextBox *txtUser, *txtPassword;
    VB::CommandButton *CmdOK, *CmdCancel, *CmdAdvanced, *CmdClearHistory;
    VB::TimerControl* tmrAfterFormLoad;

    QList<FileDialogBox*> nameBoxes() const { return {FdgDB, FdgServer, FdgRightsDB, FdgRightsServer}; }

private:
    template <class T>
    T* place(const QString& name, double left, double top, double width, double height, int tabIndex) {
        T* c = create<T>(name);
        c->Move(float(left), top, width, height);
        c->setTabIndex(tabIndex);
        return c;
    }
    VB::Frame* frame(const QString& name, const QString& caption, double l, double t, double w, double h, int tab) {
        auto* f = place<VB::Frame>(name, l, t, w, h, tab);
        f->setCaption(caption);
        return f;
    }
    FileDialogBox* nameBox(const QString& name, const QString& caption, const QString& section, double top, int tab) {
        auto* box = place<FileDialogBox>(name, 300, top, 3975, 330, tab);
        box->setCaption(caption);
        box->setSectionName(section);
        box->setApplicationName(QStringLiteral("KVBLogin2000"));
        box->setShowButton(false);
        box->setLabelWidth(1300);
        box->setForeColorProperty(int(0x80000012));
        return box;
    }
    VB::Label* label(const QString& name, const QString& caption, double top, double height, int tab) {
        auto* l = place<VB::Label>(name, 300, top, 735, height, tab);
        l->setCaption(caption);
        return l;
    }
    VB::TextBox* textBox(const QString& name, double top, int tab) {
        return place<VB::TextBox>(name, 1620, top, 2655, 315, tab);
    }
    VB::CommandButton* button(const QString& name, const QString& caption, double top, double height, int tab) {
        auto* b = place<VB::CommandButton>(name, 4620, top, 1275, height, tab);
        b->setCaption(caption);
        return b;
    }

    QString appName() const { return m_dialog->m_applicationName; }
    QString savedUser() const { return kv::GetSetting(appName(), UserSection, QStringLiteral("1")); }
    static void selectAllText(VB::TextBox* box) {
        box->setSelStart(0);
        box->setSelLength(int(box->Text().size()));
    }
    static void focusBox(FileDialogBox* box) {
        box->TextMark();
        box->SetFocus();
    }

    void onLoad() {
        try {
            setIcon(KVHResources::KVResources().ResIcon(int(KVHResources::IDI_KORVANT)));
        } catch (const kv::ComError&) {
            // A resource library without the icon: the form keeps the
            // platform's icon.
        }
        tmrAfterFormLoad->setInterval(1);
        tmrAfterFormLoad->setTimerEnabled(true);
        const QString saved = savedUser();
        txtUser->setText(!saved.isEmpty() && m_dialog->m_useSavedNames ? saved : m_dialog->m_user);
        userChanged();
        toggleAdvanced();
    }

    void toggleAdvanced() {
        const bool collapsed = height() == VB::pixelsY(CollapsedHeight - TitleAndBorders);
        setOuterHeight(collapsed ? ExpandedHeight : CollapsedHeight);
        CmdAdvanced->setCaption(collapsed ? QStringLiteral("&Erweitert <<") : QStringLiteral("&Erweitert >>"));
        FdgRightsDB->setEnabledProperty(collapsed);
        FdgRightsServer->setEnabledProperty(collapsed);
    }

    void afterFormLoad() {
        tmrAfterFormLoad->setTimerEnabled(false);
        const QStringList presets = {m_dialog->m_db, m_dialog->m_server, m_dialog->m_rightsDB, m_dialog->m_rightsServer};
        const QList<FileDialogBox*> boxes = nameBoxes();
        for (int i = 0; i < boxes.size(); ++i) {
            FileDialogBox* box = boxes[i];
            if (m_dialog->m_useSavedNames) {
                if (kv::GetSetting(appName(), box->SectionName(), QStringLiteral("1")).isEmpty()) box->setText(presets[i]);
            } else if (!presets[i].isEmpty()) {
                box->setText(presets[i]);
            }
        }
        switch (m_dialog->m_setLoginFocus) {
        case kvLoginFocusDB: focusBox(m_dialog->m_loginModus == kvLoginServer ? FdgServer : FdgDB); break;
        case kvLoginFocusServer: focusBox(FdgServer); break;
        case kvLoginFocusUser:
            selectAllText(txtUser);
            txtUser->SetFocus();
            break;
        case kvLoginFocusPassword:
            selectAllText(txtPassword);
            txtPassword->SetFocus();
            break;
        default: break;
        }
        m_serverChanged = false;
    }

    void userChanged() {
        const QString user = txtUser->Text().trimmed();
        CmdOK->setEnabled_(!user.isEmpty());
        CmdClearHistory->setVisible_(user.toUpper() == AdminName);
    }

    void copyServer() {
        if (!m_rightsServerEdited) FdgRightsServer->setText(FdgServer->Text());
    }

    void ok() {
        CmdOK->SetFocus();
        setCursor(Qt::WaitCursor);
        const int modus = m_dialog->m_loginModus;
        if (modus == kvLoginRights) {
            FdgRightsDB->setSaveNullString(false);
            FdgRightsServer->setSaveNullString(false);
        } else if (modus == kvLoginServer) {
            FdgDB->setSaveNullString(false);
            FdgRightsDB->setSaveNullString(false);
            FdgRightsServer->setSaveNullString(false);
        }
        for (FileDialogBox* box : nameBoxes()) box->setText(box->Text().trimmed());
        txtUser->setText(txtUser->Text().trimmed());
        // Blanks around the password are no part of it, as for every other
        // box (a connect string drops them around an unquoted value too).
        txtPassword->setText(kv::Trim(txtPassword->Text()));
        const QString user = txtUser->Text();
        if (!user.isEmpty() && savedUser() != user) kv::SaveSetting(appName(), UserSection, QStringLiteral("1"), user);

        KVLogin2000& d = *m_dialog;
        d.m_db = FdgDB->Text();
        d.m_server = FdgServer->Text();
        d.m_user = user;
        d.m_password = txtPassword->Text();
        d.m_rightsDB = FdgRightsDB->Text();
        if (modus == kvLoginTavlin || modus == kvLoginNormal) d.m_rightsServer = FdgRightsServer->Text();
        if (modus == kvLoginRights || modus == kvLoginServer) {
            if (modus == kvLoginServer) {
                FdgDB->setText(QString());
                d.m_db.clear();
            }
            FdgRightsDB->setText(QString());
            d.m_rightsDB = d.m_db;
            FdgRightsServer->setText(QString());
            d.m_rightsServer = d.m_server;
        }
        d.m_okPressed = true;
        VB::Unload(*this);
    }

    void cancel() {
        for (FileDialogBox* box : nameBoxes()) box->setCancelSave(true);
        m_dialog->m_okPressed = false;
        VB::Unload(*this);
    }

    void clearAll() {
        FdgDB->ClearHistory();
        FdgServer->ClearHistory();
        if (!savedUser().isEmpty()) kv::DeleteSetting(appName(), UserSection);
        txtUser->setText(QString());
        txtPassword->setText(QString());
        FdgRightsDB->ClearHistory();
        FdgRightsServer->ClearHistory();
    }

    KVLogin2000* m_dialog = nullptr;
    bool m_serverChanged = false;
    bool m_rightsServerEdited = false;
};

KVLogin2000::KVLogin2000(QObject* parent) : QObject(parent) {}

namespace {

// Gives the form and every control that takes one a new font of that name.
void applyFont(VB::Form& form, const QString& name) {
    VB::Font font;
    if (!name.isEmpty()) font.setName(name);
    form.setFontObject(&font);
    for (QWidget* w : form.controls()) {
        if (auto* box = qobject_cast<FileDialogBox*>(w)) box->setFontProperty(&font);
        else if (auto* c = qobject_cast<VB::Control*>(w)) c->setFontObject(&font);
    }
}

}  // namespace

// A new login form for the dialog object, loaded and arranged for its mode,
// not yet shown.
std::unique_ptr<frmLogin> arrangedForm(KVLogin2000& dialog) {
    auto form = std::make_unique<frmLogin>();
    form->Init(&dialog);
    form->loadForm();
    QString fontName;
    switch (dialog.LoginModus()) {
    case kvLoginTavlin:
    case kvLoginNormal: fontName = QStringLiteral("MS Sans Serif"); break;
    case kvLoginRights: fontName = QStringLiteral("Tahoma"); break;
    case kvLoginServer:
        fontName = QStringLiteral("MS Sans Serif");
        form->setOuterHeight(ServerHeight);
        form->fraMain->setHeight(850);
        form->lblUser->setTop(1200);
        form->txtUser->setTop(1140);
        form->lblPassword->setTop(1620);
        form->txtPassword->setTop(1560);
        form->FdgDB->setVisible_(false);
        form->FdgServer->setTop(360);
        break;
    case kvLoginComparison:
        fontName = QStringLiteral("Tahoma");
        dialog.setAdvanced(true);
        form->CmdOK->setCaption(QStringLiteral("OK"));
        form->CmdCancel->setCaption(QStringLiteral("Abbrechen"));
        form->fraRights->setCaption(QStringLiteral("Standard-Datenbank"));
        break;
    default: break;
    }
    applyFont(*form, fontName);
    form->CmdAdvanced->setVisible_(dialog.Advanced());
    form->setCaption(dialog.Caption());
    for (FileDialogBox* box : form->nameBoxes()) box->setApplicationName(dialog.ApplicationName());
    return form;
}

int KVLogin2000::ShowDlg() {
    auto form = arrangedForm(*this);
    m_okPressed = false;
    form->Show(VB::vbModal);
    form->unloadForm(VB::vbFormCode);
    return m_okPressed ? 1 : 2;
}

// ---------------------------------------------------------------- gallery

namespace {

QWidget* makeLoginPage(QWidget* parent, const kv::GalleryContext&) {
    auto* page = new QWidget(parent);
    auto* grid = new QGridLayout(page);
    const struct {
        int modus;
        const char* title;
    } modes[] = {{kvLoginNormal, "kvLoginNormal"},
                 {kvLoginTavlin, "kvLoginTavlin / kvLoginHandwerk"},
                 {kvLoginRights, "kvLoginRights"},
                 {kvLoginServer, "kvLoginServer"},
                 {kvLoginComparison, "kvLoginComparison"}};
    int i = 0;
    for (const auto& m : modes) {
        KVLogin2000 dialog;
        dialog.setLoginModus(m.modus);
        dialog.setUseSavedNames(false);
        dialog.setUser(QStringLiteral("Meier"));
        dialog.setServer(QStringLiteral("(local)"));
        auto form = arrangedForm(dialog);
        // The page only looks: nothing goes into the histories.
        for (FileDialogBox* box : form->nameBoxes()) box->setCancelSave(true);
        form->tmrAfterFormLoad->setTimerEnabled(false);
        form->FdgServer->setText(dialog.Server());
        auto* shot = new QLabel(page);
        shot->setPixmap(form->grab());
        // Each form shows whole, however small the page is made.
        shot->setMinimumSize(shot->pixmap().deviceIndependentSize().toSize());
        auto* caption = new QLabel(QString::fromLatin1(m.title), page);
        grid->addWidget(caption, (i / 3) * 2, i % 3);
        grid->addWidget(shot, (i / 3) * 2 + 1, i % 3, Qt::AlignTop | Qt::AlignLeft);
        form->unloadForm(VB::vbFormCode);
        ++i;
    }
    return page;
}

}  // namespace

}  // namespace KVBLogin2000

KV_REGISTER_GALLERY_PAGE(QStringLiteral("login-dialog"), QStringLiteral("Login-Dialog in jedem Modus"),
                         &KVBLogin2000::makeLoginPage);
