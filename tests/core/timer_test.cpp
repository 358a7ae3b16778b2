#include "core/KVTimer.h"
#include "platform/services/TestDoubles.h"

#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace KVHCore;

namespace {

class TimerTest : public ::testing::Test {
protected:
    kv::ServiceScope<kv::ManualTimerService> timers;

    std::shared_ptr<KVTimer> started(int interval) {
        auto t = std::make_shared<KVTimer>();
        t->setInterval(interval);
        return t;
    }
    void TearDown() override { EXPECT_EQ(KVTimer::runningCount(), 0) << "a test left timers running"; }
};

}  // namespace

TEST_F(TimerTest, SameIntervalKeepsTheSystemTimerAnotherOneReplacesIt) {
    auto t = started(500);
    t->setInterval(500);
    EXPECT_EQ(timers->createdCount(), 1);
    const int first = t->timerId();
    t->setInterval(1000);
    EXPECT_EQ(timers->createdCount(), 2);
    EXPECT_FALSE(timers->isRunning(first));
    EXPECT_EQ(timers->intervalOf(t->timerId()), 1000);
    EXPECT_EQ(timers->activeCount(), 1);
    t->setInterval(0);
    EXPECT_EQ(timers->activeCount(), 0);
    t->setInterval(0);  // stopping a stopped timer changes nothing
    EXPECT_EQ(t->interval(), 0);
}

TEST_F(TimerTest, TicksReachTheirTimerOnlyAndEntriesAreReused) {
    auto a = started(100), b = started(100), c = started(100);
    QSignalSpy sa(a.get(), &KVTimer::TimerTicked), sb(b.get(), &KVTimer::TimerTicked), sc(c.get(), &KVTimer::TimerTicked);
    EXPECT_EQ(a->tableEntry(), 1);
    EXPECT_EQ(c->tableEntry(), 3);
    timers->advance(100);
    EXPECT_EQ(sa.count(), 1);
    EXPECT_EQ(sb.count(), 1);
    EXPECT_EQ(sc.count(), 1);

    a->setInterval(0);
    c->setInterval(0);
    timers->advance(300);
    EXPECT_EQ(sa.count(), 1);
    EXPECT_EQ(sb.count(), 4);
    EXPECT_EQ(sc.count(), 1);

    auto d = started(50);
    EXPECT_EQ(d->tableEntry(), 1);
    d->setInterval(0);
    b->setInterval(0);
}

TEST_F(TimerTest, ARunningTimerOutlivesTheHostsReference) {
    std::weak_ptr<KVTimer> weak;
    int ticks = 0;
    int id = 0;
    {
        auto t = started(10);
        weak = t;
        id = t->timerId();
        QObject::connect(t.get(), &KVTimer::TimerTicked, [&] { ++ticks; });
    }
    ASSERT_FALSE(weak.expired());
    timers->fire(id);
    timers->fire(id);
    EXPECT_EQ(ticks, 2);
    weak.lock()->setInterval(0);  // the table lets go; the object ends
    EXPECT_TRUE(weak.expired());
}

TEST_F(TimerTest, AHandlerMayStopTheTimerThatTicks) {
    std::weak_ptr<KVTimer> weak;
    int id = 0;
    {
        auto t = started(10);
        weak = t;
        id = t->timerId();
        KVTimer* raw = t.get();
        QObject::connect(t.get(), &KVTimer::TimerTicked, [raw] { raw->setInterval(0); });
    }
    EXPECT_TRUE(timers->fire(id));
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(timers->isRunning(id));
}

TEST_F(TimerTest, PulseTimerTicksAlsoWhenStopped) {
    KVTimer t;
    QSignalSpy spy(&t, &KVTimer::TimerTicked);
    t.PulseTimer();
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(TimerTest, FullTableRaisesAndLeavesNoSystemTimerBehind) {
    std::vector<std::shared_ptr<KVTimer>> running;
    for (int i = 0; i < 100; ++i) running.push_back(started(1000));
    auto extra = std::make_shared<KVTimer>();
    try {
        extra->setInterval(1000);
        ADD_FAILURE() << "no error";
    } catch (const kv::ComError& e) {
        EXPECT_EQ(uint32_t(e.number()), 0x80043553u);
        EXPECT_EQ(e.description(), QStringLiteral("No more than 10 timers allowed"));
        EXPECT_EQ(e.source(), QStringLiteral("KVHCore.WindowProc"));
    }
    EXPECT_EQ(extra->interval(), 1000);  // keeps the value, but never ticks
    EXPECT_EQ(extra->tableEntry(), 0);
    EXPECT_EQ(timers->activeCount(), 100);
    extra->setInterval(0);
    for (auto& t : running) t->setInterval(0);
    EXPECT_EQ(timers->activeCount(), 0);
}

TEST_F(TimerTest, RefusedSystemTimerRaisesAndStaysStopped) {
    timers->setRefuseCreation(true);
    auto t = std::make_shared<KVTimer>();
    try {
        t->setInterval(100);
        ADD_FAILURE() << "no error";
    } catch (const kv::ComError& e) {
        EXPECT_EQ(uint32_t(e.number()), 0x80043554u);
        EXPECT_EQ(e.description(), QStringLiteral("Can't create system timer"));
    }
    EXPECT_EQ(t->interval(), 0);
    EXPECT_EQ(t->tableEntry(), 0);
}

TEST_F(TimerTest, TablesArePerThread) {
    std::vector<std::shared_ptr<KVTimer>> running;
    for (int i = 0; i < 100; ++i) running.push_back(started(1000));
    std::atomic<int> otherCount{-1};
    std::atomic<bool> otherOk{false};
    QThread* thread = QThread::create([&] {
        auto t = std::make_shared<KVTimer>();
        try {
            t->setInterval(1000);
            otherOk = true;
            otherCount = KVTimer::runningCount();
            t->setInterval(0);
        } catch (...) {
        }
    });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_TRUE(otherOk);
    EXPECT_EQ(otherCount, 1);
    for (auto& t : running) t->setInterval(0);
}

TEST_F(TimerTest, LateBoundProperties) {
    kv::ObjectRef o = kv::createObject(QStringLiteral("KVHCore.KVTimer"));
    kv::setProperty(o.get(), QStringLiteral("Instance"), kv::Variant(int32_t(4)));
    kv::setProperty(o.get(), QStringLiteral("Item"), kv::Variant("payload"));
    kv::setProperty(o.get(), QStringLiteral("interval"), kv::Variant(int32_t(250)));
    EXPECT_EQ(kv::getProperty(o.get(), QStringLiteral("Instance")).toLong(), 4);
    EXPECT_EQ(kv::getProperty(o.get(), QStringLiteral("Item")).toString(), QStringLiteral("payload"));
    EXPECT_EQ(kv::getProperty(o.get(), QStringLiteral("Interval")).toLong(), 250);
    kv::setProperty(o.get(), QStringLiteral("interval"), kv::Variant(int32_t(0)));
}

TEST(TimerEventLoopTest, TicksArriveThroughTheEventLoop) {
    auto t = std::make_shared<KVTimer>();
    int ticks = 0;
    QObject::connect(t.get(), &KVTimer::TimerTicked, [&] { ++ticks; });
    t->setInterval(5);
    for (int i = 0; i < 500 && ticks < 3; ++i) QTest::qWait(10);
    EXPECT_GE(ticks, 3);
    t->setInterval(0);
    const int after = ticks;
    QTest::qWait(30);
    EXPECT_EQ(ticks, after);
}
