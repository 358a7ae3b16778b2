#pragma once
// The commit timer of the input controls. When a part of a control loses
// the focus the commit is pending and the timer runs; 100 ms later the tick
// commits (the control raises its change events) unless a part of the same
// control got the focus in the meantime. Moves to another window raise no
// focus change of the parts, so they neither start nor stop it.
//
// The timer runs on the timer service (kv::services().timers()), so tests
// drive it with a manual timer service.

#include <functional>

namespace kvBasCtl {

class CommitTimer {
public:
    static constexpr int IntervalMs = 100;

    // `commit` runs at a tick that finds the commit pending, after the timer
    // stopped and the mark was dropped.
    explicit CommitTimer(std::function<void()> commit);
    ~CommitTimer();
    CommitTimer(const CommitTimer&) = delete;
    CommitTimer& operator=(const CommitTimer&) = delete;

    // While `hold` answers true (say, the details button is the active part)
    // a tick only stops the timer; with `dropPending` it also drops the mark.
    void setHold(std::function<bool()> hold, bool dropPending);

    // A part lost the focus: pending, and the timer (re)starts.
    void partLeft();
    // A part got the focus: not pending, and the timer stops.
    void partEntered();
    // Drops the mark only; a running timer goes on and its ticks do nothing.
    void dropPending() { m_pending = false; }
    void stop();

    bool pending() const { return m_pending; }
    bool running() const { return m_timerId != 0; }
    // The tick (the timer service calls it; tests may too).
    void tick();

private:
    std::function<void()> m_commit;
    std::function<bool()> m_hold;
    bool m_dropOnHold = false;
    bool m_pending = false;
    int m_timerId = 0;
};

}  // namespace kvBasCtl
