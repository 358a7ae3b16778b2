// SendKeys: the runtime's key string turned into key events for the widget
// that has the focus.
#include "platform/object/ComError.h"
#include "platform/services/Services.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

// Lets a key press trigger the shortcuts and mnemonics that match it, as a
// key from the keyboard does (exported by QtGui for the test library).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace kv {

namespace {

// Every malformed SendKeys string ends here. It raises instead of returning, so the parser never
// hands back a partial list of strokes.
[[noreturn]] void badKeys() { raise(rt::InvalidProcedureCall); }

// One entry of the brace-name table: the upper-case name as written inside braces, the Qt key, the
// text the key types when neither Ctrl nor Alt is held, and whether KeypadModifier is added.
struct NamedKey {
    const char* name;
    int key;
    const char* text;
    bool keypad;
};

// Several names share a key (BS, BKSP, BACKSPACE), and lookup tries the entries in order. Function
// keys are not listed here; namedStroke parses F1..F16 from their number.
const NamedKey kNamedKeys[] = {
    {"BACKSPACE", Qt::Key_Backspace, "\b", false}, {"BS", Qt::Key_Backspace, "\b", false},
    {"BKSP", Qt::Key_Backspace, "\b", false},      {"BREAK", Qt::Key_Pause, "", false},
    {"CAPSLOCK", Qt::Key_CapsLock, "", false},     {"DELETE", Qt::Key_Delete, "", false},
    {"DEL", Qt::Key_Delete, "", false},            {"DOWN", Qt::Key_Down, "", false},
    {"END", Qt::Key_End, "", false},               {"ENTER", Qt::Key_Return, "\r", false},
    {"ESC", Qt::Key_Escape, "\x1b", false},        {"ESCAPE", Qt::Key_Escape, "\x1b", false},
    {"HELP", Qt::Key_Help, "", false},             {"HOME", Qt::Key_Home, "", false},
    {"INSERT", Qt::Key_Insert, "", false},         {"INS", Qt::Key_Insert, "", false},
    {"LEFT", Qt::Key_Left, "", false},             {"NUMLOCK", Qt::Key_NumLock, "", false},
    {"PGDN", Qt::Key_PageDown, "", false},         {"PGUP", Qt::Key_PageUp, "", false},
    {"PRTSC", Qt::Key_Print, "", false},           {"RIGHT", Qt::Key_Right, "", false},
    {"SCROLLLOCK", Qt::Key_ScrollLock, "", false}, {"TAB", Qt::Key_Tab, "\t", false},
    {"UP", Qt::Key_Up, "", false},                 {"ADD", Qt::Key_Plus, "+", true},
    {"SUBTRACT", Qt::Key_Minus, "-", true},        {"MULTIPLY", Qt::Key_Asterisk, "*", true},
    {"DIVIDE", Qt::Key_Slash, "/", true},
};

// Shift+Tab arrives from a keyboard as Backtab; widgets expect that.
KeyStroke normalised(KeyStroke s) {
    // The text is cleared too, so Shift+Tab types no tab character.
    if (s.key == Qt::Key_Tab && (s.modifiers & Qt::ShiftModifier)) {
        s.key = Qt::Key_Backtab;
        s.text.clear();
    }
    return s;
}

// The key code is the upper-case form, as Qt numbers letter keys. For 'a' the key is Qt::Key_A
// (0x41) and the text is "a". For 'A', Shift is added and the text stays "A". Under Ctrl or Alt no
// text is attached, so "^a" sends Ctrl+A without typing.
KeyStroke charStroke(QChar c, Qt::KeyboardModifiers mods) {
    KeyStroke s;
    const QChar upper = c.toUpper();
    s.key = upper.unicode();
    if (c.isLetter() && c.isUpper()) mods |= Qt::ShiftModifier;  // an upper-case letter is typed with Shift
    s.modifiers = mods;
    // With Shift held, a lower-case letter types its upper-case form: "+a" gives key A, Shift,
    // text "A".
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier))) s.text = (mods & Qt::ShiftModifier) ? QString(upper) : QString(c);
    if (c == u' ') s.key = Qt::Key_Space;
    return normalised(s);
}

