// The login dialog: modes, presets and results, remembered names, Cancel
// and the close box, and the password: blanks around it dropped, kept secret.
#include "login/KVLogin2000.h"

#include "filename/FileDialogBox.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/Object.h"
#include "platform/services/RegistryStore.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace KVBLogin2000;
using KVFldg::FileDialogBox;

namespace {

const QString App = QStringLiteral("KVBLogin2000");
const QString Secret = QStringLiteral("  geHeim 42 ");

template <class T>
T* named(QWidget* form, const char* name) {
    return qobject_cast<T*>(kvtest::findNamed(form, QString::fromLatin1(name)));
}

// Waits for the form's first timer tick (boxes filled, focus set).
void settle() { QTest::qWait(30); }

void typeText(QWidget* form, const char* name, const QString& text) {
    auto* box = named<VB::TextBox>(form, name);
    box->SetFocus();
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Delete);
    QTest::keyClicks(target, text);
}

void clickOK(QWidget* form) { kvtest::clickControl(form, QStringLiteral("CmdOK")); }

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override { kv::RegistryStore::setDefaultFile(dir.file(QStringLiteral("registry.db"))); }
    void TearDown() override { kv::RegistryStore::setDefaultFile(dir.file(QStringLiteral("unused.db"))); }
    kvtest::TempDir dir;
};

TEST_F(LoginTest, EachModeShowsItsFieldsAndFillsItsResults) {
    struct Case {
        int modus;
        bool dbVisible, advancedVisible;
        QString font;
        QString db, rightsDB, rightsServer;  // expected results
    };
    // Presets: DB "d0", Server "s0", RightsDB "rd0", RightsServer "rs0".
    // Typed: server "srv", rights database "rdb", rights server "rsv".
    const Case cases[] = {
        {kvLoginNormal, true, false, "MS Sans Serif", "d0", "rdb", "rsv"},
        {kvLoginHandwerk, true, false, "MS Sans Serif", "d0", "rdb", "rsv"},
        {kvLoginRights, true, false, "Tahoma", "d0", "d0", "srv"},
        {kvLoginServer, false, false, "MS Sans Serif", "", "", "srv"},
        {kvLoginComparison, true, true, "Tahoma", "d0", "rdb", "rs0"},
    };
    for (const Case& c : cases) {
        kv::RegistryStore::setDefaultFile(dir.file(QStringLiteral("mode%1.db").arg(c.modus)));
        KVLogin2000 login;
        login.setLoginModus(c.modus);
        login.setDB("d0");
        login.setServer("s0");
        login.setRightsDB("rd0");
        login.setRightsServer("rs0");
        login.setUser("Meier");
        bool dbVisible = false, advancedVisible = false;
        QString font;
        kvtest::onNextModal([&](QWidget* form) {
            settle();
            dbVisible = named<FileDialogBox>(form, "FdgDB")->isVisible();
            advancedVisible = named<VB::CommandButton>(form, "CmdAdvanced")->isVisible();
            font = named<VB::TextBox>(form, "txtUser")->font().family();
            named<FileDialogBox>(form, "FdgServer")->setText("srv");
            named<FileDialogBox>(form, "FdgRightsDB")->setText("rdb");
            named<FileDialogBox>(form, "FdgRightsServer")->setText("rsv");
            typeText(form, "txtPassword", "pw");
            clickOK(form);
        });
        EXPECT_EQ(login.ShowDlg(), 1) << c.modus;
        EXPECT_EQ(dbVisible, c.dbVisible) << c.modus;
        EXPECT_EQ(advancedVisible, c.advancedVisible) << c.modus;
        EXPECT_EQ(font, c.font) << c.modus;
        EXPECT_EQ(login.DB(), c.db) << c.modus;
        EXPECT_EQ(login.Server(), "srv") << c.modus;
        EXPECT_EQ(login.User(), "Meier") << c.modus;
        EXPECT_EQ(login.Password(), "pw") << c.modus;
        EXPECT_EQ(login.RightsDB(), c.rightsDB) << c.modus;
        EXPECT_EQ(login.RightsServer(), c.rightsServer) << c.modus;
        if (c.modus == kvLoginComparison) {
            EXPECT_TRUE(login.Advanced());
        }
    }
}

