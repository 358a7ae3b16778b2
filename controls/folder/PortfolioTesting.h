#pragma once
// What the address folder's tests and benchmarks reach beyond its interface:
// its parts, its menu items, the statements and sort keys of its lists and
// the sort arrows. Not installed.

#include "controls/folder/Portfolio.h"

namespace kvBasCtl {

struct PortfolioTesting {
    static MSComctlLib::TreeView* treeView(const Portfolio& p) { return p.m_tree; }
    static MSHierarchicalFlexGridLib::MSHFlexGrid* grid(const Portfolio& p) { return p.m_grid; }
    static MSComctlLib::ImageList* imageList(const Portfolio& p) { return p.m_images.get(); }
    static QPushButton* divider(const Portfolio& p) { return p.m_divider; }
    // A menu item by its name ("mnuBelege_Preview"); nullptr when unknown.
    static VB::Menu* menu(const Portfolio& p, const QString& name) { return p.m_menus.value(name); }
    // The statement each list showed last ("" before the first).
    static QString documentsStatement(const Portfolio& p) { return p.m_lastDocuments; }
    static QString correspondenceStatement(const Portfolio& p) { return p.m_lastCorrespondence; }
    static int documentsSortKey(const Portfolio& p) { return p.m_documentsSort; }
    static int correspondenceSortKey(const Portfolio& p) { return p.m_correspondenceSort; }
    // The icons of the sort arrows in the sorted column's header.
    static QPixmap ascendingArrow(const Portfolio& p) { return p.ascendingArrow(); }
    static QPixmap descendingArrow(const Portfolio& p) { return p.descendingArrow(); }
};

}  // namespace kvBasCtl