// A character beyond the basic plane: one keystroke that types the pair
// whole (no key of its own). Half of a pair types nothing and is refused.
KeyStroke pairStroke(const QString& pair, Qt::KeyboardModifiers mods) {
    // The key stays 0, since no Qt key stands for such a character; receivers see only the text.
    // Under Ctrl or Alt the stroke carries neither a key nor a text.
    if (pair.size() != 2 || !pair.at(0).isHighSurrogate() || !pair.at(1).isLowSurrogate()) badKeys();
    KeyStroke s;
    s.modifiers = mods;
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier))) s.text = pair;
    return s;
}

// Upper-cases the name once, so letter case never matters. Returns false instead of raising, so
// the caller decides the error.
bool namedStroke(const QString& name, Qt::KeyboardModifiers mods, KeyStroke* out) {
    const QString upper = name.toUpper();
    for (const NamedKey& k : kNamedKeys) {
        if (upper == QLatin1String(k.name)) {
            out->key = k.key;
            out->modifiers = mods | (k.keypad ? Qt::KeypadModifier : Qt::NoModifier);
            out->text = (mods & (Qt::ControlModifier | Qt::AltModifier)) ? QString() : QString::fromLatin1(k.text);
            *out = normalised(*out);
            return true;
        }
    }
    // F1..F16 by number: "F12" gives Qt::Key_F1 + 11, while "F0", "F17" or "FX" fall through to
    // false. Function keys type no text.
    if (upper.size() >= 2 && upper.at(0) == u'F') {
        bool ok = false;
        const int n = upper.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 16) {
            out->key = Qt::Key_F1 + (n - 1);
            out->modifiers = mods;
            out->text.clear();
            return true;
        }
    }
    return false;
}

// Recursive descent over the string. `i` is shared with the caller, so a nested group leaves it
// past its ")". groupMods are applied by an enclosing modifier to every key of the group; pending
// holds those collected for the next key alone.
void parseInto(const QString& keys, qsizetype& i, Qt::KeyboardModifiers groupMods, bool inGroup,
               QVector<KeyStroke>& out) {
    Qt::KeyboardModifiers pending;
    const qsizetype n = keys.size();
    while (i < n) {
        const QChar c = keys.at(i);
        // The modifier branches `continue` past the reset at the end of the loop, so modifiers
        // accumulate: "+^a" gives A with Shift and Ctrl and no text.
        const Qt::KeyboardModifiers mods = groupMods | pending;
        switch (c.unicode()) {
        case u'+': pending |= Qt::ShiftModifier; ++i; continue;
        case u'^': pending |= Qt::ControlModifier; ++i; continue;
        case u'%': pending |= Qt::AltModifier; ++i; continue;
        // "+(ab)" holds Shift over both a and b. The modifiers in force at "(" pass down as
        // groupMods, and pending is cleared once the group returns.
        case u'(': {
            ++i;
            parseInto(keys, i, mods, true, out);  // consumes the ")"
            break;
        }
        case u')':
            // A ")" outside a group, or right after a modifier as in "(+)", is malformed.
            if (!inGroup || pending) badKeys();
            ++i;
            return;
        // Enter as Qt::Key_Return, with text CR unless Ctrl or Alt is held.
        case u'~': {
            KeyStroke s;
            s.key = Qt::Key_Return;
            s.modifiers = mods;
            if (!(mods & (Qt::ControlModifier | Qt::AltModifier))) s.text = QStringLiteral("\r");
            out.append(s);
            ++i;
            break;
        }
        case u'{': {
            // "{}}" is the closing brace itself; otherwise up to the next "}".
            qsizetype close = (i + 2 < n && keys.at(i + 1) == u'}' && keys.at(i + 2) == u'}')
                                  ? i + 2
                                  : keys.indexOf(QLatin1Char('}'), i + 1);
            // "{}" (empty) and a "{" without any "}" are both malformed.
            if (close < 0 || close == i + 1) badKeys();
            QString inner = keys.mid(i + 1, close - i - 1);
            int repeat = 1;
            // A trailing " n" is a repeat count: "{LEFT 3}" gives three Left strokes and "{a 0}"
            // gives none. The test is blank > 0, so "{ }" is a space key rather than a count.
            const qsizetype blank = inner.lastIndexOf(QLatin1Char(' '));
            if (blank > 0) {
                bool ok = false;
                repeat = inner.mid(blank + 1).toInt(&ok);
                if (!ok || repeat < 0) badKeys();
                inner = inner.left(blank);
            }
            KeyStroke s;
            // One basic-plane character goes to charStroke ("{+}" types '+' as Qt::Key_Plus), a
            // surrogate goes to pairStroke (which refuses a lone half), and anything else must be
            // a key name.
            if (inner.size() == 1 && !inner.at(0).isSurrogate())
                s = charStroke(inner.at(0), mods);
            else if (inner.size() <= 2 && inner.at(0).isSurrogate())
                s = pairStroke(inner, mods);
            else if (!namedStroke(inner, mods, &s))
                badKeys();
            for (int r = 0; r < repeat; ++r) out.append(s);
            i = close + 1;
            break;
        }
        // A "}" not opened by "{" is malformed; badKeys never returns, so nothing falls through
        // into the default branch.
        case u'}': badKeys();
        default:
            // A surrogate outside braces takes two units; pairStroke raises when they do not form
            // a pair, as with a pair cut off at the end of the string.
            if (c.isSurrogate()) {
                out.append(pairStroke(keys.mid(i, 2), mods));
                i += 2;
                break;
            }
            out.append(charStroke(c, mods));
            ++i;
            break;
        }
        pending = Qt::NoModifier;
    }
    if (inGroup || pending) badKeys();  // an open "(" or a modifier without a key
}

