#pragma once
// What every control of kvBasCtl holds in the same form.
#include "platform/object/ComError.h"
#include "platform/object/Variant.h"

#include <utility>

namespace kvBasCtl {

// How the controls treat their own failures, the one rule for all of them:
// a control reports no error to its host. Each step of a handler, property,
// method or event boundary that may fail runs through ignoreErrors; a step
// that raises is skipped and the control goes on with its next step. The
// error is dropped, not recorded: Err() stays exactly as the caller left it
// (a script under On Error Resume Next, the host's code, Qt's event loop),
// however the control was reached, as a member leaves the caller's Err as it
// found it. Nothing gets past a step, so it is also the boundary of Qt's
// event handlers and of destructors. Returns whether the step completed.
template <class F>
bool ignoreErrors(F&& step) noexcept {
    try {
        return kv::resumeNext(std::forward<F>(step), kv::OnError::LeaveErr);
    } catch (...) {
        return false;
    }
}

// Lets the forms runtime process the window messages and events waiting for
// this thread (input, paints, timers) once.
void PumpEvents();

// Null when the value as text (Null as the empty text) is blank after
// trimming; otherwise the value itself, untrimmed and of its own type.
kv::Variant BlankToNull(const kv::Variant& value);

// A typed character that jumps to the next list row with that initial: a
// letter (the umlauts and "ß" too) or a digit, in either case.
bool isListInitial(const QString& character);

// The keys that open and close a combo's list: F4 or Down without modifier
// keys, or Alt+Down (`shift` holds the key event's shift bits).
bool listToggleKey(short keyCode, short shift);

// Sets a mark for the length of a scope and puts back what it held before:
// the controls' "ignore the change I am about to make" marks. A one-shot mark
// would outlive a write that raises no change (Qt stays quiet when a text is
// set to what it already is) and swallow the user's next real change.
class ScopedMark {
public:
    explicit ScopedMark(bool& mark) : m_mark(mark), m_before(mark) { m_mark = true; }
    ~ScopedMark() { m_mark = m_before; }
    ScopedMark(const ScopedMark&) = delete;
    ScopedMark& operator=(const ScopedMark&) = delete;

private:
    bool& m_mark;
    bool m_before;
};

}  // namespace kvBasCtl
