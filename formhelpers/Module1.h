#pragma once
// Key sending and the module state of KVHUti. Unlike the other components,
// whose module state is kept per thread, this library keeps its state once
// per process: its objects live on the main thread and all host forms share
// them.

#include <QString>

#include <memory>
#include <mutex>

namespace KVHUtilities {

// Presses a key string of the runtime's notation ("{TAB}", "+{TAB}",
// "^{F6}", "A") as one key combination of at most its first three tokens.
// `wait` matters only where the whole string goes to the runtime's key
// sending (an old system that the wrapper reports as Windows 95).
void SendKeysEx(const QString& keys, bool wait);
// The virtual-key code of one token ("{TAB}" 9, "+" 16, "A" 65); 0 for
// anything the table does not hold.
int KeyNameToVirtualKey(const QString& token);

// The one hidden instance of an application class, shared by the whole
// process and made on first use.
template <class T>
std::shared_ptr<T>& processInstance() {
    static std::shared_ptr<T> instance = std::make_shared<T>();
    return instance;
}

}  // namespace KVHUtilities
