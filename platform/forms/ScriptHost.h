#pragma once
// What a scripting host needs to drive controls:
//
//  - hostForm(): one form per thread that controls made by a script live
//    on. placeControl() puts a control made by CreateObject on it at its
//    default size, below the previous one, shown. The form shows on the
//    platform the host runs on: the offscreen platform keeps it off the
//    screen, a display (a host's --show) shows it;
//  - click / doubleClick / rightClick at a control's centre or at a point
//    inside it (pixels), as real mouse events, so focus, MouseDown/Up and
//    Click come as they do for a user;
//  - the popup menu that is open, and picking one of its items by caption
//    (the "&" of an access key does not count). While a host drives the
//    controls, Form.PopupMenu returns at once and leaves its menu open, so
//    that the script can go on and pick an item;
//  - a tracer that reports every event of a control as one text line:
//        Text1 KeyPress KeyAscii=97
//    (name, event, then each argument as name=value in CStr form).

#include "platform/object/Export.h"
#include "platform/object/Variant.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace VB KV_PUBLIC {

class Form;

// The thread's host form (made on first use).
Form& hostForm();

// Places a control on the host form (a widget that is no control is refused
// with 13); gives it a free name of its type ("TextBox1", ...) when it has
// none, and returns it.
QWidget* placeControl(QObject* control);
// CreateObject(progId) and placeControl for widgets; other objects are
// returned as made. An unknown ProgID raises 429.
kv::ObjectRef createAndPlace(const QString& progId);

// Mouse clicks at the centre of a control, or at `at` (pixels of the
// control), moving the focus as a user's click does (a move Validate
// refuses leaves the control unclicked). Raise 5 for a hidden or disabled
// control.
void click(QWidget* control, std::optional<QPoint> at = std::nullopt);
void doubleClick(QWidget* control, std::optional<QPoint> at = std::nullopt);
void rightClick(QWidget* control, std::optional<QPoint> at = std::nullopt);

// Whether Form.PopupMenu waits for the choice (the default) or returns
// with the menu still open (script hosts).
void setPopupMenusWait(bool wait);
bool popupMenusWait();
// The popup menu that is open, nullptr when none.
QMenu* openPopupMenu();
// Picks the enabled, visible item with that caption (letter case and "&"
// ignored) of the open popup menu or its sub-menus, closing the menu; false
// when there is no such item.
bool pickPopupMenuItem(const QString& caption);

// Runs the event loop for `ms` milliseconds (timers fire).
void wait(int ms);

// Reports the events of one object; lives as long as the object or until
// deleted.
class EventTracer : public QObject {
public:
    using Sink = std::function<void(const QString& line)>;
    EventTracer(QObject* object, Sink sink);
    // The events that are traced: the signals the object's own classes
    // declare (not those of Qt's widget classes).
    static QStringList eventNames(const QObject* object);
    int qt_metacall(QMetaObject::Call call, int id, void** args) override;

private:
    QObject* m_object;
    Sink m_sink;
    QVector<int> m_signals;  // slot number -> signal index
};

}  // namespace VB
