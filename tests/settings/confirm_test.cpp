// The four confirmation options of KVSettings (section "Bestätigungen").

#include "settings/SettingsFixture.h"

#include <functional>

using namespace settingstest;
using namespace KVBSetting;

namespace {
const QString kSection = QStringLiteral("Bestätigungen");
}

TEST(ConfirmOptionTexts, MapBothWays) {
    struct Case {
        const char* text;
        QDConfirmOption option;
    };
    const Case cases[] = {{"ASK", qdAsk},         {"AUTOSAVE", qdAutoSave}, {"AUTOABORT", qdAutoAbort},
                          {"DONTASK", qdDontAsk}, {"autosave", qdAsk},      {"", qdAsk},
                          {" ASK", qdAsk},        {"NEVER", qdAsk}};
    for (const Case& c : cases) EXPECT_EQ(ConfirmOptionFromText(c.text), c.option) << c.text;
    EXPECT_EQ(ConfirmOptionToText(qdAutoSave), "AUTOSAVE");
    EXPECT_EQ(ConfirmOptionToText(qdAutoAbort), "AUTOABORT");
    EXPECT_EQ(ConfirmOptionToText(qdAsk), "ASK");
    EXPECT_EQ(ConfirmOptionToText(qdDontAsk), "DONTASK");
    EXPECT_EQ(ConfirmOptionToText(17), "ASK");
}

class ConfirmTest : public SettingsFixture {
protected:
    std::shared_ptr<KVSettings> forUser(const QString& user) {
        auto s = std::make_shared<KVSettings>();
        s->Init(0, m_conn, user);
        return s;
    }
    static QVector<int> options(const KVSettings& s) {
        return {s.ConfirmOnBrowse(), s.ConfirmOnClose(), s.ConfirmOnDelete(), s.ConfirmOnNew()};
    }
};

TEST_P(ConfirmTest, WithoutUserTheOptionsAreNotAvailable) {
    auto s = settings();  // Init without a user
    // The refused members leave the shared collection as it was.
    KVSettings broken;
    EXPECT_COM_ERROR(broken.DeleteSettings("x", "y"), KVSettingsErrDelete);
    ASSERT_EQ(s->Errors()->Count(), 2);

    const std::function<void()> members[] = {
        [&] { (void)s->ConfirmOnClose(); },        [&] { (void)s->ConfirmOnBrowse(); },
        [&] { (void)s->ConfirmOnDelete(); },       [&] { (void)s->ConfirmOnNew(); },
        [&] { s->setConfirmOnClose(qdDontAsk); },  [&] { s->setConfirmOnBrowse(qdDontAsk); },
        [&] { s->setConfirmOnDelete(qdDontAsk); }, [&] { s->setConfirmOnNew(qdDontAsk); },
    };
    for (const auto& member : members) {
        try {
            member();
            ADD_FAILURE() << "no error";
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), KVSettingsErrConfirmSettingsNotInitialized);
            EXPECT_EQ(e.source(), "KVSettings");
            EXPECT_EQ(e.description(), "Not Initalized with User for Confirm Settings");
        }
    }
    EXPECT_EQ(s->Errors()->Count(), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Optionswerte"), 0);
}

// Storing does not look at the flag: options never loaded are stored as
// they are after construction.
TEST_P(ConfirmTest, WritingOptionsNeverLoadedStoresAutoSave) {
    auto s = settings();  // Init without a user
    kv::Variant user(QStringLiteral("anna"));
    s->WriteConfirmOptions(user);
    EXPECT_EQ(valueRows(),
              QStringList({"Bestätigungen|Blättern|anna|AUTOSAVE", "Bestätigungen|Fenster schließen|anna|AUTOSAVE",
                           "Bestätigungen|Löschen|anna|AUTOSAVE", "Bestätigungen|Neuanlage|anna|AUTOSAVE"}));
}

TEST_P(ConfirmTest, OptionsComeFromUserThenStandardThenAsk) {
    put(kSection, "Blättern", "STANDARD", "AUTOSAVE");
    put(kSection, "Blättern", "anna", "DONTASK");
    put(kSection, "Fenster schließen", "STANDARD", "AUTOABORT");
    put(kSection, "Löschen", "anna", "autosave");  // other case: not one of the four texts
    auto s = forUser("anna");
    EXPECT_EQ(options(*s), QVector<int>({qdDontAsk, qdAutoAbort, qdAsk, qdAsk}));
    auto other = forUser("bert");
    EXPECT_EQ(options(*other), QVector<int>({qdAutoSave, qdAutoAbort, qdAsk, qdAsk}));
}

TEST_P(ConfirmTest, NothingStoredGivesAskForAllFour) {
    auto s = forUser("anna");
    EXPECT_EQ(options(*s), QVector<int>({qdAsk, qdAsk, qdAsk, qdAsk}));
}

TEST_P(ConfirmTest, WrittenOptionsReadBackForTheSameUser) {
    auto s = forUser("anna");
    s->setConfirmOnNew(qdDontAsk);
    s->setConfirmOnClose(qdAutoAbort);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Optionswerte"), 0);  // a let stores nothing
    kv::Variant user(QStringLiteral("anna"));
    s->WriteConfirmOptions(user);
    EXPECT_EQ(valueRows(), QStringList({"Bestätigungen|Blättern|anna|ASK",
                                        "Bestätigungen|Fenster schließen|anna|AUTOABORT",
                                        "Bestätigungen|Löschen|anna|ASK", "Bestätigungen|Neuanlage|anna|DONTASK"}));
    auto again = forUser("ANNA");
    EXPECT_EQ(options(*again), QVector<int>({qdAsk, qdAutoAbort, qdAsk, qdDontAsk}));
}

TEST_P(ConfirmTest, WritingForAnotherUserAndAfterReInit) {
    auto s = forUser("anna");
    s->setConfirmOnDelete(qdAutoSave);
    kv::Variant user(int32_t(42));  // stored under its text
    s->WriteConfirmOptions(user);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Optionswerte WHERE Benutzer='42'"), 4);
    // Init without a user switches the options off again.
    s->Init(0, m_conn);
    EXPECT_COM_ERROR((void)s->ConfirmOnDelete(), KVSettingsErrConfirmSettingsNotInitialized);
}

TEST_P(ConfirmTest, FailingLoadFailsInit) {
    m_conn->Execute("DROP TABLE Optionswerte");
    auto s = std::make_shared<KVSettings>();
    EXPECT_COM_ERROR(s->Init(0, m_conn, "anna"), KVSettingsErrFind);
    // The options stay switched on with their values from before.
    EXPECT_EQ(s->ConfirmOnNew(), qdAutoSave);
}

INSTANTIATE_TEST_SUITE_P(Dialects, ConfirmTest, ::testing::Values(Dialect::Jet, Dialect::Server), paramName);