// Key events go, one stroke at a time, to the widget that has the focus
// when the stroke is delivered (a Tab moves it on for the next stroke).
void deliverOne(const KeyStroke& s) {
    // The target falls back from the focus widget to the active window, then to the GUI focus
    // object. With none of them, the stroke is dropped without an error.
    QObject* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (!target) target = QGuiApplication::focusObject();
    if (!target) return;
    // A handler may delete the target (say, a key that closes a form). The code checks the guard
    // after each send and stops once the target is gone.
    QPointer<QObject> guard(target);
    // The shortcut override is sent first: when a shortcut or mnemonic takes the key, neither the
    // press nor the release is sent.
    if (qt_sendShortcutOverrideEvent(target, 0, s.key, s.modifiers, s.text, false, 1)) return;
    if (!guard) return;
    QKeyEvent press(QEvent::KeyPress, s.key, s.modifiers, s.text);
    QApplication::sendEvent(target, &press);
    if (!guard) return;
    QKeyEvent release(QEvent::KeyRelease, s.key, s.modifiers, s.text);
    QApplication::sendEvent(target, &release);
}

// A run of strokes delivered one after the other (see sendingKeys()). What
// controls held back is finished before a stroke that does more than type a
// character, and when the outermost run ends.
struct KeyRunState {
    // depth counts the live KeyRun objects. atEnd holds the callbacks from whenKeysSent that wait
    // for the run to settle.
    int depth = 0;
    std::vector<std::function<void()>> atEnd;
};

KeyRunState& keyRunState() {
    static KeyRunState state;  // key events belong to the GUI thread
    return state;
}

// The list is swapped out before its callbacks run, so a callback that registers another adds to a
// fresh list; the loop repeats until none is left.
void settleKeyRun() {
    KeyRunState& state = keyRunState();
    while (!state.atEnd.empty()) {
        const std::vector<std::function<void()>> done = std::exchange(state.atEnd, {});
        for (const std::function<void()>& f : done) f();
    }
}

