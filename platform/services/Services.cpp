// The process's services and the free functions that reach them.
#include "platform/services/Services.h"

namespace kv {

// The instance is created on first use and never deleted, so it stays valid while other statics
// are destroyed.
Services& services() {
    static Services* instance = [] {
        auto* s = new Services;  // lives as long as the process
        // Every slot is filled before the pointer is returned, so no accessor ever sees an empty
        // slot.
        s->resetToDefaults();
        return s;
    }();
    return *instance;
}

void Services::resetToDefaults() {
// Each line of KV_SERVICES becomes one assignment of its real class, and the services installed
// before are destroyed.
#define KV_SERVICE_RESET(Interface, get, set, Real) m_##get = std::make_unique<Real>();
    KV_SERVICES(KV_SERVICE_RESET)
#undef KV_SERVICE_RESET
}

// For each service, the accessor dereferences its slot without a check. The setter turns null into
// a new real implementation, swaps it in and hands the previous one to the caller. The
// installService overload per interface is what ServiceScope calls.
#define KV_SERVICE_DEFINE(Interface, get, set, Real)                                \
    Interface& Services::get() { return *m_##get; }                                 \
    std::unique_ptr<Interface> Services::set(std::unique_ptr<Interface> service) {  \
        if (!service) service = std::make_unique<Real>();                           \
        std::swap(m_##get, service);                                                \
        return service;                                                             \
    }                                                                               \
    std::unique_ptr<Interface> installService(std::unique_ptr<Interface> service) { \
        return services().set(std::move(service));                                  \
    }
KV_SERVICES(KV_SERVICE_DEFINE)
#undef KV_SERVICE_DEFINE

int MsgBox(const QString& prompt, int buttons, const QString& title) {
    // The free functions look up the installed service on every call, so a service installed later
    // is used from then on.
    return services().messageBox().show(prompt, buttons, title);
}
void SendKeys(const QString& keys, bool wait) { services().keys().send(keys, wait); }
double Now() { return services().clock().now(); }
double Today() { return services().clock().today(); }
double Timer() { return services().clock().timer(); }
void DoEvents() { services().screen().doEvents(); }
double TwipsPerPixelX() { return services().screen().twipsPerPixelX(); }
double TwipsPerPixelY() { return services().screen().twipsPerPixelY(); }
QString Dir(const QString& pattern, int attributes) { return services().files().Dir(pattern, attributes); }
QString Dir() { return services().files().Dir(); }

}  // namespace kv
