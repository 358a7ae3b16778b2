#pragma once
// The standard picture object (type library stdole): what LoadPicture, the
// resource functions and the picture component hand out, and what a command
// button's, picture box's or grid cell's Picture takes. It holds the image;
// the widget layer turns it into a pixmap, an icon or a cursor.

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include "platform/object/Export.h"

#include <cstdint>
#include <memory>

namespace stdole KV_PUBLIC {

// The picture types.
enum PictureTypeConstants : int32_t {
    vbPicTypeNone = 0,
    vbPicTypeBitmap = 1,
    vbPicTypeMetafile = 2,
    vbPicTypeIcon = 3,
    vbPicTypeEMetafile = 4,
};

class Picture : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Handle READ Handle)
    Q_PROPERTY(int Type READ Type)
    Q_PROPERTY(int Width READ Width)
    Q_PROPERTY(int Height READ Height)
    Q_CLASSINFO("DefaultMember", "Handle")
public:
    // An empty picture: Type vbPicTypeNone, Handle 0, size 0.
    Picture();
    // A cursor is an icon with a hot spot (Type vbPicTypeIcon, as the
    // runtime loads cursors).
    Picture(QImage image, int32_t type, QPoint hotSpot = QPoint(), QObject* parent = nullptr);
    ~Picture() override;

    // A number of its own for each non-empty picture; 0 for an empty one.
    int Handle() const { return m_handle; }
    int Type() const { return m_type; }
    // Size in HiMetric units (0.01 mm) at 96 pixels per inch.
    int Width() const;
    int Height() const;

    bool isEmpty() const { return m_type == vbPicTypeNone || m_image.isNull(); }
    const QImage& image() const { return m_image; }
    QPoint hotSpot() const { return m_hotSpot; }
    // These need a running QGuiApplication; an empty picture gives a null one.
    QPixmap pixmap() const;
    QIcon icon() const;
    QCursor cursor() const;

    // A picture whose handle names it while it lives.
    static std::shared_ptr<Picture> make(QImage image, int32_t type, QPoint hotSpot = QPoint());
    // The picture that a handle names, while that picture lives (the handle
    // form of creating a picture); nullptr for 0 or an unknown handle.
    static std::shared_ptr<Picture> fromHandle(int handle);

private:
    QImage m_image;
    mutable QPixmap m_pixmap;  // made on first use
    int32_t m_type = vbPicTypeNone;
    QPoint m_hotSpot;
    int32_t m_handle = 0;
};

// HiMetric units of a pixel count at 96 pixels per inch, rounded.
int himetricFromPixels(int pixels);
// Pixels of a HiMetric size at 96 pixels per inch, rounded.
int pixelsFromHimetric(int himetric);

}  // namespace stdole

class QWidget;

namespace kv KV_PUBLIC {

// A widget's Picture: a button shows it as its icon at the picture's size, a
// label (a picture box or image) as its pixmap; nullptr or an empty picture
// clears it. The widget keeps the picture object, so reading it back gives
// the same object.
void setWidgetPicture(QWidget* widget, std::shared_ptr<stdole::Picture> picture);
// The picture last given to the widget; nullptr when none.
std::shared_ptr<stdole::Picture> widgetPicture(const QWidget* widget);

// LoadPicture(fileName): a .bmp, .png, .jpg or .gif file gives a bitmap, an
// .ico or .cur file an icon. An empty name gives an empty picture. A missing
// file raises 53, a file that is no picture 481 ("Invalid picture").
std::shared_ptr<stdole::Picture> LoadPicture(const QString& fileName = QString());

}  // namespace kv
