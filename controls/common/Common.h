#pragma once
// What every control of kvBasCtl holds in the same form.
#include "platform/Variant.h"

namespace kvBasCtl {

// Lets the forms runtime process the window messages and events waiting for
// this thread (input, paints, timers) once; errors are ignored.
void PumpEvents();

// Null when the value as text (Null as the empty text) is blank after
// trimming; otherwise the value itself, untrimmed and of its own type.
kv::Variant BlankToNull(const kv::Variant& value);

}  // namespace kvBasCtl
