#pragma once
// Pages of the example host's gallery. A deliverable with a visible part
// registers one page per component; the host loads every deliverable and
// shows the pages it finds, on the demo database.
#include "platform/object/Export.h"

#include "platform/object/Object.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace kv KV_PUBLIC {

struct GalleryContext {
    QString demoDatabase;      // path of the demo database file
    QString connectString;     // ADO connect string of the demo database
};

struct GalleryPage {
    QString name;  // file-name friendly, e.g. "error-dialog"
    QString title;
    std::function<QWidget*(QWidget* parent, const GalleryContext& context)> make;
};

std::vector<GalleryPage>& galleryPages();

struct GalleryRegistration {
    GalleryRegistration(GalleryPage page) { galleryPages().push_back(std::move(page)); }
};

}  // namespace kv

// Registers a gallery page; place once in a .cpp file of the deliverable.
#define KV_REGISTER_GALLERY_PAGE(name, title, factory) \
    static const ::kv::GalleryRegistration KV_CONCAT(kvGallery_, __COUNTER__)(::kv::GalleryPage{name, title, factory})
