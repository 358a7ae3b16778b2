// The container's properties of every control (Name, Index, Visible, Enabled, Left/Top/Width/Height, TabIndex,
// TabStop, ToolTipText, Tag, CausesValidation, Font, Parent, Container, SetFocus, Move, ZOrder) live in one
// `WidgetExtender`, its `Extender`, which late binding asks for a member that the control's classes, from the one
// giving the Extender down, do not declare.
//
// Focus events only for moves inside a form. A key or mouse event that a widget of a control does not take travels up
// through its parents, and each control on the way raises it once (where it arrived first).

#include "platform/forms/Control.h"

#include "platform/controls/ControlSupport.h"
#include "platform/controls/IntrinsicControls.h"
#include "platform/forms/Font.h"
#include "platform/forms/Form.h"
#include "platform/object/ComError.h"
#include "platform/services/Services.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

#include <cmath>

namespace VB {

int pixelsX(double twips) { return int(std::lround(twips / kv::TwipsPerPixelX())); }
int pixelsY(double twips) { return int(std::lround(twips / kv::TwipsPerPixelY())); }
float twipsX(int pixels) { return float(pixels * kv::TwipsPerPixelX()); }
float twipsY(int pixels) { return float(pixels * kv::TwipsPerPixelY()); }

ControlEvents* controlOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* c = dynamic_cast<ControlEvents*>(w)) return c;
        if (w->isWindow()) break;
    }
    return nullptr;
}

Form* formOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* f = qobject_cast<const Form*>(w)) return const_cast<Form*>(f);
    return nullptr;
}

namespace {

short buttonOf(Qt::MouseButtons b) {
    short r = 0;
    if (b & Qt::LeftButton) r |= kv::vbLeftButton;
    if (b & Qt::RightButton) r |= kv::vbRightButton;
    if (b & Qt::MiddleButton) r |= kv::vbMiddleButton;
    return r;
}

// The character code a key stroke types (0 for none). Tab moves the focus
// and types nothing.
short asciiOf(const QKeyEvent* k) {
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) return 0;
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) return 13;
    if (k->key() == Qt::Key_Escape) return 27;
    if (k->key() == Qt::Key_Backspace) return 8;
    const QString t = k->text();
    if (t.size() != 1) return 0;
    const ushort u = t.at(0).unicode();
    return u < 256 ? short(u) : 0;
}

// Routes key and mouse events of a control's Qt widgets to the control.
//
// An event a widget does not take travels on to its parents, which the same
// router watches as well: the control raises its event where the event
// arrived first, and once.
class EventRouter : public QObject {
public:
    EventRouter(ControlEvents* control, QObject* parent) : QObject(parent), m_control(control) {}

