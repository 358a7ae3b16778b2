#pragma once
// KVKeyHandler: key routing for a form with a classic menu bar, or with a
// ribbon command bar and the host's MDI form (whose OnKeyDownFrmMain sees
// every key-down first).

#include "core/KeyHandlerBase.h"

namespace ActiveBarLibrary {
class ActiveBar;
}

namespace KVHCore {

class KVKeyHandler : public KeyHandlerBase {
    Q_OBJECT
public:
    explicit KVKeyHandler(QObject* parent = nullptr);

    // pdmy 0: `bar` is a classic bar; any other value: a ribbon command bar
    // with the MDI form. Another kind of bar raises 13.
    Q_INVOKABLE void Init(int pdmy, kv::ObjectRef& bar, kv::ObjectRef& MdiForm = noObject());

    bool ribbonMode() const { return m_ribbonMode; }
    ActiveBarLibrary::ActiveBar* classicBar() const;

protected:
    void DoKeyDown() override;
    void DoKeyUp(short& keycode, short& shift) override;

private:
    HeldObject m_classicBar;
    HeldObject m_commandBar;
    HeldObject m_mdiForm;
    bool m_ribbonMode = false;
};

}  // namespace KVHCore
