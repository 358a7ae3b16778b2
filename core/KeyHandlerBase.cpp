#include "core/KeyHandlerBase.h"

namespace KVHCore {

KeyHandlerBase::KeyHandlerBase(QObject* parent) : QObject(parent) {}

QString KeyHandlerBase::DebugString(const QString&) const { return QString(); }

void KeyHandlerBase::OnKeyDown(short& keycode, short& shift) {
    if (keycode == m_lastKeyCode && m_state == 1) {
        // Auto-repeat: every fourth key-down of the same key raises two.
        ++m_repeat;
        if (m_repeat > 2) {
            DoKeyDown();
            DoKeyDown();
            m_lastKeyCode = -1;
        }
    } else {
        m_lastKeyCode = keycode;
        m_repeat = 0;
    }
    m_lastShift = shift;
    m_state = 1;
}

void KeyHandlerBase::OnKeyPress(short& keyascii) {
    if (m_state == 2) {
        // A second key-press without a key-down: dropped, a stray CR swallowed.
        if (keyascii == 13 && m_noCR && m_lastShift == 0) keyascii = 0;
        return;
    }
    m_lastKeyAscii = keyascii;
    if (m_state == 0 || m_state == 1) {
        if (m_lastKeyCode != -1) DoKeyDown();
        DoKeyPress(keyascii);
        m_lastKeyCode = -1;
        m_lastKeyAscii = -1;
    }
    // In state 3 the key-press waits for the next key-up.
    m_state = 2;
}

void KeyHandlerBase::OnKeyUp(short& keycode, short& shift) {
    if (m_state == 3) return;
    if (m_lastKeyCode != -1) DoKeyDown();
    if (m_state == 2 && m_lastKeyAscii != -1) {
        short stored = m_lastKeyAscii;
        DoKeyPress(stored);
    }
    DoKeyUp(keycode, shift);
    m_lastKeyCode = -1;
    m_lastKeyAscii = -1;
    m_lastShift = -1;
    m_state = 3;
}

}  // namespace KVHCore
