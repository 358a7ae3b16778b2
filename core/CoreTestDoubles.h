#pragma once
// Test doubles of the core library's services (core/CoreServices.h), for
// tests of the components and of hosts, and the scope that installs one.

#include "core/CoreServices.h"
#include "platform/services/TestDoubles.h"

#include <memory>
#include <set>
#include <type_traits>

namespace KVHCore {

using kv::ScriptedFileDialogs;

// Test double: the keys a test holds down.
class FakeKeyState : public KeyStateService {
public:
    bool isKeyDown(int virtualKey) override { return m_down.count(virtualKey) > 0; }
    void press(int virtualKey) { m_down.insert(virtualKey); }
    void release(int virtualKey) { m_down.erase(virtualKey); }

private:
    std::set<int> m_down;
};

// Installs a double for the lifetime of the scope:
//     CoreServiceScope<FakeKeyState> keys;  keys->press(VK_CONTROL);
template <class T>
class CoreServiceScope {
public:
    CoreServiceScope() {
        auto service = std::make_unique<T>();
        m_service = service.get();
        if constexpr (std::is_base_of_v<KeyStateService, T>) m_previousKeys = coreServices().setKeyState(std::move(service));
        else m_previousDialogs = coreServices().setFileDialogs(std::move(service));
    }
    ~CoreServiceScope() {
        if constexpr (std::is_base_of_v<KeyStateService, T>) coreServices().setKeyState(std::move(m_previousKeys));
        else coreServices().setFileDialogs(std::move(m_previousDialogs));
    }
    CoreServiceScope(const CoreServiceScope&) = delete;
    CoreServiceScope& operator=(const CoreServiceScope&) = delete;
    T* operator->() const { return m_service; }
    T& get() const { return *m_service; }

private:
    T* m_service = nullptr;
    std::unique_ptr<KeyStateService> m_previousKeys;
    std::unique_ptr<FileDialogService> m_previousDialogs;
};

}  // namespace KVHCore
