#include "platform/services/Gallery.h"

namespace kv {

std::vector<GalleryPage>& galleryPages() {
    static std::vector<GalleryPage> pages;
    return pages;
}

}  // namespace kv
