// The outside components as the deliverables reach them: by class id or
// ProgID, their library loaded on first use (this test does not link it).
#include "platform/object/ComError.h"
#include "platform/object/Declares.h"
#include "platform/object/Object.h"
#include "platform/services/Picture.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

const QString kResourcePictures = QStringLiteral("{8DE86905-C91C-4F07-9278-C49F17BECC37}");

bool standInsLoaded() {
    void* handle = dlopen("libkvstandins.so", RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

kv::Variant getPicture(QObject* pictures, const kv::Variant& number) {
    return kv::callMethod(pictures, QStringLiteral("GetPicture"), {number});
}

}  // namespace

// Runs first in this executable (gtest keeps the order of definition).
TEST(CreateByClassId, LoadsTheLibraryThatRegistersIt) {
    ASSERT_FALSE(standInsLoaded());
    EXPECT_TRUE(kv::ClassRegistry::instance().libraryOf(kResourcePictures.toLower()).endsWith(QStringLiteral("libkvstandins.so")));
    kv::ObjectRef pictures = kv::createObject(kResourcePictures.toLower());
    ASSERT_TRUE(pictures);
    EXPECT_TRUE(standInsLoaded());
    EXPECT_EQ(kv::ClassRegistry::instance().find(kResourcePictures)->clsid, kResourcePictures);
    // A class id that no library registers.
    EXPECT_COM_ERROR(kv::createObject(QStringLiteral("{00000000-1111-2222-3333-444444444444}")),
                     kv::rt::CantCreateObject);
}

TEST(ResourcePictures, GivesTheResourceBitmapsAndNeverFails) {
    kv::ObjectRef pictures = kv::createObject(kResourcePictures);
    for (int32_t number : {39, 40, 41, 45, 46, 47, 296, 297, 298, 299}) {
        const kv::Variant result = getPicture(pictures.get(), number);
        ASSERT_TRUE(result.as<stdole::Picture>()) << number;
        EXPECT_EQ(result.typeName(), QStringLiteral("Picture"));
        EXPECT_EQ(result.as<stdole::Picture>()->Type(), stdole::vbPicTypeBitmap) << number;
        EXPECT_GT(result.as<stdole::Picture>()->Width(), 0) << number;
    }
    for (const kv::Variant& unknown : {kv::Variant(int32_t(99999)), kv::Variant(QStringLiteral("kein")), kv::Variant::null()}) {
        const kv::Variant result = getPicture(pictures.get(), unknown);
        ASSERT_TRUE(result.as<stdole::Picture>());
        EXPECT_EQ(result.as<stdole::Picture>()->Type(), stdole::vbPicTypeNone);
        EXPECT_EQ(result.as<stdole::Picture>()->Handle(), 0);
    }
}

TEST(ResourcePictures, PictureGoesOntoAButtonAndReadsBack) {
    kv::ObjectRef pictures = kv::createObject(kResourcePictures);
    const kv::Variant result = getPicture(pictures.get(), int32_t(40));
    auto picture = std::dynamic_pointer_cast<stdole::Picture>(result.object());
    ASSERT_TRUE(picture);
    QPushButton btnOpen;
    kv::setWidgetPicture(&btnOpen, picture);
    const auto back = kv::widgetPicture(&btnOpen);
    EXPECT_EQ(back, picture);
    EXPECT_EQ(back->Handle(), picture->Handle());
    EXPECT_EQ(btnOpen.icon().pixmap(btnOpen.iconSize()).toImage().size(), picture->image().size());
    EXPECT_EQ(stdole::Picture::fromHandle(picture->Handle()), picture);
}

// A form with two text boxes, the first focused.
class KeyForm : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        first = new QLineEdit(&window);
        second = new QLineEdit(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), first);
    }
    QWidget window;
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
};

