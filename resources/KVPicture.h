#pragma once
// A picture handed out by KVResources: the standard picture object that a
// caller assigns to an icon, mouse icon or drag icon. It holds the image;
// the widget layer turns it into a pixmap, an icon or a cursor.

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>

#include <cstdint>

namespace KVHResources {

// The picture types of the standard picture object.
enum PictureTypeConstants : int32_t {
    vbPicTypeNone = 0,
    vbPicTypeBitmap = 1,
    vbPicTypeMetafile = 2,
    vbPicTypeIcon = 3,
    vbPicTypeEMetafile = 4,
};

class KVPicture : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Handle READ Handle)
    Q_PROPERTY(int Type READ Type)
    Q_PROPERTY(int Width READ Width)
    Q_PROPERTY(int Height READ Height)
public:
    // A cursor is an icon with a hot spot (`Type` vbPicTypeIcon, as the
    // runtime loads cursors).
    KVPicture(QImage image, int32_t type, QPoint hotSpot = QPoint(), QObject* parent = nullptr);

    // A number of its own for each picture, never 0.
    int Handle() const { return m_handle; }
    int Type() const { return m_type; }
    // Size in HiMetric units (0.01 mm) at 96 pixels per inch.
    int Width() const;
    int Height() const;

    const QImage& image() const { return m_image; }
    QPoint hotSpot() const { return m_hotSpot; }
    // These need a running QGuiApplication.
    QPixmap pixmap() const;
    QIcon icon() const;
    QCursor cursor() const;

private:
    QImage m_image;
    int32_t m_type;
    QPoint m_hotSpot;
    int32_t m_handle;
};

}  // namespace KVHResources
