// KVToolTip with its tooltip window: tools by control handle, texts,
// appearance, the end of the window, and a tip shown by the mouse.
#include "core/KVToolTip.h"
#include "platform/controls/ControlSupport.h"
#include "platform/controls/ToolTipWindow.h"
#include "support/TestSupport.h"

#include <QPushButton>
#include <QTest>

using namespace KVHCore;

namespace {

class KVToolTipTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.resize(300, 200);
        save.setParent(&form);
        cancel.setParent(&form);
        other.setParent(&form);
        save.setGeometry(10, 10, 80, 30);
        cancel.setGeometry(100, 10, 80, 30);
        other.setGeometry(190, 10, 80, 30);
        formHandle = kv::windowHandle(&form);
        saveHandle = kv::windowHandle(&save);
        cancelHandle = kv::windowHandle(&cancel);
        otherHandle = kv::windowHandle(&other);
    }
    void create() { ASSERT_TRUE(tip.Create(formHandle)); }
    QString text(int handle) { return tip.ToolText(handle); }

    QWidget form;
    QPushButton save{QStringLiteral("Speichern")};
    QPushButton cancel{QStringLiteral("Abbrechen")};
    QPushButton other{QStringLiteral("Andere")};
    int formHandle = 0, saveHandle = 0, cancelHandle = 0, otherHandle = 0;
    KVToolTip tip;
};

TEST_F(KVToolTipTest, CreateMakesOneWindow) {
    EXPECT_EQ(tip.hwndTT(), 0);
    create();
    const int first = tip.hwndTT();
    EXPECT_NE(first, 0);
    EXPECT_EQ(tip.hWnd(), first);
    EXPECT_TRUE(tip.Create(formHandle));
    EXPECT_EQ(tip.hwndTT(), first);
    EXPECT_EQ(tip.window()->parentWidget(), &form);
}

TEST_F(KVToolTipTest, CreateWithAParentThatDoesNotExistFails) {
    int bogus = 0x7ffffff0;
    EXPECT_FALSE(tip.Create(bogus));
    EXPECT_EQ(tip.hwndTT(), 0);
}

TEST_F(KVToolTipTest, WithoutAWindowEverythingIsQuietlyEmpty) {
    QString t = QStringLiteral("x");
    int type = ttDelayInitial;
    EXPECT_FALSE(tip.AddTool(formHandle, saveHandle, t));
    EXPECT_FALSE(tip.RemoveTool(saveHandle));
    EXPECT_EQ(text(saveHandle), QString());
    tip.setToolText(saveHandle, QStringLiteral("y"));
    tip.setBackColor(0xFF);
    tip.setDelayTime(type, 10);
    EXPECT_EQ(tip.BackColor(), 0);
    EXPECT_EQ(tip.ForeColor(), 0);
    EXPECT_EQ(tip.DelayTime(type), 0);
    EXPECT_EQ(tip.Margin(type), 0);
    EXPECT_EQ(tip.MaxTipWidth(), 0);
    EXPECT_EQ(tip.ToolCount(), 0);
}

TEST_F(KVToolTipTest, ToolsAreKeptByControlHandle) {
    create();
    QString first = QStringLiteral("Speichern");
    QString second = QStringLiteral("Anders");
    EXPECT_TRUE(tip.AddTool(formHandle, saveHandle, first));
    EXPECT_FALSE(tip.AddTool(formHandle, saveHandle, second));  // the same control again
    EXPECT_EQ(tip.ToolCount(), 1);
    EXPECT_EQ(text(saveHandle), QStringLiteral("Speichern"));

    EXPECT_TRUE(tip.AddTool(formHandle, cancelHandle));
    EXPECT_TRUE(tip.AddTool(formHandle, otherHandle));
    EXPECT_EQ(text(cancelHandle), QStringLiteral("Tool2"));
    EXPECT_EQ(text(otherHandle), QStringLiteral("Tool3"));  // default: Tool + count + 1

    EXPECT_TRUE(tip.RemoveTool(cancelHandle));
    EXPECT_FALSE(tip.RemoveTool(cancelHandle));
    EXPECT_EQ(tip.ToolCount(), 2);
    EXPECT_EQ(text(cancelHandle), QString());
}

TEST_F(KVToolTipTest, LongerTextsComeBackWholeWhateverTheBufferSize) {
    create();
    QString t = QStringLiteral("Speichern");
    tip.AddTool(formHandle, saveHandle, t);
    EXPECT_EQ(tip.cMaxTip(), 10);
    const QString longer = QStringLiteral("Speichert den Beleg und schließt das Fenster");
    tip.setToolText(saveHandle, longer);
    EXPECT_EQ(text(saveHandle), longer);
    EXPECT_EQ(tip.cMaxTip(), longer.size() + 1);
    tip.setCMaxTip(2);  // the host may lower it: reading still returns the whole text
    EXPECT_EQ(text(saveHandle), longer);
    tip.setToolText(saveHandle, QStringLiteral("vor") + QChar(0) + QStringLiteral("nach"));
    EXPECT_EQ(text(saveHandle), QStringLiteral("vor"));
}

