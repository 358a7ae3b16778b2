#include "controls/common/Common.h"

#include "platform/ComError.h"
#include "platform/Services.h"
#include "platform/Text.h"

namespace kvBasCtl {

void PumpEvents() {
    kv::resumeNext([] { kv::DoEvents(); });
}

kv::Variant BlankToNull(const kv::Variant& value) {
    if (value.isNull() || value.isEmpty())
        return kv::Variant::null();
    QString text;
    if (!kv::resumeNext([&] { text = value.toString(); }, kv::OnError::LeaveErr))
        return value;
    return kv::Trim(text).isEmpty() ? kv::Variant::null() : value;
}

}  // namespace kvBasCtl