// Only strokes with printable text and no Ctrl, Alt or Meta pass. Enter (text CR), Tab, arrows and
// Ctrl+letter do not. toUcs4 joins a surrogate pair, so such a character counts as one printable
// character.
bool onlyTypes(const KeyStroke& s) {
    if (s.text.isEmpty() || (s.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
    const QList<uint> characters = s.text.toUcs4();
    return std::all_of(characters.begin(), characters.end(), [](uint c) { return QChar::isPrint(char32_t(c)); });
}

// Constructing a KeyRun raises depth; destroying the outermost one settles the held-back work,
// also when delivery leaves by an exception.
class KeyRun {
public:
    KeyRun() { ++keyRunState().depth; }
    ~KeyRun() {
        if (--keyRunState().depth == 0) settleKeyRun();
    }
    KeyRun(const KeyRun&) = delete;
    KeyRun& operator=(const KeyRun&) = delete;

    // Settling before any stroke that does more than type means a control's deferred work is done
    // before Enter, Tab or a shortcut acts on it.
    void deliver(const KeyStroke& s) {
        if (!onlyTypes(s)) settleKeyRun();
        deliverOne(s);
    }
};

// The keyboard queue of the thread: strokes sent without waiting are
// delivered in order, one per event-loop pass.
struct KeyQueue {
    // Strokes not yet delivered, oldest first; both send paths append here.
    std::deque<KeyStroke> strokes;
    // Keeps at most one queued drainOne call pending.
    bool scheduled = false;

    void schedule() {
        // Without an application object nothing is posted, and the strokes stay queued.
        if (scheduled || strokes.empty() || !QCoreApplication::instance()) return;
        scheduled = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { drainOne(); }, Qt::QueuedConnection);
    }
    // Delivers one stroke per event-loop pass, so the events one stroke causes (a focus move) are
    // handled before the next. The next call is posted before delivery, so it is posted even if
    // delivery raises.
    void drainOne() {
        scheduled = false;
        if (strokes.empty()) return;
        const KeyStroke s = strokes.front();
        strokes.pop_front();
        schedule();
        KeyRun().deliver(s);
    }
    // Everything queued, now.
    void flush() {
        // One run around the whole queue: consecutive typing strokes share it and settle once.
        // Strokes posted earlier go first, which keeps their order, and a pending drainOne later
        // finds the queue empty.
        KeyRun run;
        while (!strokes.empty()) {
            const KeyStroke s = strokes.front();
            strokes.pop_front();
            run.deliver(s);
        }
    }
};

KeyQueue& keyQueue() {
    static KeyQueue queue;  // key events belong to the GUI thread
    return queue;
}

// The codes the switch treats as modifiers add to mods and make no stroke. Every other code
// becomes a stroke with the modifiers seen before it: (16, 9, 0) gives Tab with Shift, normalised
// to Backtab without text.
QVector<KeyStroke> virtualKeyStrokes(int vk1, int vk2, int vk3) {
    Qt::KeyboardModifiers mods;
    QVector<KeyStroke> out;
    for (int vk : {vk1, vk2, vk3}) {
        switch (vk) {
        case 0: continue;
        case 16: case 160: case 161: mods |= Qt::ShiftModifier; continue;
        case 17: case 162: case 163: mods |= Qt::ControlModifier; continue;
        case 18: case 164: case 165: mods |= Qt::AltModifier; continue;
        default: break;
        }
        const int key = qtKeyFromVirtualKey(vk);
        // Codes that qtKeyFromVirtualKey does not know are skipped, not refused.
        if (!key) continue;
        KeyStroke s;
        s.key = key;
        s.modifiers = mods;
        if (!(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            // Letters type lower case unless Shift is held (Qt::Key_A 0x41 plus 32 gives 'a').
            // Digits type only without Shift, and the other keys carry no text.
            if (key >= Qt::Key_A && key <= Qt::Key_Z)
                s.text = QString(QChar((mods & Qt::ShiftModifier) ? key : key + 32));
            else if (key >= Qt::Key_0 && key <= Qt::Key_9 && !(mods & Qt::ShiftModifier))
                s.text = QString(QChar(key));
            else if (key == Qt::Key_Return)
                s.text = QStringLiteral("\r");
            else if (key == Qt::Key_Tab)
                s.text = QStringLiteral("\t");
            else if (key == Qt::Key_Space)
                s.text = QStringLiteral(" ");
        }
        out.append(normalised(s));
    }
    return out;
}

}  // namespace

// The whole string is parsed before returning, so an error raises with nothing queued; an empty
// string gives an empty list.
QVector<KeyStroke> parseSendKeys(const QString& keys) {
    QVector<KeyStroke> out;
    qsizetype i = 0;
    parseInto(keys, i, Qt::NoModifier, false, out);
    return out;
}

// Ranges come first. 'A'..'Z' and '0'..'9' map by offset, 96..105 map to the digit keys again (97
// gives Qt::Key_1), and 112..135 map to F1..F24 (115 gives F4).
int qtKeyFromVirtualKey(int vk) {
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    if (vk >= 96 && vk <= 105) return Qt::Key_0 + (vk - 96);
    if (vk >= 112 && vk <= 135) return Qt::Key_F1 + (vk - 112);
    switch (vk) {
    case 8: return Qt::Key_Backspace;
    case 9: return Qt::Key_Tab;
    case 12: return Qt::Key_Clear;
    case 13: return Qt::Key_Return;
    // Here each of these codes gives its modifier's own key; virtualKeyStrokes treats the same
    // codes as held modifiers instead and never asks this.
    case 16: case 160: case 161: return Qt::Key_Shift;
    case 17: case 162: case 163: return Qt::Key_Control;
    case 18: case 164: case 165: return Qt::Key_Alt;
    case 19: return Qt::Key_Pause;
    case 20: return Qt::Key_CapsLock;
    case 27: return Qt::Key_Escape;
    case 32: return Qt::Key_Space;
    case 33: return Qt::Key_PageUp;
    case 34: return Qt::Key_PageDown;
    case 35: return Qt::Key_End;
    case 36: return Qt::Key_Home;
    case 37: return Qt::Key_Left;
    case 38: return Qt::Key_Up;
    case 39: return Qt::Key_Right;
    case 40: return Qt::Key_Down;
    case 44: return Qt::Key_Print;
    case 45: return Qt::Key_Insert;
    case 46: return Qt::Key_Delete;
    case 47: return Qt::Key_Help;
    case 106: return Qt::Key_Asterisk;
    case 107: return Qt::Key_Plus;
    case 109: return Qt::Key_Minus;
    case 110: return Qt::Key_Period;
    case 111: return Qt::Key_Slash;
    case 144: return Qt::Key_NumLock;
    case 145: return Qt::Key_ScrollLock;
    // 0 means no key; virtualKeyStrokes skips such a code.
    default: return 0;
    }
}

// True while any KeyRun is alive, including the one-stroke runs of drainOne.
bool sendingKeys() { return keyRunState().depth > 0; }

// Outside a run the callback runs at once on the caller's stack. Inside one it waits for the next
// settle: before a stroke that does more than type, or at the end of the outermost run.
void whenKeysSent(std::function<void()> done) {
    if (sendingKeys()) keyRunState().atEnd.push_back(std::move(done));
    else done();
}

// Bypasses the queue: delivers at once, even while strokes posted earlier still wait there.
void QtKeySender::deliver(const QVector<KeyStroke>& strokes) {
    KeyRun run;
    for (const KeyStroke& s : strokes) run.deliver(s);
}

void QtKeySender::send(const QString& keys, bool wait) {
    const QVector<KeyStroke> strokes = parseSendKeys(keys);  // raises before anything is sent
    KeyQueue& queue = keyQueue();
    for (const KeyStroke& s : strokes) queue.strokes.push_back(s);
    // Everything queued, including strokes posted earlier, is delivered in order now; then one
    // processEvents pass handles what the strokes posted.
    if (wait) {
        queue.flush();
        QCoreApplication::processEvents();
    } else {
        // Without waiting, delivery begins on a later event-loop pass.
        queue.schedule();
    }
}

// Unlike send, these strokes are always posted, never delivered at once.
void QtKeySender::sendVirtualKeys(int vk1, int vk2, int vk3) {
    KeyQueue& queue = keyQueue();
    for (const KeyStroke& s : virtualKeyStrokes(vk1, vk2, vk3)) queue.strokes.push_back(s);
    queue.schedule();
}

}  // namespace kv