TEST_F(LoginTest, CloseBoxAndCancelReturnTwoAndChangeNothing) {
    KVLogin2000 login;
    login.setUser("Meier");
    login.setDB("d0");
    kvtest::cancelNextModal();  // the close box
    EXPECT_EQ(login.ShowDlg(), 2);

    kvtest::onNextModal([](QWidget* form) {
        settle();
        clickOK(form);
    });
    EXPECT_EQ(login.ShowDlg(), 1);
    EXPECT_EQ(kv::GetSetting(App, "User", "1"), "Meier");

    // The close box after editing only unloads: the histories take the
    // texts as they stand (untrimmed), the user name is not saved and the
    // object keeps its values.
    kvtest::onNextModal([](QWidget* form) {
        settle();
        named<FileDialogBox>(form, "FdgServer")->setText(" geschlossen ");
        typeText(form, "txtUser", "Zu");
        form->close();  // as the close box does
    });
    EXPECT_EQ(login.ShowDlg(), 2);  // again after an OK
    EXPECT_EQ(login.User(), "Meier");
    EXPECT_EQ(login.Server(), "");
    EXPECT_EQ(kv::GetSetting(App, "Server", "1"), " geschlossen ");
    EXPECT_EQ(kv::GetSetting(App, "User", "1"), "Meier");
    kv::DeleteSetting(App, "Server");

    // Cancel after editing: no history, no user name.
    kvtest::onNextModal([](QWidget* form) {
        settle();
        named<FileDialogBox>(form, "FdgServer")->setText("neu");
        typeText(form, "txtUser", "Schulz");
        kvtest::clickControl(form, "CmdCancel");
    });
    EXPECT_EQ(login.ShowDlg(), 2);
    EXPECT_EQ(login.User(), "Meier");
    EXPECT_EQ(kv::GetSetting(App, "User", "1"), "Meier");
    EXPECT_EQ(kv::GetSetting(App, "Server", "1"), "");
}

TEST_F(LoginTest, RemembersUserAndHistoriesTrimsThePasswordAndKeepsItSecret) {
    KVLogin2000 login;
    kvtest::onNextModal([](QWidget* form) {
        settle();
        named<FileDialogBox>(form, "FdgDB")->setText("  firma.mdb ");
        named<FileDialogBox>(form, "FdgServer")->setText("server1");
        typeText(form, "txtUser", "  Schulz ");
        typeText(form, "txtPassword", Secret);
        clickOK(form);
    });
    ASSERT_EQ(login.ShowDlg(), 1);
    EXPECT_EQ(login.User(), "Schulz");
    EXPECT_EQ(login.DB(), "firma.mdb");
    // the blanks around the password go as around every other text, those
    // inside stay
    EXPECT_EQ(login.Password(), "geHeim 42");
    EXPECT_EQ(kv::GetSetting(App, "User", "1"), "Schulz");
    EXPECT_EQ(kv::GetSetting(App, "DB", "1"), "firma.mdb");
    EXPECT_EQ(kv::GetSetting(App, "Server", "1"), "server1");

    // Second showing: the saved name and the newest entries win over presets.
    KVLogin2000 next;
    next.setUser("Preset");
    next.setDB("preset.mdb");
    QString user, db, rightsServer;
    kvtest::onNextModal([&](QWidget* form) {
        settle();
        user = named<VB::TextBox>(form, "txtUser")->Text();
        db = named<FileDialogBox>(form, "FdgDB")->Text();
        clickOK(form);
    });
    ASSERT_EQ(next.ShowDlg(), 1);
    EXPECT_EQ(user, "Schulz");
    EXPECT_EQ(db, "firma.mdb");

    // No file the test can see holds the password.
    QDirIterator files(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains(Secret.trimmed().toUtf8())) << f.fileName().toStdString();
        const QString inner = Secret.trimmed();
        const QByteArray utf16(reinterpret_cast<const char*>(inner.utf16()), inner.size() * 2);
        EXPECT_FALSE(bytes.contains(utf16)) << f.fileName().toStdString();
    }
}

// OK drops the blanks around the password (only blanks, as around the user
// name); what is inside stays as typed.
TEST_F(LoginTest, OKDropsTheBlanksAroundThePassword) {
    const std::vector<std::pair<QString, QString>> cases{
        {"Pw-5 ", "Pw-5"}, {"  Pw-5", "Pw-5"}, {" Pw  6 ", "Pw  6"}, {"   ", ""}, {"pW", "pW"}, {"\" x\" ", "\" x\""},
    };
    for (const auto& [typed, returned] : cases) {
        KVLogin2000 login;
        login.setUser("Meier");
        kvtest::onNextModal([&typed = typed](QWidget* form) {
            settle();
            typeText(form, "txtPassword", typed);
            clickOK(form);
        });
        ASSERT_EQ(login.ShowDlg(), 1);
        EXPECT_EQ(login.Password(), returned) << "[" << typed.toStdString() << "]";
    }
}

