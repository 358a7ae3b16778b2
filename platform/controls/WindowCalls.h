#pragma once
// The window calls of the windowing system that the components make, on
// window handles (kv::windowHandle): z-order, window rectangle, parent,
// active window and the next MDI child. The active window comes from a
// service with a double, because which window is active is not reliable on
// a headless display.

#include <QRect>
#include "platform/object/Export.h"

#include <cstdint>
#include <memory>

class QWidget;

namespace kv KV_PUBLIC {

// SetWindowPos: where to put the window in the z-order, and flags.
enum WindowInsertAfter : int32_t { HWND_TOP = 0, HWND_BOTTOM = 1, HWND_TOPMOST = -1, HWND_NOTOPMOST = -2 };
enum WindowPosFlags : int32_t {
    SWP_NOSIZE = 0x1,
    SWP_NOMOVE = 0x2,
    SWP_NOZORDER = 0x4,
    SWP_NOACTIVATE = 0x10,
    SWP_SHOWWINDOW = 0x40,
    SWP_HIDEWINDOW = 0x80,
};

// Places a window: HWND_TOP raises it over its siblings, HWND_BOTTOM lowers
// it; a top-level window with HWND_TOPMOST stays above the others until
// HWND_NOTOPMOST (a child window is raised by HWND_TOPMOST and left where
// it is by HWND_NOTOPMOST). Position and size are in pixels of the parent
// (the screen for a top-level window) unless SWP_NOMOVE / SWP_NOSIZE.
// False for a handle that names no window.
bool SetWindowPos(int32_t hWnd, int32_t insertAfter, int x, int y, int cx, int cy, int flags);
// The window's rectangle in screen pixels, frame included; false (and an
// empty rectangle) for a handle that names no window.
bool GetWindowRect(int32_t hWnd, QRect& rect);
// The parent window's handle; 0 for a top-level window or no window. An MDI
// child's parent is the MDI area's client window.
int32_t GetParent(int32_t hWnd);
// The active window's handle (0 when none) through the installed service.
int32_t GetActiveWindow();
// The MDI child that follows the given one in the MDI area's order,
// wrapping around (the same one when it is alone); 0 when the handle is no
// MDI child.
int32_t nextMdiChild(int32_t hWnd);

class ActiveWindowService {
public:
    virtual ~ActiveWindowService() = default;
    virtual QWidget* activeWindow() = 0;
};

// The application's active window.
class QtActiveWindow : public ActiveWindowService {
public:
    QWidget* activeWindow() override;
};

// Test double: the window the test says is active.
class FakeActiveWindow : public ActiveWindowService {
public:
    QWidget* activeWindow() override { return m_active; }
    void setActiveWindow(QWidget* window) { m_active = window; }

private:
    QWidget* m_active = nullptr;
};

ActiveWindowService& activeWindowService();
// Installs a service (nullptr: the application's) and returns the one it replaces.
std::unique_ptr<ActiveWindowService> setActiveWindowService(std::unique_ptr<ActiveWindowService> service);

}  // namespace kv
