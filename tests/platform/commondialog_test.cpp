// The file open/save dialog class on the scripted dialog service.
#include "platform/services/CommonDialog.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/FileDialogs.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace MSComDlg;

namespace {

class ScriptedDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        auto service = std::make_unique<kv::ScriptedFileDialogs>();
        dialogs = service.get();
        previous = kv::setFileDialogs(std::move(service));
    }
    void TearDown() override { kv::setFileDialogs(std::move(previous)); }
    kv::ScriptedFileDialogs* dialogs = nullptr;
    std::unique_ptr<kv::FileDialogService> previous;
};

}  // namespace

TEST_F(ScriptedDialogs, OpenPassesItsPropertiesAndRemembersTheFolder) {
    auto dlg = kv::createObjectAs<CommonDialog>(QStringLiteral("MSComDlg.CommonDialog"));
    ASSERT_TRUE(dlg);
    kv::setProperty(dlg.get(), QStringLiteral("Filter"), QStringLiteral("Word-Dokumente (*.doc)|*.doc|Alle Dateien|*.*"));
    kv::setProperty(dlg.get(), QStringLiteral("FilterIndex"), int32_t(2));
    kv::setProperty(dlg.get(), QStringLiteral("InitDir"), QStringLiteral("C:\\Korvant\\Vorlagen"));
    kv::setProperty(dlg.get(), QStringLiteral("DialogTitle"), QStringLiteral("Vorlage öffnen"));
    kv::setProperty(dlg.get(), QStringLiteral("Flags"), int32_t(cdlOFNFileMustExist | cdlOFNHideReadOnly));
    dialogs->answerFile(QStringLiteral("C:\\Korvant\\Briefe"), QStringLiteral("Angebot.doc"));
    kv::callMethod(dlg.get(), QStringLiteral("ShowOpen"));

    ASSERT_EQ(dialogs->fileRequests().size(), 1);
    const kv::FileDialogRequest& r = dialogs->fileRequests()[0];
    EXPECT_FALSE(r.save);
    EXPECT_TRUE(r.mustExist);
    EXPECT_EQ(r.filter, QStringLiteral("Word-Dokumente (*.doc)|*.doc|Alle Dateien|*.*"));
    EXPECT_EQ(r.filterIndex, 2);
    EXPECT_EQ(r.initialDir, QStringLiteral("C:\\Korvant\\Vorlagen"));
    EXPECT_EQ(r.title, QStringLiteral("Vorlage öffnen"));
    EXPECT_EQ(kv::getProperty(dlg.get(), QStringLiteral("FileName")).toString(), QStringLiteral("C:\\Korvant\\Briefe\\Angebot.doc"));
    EXPECT_EQ(kv::getProperty(dlg.get(), QStringLiteral("FileTitle")).toString(), QStringLiteral("Angebot.doc"));

    // Without InitDir the next dialog starts where the last file was chosen.
    dlg->setInitDir(QString());
    dialogs->cancelFile();
    kv::callMethod(dlg.get(), QStringLiteral("ShowSave"));
    ASSERT_EQ(dialogs->fileRequests().size(), 2);
    EXPECT_TRUE(dialogs->fileRequests()[1].save);
    EXPECT_EQ(dialogs->fileRequests()[1].initialDir, QStringLiteral("C:\\Korvant\\Briefe"));
    // Cancelled without CancelError: nothing raised, FileName kept.
    EXPECT_EQ(dlg->FileName(), QStringLiteral("C:\\Korvant\\Briefe\\Angebot.doc"));
}

TEST_F(ScriptedDialogs, SaveAddsTheDefaultEndingAndCancelErrorRaises) {
    CommonDialog dlg;
    dlg.setDefaultExt(QStringLiteral("txt"));
    dlg.setFlags(cdlOFNOverwritePrompt);
    dialogs->answerFile(QStringLiteral("\\home\\kv"), QStringLiteral("Notiz"));
    dialogs->answerFile(QStringLiteral("\\home\\kv"), QStringLiteral("Notiz.log"));
    dlg.ShowSave();
    EXPECT_EQ(dlg.FileName(), QStringLiteral("\\home\\kv\\Notiz.txt"));
    EXPECT_TRUE(dialogs->fileRequests()[0].overwritePrompt);
    EXPECT_EQ(dialogs->fileRequests()[0].defaultExt, QStringLiteral("txt"));
    dlg.ShowSave();
    EXPECT_EQ(dlg.FileName(), QStringLiteral("\\home\\kv\\Notiz.log"));

    dlg.setCancelError(true);
    EXPECT_COM_ERROR(dlg.ShowOpen(), cdlCancel);  // the script is used up: cancelled
    EXPECT_EQ(dlg.FileName(), QStringLiteral("\\home\\kv\\Notiz.log"));
}
