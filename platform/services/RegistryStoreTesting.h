#pragma once
// What tests check of the registry store beyond its interface.

#include "platform/services/RegistryStore.h"

namespace kv {

struct RegistryStoreTesting {
    // The handles open now (a call that forgets to close one leaks it).
    static int openHandles(const RegistryStore& store) { return store.openHandleCount(); }
};

}  // namespace kv
