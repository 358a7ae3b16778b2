#include "platform/services/Picture.h"

#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QMutex>

#include <atomic>

namespace stdole {

namespace {

int32_t nextHandle() {
    static std::atomic<int32_t> counter{0x1000};
    return ++counter;
}

// Handles of living pictures.
struct HandleTable {
    QMutex mutex;
    QHash<int, std::weak_ptr<Picture>> pictures;
};
// Never destroyed: pictures held by other static objects may end after it.
HandleTable& handles() {
    static HandleTable* table = new HandleTable;
    return *table;
}

}  // namespace

KV_REGISTER_CLASS(Picture, "StdOle.StdPicture", "{0BE35204-8F91-11CE-9DE3-00AA004BB851}");

int himetricFromPixels(int pixels) { return (pixels * 2540 + 48) / 96; }
int pixelsFromHimetric(int himetric) { return (himetric * 96 + 1270) / 2540; }

Picture::Picture() = default;

Picture::Picture(QImage image, int32_t type, QPoint hotSpot, QObject* parent)
    : QObject(parent), m_image(std::move(image)), m_type(type), m_hotSpot(hotSpot) {
    if (m_type != vbPicTypeNone && !m_image.isNull()) m_handle = nextHandle();
}

Picture::~Picture() {
    if (m_handle == 0) return;
    HandleTable& t = handles();
    QMutexLocker lock(&t.mutex);
    t.pictures.remove(m_handle);
}

int Picture::Width() const { return himetricFromPixels(m_image.width()); }
int Picture::Height() const { return himetricFromPixels(m_image.height()); }

// The image never changes, so its pixmap is made once: every cell, button or
// icon showing the picture shares its pixels.
QPixmap Picture::pixmap() const {
    if (isEmpty()) return QPixmap();
    if (m_pixmap.isNull()) m_pixmap = QPixmap::fromImage(m_image);
    return m_pixmap;
}
QIcon Picture::icon() const { return isEmpty() ? QIcon() : QIcon(pixmap()); }
QCursor Picture::cursor() const { return QCursor(pixmap(), m_hotSpot.x(), m_hotSpot.y()); }

std::shared_ptr<Picture> Picture::make(QImage image, int32_t type, QPoint hotSpot) {
    auto picture = std::make_shared<Picture>(std::move(image), type, hotSpot);
    if (picture->Handle() != 0) {
        HandleTable& t = handles();
        QMutexLocker lock(&t.mutex);
        t.pictures.insert(picture->Handle(), picture);
    }
    return picture;
}

std::shared_ptr<Picture> Picture::fromHandle(int handle) {
    if (handle == 0) return nullptr;
    HandleTable& t = handles();
    QMutexLocker lock(&t.mutex);
    return t.pictures.value(handle).lock();
}

}  // namespace stdole

namespace kv {

namespace {
constexpr const char* kPictureProperty = "kvPicture";
}

void setWidgetPicture(QWidget* widget, std::shared_ptr<stdole::Picture> picture) {
    if (!widget) return;
    const bool empty = !picture || picture->isEmpty();
    widget->setProperty(kPictureProperty, empty ? QVariant() : QVariant::fromValue(ObjectRef(picture)));
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setIcon(empty ? QIcon() : picture->icon());
        if (!empty) button->setIconSize(picture->image().size());
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (empty) label->clear();
        else label->setPixmap(picture->pixmap());
    }
}

std::shared_ptr<stdole::Picture> widgetPicture(const QWidget* widget) {
    if (!widget) return nullptr;
    return std::dynamic_pointer_cast<stdole::Picture>(widget->property(kPictureProperty).value<ObjectRef>());
}

std::shared_ptr<stdole::Picture> LoadPicture(const QString& fileName) {
    if (fileName.isEmpty()) return std::make_shared<stdole::Picture>();
    const QString native = nativePath(fileName);
    if (!QFileInfo(native).isFile()) raise(rt::FileNotFound);
    QImageReader reader(native);
    reader.setDecideFormatFromContent(true);
    QByteArray format = reader.format().toLower();
    if (format.isEmpty()) {
        // Icons carry no signature that the content check knows; the ending decides.
        reader.setDecideFormatFromContent(false);
        format = reader.format().toLower();
    }
    const QImage image = reader.read();
    if (image.isNull()) raise(481, QString(), QStringLiteral("Invalid picture"));
    const bool icon = format == "ico" || format == "cur";
    return stdole::Picture::make(image, icon ? stdole::vbPicTypeIcon : stdole::vbPicTypeBitmap);
}

}  // namespace kv
