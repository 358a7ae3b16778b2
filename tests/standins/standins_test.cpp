// The stand-ins for the host's components: scripted through their row
// picker, on the demo database.
#include "platform/ado/Connection.h"
#include "platform/demo/DemoDatabase.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/RegistryStore.h"
#include "standins/HostDialogs.h"
#include "standins/InfoContainer.h"
#include "standins/Session.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Provides a Jet demo database in a temporary folder and a scripted row picker. Each pick the
// components request is recorded in picks and answered with the next entry of answers, or with no
// choice once answers is empty.
class HostComponents : public ::testing::Test {
protected:
    void SetUp() override {
        conn = kvtest::createJetDatabase(dir.file(QStringLiteral("demo.mdb")));
        kvdemo::fillDemoDatabase(*conn);
        // setRowPicker returns the picker it replaces. It is kept in previous so TearDown can put
        // it back, and no later test keeps calling this lambda after its captured this is gone.
        previous = kvtcomdlg::setRowPicker([this](const kvtcomdlg::RowPick& pick) -> std::optional<QString> {
            picks.push_back(pick);
            // An empty queue answers std::nullopt, which the components treat as a dialog closed
            // without a pick.
            if (answers.isEmpty()) return std::nullopt;
            return answers.takeFirst();
        });
    }
    void TearDown() override { kvtcomdlg::setRowPicker(std::move(previous)); }

    kvtest::TempDir dir;
    std::shared_ptr<ADODB::Connection> conn;
    kvtcomdlg::RowPicker previous;
    QVector<kvtcomdlg::RowPick> picks;
    QStringList answers;
};

}  // namespace

TEST_F(HostComponents, DetailDialogListsTheTableAndHandsBackThePickedKey) {
    kv::ObjectRef dialog = kv::createObject(QStringLiteral("KVTCOMDLG.WWSDialog"));
    kv::setProperty(dialog.get(), QStringLiteral("Connection"), kv::Variant(kv::ObjectRef(conn)));
    // The number chooses the listed table. The second argument is passed by reference: Show reads
    // the current key from it and writes the picked key back into args.
    QVector<kv::Variant> args{int32_t(24), QStringLiteral("D")};
    answers << QStringLiteral("CH");
    kv::invoke(dialog.get(), QStringLiteral("Show"), kv::vbMethod, args);
    EXPECT_EQ(args[1].toString(), QStringLiteral("CH"));
    ASSERT_EQ(picks.size(), 1);
    // The picker receives the key from args as currentKey, plus the table's keys and their texts.
    EXPECT_EQ(picks[0].currentKey, QStringLiteral("D"));
    EXPECT_TRUE(picks[0].keys.contains(QStringLiteral("NL")));
    // texts runs parallel to keys, so the text of "D" sits at the same index as "D".
    EXPECT_EQ(picks[0].texts[picks[0].keys.indexOf(QStringLiteral("D"))], QStringLiteral("Deutschland"));

    // Closed without a pick, or a number without a table: the key stays.
    kv::invoke(dialog.get(), QStringLiteral("Show"), kv::vbMethod, args);
    // The answer queue is now empty, so this Show closes without a pick and args keeps "CH".
    EXPECT_EQ(args[1].toString(), QStringLiteral("CH"));
    // With 6 no table is listed, so the key "1" stays. The picker is not called, which leaves
    // picks at 2.
    QVector<kv::Variant> none{int32_t(6), QStringLiteral("1")};
    kv::invoke(dialog.get(), QStringLiteral("Show"), kv::vbMethod, none);
    EXPECT_EQ(none[1].toString(), QStringLiteral("1"));
    EXPECT_EQ(picks.size(), 2);

    // The ProgID matches regardless of case. Without a Connection, Show fails with
    // ObjectVariableNotSet.
    kv::ObjectRef unconnected = kv::createObject(QStringLiteral("kvtcomdlg.wwsdialog"));
    EXPECT_COM_ERROR(kv::invoke(unconnected.get(), QStringLiteral("Show"), kv::vbMethod, args),
                     kv::rt::ObjectVariableNotSet);
}