TEST_F(LoginTest, UserTextControlsOKAndTheClearButton) {
    kv::SaveSetting(App, "DB", "1", "alt.mdb");
    kv::SaveSetting(App, "User", "1", "Alt");
    KVLogin2000 login;
    login.setUseSavedNames(false);
    bool okWithBlanks = true, clearShown = false, clearedHistory = false;
    QString userAfterClear;
    kvtest::onNextModal([&](QWidget* form) {
        settle();
        typeText(form, "txtUser", "   ");
        okWithBlanks = named<VB::CommandButton>(form, "CmdOK")->isEnabled();
        typeText(form, "txtUser", " plovk ");
        clearShown = named<VB::CommandButton>(form, "CmdClearHistory")->isVisible();
        kvtest::clickControl(form, "CmdClearHistory");
        clearedHistory = named<FileDialogBox>(form, "FdgDB")->combo()->count() == 0;
        userAfterClear = named<VB::TextBox>(form, "txtUser")->Text();
        kvtest::clickControl(form, "CmdCancel");
    });
    EXPECT_EQ(login.ShowDlg(), 2);
    EXPECT_FALSE(okWithBlanks);
    EXPECT_TRUE(clearShown);
    EXPECT_TRUE(clearedHistory);
    EXPECT_EQ(userAfterClear, "");
    EXPECT_EQ(kv::GetSetting(App, "User", "1"), "");
    EXPECT_EQ(kv::GetSetting(App, "DB", "1"), "");
}

TEST_F(LoginTest, ServerTypedAndLeftIsCopiedToTheRightsServer) {
    KVLogin2000 login;
    login.setUser("Meier");
    login.setUseSavedNames(false);
    QString copied;
    kvtest::onNextModal([&](QWidget* form) {
        settle();
        auto* server = named<FileDialogBox>(form, "FdgServer");
        server->SetFocus();
        QTest::keyClicks(QApplication::focusWidget(), "neu");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        copied = named<FileDialogBox>(form, "FdgRightsServer")->Text();
        clickOK(form);
    });
    ASSERT_EQ(login.ShowDlg(), 1);
    EXPECT_EQ(copied, "neu");
    EXPECT_EQ(login.RightsServer(), "neu");
}

TEST_F(LoginTest, EnterInANameBoxIsOKAndEscapeIsCancel) {
    KVLogin2000 login;
    login.setUser("Meier");
    kvtest::onNextModal([](QWidget*) {
        settle();  // the focus is in the database box
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(login.ShowDlg(), 1);
    kvtest::onNextModal([](QWidget*) {
        settle();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(login.ShowDlg(), 2);
}

TEST_F(LoginTest, LateBoundByProgId) {
    kv::ObjectRef login = kv::createObject("KVBLogin2000.KVLogin2000");
    ASSERT_TRUE(login);
    kv::setProperty(login.get(), "User", kv::Variant("Late"));
    EXPECT_EQ(kv::getProperty(login.get(), "LoginModus").toLong(), kvLoginNormal);
    EXPECT_EQ(kv::getProperty(login.get(), "Caption").toString(), "KORVANT Basis Login 2000");
    kvtest::onNextModal([](QWidget* form) {
        settle();
        clickOK(form);
    });
    EXPECT_EQ(kv::invoke(login.get(), "ShowDlg", kv::vbMethod).toLong(), 1);
    EXPECT_EQ(kv::getProperty(login.get(), "User").toString(), "Late");
    kv::ObjectRef box = kv::createObject("KVFldg.FileDialogBox");
    ASSERT_TRUE(box);
    kv::setProperty(box.get(), "CancelSave", kv::Variant(true));
    EXPECT_EQ(kv::getProperty(box.get(), "SectionName").toString(), "RecentFiles");
}

TEST_F(LoginTest, AChosenRightsServerIsNoLongerFollowed) {
    kv::SaveSetting(App, "RightsServer", "1", "rechte1");
    KVLogin2000 login;
    login.setUser("Meier");
    QString kept;
    kvtest::onNextModal([&](QWidget* form) {
        settle();
        kvtest::clickControl(form, "CmdAdvanced");
        named<FileDialogBox>(form, "FdgRightsServer")->cboDataRefresh();  // selects "rechte1"
        named<FileDialogBox>(form, "FdgServer")->SetFocus();
        QTest::keyClicks(QApplication::focusWidget(), "anders");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        kept = named<FileDialogBox>(form, "FdgRightsServer")->Text();
        clickOK(form);
    });
    ASSERT_EQ(login.ShowDlg(), 1);
    EXPECT_EQ(kept, "rechte1");
    EXPECT_EQ(login.RightsServer(), "rechte1");
}

TEST_F(LoginTest, ModeServerFocusesTheServerBox) {
    KVLogin2000 login;
    login.setLoginModus(kvLoginServer);
    login.setUser("Meier");
    bool inServer = false;
    kvtest::onNextModal([&](QWidget* form) {
        settle();
        inServer = named<FileDialogBox>(form, "FdgServer")->isAncestorOf(QApplication::focusWidget());
        clickOK(form);
    });
    ASSERT_EQ(login.ShowDlg(), 1);
    EXPECT_TRUE(inServer);
}

}  // namespace