TEST_F(KVToolTipTest, AppearanceProperties) {
    create();
    const int back = tip.BackColor();
    EXPECT_EQ(back, 0xE1FFFF);
    EXPECT_EQ(tip.ForeColor(), 0);
    EXPECT_EQ(tip.BackColor(), back);  // reading changes nothing
    tip.setBackColor(0x00FF00);
    tip.setForeColor(int(0x80000012u));  // a system colour goes to the window as given
    EXPECT_EQ(tip.BackColor(), 0x00FF00);
    EXPECT_EQ(uint32_t(tip.ForeColor()), 0x80000012u);

    struct WidthCase {
        short set, expected;
    } widths[] = {{200, 200}, {0, -1}, {-5, -1}, {1, 1}};
    for (const auto& w : widths) {
        tip.setMaxTipWidth(w.set);
        EXPECT_EQ(tip.MaxTipWidth(), w.expected) << w.set;
        EXPECT_EQ(tip.window()->maxTipWidth(), w.expected);
    }

    int left = ttMarginLeft, bottom = ttMarginBottom, seven = 7;
    tip.setMargin(left, 5);
    tip.setMargin(bottom, 3);
    tip.setMargin(seven, 99);  // no side: the margins go back unchanged
    EXPECT_EQ(tip.window()->margin(), QMargins(5, 0, 0, 3));
    EXPECT_EQ(tip.Margin(left), 5);
    EXPECT_EQ(tip.Margin(seven), 0);

    int initial = ttDelayInitial, four = 4, automatic = ttDelayDefault, show = ttDelayShow;
    tip.setDelayTime(initial, 250);
    EXPECT_EQ(tip.DelayTime(initial), 250);
    tip.setDelayTime(four, 100);  // 4 And 3 = 0: all three delays from one value
    EXPECT_EQ(tip.DelayTime(automatic), 100);
    EXPECT_EQ(tip.DelayTime(show), 1000);
    EXPECT_EQ(tip.DelayTime(four), tip.DelayTime(automatic));
}

TEST_F(KVToolTipTest, TheWindowIsDestroyedOnce) {
    auto* owner = new KVToolTip;
    int parent = 0;
    ASSERT_TRUE(owner->Create(parent));
    const int handle = owner->hwndTT();
    QPointer<QWidget> window = kv::widgetFromHandle(handle);
    ASSERT_TRUE(window);
    owner->Class_Terminate();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(owner->hwndTT(), handle);  // the stored handle stays
    EXPECT_EQ(owner->ToolCount(), 0);    // and is not used again
    delete owner;                        // no second destruction

    KVToolTip again;
    ASSERT_TRUE(again.Create(parent));
    again.Class_Terminate();
    EXPECT_TRUE(again.Create(parent));  // a new window after the old one ended
    EXPECT_NE(again.hwndTT(), handle);
}

TEST_F(KVToolTipTest, HoveringAToolShowsItsTipAfterTheInitialDelay) {
    create();
    int initial = ttDelayInitial;
    tip.setDelayTime(initial, 20);
    QString t = QStringLiteral("Beleg speichern");
    tip.AddTool(formHandle, saveHandle, t);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    kv::ToolTipWindow* window = tip.window();
    QTest::mouseMove(&save, QPoint(5, 5));
    QTRY_VERIFY_WITH_TIMEOUT(window->isTipShown(), 2000);
    EXPECT_EQ(window->currentText(), QStringLiteral("Beleg speichern"));
    QTest::mouseClick(&save, Qt::LeftButton);  // a click puts the tip away
    EXPECT_FALSE(window->isTipShown());
}

TEST_F(KVToolTipTest, RemovingAnEarlierToolKeepsThePendingTipWithItsTool) {
    QPushButton fourth(QStringLiteral("Vierte"), &form);
    fourth.setGeometry(10, 50, 80, 30);
    const int fourthHandle = kv::windowHandle(&fourth);
    create();
    int initial = ttDelayInitial;
    tip.setDelayTime(initial, 300);
    for (auto [handle, text] : {std::pair{saveHandle, "Speichern"}, {cancelHandle, "Abbrechen"},
                                {otherHandle, "Andere"}, {fourthHandle, "Vierte"}}) {
        QString t = QString::fromUtf8(text);
        ASSERT_TRUE(tip.AddTool(formHandle, handle, t));
    }
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    kv::ToolTipWindow* window = tip.window();
    QTest::mouseMove(&other, QPoint(5, 5));  // the tip of "Andere" is on its way
    ASSERT_FALSE(window->isTipShown());
    EXPECT_TRUE(tip.RemoveTool(saveHandle));
    QTRY_VERIFY_WITH_TIMEOUT(window->isTipShown(), 3000);
    EXPECT_EQ(window->currentText(), QStringLiteral("Andere"));
}

}  // namespace
