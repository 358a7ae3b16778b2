#include "platform/controls/WindowCalls.h"

#include "platform/controls/ControlSupport.h"
#include "platform/services/ServiceSlot_p.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

namespace kv {

namespace {

QMdiArea* mdiAreaOf(QMdiSubWindow* child) { return child ? child->mdiArea() : nullptr; }

}  // namespace

bool SetWindowPos(int32_t hWnd, int32_t insertAfter, int x, int y, int cx, int cy, int flags) {
    QWidget* w = widgetFromHandle(hWnd);
    if (!w) return false;
    if (!(flags & SWP_NOMOVE)) w->move(x, y);
    if (!(flags & SWP_NOSIZE)) w->resize(cx, cy);
    if (!(flags & SWP_NOZORDER)) {
        switch (insertAfter) {
        case HWND_TOP: w->raise(); break;
        case HWND_BOTTOM: w->lower(); break;
        case HWND_TOPMOST:
        case HWND_NOTOPMOST:
            if (w->isWindow()) {
                const bool top = insertAfter == HWND_TOPMOST;
                if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != top) {
                    const bool visible = w->isVisible();
                    w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
                    if (visible) w->show();  // changing the flags hides a window
                }
                if (top) w->raise();
            } else if (insertAfter == HWND_TOPMOST) {
                w->raise();
            }
            break;
        default:
            // Behind the given window.
            if (QWidget* after = widgetFromHandle(insertAfter); after && after->parentWidget() == w->parentWidget())
                w->stackUnder(after);
            break;
        }
    }
    if (flags & SWP_SHOWWINDOW) w->show();
    if (flags & SWP_HIDEWINDOW) w->hide();
    return true;
}

bool GetWindowRect(int32_t hWnd, QRect& rect) {
    QWidget* w = widgetFromHandle(hWnd);
    if (!w) {
        rect = QRect();
        return false;
    }
    rect = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    return true;
}

int32_t GetParent(int32_t hWnd) {
    QWidget* w = widgetFromHandle(hWnd);
    if (!w) return 0;
    if (auto* child = qobject_cast<QMdiSubWindow*>(w); child && child->mdiArea())
        return windowHandle(child->mdiArea()->viewport());
    if (w->isWindow()) return 0;
    return w->parentWidget() ? windowHandle(w->parentWidget()) : 0;
}

int32_t GetActiveWindow() {
    QWidget* w = activeWindowService().activeWindow();
    return w ? windowHandle(w) : 0;
}

int32_t nextMdiChild(int32_t hWnd) {
    auto* child = qobject_cast<QMdiSubWindow*>(widgetFromHandle(hWnd));
    QMdiArea* area = mdiAreaOf(child);
    if (!area) return 0;
    const QList<QMdiSubWindow*> children = area->subWindowList(QMdiArea::CreationOrder);
    const qsizetype at = children.indexOf(child);
    return windowHandle(children[(at + 1) % children.size()]);
}

QWidget* QtActiveWindow::activeWindow() { return QApplication::activeWindow(); }

using ActiveWindowSlot = ServiceSlot<ActiveWindowService, QtActiveWindow>;

ActiveWindowService& activeWindowService() { return ActiveWindowSlot::instance().get(); }

std::unique_ptr<ActiveWindowService> setActiveWindowService(std::unique_ptr<ActiveWindowService> service) {
    return ActiveWindowSlot::instance().set(std::move(service));
}

}  // namespace kv
