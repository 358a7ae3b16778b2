#pragma once
// Module state of the settings store, once per thread: the error collection
// that every KVSettings object of the thread shares (and that the objects
// made by KVAppSettings share as well).

#include "core/KVComponentErrors.h"

#include <memory>

namespace KVBSetting {

// The start procedure: creates the thread's error collection on the first
// use of the component in a thread. Calling it again changes nothing.
void Main();

// The thread's shared error collection (runs Main first when needed).
std::shared_ptr<KVHCore::KVComponentErrors> threadErrors();

}  // namespace KVBSetting
