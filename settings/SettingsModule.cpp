#include "settings/SettingsModule.h"

namespace KVBSetting {

namespace {
std::shared_ptr<KVHCore::KVComponentErrors>& errorsSlot() {
    thread_local std::shared_ptr<KVHCore::KVComponentErrors> errors;
    return errors;
}
}  // namespace

void Main() {
    auto& slot = errorsSlot();
    if (!slot) slot = std::make_shared<KVHCore::KVComponentErrors>();
}

std::shared_ptr<KVHCore::KVComponentErrors> threadErrors() {
    Main();
    return errorsSlot();
}

}  // namespace KVBSetting
