#include "controls/common/Common_p.h"

#include "platform/object/ComError.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"

namespace kvBasCtl {

void PumpEvents() {
    ignoreErrors([] { kv::DoEvents(); });
}

kv::Variant BlankToNull(const kv::Variant& value) {
    if (value.isNull() || value.isEmpty())
        return kv::Variant::null();
    QString text;
    if (!ignoreErrors([&] { text = value.toString(); })) return value;
    return kv::Trim(text).isEmpty() ? kv::Variant::null() : value;
}

bool isListInitial(const QString& character) {
    static const QString initials = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÜß01234567890");
    // upper-cased character by character: "ß" stays one character
    const QString upper = kv::UCase(character);
    return upper.size() == 1 && initials.contains(upper);
}

bool listToggleKey(short keyCode, short shift) {
    constexpr short down = 40, f4 = 115, alt = 4;
    return ((keyCode == f4 || keyCode == down) && shift == 0) || (keyCode == down && shift == alt);
}

}  // namespace kvBasCtl