    void watch(QWidget* widget) {
        if (m_watched.contains(widget)) return;
        m_watched.insert(widget);
        widget->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, [this](QObject* gone) { m_watched.remove(gone); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return key(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            mouse(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
            return false;
        case QEvent::ChildAdded:
            // Widgets a Qt control makes later (a combo's line edit).
            if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) watch(w);
            return false;
        default: return false;
        }
    }

private:
    // Whether the event reached `watched` from `receiver`, a widget inside
    // it that this router watches too (and has raised the event for).
    bool passedOnFrom(QWidget* watched, QWidget* receiver) const {
        if (!receiver || receiver == watched || !watched->isAncestorOf(receiver)) return false;
        for (QWidget* w = receiver; w && w != watched; w = w->parentWidget())
            if (m_watched.contains(w)) return true;
        return false;
    }

    bool key(QWidget* watched, QKeyEvent* k) {
        if (s_replaying) return false;
        // Keys that a child did not take travel up to its parents: only the
        // control that has the focus sees its keys.
        QWidget* focus = watched->window()->focusWidget();
        if (controlOf(focus) != m_control) return false;
        // Keys go to the focus widget first.
        if (passedOnFrom(watched, focus)) return false;
        Form* form = formOf(m_control->controlWidget());
        const short shift = kv::shiftFromModifiers(k->modifiers());
        short code = kv::virtualKeyFromQtKey(k->key());
        if (k->type() == QEvent::KeyRelease) {
            if (k->isAutoRepeat() || !code) return false;
            for (const Previewer& p : previewersOf(form)) {
                p(2, code, shift);
                if (!code) return true;
            }
            m_control->raiseKeyUp(code, shift);
            return code == 0;
        }
        if (form && form->handleDefaultCancel(m_control, k)) return true;
        const QVector<Previewer> previewers = previewersOf(form);
        if (code) {
            for (const Previewer& p : previewers) {
                p(0, code, shift);
                if (!code) return true;
            }
            m_control->raiseKeyDown(code, shift);
            if (!code) return true;
        }
        const short ascii = asciiOf(k);
        if (!ascii) return false;
        short changed = ascii;
        for (const Previewer& p : previewers) {
            p(1, changed, 0);
            if (!changed) return true;
        }
        m_control->raiseKeyPress(changed);
        if (!changed) return true;
        if (changed == ascii) return false;
        // The handler typed another character: deliver that one instead.
        const QChar c{ushort(uchar(changed))};
        const int key = c.isLetter() ? int(c.toUpper().unicode()) : int(c.unicode());
        QKeyEvent replaced(QEvent::KeyPress, key, k->modifiers() & ~Qt::ShiftModifier, QString(c));
        s_replaying = true;
        QCoreApplication::sendEvent(watched, &replaced);
        s_replaying = false;
        return true;
    }

    // Who sees a key before the control: the form with KeyPreview, then the
    // enclosing user controls with KeyPreview, outermost first. kind: 0
    // KeyDown, 1 KeyPress, 2 KeyUp.
    using Previewer = std::function<void(int kind, short& value, short shift)>;
    QVector<Previewer> previewersOf(Form* form) const {
        QVector<Previewer> list;
        if (form && form->KeyPreview()) {
            QPointer<Form> f(form);
            list.append([f](int kind, short& v, short shift) {
                if (!f) return;
                if (kind == 0) f->raiseKeyDown(v, shift);
                else if (kind == 1) f->raiseKeyPress(v);
                else f->raiseKeyUp(v, shift);
            });
        }
        QVector<ControlEvents*> outer;
        QWidget* self = m_control->controlWidget();
        for (QWidget* w = self->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
            if (auto* c = dynamic_cast<ControlEvents*>(w); c && c->keyPreview()) outer.prepend(c);
        for (ControlEvents* c : outer) {
            list.append([c](int kind, short& v, short shift) {
                if (kind == 0) c->raiseKeyDown(v, shift);
                else if (kind == 1) c->raiseKeyPress(v);
                else c->raiseKeyUp(v, shift);
            });
        }
        return list;
    }

    void mouse(QWidget* watched, QMouseEvent* m) {
        // A press goes to the widget under the mouse, what follows while a
        // button is down to the widget that took the press.
        const bool held =
            m->type() == QEvent::MouseButtonRelease || (m->type() == QEvent::MouseMove && m->buttons() != Qt::NoButton);
        QWidget* receiver =
            held && m_pressReceiver ? m_pressReceiver.data() : watched->childAt(m->position().toPoint());
        if (passedOnFrom(watched, receiver)) return;
        if (m->type() == QEvent::MouseButtonPress) m_pressReceiver = receiver ? receiver : watched;
        QWidget* frame = m_control->controlWidget();
        const QPoint p = watched->mapTo(frame->window(), m->position().toPoint()) -
                         frame->mapTo(frame->window(), QPoint(0, 0));
        const short shift = kv::shiftFromModifiers(m->modifiers());
        const float x = twipsX(p.x()), y = twipsY(p.y());
        switch (m->type()) {
        case QEvent::MouseButtonPress:
            m_control->raiseMouse(0, buttonOf(m->button()), shift, x, y);
            m_pressed = m->button() == Qt::LeftButton;
            break;
        case QEvent::MouseButtonRelease:
            m_control->raiseMouse(1, buttonOf(m->button()), shift, x, y);
            if (m_pressed && m->button() == Qt::LeftButton && m_control->clickFromMouse() &&
                frame->rect().contains(p)) {
                m_control->raiseClick();
            }
            m_pressed = false;
            break;
        case QEvent::MouseButtonDblClick:
            if (m->button() == Qt::LeftButton) m_control->raiseDblClick();
            break;
        default: m_control->raiseMouse(2, buttonOf(m->buttons()), shift, x, y); break;
        }
    }

    ControlEvents* m_control;
    QSet<QObject*> m_watched;
    QPointer<QWidget> m_pressReceiver;
    bool m_pressed = false;
    static inline bool s_replaying = false;
};

// ---------------------------------------------------------------- focus

// The chain of controls from the innermost outwards.
QVector<ControlEvents*> controlPath(QWidget* widget) {
    QVector<ControlEvents*> path;
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* c = dynamic_cast<ControlEvents*>(w)) path.append(c);
        if (w->isWindow()) break;
    }
    return path;
}

