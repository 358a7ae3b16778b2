#pragma once
// Modal windows in the benchmarks: the work inside a window that a call
// shows modally, done as soon as the window is up.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace benchui {

// Calls `show`, which opens a modal window and returns once it closes, and
// runs `inside` on that window as soon as it is the active modal window
// (`inside` closes it).
inline void whileModal(const std::function<void()>& show, const std::function<void(QWidget*)>& inside) {
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll.stop();
            inside(modal);
        }
    });
    poll.start();
    show();
}

}  // namespace benchui
