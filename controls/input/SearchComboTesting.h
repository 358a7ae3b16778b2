#pragma once
// What the search combo's tests and benchmarks reach beyond its interface:
// its parts and the state of its value, search and timers. Not installed.

#include "controls/input/SearchCombo.h"

namespace kvBasCtl {

struct kvSearchComboTesting {
    static VB::TextBox* Text1(const kvSearchCombo& c) { return c.m_text; }
    static VB::PictureBox* pic(const kvSearchCombo& c) { return c.m_pic; }
    static VB::CommandButton* btnOpen(const kvSearchCombo& c) { return c.m_open; }
    static VB::CommandButton* btnShowDetails(const kvSearchCombo& c) { return c.m_details; }
    static VB::TextBox* FrmBack(const kvSearchCombo& c) { return c.m_frmBack; }
    static VB::Shape* frmBack2(const kvSearchCombo& c) { return c.m_frmBack2; }
    static ListGrid* Box(const kvSearchCombo& c) { return c.m_box; }
    static ListGrid* Box2(const kvSearchCombo& c) { return c.m_box2; }

    static QString currentKey(const kvSearchCombo& c) { return c.m_currentKey; }
    static bool textTyped(const kvSearchCombo& c) { return c.m_textTyped; }
    static bool changePending(const kvSearchCombo& c) { return c.m_changePending; }
    static int searchCount(const kvSearchCombo& c) { return c.m_searchCount; }
    static int shownPicture(const kvSearchCombo& c) { return c.m_shownPicture; }
    static int pollTimer(const kvSearchCombo& c) { return c.m_pollTimer; }
    static CommitTimer& commitTimer(const kvSearchCombo& c) { return *c.m_commit; }
    // The stored EmptyText setting (no public member of its own).
    static QString emptyText(const kvSearchCombo& c) { return c.m_emptyText; }
};

}  // namespace kvBasCtl
