#include "platform/forms/Picture.h"

#include "platform/object/ComError.h"
#include "platform/services/Picture.h"
#include "platform/services/Services.h"

#include <cmath>

namespace VB {

namespace {
PictureAdapter& adapter() {
    static PictureAdapter a;
    return a;
}
}  // namespace

void setPictureAdapter(PictureAdapter a) { adapter() = std::move(a); }

QPixmap pixmapOf(const kv::Variant& picture) {
    if (picture.isEmpty() || picture.isMissing() || (picture.isObject() && !picture.qobject())) return {};
    if (!picture.isObject()) kv::raiseRuntime(kv::rt::TypeMismatch);
    QObject* o = picture.qobject();
    if (adapter().toPixmap) return adapter().toPixmap(o);
    if (auto* standard = qobject_cast<stdole::Picture*>(o)) return standard->pixmap();
    const QVariant v = o->property("Pixmap");
    if (!v.canConvert<QPixmap>()) kv::raiseRuntime(kv::rt::TypeMismatch);
    return v.value<QPixmap>();
}

kv::Variant pictureOf(const QPixmap& pixmap) {
    if (pixmap.isNull()) return kv::Variant(kv::ObjectRef());
    if (adapter().fromPixmap) return kv::Variant(adapter().fromPixmap(pixmap));
    // the platform's standard picture, so that image lists, buttons and
    // grids all take it
    return kv::Variant(kv::ObjectRef(stdole::Picture::make(pixmap.toImage(), stdole::vbPicTypeBitmap)));
}

// One pixel is 2540 / 96 HIMETRIC at 96 dpi: twips * 2540 / 1440.
int PictureValue::Width() const {
    return int(std::lround(m_pixmap.width() * kv::TwipsPerPixelX() * 2540.0 / 1440.0));
}
int PictureValue::Height() const {
    return int(std::lround(m_pixmap.height() * kv::TwipsPerPixelY() * 2540.0 / 1440.0));
}

}  // namespace VB
