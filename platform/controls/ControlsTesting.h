#pragma once
// What tests check of the menu and command bars beyond their interfaces:
// how often a bar was prepared for the form's keys, how often a popup menu
// was shown and how often open popups were closed.

#include "platform/controls/ActiveBar.h"
#include "platform/controls/CommandBars.h"

namespace ActiveBarLibrary {

struct ActiveBarTesting {
    static int keyHandlerAttachments(const ActiveBar& bar) { return bar.m_attachCount; }
};

}  // namespace ActiveBarLibrary

namespace XtremeCommandBars {

struct CommandBarsTesting {
    static int popupsShown(const CommandBar& bar) { return bar.m_popupCount; }
    static int popupClosings(const CommandBars& bars) { return bars.m_closePopups; }
};

}  // namespace XtremeCommandBars
