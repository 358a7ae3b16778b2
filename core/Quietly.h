#pragma once
// Runs one step whose errors the caller ignores ("On Error Resume Next" for
// a single statement). Unlike kv::tryCall it leaves the thread's pending
// error alone: the ignored error never reaches the caller's Err.

#include "platform/ComError.h"

namespace KVHCore {

template <class F>
bool quietly(F&& f) {
    try {
        f();
        return true;
    } catch (const kv::ComError&) {
        return false;
    }
}

}  // namespace KVHCore
