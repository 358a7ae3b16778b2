#include "standins/Session.h"

#include "platform/object/Object.h"
#include "platform/services/RegistryStore.h"

namespace KVSession {

KV_REGISTER_CLASS(Session, "KVSession.Session", "");

namespace {
constexpr const char* kNotStored = "\x01";
}

kv::Variant Session::GetSetting(const QString& Section, const QString& Key, const kv::Variant& Default,
                                const kv::Variant&) {
    const QString stored = kv::GetSetting(m_appName, Section, Key, QString::fromLatin1(kNotStored));
    if (stored == QLatin1String(kNotStored)) return Default.isMissing() ? kv::Variant() : Default;
    return kv::Variant(stored);
}

void Session::SaveSetting(const QString& Section, const QString& Key, const kv::Variant& Value) {
    kv::SaveSetting(m_appName, Section, Key, Value.toString());
}

}  // namespace KVSession
