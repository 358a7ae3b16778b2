#pragma once
// Services of the core library that the platform layer does not offer: the
// state of the keyboard and the file and folder dialogs. Each is an
// interface with a Qt implementation and a test double, installed
// process-wide in `coreServices()` (before other threads use them).

#include "platform/FileDialogs.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>
#include <set>

namespace KVHCore {

// Windows virtual-key codes the core library asks for.
enum VirtualKey : int { VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12 };

// ==================================================================== key state
class KeyStateService {
public:
    virtual ~KeyStateService() = default;
    // True while the key is down at the moment of the call.
    virtual bool isKeyDown(int virtualKey) = 0;
};

// The modifier keys as the window system reports them now.
class QtKeyState : public KeyStateService {
public:
    bool isKeyDown(int virtualKey) override;
};

// Test double: the keys a test holds down.
class FakeKeyState : public KeyStateService {
public:
    bool isKeyDown(int virtualKey) override { return m_down.count(virtualKey) > 0; }
    void press(int virtualKey) { m_down.insert(virtualKey); }
    void release(int virtualKey) { m_down.erase(virtualKey); }

private:
    std::set<int> m_down;
};

// ==================================================================== dialogs
// The file and folder dialogs are the platform's (platform/FileDialogs.h).
using kv::FileDialogRequest;
using kv::FileDialogService;
using kv::FolderDialogRequest;
using kv::QtFileDialogs;
using kv::ScriptedFileDialogs;

// ==================================================================== registry of services
class CoreServices {
public:
    CoreServices();
    KeyStateService& keyState();
    FileDialogService& fileDialogs();
    // nullptr installs the real one; returns the one replaced.
    std::unique_ptr<KeyStateService> setKeyState(std::unique_ptr<KeyStateService> service);
    std::unique_ptr<FileDialogService> setFileDialogs(std::unique_ptr<FileDialogService> service);

private:
    std::unique_ptr<KeyStateService> m_keyState;
};

CoreServices& coreServices();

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
