#pragma once
// Picture values of forms and controls (Picture, Icon properties). The
// runtime keeps a QPixmap; the Variant a caller reads or sets is an object of
// the platform's picture type, converted through an adapter that the picture
// code installs. Until one is installed, an object converts through its
// Q_PROPERTY "Pixmap" (QPixmap), and reading gives a PictureValue holding the
// pixmap.

#include "platform/object/Export.h"
#include "platform/object/Variant.h"

#include <QObject>
#include <QPixmap>

#include <functional>

namespace VB KV_PUBLIC {

struct PictureAdapter {
    std::function<QPixmap(QObject* picture)> toPixmap;
    std::function<kv::ObjectRef(const QPixmap& pixmap)> fromPixmap;
};
// Installs an adapter (empty members: the built-in behaviour).
void setPictureAdapter(PictureAdapter adapter);

// The pixmap of a Picture value; Nothing and Empty give a null pixmap; a
// value that is no object raises 13.
QPixmap pixmapOf(const kv::Variant& picture);
// The Picture value of a pixmap; a null pixmap gives Nothing.
kv::Variant pictureOf(const QPixmap& pixmap);

// The built-in picture value.
class PictureValue : public QObject {
    Q_OBJECT
    Q_PROPERTY(QPixmap Pixmap READ Pixmap)
    Q_PROPERTY(int Width READ Width)
    Q_PROPERTY(int Height READ Height)
public:
    explicit PictureValue(QPixmap pixmap = {}) : m_pixmap(std::move(pixmap)) {}
    QPixmap Pixmap() const { return m_pixmap; }
    // In HIMETRIC, as the runtime's pictures report their size.
    int Width() const;
    int Height() const;

private:
    QPixmap m_pixmap;
};

}  // namespace VB