TEST_F(KeyForm, SendKeysComponentInAnyLetterCaseTypesIntoTheFocusedBox) {
    kv::ObjectRef sender = kv::createObject(QStringLiteral("kvbSendkeys.kvSendkeys"));
    ASSERT_TRUE(sender);
    kv::callMethod(sender.get(), QStringLiteral("SendKeys2"), {QStringLiteral("Holz{Tab}"), true});
    EXPECT_EQ(first->text(), QStringLiteral("Holz"));
    EXPECT_EQ(QApplication::focusWidget(), second);
    // Without wait the keys arrive when events run.
    kv::callMethod(sender.get(), QStringLiteral("SendKeys2"), {QStringLiteral("42")});
    QTRY_COMPARE_WITH_TIMEOUT(second->text(), QStringLiteral("42"), 2000);
    EXPECT_COM_ERROR(kv::callMethod(sender.get(), QStringLiteral("SendKeys2"), {QStringLiteral("{Unbekannt}"), true}),
                     kv::rt::InvalidProcedureCall);
}

TEST_F(KeyForm, SendKeyRoutinePressesVirtualKeysAsOneCombination) {
    // Shift+Tab from the second box goes back to the first; Tab forward again.
    second->setFocus();
    QApplication::processEvents();
    kv::callLibraryRoutine(QStringLiteral("KVSendKeys.dll"), QStringLiteral("_SendKey@12"),
                           {int16_t(16), int16_t(9), int16_t(0)});
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(first), 2000);
    kv::callLibraryRoutine(QStringLiteral("kvsendkeys"), QStringLiteral("_SendKey@12"),
                           {int16_t(65), int16_t(0), int16_t(0)});
    QTRY_COMPARE_WITH_TIMEOUT(first->text(), QStringLiteral("a"), 2000);
}

TEST(SendKeyRoutine, GoesToTheInstalledKeySenderAndFailsForUnknownNames) {
    kv::ServiceScope<kv::RecordingKeySender> keys;
    kv::callLibraryRoutine(QStringLiteral("kvsendkeys"), QStringLiteral("_SendKey@12"),
                           {int16_t(17), int16_t(117), int16_t(0)});
    ASSERT_EQ(keys->virtualKeys().size(), 1);
    EXPECT_EQ(keys->virtualKeys()[0], (QVector<int>{17, 117, 0}));
    EXPECT_COM_ERROR(kv::callLibraryRoutine(QStringLiteral("kvsendkeys"), QStringLiteral("_SendKey@16"), {}), 453);
    EXPECT_COM_ERROR(kv::callLibraryRoutine(QStringLiteral("nirgends"), QStringLiteral("_SendKey@12"), {}),
                     kv::rt::FileNotFound);
    EXPECT_COM_ERROR(kv::callLibraryRoutine(QStringLiteral("kvsendkeys"), QStringLiteral("_SendKey@12"), {int16_t(9)}),
                     kv::rt::WrongNumberOfArguments);
}

namespace {
// A host's own article information.
class HostArticleInfo : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int Result() const { return 7; }
};
}  // namespace

TEST(HostComponents, AHostRegistersItsOwnByRegisteringTheProgIdFirst) {
    // CTest runs every test in a process of its own; run alone after the
    // others, the stand-ins are in already.
    if (standInsLoaded()) GTEST_SKIP() << "the stand-ins are loaded already";
    kv::ClassRegistry::instance().add(kv::ClassInfo{QStringLiteral("Vindral.AuskunftObject"), QString(),
                                                    &HostArticleInfo::staticMetaObject,
                                                    [] { return kv::ObjectRef(std::make_shared<HostArticleInfo>()); }});
    kv::ObjectRef info = kv::createObject(QStringLiteral("vindral.auskunftobject"));
    EXPECT_TRUE(qobject_cast<HostArticleInfo*>(info.get()));
    // Loading the stand-ins afterwards does not take its place.
    kv::createObject(kResourcePictures);
    EXPECT_TRUE(qobject_cast<HostArticleInfo*>(kv::createObject(QStringLiteral("Vindral.AuskunftObject")).get()));
}

#include "outside_components_test.moc"
