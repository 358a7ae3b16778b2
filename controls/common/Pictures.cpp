#include "controls/common/Pictures_p.h"

#include "controls/common/Common_p.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"

namespace kvBasCtl {

namespace {
const QString PictureObjectClassId = QStringLiteral("{8DE86905-C91C-4F07-9278-C49F17BECC37}");
}

kv::Variant resourcePicture(int number) {
    thread_local kv::ObjectRef pictures;
    kv::Variant picture{kv::ObjectRef()};
    ignoreErrors([&] {
        if (!pictures) pictures = kv::createObject(PictureObjectClassId);
        QVector<kv::Variant> args{int32_t(number)};
        picture = kv::invoke(pictures.get(), QStringLiteral("GetPicture"), kv::vbMethod, args);
    });
    return picture;
}

}  // namespace kvBasCtl
