// Window calls on window handles, the active-window double and Sleep.
#include "platform/controls/WindowCalls.h"
#include "platform/controls/ControlSupport.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace kv;

TEST(WindowCalls, ZOrderOfSiblingsAndTopMostWindows) {
    QWidget form;
    form.resize(300, 200);
    auto* combo = new QLineEdit(&form);
    auto* neighbour = new QLineEdit(&form);
    combo->setGeometry(10, 10, 100, 20);
    neighbour->setGeometry(10, 25, 100, 20);  // overlaps the combo
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto topChild = [&] { return form.childAt(50, 27); };
    EXPECT_EQ(topChild(), neighbour);

    ASSERT_TRUE(SetWindowPos(windowHandle(combo), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(topChild(), combo);
    EXPECT_EQ(combo->geometry(), QRect(10, 10, 100, 20));  // neither moved nor sized
    ASSERT_TRUE(SetWindowPos(windowHandle(combo), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(topChild(), combo);
    ASSERT_TRUE(SetWindowPos(windowHandle(combo), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(topChild(), neighbour);

    QWidget popup;
    popup.show();
    ASSERT_TRUE(SetWindowPos(windowHandle(&popup), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(popup.isVisible());
    ASSERT_TRUE(SetWindowPos(windowHandle(&popup), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_FALSE(popup.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(popup.isVisible());

    EXPECT_FALSE(SetWindowPos(0, HWND_TOP, 0, 0, 0, 0, 0));
    EXPECT_FALSE(SetWindowPos(987654, HWND_TOP, 0, 0, 0, 0, 0));
}

TEST(WindowCalls, RectangleParentAndMdiChildren) {
    QWidget form;
    form.move(100, 80);
    form.resize(300, 200);
    auto* box = new QLineEdit(&form);
    box->setGeometry(20, 30, 120, 22);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QRect rect;
    ASSERT_TRUE(GetWindowRect(windowHandle(box), rect));
    EXPECT_EQ(rect, QRect(form.mapToGlobal(QPoint(20, 30)), QSize(120, 22)));
    EXPECT_FALSE(GetWindowRect(0, rect));
    EXPECT_TRUE(rect.isNull());
    EXPECT_EQ(GetParent(windowHandle(box)), windowHandle(&form));
    EXPECT_EQ(GetParent(windowHandle(&form)), 0);

    QMdiArea area;
    QMdiSubWindow* first = area.addSubWindow(new QWidget);
    QMdiSubWindow* second = area.addSubWindow(new QWidget);
    area.show();
    EXPECT_EQ(GetParent(windowHandle(first)), windowHandle(area.viewport()));
    EXPECT_EQ(nextMdiChild(windowHandle(first)), windowHandle(second));
    EXPECT_EQ(nextMdiChild(windowHandle(second)), windowHandle(first));
    EXPECT_EQ(nextMdiChild(windowHandle(&form)), 0);
}

TEST(WindowCalls, ActiveWindowComesFromTheService) {
    QWidget popup;
    auto previous = setActiveWindowService(std::make_unique<FakeActiveWindow>());
    auto& fake = static_cast<FakeActiveWindow&>(activeWindowService());
    EXPECT_EQ(GetActiveWindow(), 0);
    fake.setActiveWindow(&popup);
    EXPECT_EQ(GetActiveWindow(), windowHandle(&popup));
    setActiveWindowService(std::move(previous));
}

TEST(Sleep, AdvancesTheFakeClockWithoutWaiting) {
    ServiceScope<FixedClock> clock(QDateTime(QDate(2024, 3, 8), QTime(9, 0)));
    Sleep(1500);
    Sleep(-20);
    EXPECT_EQ(clock->currentDateTime(), QDateTime(QDate(2024, 3, 8), QTime(9, 0, 1, 500)));
}
