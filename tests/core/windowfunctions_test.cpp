#include "core/CoreTestDoubles.h"
#include "core/KVWindowFunctions.h"
#include "platform/services/TestDoubles.h"

#include "platform/object/Object.h"
#include "platform/services/RegistryStore.h"
#include "platform/services/Services.h"
#include "support/TestSupport.h"

#include <QWidget>

using namespace KVHCore;

namespace {

const QString kApp = QStringLiteral("KVTestApp");

// A host form with the optional members the class calls late-bound.
class HostForm : public QWidget {
    Q_OBJECT
    Q_PROPERTY(kv::Variant WindowNumber READ WindowNumber)
public:
    kv::Variant number = kv::Variant(int32_t(3));
    double widthTwips = 9000;
    double heightTwips = 6000;
    kv::Variant WindowNumber() const { return number; }
    Q_INVOKABLE double GetWidth() const { return widthTwips; }
    Q_INVOKABLE double GetHeight() const { return heightTwips; }
};

// A form without any of them.
class PlainForm : public QWidget {
    Q_OBJECT
};

class WindowFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::RegistryStore::setDefaultFile(dir.file(QStringLiteral("registry.db")));
        form->setObjectName(QStringLiteral("frmArtikel"));
        form->winId();  // a native window, with the platform's frame around it
        form->move(100, 50);
        setOuterSize(400, 300);
    }
    // Positions and sizes count the outer frame, as the saved values do.
    void setOuterSize(int w, int h) {
        form->resize(w - (form->frameGeometry().width() - form->width()),
                     h - (form->frameGeometry().height() - form->height()));
    }
    QRect outer() const { return form->frameGeometry(); }
    void TearDown() override { kv::RegistryStore::setDefaultFile(QString()); }

    QString stored(const QString& section, const QString& key) {
        return kv::GetSetting(kApp, section, key, QStringLiteral("<none>"));
    }
    kv::ObjectRef ref(QWidget* w) { return kv::borrow(w); }

    kvtest::TempDir dir;
    kv::ServiceScope<kv::FakeScreen> screen;  // 15 twips per pixel
    CoreServiceScope<FakeKeyState> keys;
    std::unique_ptr<HostForm> form = std::make_unique<HostForm>();
    KVWindowFunctions wf;
};

}  // namespace

TEST_F(WindowFunctionsTest, NormalFormStoresAllFiveKeys) {
    kv::ObjectRef f = ref(form.get());
    wf.KVSaveWindowState2(kApp, f, QStringLiteral("Artikel"));
    const QString section = QStringLiteral("Windows\\Artikel3");
    EXPECT_EQ(stored(section, QStringLiteral("Left")), QStringLiteral("1500"));
    EXPECT_EQ(stored(section, QStringLiteral("Top")), QStringLiteral("750"));
    EXPECT_EQ(stored(section, QStringLiteral("Width")), QStringLiteral("6000"));
    EXPECT_EQ(stored(section, QStringLiteral("Height")), QStringLiteral("4500"));
    EXPECT_EQ(stored(section, QStringLiteral("WinStat")), QStringLiteral("0"));

    form->move(0, 0);
    setOuterSize(10, 10);
    wf.KVRestoreWindowState2(kApp, f, QStringLiteral("Artikel"));
    EXPECT_EQ(outer(), QRect(100, 50, 400, 300));
}

TEST_F(WindowFunctionsTest, SectionNames) {
    kv::ObjectRef f = ref(form.get());
    wf.KVSaveWindowState(kApp, f);  // the form's name
    EXPECT_EQ(stored(QStringLiteral("Windows\\frmArtikel3"), QStringLiteral("WinStat")), QStringLiteral("0"));
    wf.KVSaveWindowState2(kApp, f, QString());  // empty save name: the number alone
    EXPECT_EQ(stored(QStringLiteral("Windows\\3"), QStringLiteral("WinStat")), QStringLiteral("0"));
    form->number = kv::Variant("Kunde 7");
    EXPECT_EQ(KVWindowFunctions::sectionFor(form.get(), QStringLiteral("A")), QStringLiteral("Windows\\AKunde 7"));

    PlainForm plain;
    plain.setObjectName(QStringLiteral("frmPlain"));
    kv::ObjectRef p = ref(&plain);
    wf.KVSaveWindowState(kApp, p);
    EXPECT_EQ(stored(QStringLiteral("Windows\\frmPlain"), QStringLiteral("WinStat")), QStringLiteral("0"));
}

TEST_F(WindowFunctionsTest, RestoreWithNothingStored) {
    kv::ObjectRef f = ref(form.get());
    wf.KVRestoreWindowState2(kApp, f, QStringLiteral("Neu"));
    EXPECT_EQ(form->pos(), QPoint(0, 0));
    EXPECT_EQ(outer().size(), QSize(600, 400));  // GetWidth 9000 / GetHeight 6000 twips
    EXPECT_EQ(form->windowState(), Qt::WindowNoState);

    PlainForm plain;
    plain.setGeometry(10, 10, 200, 100);
    kv::ObjectRef p = ref(&plain);
    wf.KVRestoreWindowState2(kApp, p, QStringLiteral("Neu"));
    EXPECT_EQ(plain.geometry(), QRect(0, 0, 200, 100));  // no GetWidth: the size stays
}

