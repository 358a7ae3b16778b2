#pragma once
// What the date input's tests reach beyond its interface: its parts, the
// edited flag and the calendar button's action. Not installed.

#include "controls/input/DateInput.h"

namespace kvBasCtl {

struct DateInputTesting {
    static VB::TextBox* Text1(const DateInput& d) { return d.m_text; }
    static VB::CommandButton* btnOpen(const DateInput& d) { return d.m_open; }
    static MSComCtl2::UpDown* btnUpDown(const DateInput& d) { return d.m_spin; }
    static MSForms::Label* Bgr(const DateInput& d) { return d.m_bgr; }
    static CalendarPopup* calendar(const DateInput& d) { return d.m_calendar; }
    static bool edited(const DateInput& d) { return d.m_edited; }
    // The calendar button's action (also F4).
    static void openCalendar(DateInput& d) { d.openCalendar(); }
};

}  // namespace kvBasCtl
