#pragma once
// The key routing that KVKeyHandler and KVKeyHandlerRibbon share. A host
// form forwards its KeyDown, KeyPress and KeyUp to OnKeyDown, OnKeyPress and
// OnKeyUp; the handler offers the keys to the form's bar first and raises
// its own KeyDown, KeyPress and KeyUp in a clean order, one set per key
// stroke, swallowing the extra events the platform produces.
//
// State: 0 nothing seen yet, 1 after a key-down, 2 after a key-press, 3
// after a key-up.

#include "core/HeldObject.h"

#include <QObject>

namespace KVHCore {

class KeyHandlerBase : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DispId.1", "KeyUp")
    Q_CLASSINFO("DispId.2", "KeyPress")
    Q_CLASSINFO("DispId.3", "KeyDown")
    Q_PROPERTY(bool NoCR READ NoCR WRITE setNoCR)

public:
    static constexpr const char* CommandBarsInterface = "{F561CC49-373E-435E-9A46-D0F314A8817F}";

    explicit KeyHandlerBase(QObject* parent = nullptr);

    // Whether a stray carriage return is swallowed (some fields beep otherwise).
    bool NoCR() const { return m_noCR; }
    void setNoCR(bool on) { m_noCR = on; }
    // Always "" (the state is for debugging only).
    Q_INVOKABLE QString DebugString(const QString& comment = QString()) const;
    Q_INVOKABLE void OnKeyDown(short& keycode, short& shift);
    Q_INVOKABLE void OnKeyUp(short& keycode, short& shift);
    Q_INVOKABLE void OnKeyPress(short& keyascii);

signals:
    void KeyUp(short& keycode, short& shift);
    void KeyPress(short& keyascii);
    void KeyDown(short& keycode, short& shift);

protected:
    friend struct KeyHandlerTesting;  // core/KeyHandlerTesting.h

    // Offers the pending key-down (last key code and shift) to the bar and
    // raises KeyDown unless the bar took it.
    virtual void DoKeyDown() = 0;
    virtual void DoKeyUp(short& keycode, short& shift) = 0;
    void DoKeyPress(short& keyascii) { emit KeyPress(keyascii); }

    int m_state = 0;
    short m_lastKeyCode = -1;
    short m_lastKeyAscii = -1;
    short m_lastShift = -1;
    int m_repeat = 0;
    bool m_noCR = true;
};

}  // namespace KVHCore
