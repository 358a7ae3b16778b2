// Timers, clock and screen services, real and doubles.
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace kv;

// Ids are nonzero and distinct. Callbacks run only while the event loop runs. kill returns true
// only the first time for an id, and after that only the killed timer stops.
TEST(Timers, RealTimersTickOnTheEventLoopUntilKilled) {
    QtTimerService timers;
    int ticksA = 0, ticksB = 0;
    const int a = timers.create(5, [&] { ++ticksA; });
    const int b = timers.create(5, [&] { ++ticksB; });
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(timers.activeCount(), 2);
    EXPECT_EQ(ticksA, 0);  // nothing without the event loop
    QTRY_VERIFY_WITH_TIMEOUT(ticksA >= 2 && ticksB >= 2, 2000);
    EXPECT_TRUE(timers.kill(a));
    EXPECT_FALSE(timers.kill(a));
    // Takes the count after kill, then runs the event loop for 30 ms; the killed timer must not
    // tick in that time, while b keeps going.
    const int frozen = ticksA;
    QTest::qWait(30);
    EXPECT_EQ(ticksA, frozen);
    EXPECT_GT(ticksB, 2);
    EXPECT_TRUE(timers.kill(b));
    EXPECT_EQ(timers.activeCount(), 0);
}

// The interval is 1 ms, so a kill made inside the callback must take effect before the next tick;
// 40 ms more of event processing must leave the count at 1.
TEST(Timers, ACallbackMayKillItsOwnTimer) {
    QtTimerService timers;
    int ticks = 0;
    int id = 0;
    id = timers.create(1, [&] {
        ++ticks;
        timers.kill(id);
    });
    ASSERT_NE(id, 0);
    // a busy machine may be late for the first tick; none may follow it
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, 5000));
    QTest::qWait(40);
    EXPECT_EQ(ticks, 1);
}

// A result of 0 means no timer: create returns it for an interval of 0 or less and for an empty
// callback.
TEST(Timers, CreationIsRefusedForZeroOrLessAndWithoutCallback) {
    QtTimerService timers;
    EXPECT_EQ(timers.create(0, [] {}), 0);
    EXPECT_EQ(timers.create(-5, [] {}), 0);
    EXPECT_EQ(timers.create(10, {}), 0);
    const int id = timers.create(10, [] {});
    EXPECT_NE(id, 0);
    timers.kill(id);

    // A thread without an event loop object gets a timer only if it has a
    // dispatcher; timers of one thread are not visible to another.
    int otherCount = -1;
    QThread* thread = QThread::create([&] {
        QtTimerService own;
        const int t = own.create(10, [] {});
        otherCount = own.activeCount();
        own.kill(t);
    });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_EQ(otherCount, 1);
    EXPECT_EQ(timers.activeCount(), 0);
}

// advance(100) fires fast at 30, 60 and 90 and slow at 100, which gives three "fast" entries
// before "slow". fire runs a live timer at once and returns false for a killed one. A refused
// create returns 0 and is left out of createdCount, and ids lists only the timers still alive.
TEST(Timers, TheManualDoubleFiresOnDemandAndInTimeOrder) {
    ManualTimerService timers;
    QStringList log;
    const int slow = timers.create(100, [&] { log << QStringLiteral("slow"); });
    const int fast = timers.create(30, [&] { log << QStringLiteral("fast"); });
    EXPECT_TRUE(timers.isRunning(slow));
    EXPECT_EQ(timers.intervalOf(fast), 30);
    timers.advance(100);
    EXPECT_EQ(log, (QStringList{QStringLiteral("fast"), QStringLiteral("fast"), QStringLiteral("fast"),
                                QStringLiteral("slow")}));
    log.clear();
    EXPECT_TRUE(timers.fire(slow));
    EXPECT_EQ(log, QStringList{QStringLiteral("slow")});
    EXPECT_TRUE(timers.kill(fast));
    EXPECT_FALSE(timers.fire(fast));
    timers.setRefuseCreation(true);
    EXPECT_EQ(timers.create(10, [] {}), 0);
    EXPECT_EQ(timers.createdCount(), 2);
    EXPECT_EQ(timers.ids(), QVector<int>{slow});
}

TEST(Clock, DayNumbersAndSecondsSinceMidnight) {
    // Timer() counts seconds since midnight with milliseconds: 18*3600+30*60+15 = 66615, plus
    // 0.25. Now() drops the milliseconds and adds 66615/86400 to the day number. Advancing 6 h
    // gives 66615.25+21600 = 88215.25, which passes 86400, so the day number goes up by 1 and
    // Timer() becomes 1815.25.
    ServiceScope<FixedClock> clock(QDateTime(QDate(2003, 5, 7), QTime(18, 30, 15, 250)));
    EXPECT_EQ(Today(), 37748.0);  // 7 May 2003
    EXPECT_NEAR(Now(), 37748.0 + (18 * 3600 + 30 * 60 + 15) / 86400.0, 1e-9);  // whole seconds
    EXPECT_DOUBLE_EQ(Timer(), 66615.25);
    clock->advanceSeconds(6 * 3600);  // past midnight
    EXPECT_EQ(Today(), 37749.0);
    EXPECT_DOUBLE_EQ(Timer(), 1815.25);

    // The real clock can only be checked by bounds: today is the whole part of now, and timer lies
    // in [0, 86400).
    SystemClock real;
    const double before = dayNumber(QDateTime::currentDateTime());
    EXPECT_GE(real.now(), before);
    EXPECT_EQ(real.today(), std::floor(real.now()));
    EXPECT_GE(real.timer(), 0.0);
    EXPECT_LT(real.timer(), 86400.0);
}

TEST(Screen, TwipsPointerAndDoEvents) {
    QtScreen screen;
    // 1440 twips per inch divided by 96 pixels per inch gives 15.
    EXPECT_EQ(screen.twipsPerPixelX(), 15.0);  // 96 dpi offscreen
    EXPECT_EQ(TwipsPerPixelY(), 15.0);

    // Each non-default pointer sets a single override cursor. A repeated hourglass does not stack,
    // so one vbDefault removes it, and a second vbDefault has no effect. The final vbDefault
    // leaves no override behind for later tests.
    screen.setMousePointer(vbHourglass);
    EXPECT_EQ(screen.mousePointer(), vbHourglass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    screen.setMousePointer(vbHourglass);  // one level only
    screen.setMousePointer(vbDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    screen.setMousePointer(vbDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    screen.setMousePointer(vbIbeam);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::IBeamCursor);
    screen.setMousePointer(vbDefault);

    bool ran = false;
    // A queued call runs only when events are processed; DoEvents must run it before it returns.
    QMetaObject::invokeMethod(qApp, [&] { ran = true; }, Qt::QueuedConnection);
    DoEvents();
    EXPECT_TRUE(ran);

    // The free functions now reach FakeScreen. It records pointer changes without touching the
    // application cursor and counts DoEvents calls.
    ServiceScope<FakeScreen> fake(12.0, 12.0);
    EXPECT_EQ(TwipsPerPixelX(), 12.0);
    services().screen().setMousePointer(vbHourglass);
    services().screen().setMousePointer(vbDefault);
    EXPECT_EQ(fake->pointerHistory(), (QVector<int>{vbHourglass, vbDefault}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    DoEvents();
    EXPECT_EQ(fake->doEventsCount(), 1);
}