class FocusTracker : public QObject {
public:
    FocusTracker() : QObject(qApp) {
        connect(qApp, &QApplication::focusChanged, this, &FocusTracker::changed);
    }
    QHash<QWidget*, QPointer<QWidget>> last;  // window -> control frame that has the focus

private:
    static bool isPopup(QWidget* w) {
        const Qt::WindowType t = w->window()->windowType();
        return t == Qt::Popup || t == Qt::ToolTip;
    }

    void changed(QWidget*, QWidget* now) {
        // A window losing the focus, a popup opening or closing: nothing
        // moved from the form's point of view.
        if (m_busy || !now || isPopup(now)) return;
        QWidget* window = now->window();
        ControlEvents* next = controlOf(now);
        QWidget* nextWidget = next ? next->controlWidget() : nullptr;
        QPointer<QWidget>& slot = last[window];
        QWidget* previousWidget = slot.data();
        if (previousWidget == nextWidget) return;
        const QVector<ControlEvents*> oldPath = controlPath(previousWidget);
        const QVector<ControlEvents*> newPath = controlPath(nextWidget);
        if (!oldPath.isEmpty() && next && next->causesValidation()) {
            for (ControlEvents* c : oldPath) {
                if (newPath.contains(c)) break;
                bool cancel = false;
                c->raiseValidate(cancel);
                if (cancel) {
                    m_busy = true;
                    if (previousWidget) previousWidget->setFocus(Qt::OtherFocusReason);
                    m_busy = false;
                    return;
                }
            }
        }
        slot = nextWidget;
        QPointer<QWidget> guard(nextWidget);
        for (ControlEvents* c : oldPath) {
            if (newPath.contains(c)) break;
            c->raiseExitFocus();
            c->raiseLostFocus();
        }
        if (nextWidget && !guard) return;  // a handler unloaded the control
        for (int i = int(newPath.size()) - 1; i >= 0; --i) {
            if (oldPath.contains(newPath[i])) continue;
            newPath[i]->raiseEnterFocus();
            newPath[i]->raiseGotFocus();
        }
    }

    bool m_busy = false;
};

FocusTracker* tracker() {
    static QPointer<FocusTracker> t;
    if (!t && qApp) t = new FocusTracker;
    return t;
}

}  // namespace

void installFocusTracking() { tracker(); }

QWidget* activeControlOf(QWidget* window) {
    FocusTracker* t = tracker();
    return t && window ? t->last.value(window->window()).data() : nullptr;
}

void attachControlEvents(ControlEvents* control, QWidget* inner) {
    installFocusTracking();
    auto* router = new EventRouter(control, inner);
    router->watch(inner);
    for (QWidget* child : inner->findChildren<QWidget*>()) router->watch(child);
}

bool ControlEvents::causesValidation() const {
    WidgetExtender* e = extender();
    return !e || e->CausesValidation();
}

int ControlEvents::arrayIndex() const {
    WidgetExtender* e = extender();
    return e ? e->arrayIndex() : -1;
}

// ---------------------------------------------------------------- WidgetExtender

WidgetExtender::WidgetExtender(QWidget* control) : QObject(control), m_control(control) {}

int WidgetExtender::Index() const {
    if (m_index < 0) kv::raise(343, QString(), QStringLiteral("Object not an array"));
    return m_index;
}

void WidgetExtender::setVisible(bool visible) {
    m_visible = visible;
    m_control->setVisible(visible);
}

void WidgetExtender::setLeft(float twips) { m_control->move(pixelsX(twips), m_control->y()); }
void WidgetExtender::setTop(float twips) { m_control->move(m_control->x(), pixelsY(twips)); }

void WidgetExtender::setWidth(float twips) {
    if (twips < 0) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    m_control->resize(pixelsX(twips), m_control->height());
}

void WidgetExtender::setHeight(float twips) {
    if (twips < 0) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    m_control->resize(m_control->width(), pixelsY(twips));
}

void WidgetExtender::setTabIndex(int index) {
    if (index < 0) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    m_tabIndex = index;
    if (Form* f = formOf(m_control)) f->updateTabOrder();
}

QWidget* WidgetExtender::focusTarget() const {
    QWidget* proxy = m_control->focusProxy();
    return proxy ? proxy : m_control;
}

