#include "standins/SendKeys.h"

#include "platform/object/ComError.h"
#include "platform/object/Declares.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"

namespace KVBSendKeys {

KV_REGISTER_CLASS(KVSendKeys, "KVBSendKeys.KVSendKeys", "");

void KVSendKeys::SendKeys2(const QString& keys, bool wait) { kv::services().keys().send(keys, wait); }

int32_t SendKey(int16_t virtualKey1, int16_t virtualKey2, int16_t virtualKey3) {
    kv::services().keys().sendVirtualKeys(virtualKey1, virtualKey2, virtualKey3);
    return 0;
}

namespace {
const int kRegisterRoutine = [] {
    kv::registerLibraryRoutine(
        QStringLiteral("kvsendkeys"), QStringLiteral("_SendKey@12"), [](QVector<kv::Variant>& args) {
            if (args.size() != 3) kv::raiseRuntime(kv::rt::WrongNumberOfArguments);
            return kv::Variant(SendKey(args[0].toInteger(), args[1].toInteger(), args[2].toInteger()));
        });
    return 0;
}();
}  // namespace

}  // namespace KVBSendKeys
