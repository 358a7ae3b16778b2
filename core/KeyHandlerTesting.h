#pragma once
// The state of the key routing's machine (core/KeyHandlerBase.h: 0 nothing
// seen, 1 after a key-down, 2 after a key-press, 3 after a key-up), for tests.

#include "core/KeyHandlerBase.h"

namespace KVHCore {

struct KeyHandlerTesting {
    static int state(const KeyHandlerBase& h) { return h.m_state; }
};

}  // namespace KVHCore
