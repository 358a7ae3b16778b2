#include "resources/KVPicture.h"

#include <atomic>

namespace KVHResources {

namespace {
int32_t nextHandle() {
    static std::atomic<int32_t> counter{0x1000};
    return ++counter;
}
int himetric(int pixels) { return (pixels * 2540 + 48) / 96; }
}  // namespace

KVPicture::KVPicture(QImage image, int32_t type, QPoint hotSpot, QObject* parent)
    : QObject(parent), m_image(std::move(image)), m_type(type), m_hotSpot(hotSpot), m_handle(nextHandle()) {}

int KVPicture::Width() const { return himetric(m_image.width()); }
int KVPicture::Height() const { return himetric(m_image.height()); }

QPixmap KVPicture::pixmap() const { return QPixmap::fromImage(m_image); }
QIcon KVPicture::icon() const { return QIcon(pixmap()); }
QCursor KVPicture::cursor() const { return QCursor(pixmap(), m_hotSpot.x(), m_hotSpot.y()); }

}  // namespace KVHResources
