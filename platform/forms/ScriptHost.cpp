#include "platform/forms/ScriptHost.h"

#include "platform/forms/Control.h"
#include "platform/forms/Form.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPointer>

namespace VB {

namespace {

bool& waitFlag() {
    static bool wait = true;
    return wait;
}

QString plainCaption(QString caption) {
    caption.remove(QLatin1Char('&'));
    return caption.trimmed();
}

QWidget* clickTarget(QWidget* control, std::optional<QPoint>& at) {
    if (!control) kv::raiseRuntime(kv::rt::ObjectVariableNotSet);
    if (!control->isVisible() || !control->isEnabled()) kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    if (!at) at = control->rect().center();
    QWidget* target = control->childAt(*at);
    if (!target) return control;
    at = target->mapFrom(control, *at);
    return target;
}

void send(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QPointer<QWidget> guard(target);
    QMouseEvent e(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

// A press gives the focus to the first widget from `target` outwards that
// takes it by click, as the platform does for a user's press; a focus move
// that Validate refuses then swallows the press.
void giveFocus(QWidget* target) {
    for (QWidget* w = target; w; w = w->parentWidget()) {
        QWidget* proxied = w;
        while (proxied->focusProxy()) proxied = proxied->focusProxy();
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) && (proxied->focusPolicy() & Qt::ClickFocus)) {
            if (!proxied->hasFocus()) w->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (w->isWindow()) return;
    }
}

void press(QWidget* control, std::optional<QPoint> at, Qt::MouseButton button, bool twice) {
    QPointer<QWidget> target = clickTarget(control, at);
    if (!target->window()->isActiveWindow()) target->window()->activateWindow();
    giveFocus(target);
    if (!target) return;
    send(target, QEvent::MouseButtonPress, *at, button, button);
    if (target) send(target, QEvent::MouseButtonRelease, *at, button, Qt::NoButton);
    if (twice && target) {
        giveFocus(target);
        if (!target) return;
        send(target, QEvent::MouseButtonDblClick, *at, button, button);
        if (target) send(target, QEvent::MouseButtonRelease, *at, button, Qt::NoButton);
    }
}

QAction* findAction(QMenu* menu, const QString& caption) {
    for (QAction* a : menu->actions()) {
        if (!a->isVisible() || a->isSeparator()) continue;
        if (plainCaption(a->text()).compare(plainCaption(caption), Qt::CaseInsensitive) == 0 && a->isEnabled() &&
            !a->menu())
            return a;
        if (a->menu())
            if (QAction* inner = findAction(a->menu(), caption)) return inner;
    }
    return nullptr;
}

}  // namespace

Form& hostForm() {
    static QPointer<Form> form;
    if (!form) {
        form = new Form;
        form->setObjectName(QStringLiteral("HostForm"));
        form->setCaption(QStringLiteral("KVHost"));
        form->resize(480, 360);
    }
    return *form;
}

QWidget* placeControl(QObject* control) {
    auto* w = qobject_cast<QWidget*>(control);
    if (!w) kv::raiseRuntime(kv::rt::TypeMismatch);
    Form& form = hostForm();
    if (w->objectName().isEmpty()) {
        const QString type = typeName(w);
        int n = 1;
        while (form.control(type + QString::number(n))) ++n;
        w->setObjectName(type + QString::number(n));
    }
    int y = 8;
    for (QWidget* other : form.controls())
        if (other->isVisibleTo(&form)) y = std::max(y, other->geometry().bottom() + 8);
    w->setParent(form.client());
    QSize size(100, 24);
    if (auto* c = qobject_cast<Control*>(w)) size = c->defaultSize();
    else if (w->sizeHint().isValid()) size = w->sizeHint().expandedTo(QSize(100, 24));
    w->setGeometry(QRect(QPoint(8, y), size));
    form.addControl(w);
    if (auto* c = qobject_cast<Control*>(w)) c->setVisible_(!typeOfIs(c, QStringLiteral("Timer")));
    else w->show();
    if (!form.isVisible()) form.Show();
    return w;
}

kv::ObjectRef createAndPlace(const QString& progId) {
    kv::ObjectRef object = kv::createObject(progId);
    if (qobject_cast<QWidget*>(object.get())) placeControl(object.get());
    return object;
}

void click(QWidget* control, std::optional<QPoint> at) { press(control, at, Qt::LeftButton, false); }
void doubleClick(QWidget* control, std::optional<QPoint> at) { press(control, at, Qt::LeftButton, true); }
void rightClick(QWidget* control, std::optional<QPoint> at) { press(control, at, Qt::RightButton, false); }

void setPopupMenusWait(bool wait) { waitFlag() = wait; }
bool popupMenusWait() { return waitFlag(); }

QMenu* openPopupMenu() {
    if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        // The innermost open menu's top: walk back to the first one.
        while (auto* up = qobject_cast<QMenu*>(m->parentWidget())) {
            if (!up->isVisible()) break;
            m = up;
        }
        return m;
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) return m;
    return nullptr;
}

bool pickPopupMenuItem(const QString& caption) {
    QMenu* menu = openPopupMenu();
    if (!menu) return false;
    QAction* action = findAction(menu, caption);
    if (!action) return false;
    // Close every open menu first, as a click on an item does, then run it.
    QPointer<QAction> guard(action);
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    menu->close();
    if (guard) guard->trigger();
    return true;
}

void wait(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, std::max<int>(1, ms - int(timer.elapsed())));
    } while (timer.elapsed() < ms);
}

