#pragma once
// One process-wide service that tests replace with a double: holds the
// installed implementation, the real one (`Real`) unless something else is
// installed.

#include <memory>
#include "platform/object/Export.h"

namespace kv KV_PUBLIC {

template <class Interface, class Real>
class ServiceSlot {
public:
    // The process's one slot for the interface; define the service's
    // accessors in one .cpp file of one library, so that there is one.
    static ServiceSlot& instance() {
        static ServiceSlot slot;
        return slot;
    }
    Interface& get() { return *m_service; }
    // Installs a service (nullptr: the real one) and returns the one it replaces.
    std::unique_ptr<Interface> set(std::unique_ptr<Interface> service) {
        std::unique_ptr<Interface> previous = std::move(m_service);
        m_service = service ? std::move(service) : std::make_unique<Real>();
        return previous;
    }

private:
    std::unique_ptr<Interface> m_service = std::make_unique<Real>();
};

}  // namespace kv