TEST_F(HostComponents, ValueListDialogReadsTheFieldsValuesSafely) {
    // The class is used directly, but Show still goes through invoke by name, so the by-reference
    // arguments are written back into args.
    kvtcomdlg::wwsdialog dialog;
    dialog.setConnection(conn);
    // Arguments: a number, the current value, a source code, a number, and the dialog's title. The
    // picked value replaces the second one.
    QVector<kv::Variant> args{int16_t(28), QStringLiteral("Privatkunde"), QStringLiteral("KUN"), int32_t(0),
                              QStringLiteral("Wertliste für Feld 'Branche'")};
    answers << QStringLiteral("Öffentliche Hand");
    kv::invoke(&dialog, QStringLiteral("Show"), kv::vbMethod, args);
    EXPECT_EQ(args[1].toString(), QStringLiteral("Öffentliche Hand"));
    ASSERT_EQ(picks.size(), 1);
    // The fifth argument becomes the picker's title, and the list holds the three values stored
    // for source code "KUN".
    EXPECT_EQ(picks[0].title, QStringLiteral("Wertliste für Feld 'Branche'"));
    EXPECT_EQ(picks[0].keys.size(), 3);
    // A source code with a quote is a value, not SQL.
    QVector<kv::Variant> odd{int16_t(28), QString(), QStringLiteral("KUN' OR '1'='1"), int32_t(0), QString()};
    kv::invoke(&dialog, QStringLiteral("Show"), kv::vbMethod, odd);
    // picks[1] exists because the picker is still called, only with an empty list.
    EXPECT_TRUE(picks[1].keys.isEmpty());
}

TEST_F(HostComponents, ArticleInformationTakesAnArticleThroughTheSession) {
    kv::ObjectRef session = kv::createObject(QStringLiteral("KVSession.Session"));
    // The session carries the connection. The information object reads the articles through the
    // session passed as Show's first argument.
    kv::setProperty(session.get(), QStringLiteral("Connection"), kv::Variant(kv::ObjectRef(conn)));
    kv::ObjectRef info = kv::createObject(QStringLiteral("Vindral.AuskunftObject"));
    QObject* popup = kv::getProperty(info.get(), QStringLiteral("PopupItems")).qobject();
    kv::callMethod(popup, QStringLiteral("Add"),
                   {QStringLiteral("Take"), QStringLiteral("Über&nehmen"), int32_t(0), false, true, true, true});
    kv::setProperty(info.get(), QStringLiteral("TreeSearch"), QStringLiteral("Artikelauskunft"));
    QVector<kv::Variant> args{kv::Variant(session), QStringLiteral("AUSK_Artikelauskunft"), QStringLiteral("Artikelauskunft"),
                              QStringLiteral("Artikelauskunft")};
    answers << QStringLiteral("HO-1001");
    kv::invoke(info.get(), QStringLiteral("Show"), kv::vbMethod, args);
    // Result 1 means an article was taken. ResultDataItems then returns the taken article's fields
    // by name.
    EXPECT_EQ(kv::getProperty(info.get(), QStringLiteral("Result")).toLong(), 1);
    EXPECT_EQ(kv::callMethod(info.get(), QStringLiteral("ResultDataItems"), {QStringLiteral("Artikelnummer")}).toString(),
              QStringLiteral("HO-1001"));
    ASSERT_EQ(picks.size(), 1);
    // The information view opens the picker read-only, listing the four articles of the demo
    // database.
    EXPECT_TRUE(picks[0].readOnly);
    EXPECT_EQ(picks[0].keys.size(), 4);
    // Closed without taking one.
    kv::invoke(info.get(), QStringLiteral("Show"), kv::vbMethod, args);
    // With no answer left, Result drops back to 0 and the field lookup is empty, so nothing from
    // the previous Show is kept.
    EXPECT_EQ(kv::getProperty(info.get(), QStringLiteral("Result")).toLong(), 0);
    EXPECT_TRUE(kv::callMethod(info.get(), QStringLiteral("ResultDataItems"), {QStringLiteral("Artikelnummer")}).isEmpty());
}

