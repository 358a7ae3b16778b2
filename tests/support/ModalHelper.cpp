#include "support/ModalHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace kvtest {

namespace {

struct Armed {
    std::function<void(QWidget*)> action;
    QPointer<QWidget> before;  // the modal window that was up when armed
    QElapsedTimer since;
    int timeoutMs = 0;
    QTimer* timer = nullptr;
};

Armed& armed() {
    static Armed a;
    return a;
}

void poll() {
    Armed& a = armed();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != a.before && modal->isVisible()) {
        auto action = std::move(a.action);
        a.action = nullptr;
        a.timer->stop();
        action(modal);
        return;
    }
    if (a.since.elapsed() > a.timeoutMs) {
        a.action = nullptr;
        a.timer->stop();
        ADD_FAILURE() << "no modal window came up";
    }
}

QWidget* focusTarget(QWidget* w) {
    while (w->focusProxy()) w = w->focusProxy();
    return w;
}

}  // namespace

void onNextModal(std::function<void(QWidget*)> action, int timeoutMs) {
    Armed& a = armed();
    a.action = std::move(action);
    a.before = QApplication::activeModalWidget();
    a.timeoutMs = timeoutMs;
    a.since.start();
    if (!a.timer) {
        a.timer = new QTimer(qApp);
        a.timer->setInterval(5);
        QObject::connect(a.timer, &QTimer::timeout, &poll);
    }
    a.timer->start();
}

bool modalPending() { return bool(armed().action); }

void answerNextMessageBox(int answer, int timeoutMs) {
    onNextModal(
        [answer](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_TRUE(box) << "the modal window is no message box";
            for (QAbstractButton* b : box->buttons()) {
                if (b->property("kvAnswer").toInt() == answer) {
                    b->click();
                    return;
                }
            }
            ADD_FAILURE() << "the message box has no button for answer " << answer;
            box->reject();
        },
        timeoutMs);
}

void cancelNextModal(int timeoutMs) {
    onNextModal(
        [](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (box->escapeButton()) box->escapeButton()->click();
                else box->reject();
                return;
            }
            modal->close();
        },
        timeoutMs);
}

QWidget* findNamed(QWidget* root, const QString& name) {
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) return w;
    ADD_FAILURE() << "no control named " << name.toStdString();
    return nullptr;
}

void typeInto(QWidget* root, const QString& name, const QString& text) {
    QWidget* w = findNamed(root, name);
    if (!w) return;
    QWidget* target = focusTarget(w);
    target->setFocus(Qt::OtherFocusReason);
    for (const QChar c : text) {
        // QTest's own key table knows ASCII only: other characters go as
        // text with no key code.
        const int key = c.unicode() < 128 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        QTest::sendKeyEvent(QTest::Press, target, Qt::Key(key), QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, target, Qt::Key(key), QString(c), Qt::NoModifier);
    }
}

void clickControl(QWidget* root, const QString& name) {
    QWidget* w = findNamed(root, name);
    if (!w) return;
    QWidget* target = w->childAt(w->rect().center());
    if (!target) target = w;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(w, w->rect().center()));
}

ModalWatchdog::ModalWatchdog(int intervalMs) {
    m_timer.setInterval(intervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            m_leftOpen = true;
            modal->close();
        }
    });
    m_timer.start();
}

}  // namespace kvtest