TEST_F(WindowFunctionsTest, CtrlHeldChangesNothing) {
    kv::ObjectRef f = ref(form.get());
    form->setWindowState(Qt::WindowMaximized);
    keys->press(VK_CONTROL);
    wf.KVRestoreWindowState2(kApp, f, QStringLiteral("Neu"));
    EXPECT_EQ(form->windowState(), Qt::WindowMaximized);
    form->setWindowState(Qt::WindowNoState);
    wf.KVRestoreWindowState2(kApp, f, QStringLiteral("Neu"));
    EXPECT_EQ(outer(), QRect(100, 50, 400, 300));
}

TEST_F(WindowFunctionsTest, MinimizedWritesNothingMaximizedOnlyTheState) {
    kv::ObjectRef f = ref(form.get());
    const QString section = QStringLiteral("Windows\\Artikel3");
    form->setWindowState(Qt::WindowMinimized);
    wf.KVSaveWindowState2(kApp, f, QStringLiteral("Artikel"));
    EXPECT_EQ(stored(section, QStringLiteral("WinStat")), QStringLiteral("<none>"));

    form->setWindowState(Qt::WindowNoState);
    wf.KVSaveWindowState2(kApp, f, QStringLiteral("Artikel"));
    form->setWindowState(Qt::WindowMaximized);
    wf.KVSaveWindowState2(kApp, f, QStringLiteral("Artikel"));
    EXPECT_EQ(stored(section, QStringLiteral("WinStat")), QStringLiteral("2"));
    EXPECT_EQ(stored(section, QStringLiteral("Left")), QStringLiteral("1500"));  // the normal save stays

    form->setWindowState(Qt::WindowNoState);
    form->move(5, 5);
    setOuterSize(50, 50);
    wf.KVRestoreWindowState2(kApp, f, QStringLiteral("Artikel"));
    EXPECT_EQ(form->windowState(), Qt::WindowMaximized);
    form->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(form->pos(), QPoint(100, 50));

    // A maximized form refuses a new position.
    form->setWindowState(Qt::WindowMaximized);
    EXPECT_COM_ERROR(wf.KVRestoreWindowState2(kApp, f, QStringLiteral("Artikel")), 384);
}

TEST_F(WindowFunctionsTest, StoredWidthEqualToTheCurrentOneLetsGetWidthDecide) {
    kv::SaveSetting(kApp, QStringLiteral("Windows\\Artikel3"), QStringLiteral("Width"), QStringLiteral("6000"));
    kv::SaveSetting(kApp, QStringLiteral("Windows\\Artikel3"), QStringLiteral("Height"), QStringLiteral("3000"));
    kv::ObjectRef f = ref(form.get());
    wf.KVRestoreWindowState2(kApp, f, QStringLiteral("Artikel"));
    EXPECT_EQ(outer().width(), 600);   // GetWidth 9000 twips
    EXPECT_EQ(outer().height(), 200);  // stored 3000 twips
}

TEST_F(WindowFunctionsTest, BadStoredValueRaisesAfterEarlierSteps) {
    kv::SaveSetting(kApp, QStringLiteral("Windows\\Artikel3"), QStringLiteral("Left"), QStringLiteral("300"));
    kv::SaveSetting(kApp, QStringLiteral("Windows\\Artikel3"), QStringLiteral("Top"), QStringLiteral("oben"));
    kv::ObjectRef f = ref(form.get());
    EXPECT_COM_ERROR(wf.KVRestoreWindowState2(kApp, f, QStringLiteral("Artikel")), kv::rt::TypeMismatch);
    EXPECT_EQ(form->pos(), QPoint(20, 50));  // Left was set
}

TEST_F(WindowFunctionsTest, OnlyFormsAreAccepted) {
    QObject notAWidget;
    kv::ObjectRef o = kv::borrow(&notAWidget);
    EXPECT_COM_ERROR(wf.KVSaveWindowState(kApp, o), kv::rt::TypeMismatch);
    QWidget child(form.get());
    kv::ObjectRef c = kv::borrow(&child);
    EXPECT_COM_ERROR(wf.KVRestoreWindowState(kApp, c), kv::rt::TypeMismatch);
    kv::ObjectRef none;
    EXPECT_COM_ERROR(wf.KVSaveWindowState(kApp, none), kv::rt::TypeMismatch);
}

TEST_F(WindowFunctionsTest, LateBoundThroughTheGlobalInstance) {
    kv::ObjectRef o = kv::createObject(QStringLiteral("KVHCore.KVWindowFunctions"));
    kv::callMethod(o.get(), QStringLiteral("KVSaveWindowState2"),
                   {kv::Variant(kApp), kv::Variant(ref(form.get())), kv::Variant("Spät")});
    EXPECT_EQ(stored(QStringLiteral("Windows\\Spät3"), QStringLiteral("Width")), QStringLiteral("6000"));
}

#include "windowfunctions_test.moc"
