#pragma once
// The calendar popup of the date input (form "frmCalendar", caption
// "Kalender"): a borderless window holding one month calendar. A click on a
// day, Enter or Space (without Shift, Ctrl or Alt) picks the calendar's day
// into Selection as dd.mm.yyyy and closes; F4 or Esc closes without a pick;
// so does a tick of its watch timer (1 ms, the timer service) that finds
// another window active once the popup has been the active window since it
// was shown (the window system activates a new window some time after it is
// shown). Every close unloads the form and raises Unloaded with Selection.

#include "platform/forms/Form.h"

namespace MSComCtl2 {
class MonthView;
}

namespace kvBasCtl {

class CalendarPopup : public VB::Form {
    Q_OBJECT
    Q_PROPERTY(QString Selection READ Selection WRITE setSelection)

public:
    explicit CalendarPopup(QWidget* owner = nullptr);
    ~CalendarPopup() override;

    QString Selection() const { return m_selection; }
    void setSelection(const QString& selection) { m_selection = selection; }
    MSComCtl2::MonthView* MonthView1() const { return m_monthView; }

    // The watch timer's tick: closes the popup when it is visible, has been
    // the active window and is no longer.
    void watchActivation();
    // Picks the calendar's day and closes.
    void pick();
    // The watch timer's id (0 while the form is not loaded).
    int watchTimer() const { return m_timer; }

signals:
    void Unloaded(QString& Value);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void load();
    void unload();
    void keyReleased(short& keyCode, short shift);
    void stopWatch();

    MSComCtl2::MonthView* m_monthView;
    QString m_selection;
    int m_timer = 0;
    bool m_wasActive = false;
};

}  // namespace kvBasCtl
