#include "controls/common/CommitTimer.h"

#include "controls/common/Common_p.h"
#include "platform/object/ComError.h"
#include "platform/services/Services.h"

namespace kvBasCtl {

CommitTimer::CommitTimer(std::function<void()> commit) : m_commit(std::move(commit)) {}

CommitTimer::~CommitTimer() {
    ignoreErrors([this] { stop(); });
}

void CommitTimer::setHold(std::function<bool()> hold, bool dropPending) {
    m_hold = std::move(hold);
    m_dropOnHold = dropPending;
}

void CommitTimer::partLeft() {
    m_pending = true;
    stop();
    m_timerId = kv::services().timers().create(IntervalMs, [this] { tick(); });
}

void CommitTimer::partEntered() {
    m_pending = false;
    stop();
}

void CommitTimer::stop() {
    if (m_timerId == 0) return;
    const int id = m_timerId;
    m_timerId = 0;
    kv::services().timers().kill(id);
}

void CommitTimer::tick() {
    if (m_hold && m_hold()) {
        stop();
        if (m_dropOnHold) m_pending = false;
        return;
    }
    if (!m_pending) return;
    stop();
    m_pending = false;
    if (m_commit) m_commit();
}

}  // namespace kvBasCtl