TEST_F(HostComponents, TheRealDialogReturnsTheChosenRow) {
    // Clearing the picker makes pickRow show the real modal dialog. TearDown still restores the
    // picker that SetUp replaced.
    kvtcomdlg::setRowPicker(nullptr);
    kvtcomdlg::RowPick pick;
    pick.title = QStringLiteral("Details");
    pick.keys = {QStringLiteral("A"), QStringLiteral("B")};
    pick.texts = {QStringLiteral("Anfrage"), QStringLiteral("Angebot")};
    pick.currentKey = QStringLiteral("A");
    // The zero-delay timer fires inside the dialog's own event loop, after the dialog is shown, so
    // the modal widget exists when the lambda looks. It selects the second row and accepts.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        auto* list = dialog->findChild<QListWidget*>();
        list->setCurrentRow(1);
        dialog->accept();
    });
    // The dialog returns the chosen row's key, "B", not its text "Angebot".
    EXPECT_EQ(kvtcomdlg::pickRow(pick), std::optional<QString>(QStringLiteral("B")));
}

TEST(Session, SettingsOfTheHostAndTheAdminFlag) {
    kvtest::TempDir dir;
    // Settings go to a registry file in the temporary folder. The default file is reset at the end
    // so other tests do not write there.
    kv::RegistryStore::setDefaultFile(dir.file(QStringLiteral("registry.db")));
    KVSession::Session session;
    // IsAdmin starts false. Setting it as a property is visible through the IsAdmin method.
    EXPECT_FALSE(kv::getProperty(&session, QStringLiteral("IsAdmin")).toBool());
    kv::setProperty(&session, QStringLiteral("IsAdmin"), true);
    EXPECT_TRUE(session.IsAdmin());
    // A setting never saved returns the given default, here "1".
    EXPECT_EQ(kv::callMethod(&session, QStringLiteral("GetSetting"),
                             {QStringLiteral("Keywords_Adressen"), QStringLiteral("Locked"), QStringLiteral("1"), int32_t(2)})
                  .toString(),
              QStringLiteral("1"));
    session.SaveSetting(QStringLiteral("KVTComDlg"), QStringLiteral("AllowVPSave"), QStringLiteral("0"));
    // After SaveSetting, the stored "0" wins over the default "1".
    EXPECT_EQ(kv::callMethod(&session, QStringLiteral("GetSetting"),
                             {QStringLiteral("KVTComDlg"), QStringLiteral("AllowVPSave"), QStringLiteral("1"), int32_t(2)})
                  .toString(),
              QStringLiteral("0"));
    // A stored empty text is a value, not a missing one.
    session.SaveSetting(QStringLiteral("KVTComDlg"), QStringLiteral("AdminsOnly"), QString());
    EXPECT_EQ(session.GetSetting(QStringLiteral("KVTComDlg"), QStringLiteral("AdminsOnly"), QStringLiteral("1")).toString(),
              QString());
    kv::RegistryStore::setDefaultFile(QString());
}

TEST(InfoContainer, CreatedByClassIdAndRecordsWhatIsMirrored) {
    // Created by class ID rather than ProgID. The cast below proves the right class came back.
    kv::ObjectRef container = kv::createObject(QStringLiteral("{93728bd4-cf7d-39b8-8c08-9d1dc180efc2}"));
    auto* c = qobject_cast<KVInfoContainer::InfoContainer*>(container.get());
    ASSERT_TRUE(c);
    kv::callMethod(c, QStringLiteral("NewContainerAuskunf"));
    kv::callMethod(c, QStringLiteral("VonDialogVB6"), {true});
    QVector<kv::Variant> number{QStringLiteral("HO-1001")};
    kv::invoke(c, QStringLiteral("fktSetzeArtikelnummer"), kv::vbMethod, number);
    QVector<kv::Variant> flag{false};
    kv::invoke(c, QStringLiteral("isBelegauskunfterlaubt"), kv::vbMethod, flag);
    EXPECT_TRUE(kv::callMethod(c, QStringLiteral("GetVonDialogVB6")).toBool());
    // The container records each call by name, with arguments in brackets and booleans as True or
    // False, in the order made.
    EXPECT_EQ(c->calls(), (QStringList{QStringLiteral("NewContainerAuskunf"), QStringLiteral("VonDialogVB6(True)"),
                                       QStringLiteral("fktSetzeArtikelnummer(HO-1001)"),
                                       QStringLiteral("isBelegauskunfterlaubt(False)")}));
    // lastValue returns the argument of the latest call to the named method.
    EXPECT_EQ(c->lastValue(QStringLiteral("fktSetzeArtikelnummer")).toString(), QStringLiteral("HO-1001"));
}
