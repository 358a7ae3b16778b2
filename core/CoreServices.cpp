#include "core/CoreServices.h"

#include "platform/services/Services.h"

#include <QGuiApplication>

namespace KVHCore {

// ---------------------------------------------------------------- key state

bool QtKeyState::isKeyDown(int virtualKey) {
    if (!QGuiApplication::instance()) return false;
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    switch (virtualKey) {
    case VK_SHIFT: return mods.testFlag(Qt::ShiftModifier);
    case VK_CONTROL: return mods.testFlag(Qt::ControlModifier);
    case VK_MENU: return mods.testFlag(Qt::AltModifier);
    default: return false;
    }
}

// ---------------------------------------------------------------- registry

// The real services exist from the start, so that threads reading them
// never race to create them.
CoreServices::CoreServices() : m_keyState(std::make_unique<QtKeyState>()) {}

KeyStateService& CoreServices::keyState() { return *m_keyState; }

FileDialogService& CoreServices::fileDialogs() { return kv::fileDialogs(); }

std::unique_ptr<KeyStateService> CoreServices::setKeyState(std::unique_ptr<KeyStateService> service) {
    std::unique_ptr<KeyStateService> previous = std::move(m_keyState);
    m_keyState = service ? std::move(service) : std::make_unique<QtKeyState>();
    return previous;
}

std::unique_ptr<FileDialogService> CoreServices::setFileDialogs(std::unique_ptr<FileDialogService> service) {
    return kv::setFileDialogs(std::move(service));
}

CoreServices& coreServices() {
    static CoreServices services;
    return services;
}

}  // namespace KVHCore
