#pragma once
// Module MMenu: what the menu classes of a thread share. The registered
// classic bar, the startup and default layouts of KVMenu, the host's
// resource component (R(Index, args) turns text ids into item names) and
// the collecting-basket manager. One set per thread.

#include "core/HeldObject.h"

namespace ActiveBarLibrary {
class ActiveBar;
}

namespace KVHCore::MMenu {

struct ThreadState {
    HeldObject bar;               // the registered classic bar
    kv::Variant startupLayout;    // as saved by the bar
    kv::Variant defaultLayout;
    kv::ObjectRef resources;      // the host's resource component
    HeldObject basketManager;     // receives showStatus()
};

ThreadState& state();
ActiveBarLibrary::ActiveBar* registeredBar();

// Creates the resource component from its ProgID (an empty or unknown
// ProgID raises the creation error) and keeps it for the thread.
void createResourceComponent(const QString& progId);
// R(id) with an empty argument list; raises when there is no component or
// R fails.
QString resourceText(int32_t id);
// showStatus() of the basket manager, by name; errors are ignored.
void showBasketStatus();

// The customize-dialog labels of the classic bar, in German.
extern const QString BarDialogTexts;

}  // namespace KVHCore::MMenu
