#pragma once
// The core library's page of the example host's gallery: a host form with
// a classic menu bar, a ribbon, a tree-list, list and combo helpers, a
// splitter and tooltips, all driven through the core classes.

#include <QWidget>

namespace KVHCore {

QWidget* makeGalleryPage(QWidget* parent);

}  // namespace KVHCore
