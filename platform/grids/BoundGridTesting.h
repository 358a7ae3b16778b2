#pragma once
// What a test sees of a grid's printout: its pages as the printer draws them.

#include "platform/object/Export.h"
#include "platform/object/Variant.h"

#include <QImage>
#include <QList>

namespace TrueDBGrid KV_PUBLIC {

class TDBGrid;

struct BoundGridTesting {
    // PrintData(title) drawn on the printer's default page at `dpi` dots per
    // inch: one white image of the printable area per page.
    static QList<QImage> printPages(TDBGrid& grid, const kv::Variant& title, int dpi);
};

}  // namespace TrueDBGrid
