#pragma once
// Control classes (widgets) made by ProgID: a new control belongs to its
// reference until a form or container takes it as a child, and to that
// container from then on (Controls.Add, a host placing it). A class
// registered with KV_REGISTER_CLASS instead would die with the last
// reference while its container still shows it.

#include "platform/object/Export.h"
#include "platform/object/Object.h"

namespace kv KV_PUBLIC {

// A reference to a new control: its last reference deletes it only while
// nothing has taken it as a child; once a container owns it, the reference
// knows when it is gone, as a borrowed one does (isAlive, and a Variant
// holding it raises RPC_E_DISCONNECTED).
ObjectRef ownUntilPlaced(QObject* object);

template <class T>
ObjectRef makeControl() {
    return ownUntilPlaced(new T);
}

template <class T>
struct ControlRegistration {
    ControlRegistration(const char* progId, const char* clsid = "") {
        ClassRegistry::instance().add(
            ClassInfo{QString::fromLatin1(progId), QString::fromLatin1(clsid), &T::staticMetaObject, &makeControl<T>});
    }
};

}  // namespace kv

// Registers a creatable control class; place once in the class's .cpp file.
#define KV_REGISTER_CONTROL(Type, progId, clsid) \
    static const ::kv::ControlRegistration<Type> KV_CONCAT(kvRegistration_, __COUNTER__)(progId, clsid)
