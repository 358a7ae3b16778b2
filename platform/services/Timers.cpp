// Windowless timers on the calling thread's event loop.
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <algorithm>

namespace kv {

namespace {

// One per thread: receives that thread's timer events.
class TimerHost : public QObject {
public:
    QHash<int, TimerService::Callback> callbacks;

protected:
    void timerEvent(QTimerEvent* event) override {
        auto it = callbacks.constFind(event->timerId());
        if (it == callbacks.constEnd()) return;
        const TimerService::Callback callback = it.value();  // the callback may kill its timer
        if (callback) callback();
    }
};

struct TimerHostSlot {
    TimerHost* host = nullptr;
    ~TimerHostSlot() {
        // After the application object is gone there is no dispatcher left
        // to stop running timers; a host with timers is then left to the
        // process's end. One without timers goes: a thread's own host ends
        // after its QThread reported it finished, so the application object
        // may already be gone by then.
        if (host && (QCoreApplication::instance() || host->callbacks.isEmpty())) delete host;
    }
};

TimerHost* timerHost(bool create) {
    thread_local TimerHostSlot slot;
    if (!slot.host && create) slot.host = new TimerHost;
    return slot.host;
}

}  // namespace

int QtTimerService::create(int intervalMs, Callback callback) {
    if (intervalMs <= 0 || !callback) return 0;
    TimerHost* host = timerHost(true);
    const int id = host->startTimer(intervalMs);
    if (id) host->callbacks.insert(id, std::move(callback));
    return id;
}

bool QtTimerService::kill(int id) {
    TimerHost* host = timerHost(false);
    if (!host || !host->callbacks.remove(id)) return false;
    host->killTimer(id);
    return true;
}

int QtTimerService::activeCount() const {
    TimerHost* host = timerHost(false);
    return host ? int(host->callbacks.size()) : 0;
}

// ------------------------------------------------------------------ double

int ManualTimerService::create(int intervalMs, Callback callback) {
    if (m_refuse || intervalMs <= 0 || !callback) return 0;
    const int id = m_nextId++;
    m_timers.append(Timer{id, intervalMs, std::move(callback)});
    m_due.insert(id, m_now + intervalMs);
    ++m_created;
    return id;
}

bool ManualTimerService::kill(int id) {
    for (qsizetype i = 0; i < m_timers.size(); ++i) {
        if (m_timers[i].id == id) {
            m_timers.removeAt(i);
            m_due.remove(id);
            return true;
        }
    }
    return false;
}

bool ManualTimerService::fire(int id) {
    for (const Timer& t : m_timers) {
        if (t.id == id) {
            const Callback callback = t.callback;
            callback();
            return true;
        }
    }
    return false;
}

void ManualTimerService::advance(int ms) {
    const int64_t end = m_now + ms;
    for (;;) {
        // The next due timer that is still running.
        int nextId = 0;
        int64_t nextDue = end + 1;
        for (const Timer& t : m_timers) {
            const int64_t due = m_due.value(t.id);
            if (due < nextDue) {
                nextDue = due;
                nextId = t.id;
            }
        }
        if (!nextId) break;
        m_now = nextDue;
        m_due[nextId] = nextDue + intervalOf(nextId);
        fire(nextId);
    }
    m_now = end;
}

bool ManualTimerService::isRunning(int id) const { return intervalOf(id) != 0; }

int ManualTimerService::intervalOf(int id) const {
    for (const Timer& t : m_timers)
        if (t.id == id) return t.interval;
    return 0;
}

QVector<int> ManualTimerService::ids() const {
    QVector<int> out;
    for (const Timer& t : m_timers) out << t.id;
    return out;
}

}  // namespace kv