void WidgetExtender::setTabStop(bool stop) {
    m_tabStop = stop;
    QWidget* target = focusTarget();
    if (target->focusPolicy() != Qt::NoFocus) target->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void WidgetExtender::setToolTipText(const QString& text) {
    m_control->setToolTip(text);
    focusTarget()->setToolTip(text);
}

VB::Font& WidgetExtender::font_() const {
    if (!m_font) {
        auto* self = const_cast<WidgetExtender*>(this);
        m_font = new VB::Font(self);
        if (Form* f = formOf(m_control)) m_font->assign(f->font_());
        connect(m_font, &VB::Font::FontChanged, self, [self] { self->applyFont(); });
    }
    return *m_font;
}

QObject* WidgetExtender::FontObject() const { return &font_(); }

void WidgetExtender::setFontObject(QObject* font) {
    auto* f = qobject_cast<VB::Font*>(font);
    if (!f) kv::raiseRuntime(kv::rt::TypeMismatch);
    font_().assign(*f);
}

void WidgetExtender::applyFont() {
    const QFont f = font_().toQFont();
    m_control->setFont(f);
    focusTarget()->setFont(f);
}

QObject* WidgetExtender::ParentForm() const { return formOf(m_control); }

void WidgetExtender::SetFocus() {
    // The runtime refuses the focus for a hidden or disabled control (5).
    if (!m_control->isEnabled() || !m_visible)
        kv::raise(5, QString(), QStringLiteral("Invalid procedure call or argument"));
    if (QWidget* w = m_control->window(); w->isVisible()) w->activateWindow();
    focusTarget()->setFocus(Qt::OtherFocusReason);
}

void WidgetExtender::Move(float left, const kv::Variant& top, const kv::Variant& width, const kv::Variant& height) {
    setLeft(left);
    if (!top.isMissing()) setTop(top.toSingle());
    if (!width.isMissing()) setWidth(width.toSingle());
    if (!height.isMissing()) setHeight(height.toSingle());
}

void WidgetExtender::ZOrder(int position) {
    if (position == 0) m_control->raise();
    else m_control->lower();
}

void WidgetExtender::copyTo(WidgetExtender& other) const {
    other.m_control->setObjectName(m_control->objectName());
    other.m_control->setGeometry(m_control->geometry());
    other.m_control->setEnabled(m_control->isEnabled());
    other.setTabStop(m_tabStop);
    other.setToolTipText(m_control->toolTip());
    other.m_tag = m_tag;
    other.m_causesValidation = m_causesValidation;
    if (m_font) other.font_().assign(*m_font);
}

// ---------------------------------------------------------------- Control

Control::Control(QWidget* parent) : QWidget(parent), m_extender(new WidgetExtender(this)) {
    installFocusTracking();
    installDesignFonts();
    setFocusPolicy(Qt::NoFocus);
}

Control::~Control() = default;

void Control::setForeColor(int color) {
    m_foreColor = color;
    applyColors();
}

void Control::setBackColor(int color) {
    m_backColor = color;
    applyColors();
}

void Control::applyColors() {
    QWidget* target = m_inner ? m_inner.data() : this;
    QPalette p = target->palette();
    p.setColor(QPalette::WindowText, kv::colorFromOle(m_foreColor));
    p.setColor(QPalette::Text, kv::colorFromOle(m_foreColor));
    p.setColor(QPalette::ButtonText, kv::colorFromOle(m_foreColor));
    target->setPalette(p);
}

int Control::hWnd() const { return kv::windowHandle(const_cast<Control*>(this)); }

void Control::raiseMouse(int kind, short button, short shift, float x, float y) {
    if (kind == 0) emit MouseDown(button, shift, x, y);
    else if (kind == 1) emit MouseUp(button, shift, x, y);
    else emit MouseMove(button, shift, x, y);
}

void Control::copyPropertiesTo(Control& other) const {
    m_extender->copyTo(*other.m_extender);
    other.m_foreColor = m_foreColor;
    other.m_backColor = m_backColor;
    other.applyColors();
}

void Control::setInner(QWidget* inner) {
    if (m_inner) m_inner->deleteLater();
    m_inner = inner;
    inner->setParent(this);
    inner->setGeometry(rect());
    setFocusProxy(inner);
    inner->setToolTip(toolTip());
    if (m_extender->hasFont()) inner->setFont(m_extender->font_().toQFont());
    attachControlEvents(this, inner);
    inner->show();
}

void Control::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_inner) m_inner->setGeometry(rect());
}

}  // namespace VB
