#pragma once
// KVKeyHandlerRibbon: key routing for a form with a ribbon command bar; the
// ribbon's function-key shortcuts run here.

#include "core/KeyHandlerBase.h"

namespace KVHCore {

class KVKeyHandlerRibbon : public KeyHandlerBase {
    Q_OBJECT
public:
    explicit KVKeyHandlerRibbon(QObject* parent = nullptr);

    // `pdmy` is ignored; another kind of bar raises 13.
    Q_INVOKABLE void Init(int pdmy, kv::ObjectRef& bar);

    // The command that a key runs (0 for a key outside the table).
    static int shortcutCommand(short keyCode, short shift);

protected:
    void DoKeyDown() override;
    void DoKeyUp(short& keycode, short& shift) override;

private:
    // Runs the shortcut of the pending key. True when it ran, and for every
    // key outside the table (hosts rely on that: such keys raise no
    // KeyDown while a command bar is set); False when the command is missing.
    bool ExecuteShortcut();

    HeldObject m_commandBar;
};

}  // namespace KVHCore
