#pragma once
// A reference to an outside object that a core class keeps (a control of a
// host form, a host form, a bar): the shared reference that the caller
// handed in, and a guard that notices when a widget it only borrowed was
// destroyed by its form, so that the class never calls a dead object.
//
// Also the stand-ins for left-out optional by-reference arguments.

#include "platform/Object.h"

#include <QPointer>

namespace KVHCore {

class HeldObject {
public:
    HeldObject() = default;
    explicit HeldObject(kv::ObjectRef ref) { reset(std::move(ref)); }

    void reset(kv::ObjectRef ref = nullptr) {
        m_ref = std::move(ref);
        m_guard = m_ref.get();
    }
    // The object, or nullptr when none is held or it was destroyed.
    QObject* get() const { return m_guard.data(); }
    template <class T>
    T* as() const {
        return qobject_cast<T*>(m_guard.data());
    }
    explicit operator bool() const { return !m_guard.isNull(); }
    const kv::ObjectRef& ref() const { return m_ref; }

private:
    kv::ObjectRef m_ref;
    QPointer<QObject> m_guard;
};

// Defaults for optional by-reference arguments: a fresh value on every
// call, so a left-out argument reads as Empty/Nothing/"" and whatever the
// callee writes into it goes nowhere.
inline kv::Variant& unusedVariant() {
    thread_local kv::Variant v;
    v = kv::Variant();
    return v;
}
inline kv::ObjectRef& noObject() {
    thread_local kv::ObjectRef o;
    o.reset();
    return o;
}
inline QString& unusedString() {
    thread_local QString s;
    s.clear();
    return s;
}

}  // namespace KVHCore
