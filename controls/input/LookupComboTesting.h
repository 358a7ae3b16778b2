#pragma once
// What the lookup combo's tests and benchmarks reach beyond its interface:
// its parts, the rows as loaded and the state of a change. Not installed.

#include "controls/input/LookupCombo.h"

namespace kvBasCtl {

struct kvComboTesting {
    // Opens the list as F4 does (the focus goes into it).
    static void dropDown(kvCombo& c) { c.openList(); }

    static VB::TextBox* textPart(const kvCombo& c) { return c.m_text; }
    static VB::CommandButton* openButton(const kvCombo& c) { return c.m_btnOpen; }
    static VB::CommandButton* detailsButton(const kvCombo& c) { return c.m_btnDetails; }
    static ListGrid* list(const kvCombo& c) { return c.m_box; }
    static VB::TextBox* frame3D(const kvCombo& c) { return c.m_frmBack; }
    static VB::Shape* flatBorder(const kvCombo& c) { return c.m_frmBack2; }
    static bool listOpen(const kvCombo& c) { return c.listOpen(); }
    static bool commitPending(const kvCombo& c) { return c.m_commit.pending(); }
    static bool changed(const kvCombo& c) { return c.m_changed; }
    // The rows as loaded: key and text of row i.
    static int rowCount(const kvCombo& c) { return int(c.m_keys.size()); }
    static QString rowKey(const kvCombo& c, int row) { return c.m_keys.value(row); }
    static QString rowText(const kvCombo& c, int row) { return c.m_texts.value(row); }
};

}  // namespace kvBasCtl