// ------------------------------------------------------------------ tracer

namespace {
bool isOwnClass(const QMetaObject* m) {
    const char* n = m->className();
    return !(n[0] == 'Q' && n[1] >= 'A' && n[1] <= 'Z');
}
}  // namespace

QStringList EventTracer::eventNames(const QObject* object) {
    QStringList names;
    for (const QMetaObject* m = object->metaObject(); m; m = m->superClass()) {
        if (!isOwnClass(m)) continue;
        QStringList own;
        for (int i = m->methodOffset(); i < m->methodCount(); ++i) {
            const QMetaMethod method = m->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.access() == QMetaMethod::Public &&
                method.name().at(0) >= 'A' && method.name().at(0) <= 'Z')
                own << QString::fromLatin1(method.name());
        }
        names = own + names;
    }
    names.removeDuplicates();
    return names;
}

EventTracer::EventTracer(QObject* object, Sink sink) : QObject(object), m_object(object), m_sink(std::move(sink)) {
    const QStringList names = eventNames(object);
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal || !names.contains(QString::fromLatin1(method.name())))
            continue;
        if (!isOwnClass(method.enclosingMetaObject())) continue;
        const int slot = QObject::staticMetaObject.methodCount() + int(m_signals.size());
        if (QMetaObject::connect(object, i, this, slot, Qt::DirectConnection)) m_signals.append(i);
    }
}

int EventTracer::qt_metacall(QMetaObject::Call call, int id, void** args) {
    id = QObject::qt_metacall(call, id, args);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
    if (id < m_signals.size()) {
        const QMetaMethod method = m_object->metaObject()->method(m_signals[id]);
        QString line = m_object->objectName() + QLatin1Char(' ') + QString::fromLatin1(method.name());
        const QList<QByteArray> names = method.parameterNames();
        for (int i = 0; i < method.parameterCount(); ++i) {
            QString value;
            QMetaType type = method.parameterMetaType(i);
            if (!type.isValid()) {  // a by-reference argument: its value type
                QByteArray name = method.parameterTypeName(i);
                name.replace('&', "");
                type = QMetaType::fromName(name);
            }
            try {
                const kv::Variant v = kv::variantFromMeta(type, args[i + 1]);
                value = v.isObject() ? (v.qobject() ? typeName(v.qobject()) : QStringLiteral("Nothing")) : v.toString();
            } catch (const kv::ComError&) {
                value = QStringLiteral("?");
            }
            line += QLatin1Char(' ') + QString::fromLatin1(names.value(i)) + QLatin1Char('=') + value;
        }
        m_sink(line);
    }
    return -1;
}

}  // namespace VB
