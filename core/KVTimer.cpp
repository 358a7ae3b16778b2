#include "core/KVTimer.h"

#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"

#include <QCoreApplication>

#include <array>

namespace KVHCore {

KV_REGISTER_CLASS(KVTimer, "KVHCore.KVTimer", "");

// The thread's table of running timers, entries 1 to 100.
struct TimerTable {
    static constexpr int kSize = 100;
    std::array<std::shared_ptr<KVTimer>, kSize> entries;

    ~TimerTable();
    static void tick(int id);
};

namespace {

// Set while the thread's table ends (it is trivially destructible, so it can
// be read until the thread is gone).
thread_local bool tableGone = false;

TimerTable* table() {
    if (tableGone) return nullptr;
    thread_local TimerTable t;
    return &t;
}

}  // namespace

TimerTable::~TimerTable() {
    tableGone = true;
    // Stop the system timers; the timers themselves end with the entries.
    std::array<std::shared_ptr<KVTimer>, kSize> held;
    held.swap(entries);
    for (auto& t : held) {
        if (!t) continue;
        if (QCoreApplication::instance() && t->m_timerId) kv::services().timers().kill(t->m_timerId);
        t->m_timerId = 0;
        t->m_interval = 0;
    }
}

void TimerTable::tick(int id) {
    TimerTable* t = table();
    if (!t || id == 0) return;
    for (auto& entry : t->entries) {
        if (entry && entry->m_timerId == id) {
            // Keep the timer alive while its handlers run: one of them may
            // stop it, which drops the table's reference.
            std::shared_ptr<KVTimer> timer = entry;
            timer->PulseTimer();
            return;
        }
    }
}

KVTimer::KVTimer(QObject* parent) : QObject(parent) {}

KVTimer::~KVTimer() {
    try {
        setInterval(0);
    } catch (...) {
    }
}

void KVTimer::raiseTimerError(int32_t n) {
    static const char* texts[] = {"No more than 10 timers allowed", "Can't create system timer"};
    kv::raise(int32_t(uint32_t(kv::vbObjectError) | uint32_t(n)), QStringLiteral("KVHCore.WindowProc"),
              QString::fromLatin1(n == eeTooManyTimers ? texts[0] : texts[1]));
}

void KVTimer::setInterval(int value) {
    if (value == 0) {
        m_interval = 0;
        removeTimer();
        return;
    }
    if (value == m_interval) return;
    if (m_interval != 0) removeTimer();
    m_interval = value;
    if (!addTimer()) raiseTimerError(eeCantCreateTimer);
}

bool KVTimer::addTimer() {
    auto idBox = std::make_shared<int>(0);
    const int id = kv::services().timers().create(m_interval, [idBox] { TimerTable::tick(*idBox); });
    *idBox = id;
    m_timerId = id;
    if (id == 0) {
        setInterval(0);
        return false;
    }
    TimerTable* t = table();
    if (t) {
        for (auto& entry : t->entries) {
            if (!entry) {
                std::shared_ptr<KVTimer> self = weak_from_this().lock();
                // A timer that no shared pointer owns is held without
                // ownership; its destructor takes it out of the table.
                if (!self) self = std::shared_ptr<KVTimer>(this, [](KVTimer*) {});
                entry = std::move(self);
                return true;
            }
        }
    }
    // No free entry: the system timer could never reach this object.
    kv::services().timers().kill(id);
    m_timerId = 0;
    raiseTimerError(eeTooManyTimers);
}

void KVTimer::removeTimer() {
    TimerTable* t = table();
    if (!t || m_timerId == 0) return;
    for (auto& entry : t->entries) {
        if (entry && entry->m_timerId == m_timerId) {
            kv::services().timers().kill(m_timerId);
            entry->m_timerId = 0;
            std::shared_ptr<KVTimer> released = std::move(entry);
            entry.reset();
            return;  // `released` may end this object: nothing after it
        }
    }
}

void KVTimer::PulseTimer() { emit TimerTicked(); }

int KVTimer::runningCount() {
    TimerTable* t = table();
    if (!t) return 0;
    int n = 0;
    for (const auto& entry : t->entries) n += entry ? 1 : 0;
    return n;
}

int KVTimer::tableEntry() const {
    TimerTable* t = table();
    if (!t) return 0;
    for (int i = 0; i < TimerTable::kSize; ++i)
        if (t->entries[size_t(i)].get() == this) return i + 1;
    return 0;
}

}  // namespace KVHCore
