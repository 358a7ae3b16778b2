#pragma once
// DateInput (kvBasCtl.DateInput): a text box for a day, month or ISO week,
// with a calendar button (day kind) or a spin control (month and week),
// over a label that draws border and background.
//
// FieldValue is the stored form (yyyymmdd000000, yyyymm, yyyyww) of the
// text completed by the date rules, Null for an empty text. Events:
// DataChanged at every change the user makes (typing, Delete of the whole
// text, a spin click, a day picked in the calendar, AllowNone = True
// emptying a text); AfterUpdate when an edited value is committed as the
// focus leaves the control (text box, calendar button and spin control
// count as one). Reading FieldValue clears the edited flag.
//
// Keys: Enter moves on as Tab; Delete with the whole text selected empties
// it (today when AllowNone is False); F4 released without Shift, Ctrl or Alt
// opens the calendar (day kind). The calendar opens below the text box
// (UpDown = kvDateup: above); a click on the button within 0.5 s of the
// popup closing does not open it again.
//
// Stored properties: "dateType", "AllowNone", "Enabled", "Frameless",
// "Flat", "UpDown".

#include "controls/input/DateRules.h"
#include "platform/forms/UserControl.h"
#include "platform/object/Export.h"

namespace kv KV_PUBLIC {
struct GalleryContext;
}
namespace VB {
class TextBox;
class CommandButton;
}  // namespace VB
namespace MSComCtl2 {
class UpDown;
}
namespace MSForms {
class Label;
}

namespace kvBasCtl {

class CalendarPopup;

class DateInput : public VB::UserControl {
    Q_OBJECT
    Q_CLASSINFO("TypeName", "DateInput")
    Q_CLASSINFO("DispId.1745027080", "ControlEnabled")
    Q_CLASSINFO("DispId.1745027079", "Enabled")
    Q_CLASSINFO("DispId.1745027078", "Flat")
    Q_CLASSINFO("DispId.1745027077", "Frameless")
    Q_CLASSINFO("DispId.1745027076", "DateType")
    Q_CLASSINFO("DispId.1745027075", "UpDown")
    Q_CLASSINFO("DispId.1745027074", "AllowNone")
    Q_CLASSINFO("DispId.1745027073", "FieldValue")
    Q_CLASSINFO("DispId.1745027072", "OldValue")
    Q_CLASSINFO("DispId.1610809353", "SetNow")
    Q_PROPERTY(bool ControlEnabled READ ControlEnabled WRITE setControlEnabled)
    Q_PROPERTY(bool Enabled READ ControlEnabled WRITE setControlEnabled)
    Q_PROPERTY(bool Flat READ Flat WRITE setFlat)
    Q_PROPERTY(bool Frameless READ Frameless WRITE setFrameless)
    Q_PROPERTY(int DateType READ DateType WRITE setDateType)
    Q_PROPERTY(int UpDown READ UpDown WRITE setUpDown)
    Q_PROPERTY(bool AllowNone READ AllowNone WRITE setAllowNone)
    Q_PROPERTY(kv::Variant FieldValue READ FieldValue WRITE setFieldValue)
    Q_PROPERTY(kv::Variant OldValue READ OldValue)

public:
    explicit DateInput(QWidget* parent = nullptr);
    ~DateInput() override;

    bool ControlEnabled() const { return m_enabled; }
    void setControlEnabled(bool on);
    bool Flat() const { return m_flat; }
    void setFlat(bool on);
    bool Frameless() const { return m_frameless; }
    void setFrameless(bool on);
    int DateType() const { return m_dateType; }
    void setDateType(int dateType);
    int UpDown() const { return m_upDown; }
    void setUpDown(int direction);
    bool AllowNone() const { return m_allowNone; }
    void setAllowNone(bool on);
    kv::Variant FieldValue();
    void setFieldValue(const kv::Variant& value);
    kv::Variant OldValue() const;
    Q_INVOKABLE void SetNow();

    QSize defaultSize() const override;

signals:
    void AfterUpdate();
    void DataChanged();

protected:
    void initProperties() override;
    void readProperties(kv::PropertyBag& bag) override;
    void writeProperties(kv::PropertyBag& bag) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct DateInputTesting;  // controls/input/DateInputTesting.h
    // The gallery page shows the day's calendar open below its text box.
    friend QWidget* dateInputGalleryPage(QWidget* parent, const kv::GalleryContext& context);

    // The calendar button's action (also F4).
    void openCalendar();
    void ApplyProperties();
    void layoutParts();
    // Writes the text box as the control's own change (no DataChanged).
    void writeText(const QString& text);
    void userEdit();
    void textChanged();
    void commitOnFocusLoss();
    // Whether the form's focus is on one of the control's parts.
    bool focusInside() const;
    // Takes an edited text as the value and raises AfterUpdate.
    void commit();
    void keyDownInText(short& keyCode, short shift);
    void keyPressInText(short& keyAscii);
    void keyUpInControl(short& keyCode, short shift);
    void spin(int direction);
    void calendarClosed(QString& value);
    void selectAll();
    QString text() const;

    VB::TextBox* m_text;
    VB::CommandButton* m_open;
    MSComCtl2::UpDown* m_spin;
    MSForms::Label* m_bgr;
    CalendarPopup* m_calendar;
    bool m_enabled = true;
    bool m_frameless = false;
    bool m_flat = true;
    int m_dateType = kvDateTypeDate;
    int m_upDown = kvDateDown;
    bool m_allowNone = true;
    QString m_stored;
    QString m_old;
    bool m_programChange = false;
    bool m_edited = false;
    double m_lastCalendarClose = 0;
};

}  // namespace kvBasCtl
