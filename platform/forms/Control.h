#pragma once
// The base of the intrinsic controls and of user controls: the extender
// every control on a form has (Name, Index, Visible, Enabled,
// Left/Top/Width/Height in twips, TabIndex, TabStop, ToolTipText, Tag,
// CausesValidation, Font, Parent, Container), the colours and the common
// events.
//
// Events follow the runtime:
//  - KeyDown(KeyCode, Shift) / KeyPress(KeyAscii) / KeyUp(KeyCode, Shift):
//    the handler may change the by-reference argument; KeyCode = 0 in
//    KeyDown and KeyAscii = 0 in KeyPress swallow the key, another KeyAscii
//    types that character instead. The form's KeyPreview sees them first.
//  - GotFocus / LostFocus and Validate(Cancel) follow the focus between the
//    controls of one form only: switching to another window or opening a
//    popup (menu, drop-down list) raises nothing, and coming back to the
//    same control raises nothing either. Validate runs on the control that
//    is left when the control that receives the focus has CausesValidation;
//    Cancel = True keeps the focus where it was.
//  - Mouse events carry X and Y in twips of the control.
//
// A control is a QWidget frame; the Qt widget that does the work (a line
// edit, a button, ...) fills it and is reached through `inner()`.

#include "platform/object/Export.h"
#include "platform/object/Variant.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace VB KV_PUBLIC {

class Font;
class Form;
class WidgetExtender;

// Twips <-> pixels through the screen service.
int pixelsX(double twips);
int pixelsY(double twips);
float twipsX(int pixels);
float twipsY(int pixels);

// What the focus and key machinery needs of every control class (the
// intrinsic controls, user controls and the list and combo boxes, which
// derive from their Qt widgets directly). Each raises its own signals.
class ControlEvents {
public:
    virtual ~ControlEvents() = default;
    virtual QWidget* controlWidget() = 0;
    virtual void raiseGotFocus() = 0;
    virtual void raiseLostFocus() = 0;
    virtual void raiseValidate(bool& cancel) = 0;
    virtual void raiseKeyDown(short& keyCode, short shift) = 0;
    virtual void raiseKeyPress(short& keyAscii) = 0;
    virtual void raiseKeyUp(short& keyCode, short shift) = 0;
    virtual void raiseMouse(int kind, short button, short shift, float x, float y) = 0;  // 0 down 1 up 2 move
    virtual void raiseClick() = 0;
    virtual void raiseDblClick() = 0;
    // User controls: focus entering and leaving the control or any of its
    // constituent controls.
    virtual void raiseEnterFocus() {}
    virtual void raiseExitFocus() {}
    // The properties the container gives the control; nullptr for none.
    virtual WidgetExtender* extender() const { return nullptr; }
    bool causesValidation() const;
    // Sees the keys of the controls inside it first (user controls).
    virtual bool keyPreview() const { return false; }
    // Whether a left click with the mouse raises Click (controls whose Qt
    // widget has no click of its own: text boxes, labels, pictures).
    virtual bool clickFromMouse() const { return false; }
    // Index within its control array, -1 when it is no member.
    int arrayIndex() const;
};

// The control events object of a widget (or of the nearest ancestor that is
// a control); nullptr when there is none.
ControlEvents* controlOf(QWidget* widget);

// Routes the key and mouse events of `watched` (the control's Qt widget and
// its children) to the control, with key preview by the form. Installed by
// every control on its inner widgets.
void attachControlEvents(ControlEvents* control, QWidget* inner);

// The form (top-level Form) a widget lives on; nullptr when none.
Form* formOf(const QWidget* widget);

// The container's view of a control: the properties and methods it gives
// every control, kept apart from the control's own members. Late binding
// looks here for a member that neither the class giving the Extender nor a
// class derived from it declares (before the members inherited from Qt).
class WidgetExtender : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(int Index READ Index)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(float Left READ Left WRITE setLeft)
    Q_PROPERTY(float Top READ Top WRITE setTop)
    Q_PROPERTY(float Width READ Width WRITE setWidth)
    Q_PROPERTY(float Height READ Height WRITE setHeight)
    Q_PROPERTY(int TabIndex READ TabIndex WRITE setTabIndex)
    Q_PROPERTY(bool TabStop READ TabStop WRITE setTabStop)
    Q_PROPERTY(QString ToolTipText READ ToolTipText WRITE setToolTipText)
    Q_PROPERTY(kv::Variant Tag READ Tag WRITE setTag)
    Q_PROPERTY(bool CausesValidation READ CausesValidation WRITE setCausesValidation)
    Q_PROPERTY(QObject* Font READ FontObject WRITE setFontObject)
    Q_PROPERTY(QObject* Parent READ ParentForm)
    Q_PROPERTY(QObject* Container READ Container)

public:
    // Owned by the control.
    explicit WidgetExtender(QWidget* control);

    QString Name() const { return m_control->objectName(); }
    void setName(const QString& name) { m_control->setObjectName(name); }
    // Raises 343 "Object not an array" for a control outside an array.
    int Index() const;
    bool Visible() const { return m_visible; }
    void setVisible(bool visible);
    bool Enabled() const { return m_control->isEnabled(); }
    void setEnabled(bool enabled) { m_control->setEnabled(enabled); }
    float Left() const { return twipsX(m_control->x()); }
    void setLeft(float twips);
    float Top() const { return twipsY(m_control->y()); }
    void setTop(float twips);
    float Width() const { return twipsX(m_control->width()); }
    void setWidth(float twips);
    float Height() const { return twipsY(m_control->height()); }
    void setHeight(float twips);
    int TabIndex() const { return m_tabIndex; }
    void setTabIndex(int index);
    bool TabStop() const { return m_tabStop; }
    void setTabStop(bool stop);
    QString ToolTipText() const { return m_control->toolTip(); }
    void setToolTipText(const QString& text);
    kv::Variant Tag() const { return m_tag; }
    void setTag(const kv::Variant& tag) { m_tag = tag; }
    bool CausesValidation() const { return m_causesValidation; }
    void setCausesValidation(bool on) { m_causesValidation = on; }
    // The control's font, made on first use from its form's.
    QObject* FontObject() const;
    void setFontObject(QObject* font);
    VB::Font& font_() const;
    QObject* ParentForm() const;
    QObject* Container() const { return m_control->parentWidget(); }

    Q_INVOKABLE void SetFocus();
    Q_INVOKABLE void Move(float left, const kv::Variant& top = kv::Variant::missing(),
                          const kv::Variant& width = kv::Variant::missing(),
                          const kv::Variant& height = kv::Variant::missing());
    Q_INVOKABLE void ZOrder(int position = 0);

    // Control arrays: set by the form; -1 outside an array.
    int arrayIndex() const { return m_index; }
    void setArrayIndex(int index) { m_index = index; }
    bool hasFont() const { return m_font != nullptr; }
    // The properties a new member of the control's array takes over (Load).
    void copyTo(WidgetExtender& other) const;
    // Puts the font on the control and on the widget that takes its focus.
    void applyFont();

private:
    // The widget that takes the control's focus.
    QWidget* focusTarget() const;

    QWidget* m_control;
    mutable VB::Font* m_font = nullptr;
    kv::Variant m_tag;
    int m_index = -1;
    int m_tabIndex = 0;
    bool m_visible = true;
    bool m_tabStop = true;
    bool m_causesValidation = true;
};

class Control : public QWidget, public ControlEvents {
    Q_OBJECT
    Q_PROPERTY(QObject* Extender READ Extender)
    Q_PROPERTY(int ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(int BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(int hWnd READ hWnd)

public:
    explicit Control(QWidget* parent = nullptr);
    ~Control() override;

    QObject* Extender() const { return m_extender; }
    WidgetExtender* extender() const override { return m_extender; }

    // The extender's properties, for the code of the controls.
    QString Name() const { return objectName(); }
    void setName(const QString& name) { setObjectName(name); }
    int Index() const { return m_extender->Index(); }
    bool Visible() const { return m_extender->Visible(); }
    void setVisible_(bool visible) { m_extender->setVisible(visible); }
    bool Enabled() const { return isEnabled(); }
    void setEnabled_(bool enabled) { setEnabled(enabled); }
    float Left() const { return m_extender->Left(); }
    void setLeft(float twips) { m_extender->setLeft(twips); }
    float Top() const { return m_extender->Top(); }
    void setTop(float twips) { m_extender->setTop(twips); }
    float Width() const { return m_extender->Width(); }
    void setWidth(float twips) { m_extender->setWidth(twips); }
    float Height() const { return m_extender->Height(); }
    void setHeight(float twips) { m_extender->setHeight(twips); }
    int TabIndex() const { return m_extender->TabIndex(); }
    void setTabIndex(int index) { m_extender->setTabIndex(index); }
    void setTabStop(bool stop) { m_extender->setTabStop(stop); }
    void setToolTipText(const QString& text) { m_extender->setToolTipText(text); }
    kv::Variant Tag() const { return m_extender->Tag(); }
    void setCausesValidation(bool on) { m_extender->setCausesValidation(on); }
    QObject* FontObject() const { return m_extender->FontObject(); }
    void setFontObject(QObject* font) { m_extender->setFontObject(font); }
    VB::Font& font_() const { return m_extender->font_(); }
    void SetFocus() { m_extender->SetFocus(); }
    void Move(float left, const kv::Variant& top = kv::Variant::missing(),
              const kv::Variant& width = kv::Variant::missing(), const kv::Variant& height = kv::Variant::missing()) {
        m_extender->Move(left, top, width, height);
    }

    int ForeColor() const { return m_foreColor; }
    void setForeColor(int color);
    int BackColor() const { return m_backColor; }
    void setBackColor(int color);
    int hWnd() const;

    Q_INVOKABLE void Refresh() { update(); }

    // Control arrays: set by the form.
    void setArrayIndex(int index) { m_extender->setArrayIndex(index); }
    // Whether the control came from Controls.Add or Load at run time.
    bool isRunTimeControl() const { return m_runTime; }
    void setRunTimeControl(bool on) { m_runTime = on; }
    // The default size (pixels) that a host gives a freshly placed control.
    virtual QSize defaultSize() const { return {100, 24}; }
    // Copies the extender properties and the control's own design-time
    // properties to a new member of the same array (Load).
    virtual void copyPropertiesTo(Control& other) const;

    // ControlEvents
    QWidget* controlWidget() override { return this; }
    void raiseGotFocus() override { emit GotFocus(); }
    void raiseLostFocus() override { emit LostFocus(); }
    void raiseValidate(bool& cancel) override { emit Validate(cancel); }
    void raiseKeyDown(short& keyCode, short shift) override { emit KeyDown(keyCode, shift); }
    void raiseKeyPress(short& keyAscii) override { emit KeyPress(keyAscii); }
    void raiseKeyUp(short& keyCode, short shift) override { emit KeyUp(keyCode, shift); }
    void raiseMouse(int kind, short button, short shift, float x, float y) override;
    void raiseClick() override { emit Click(); }
    void raiseDblClick() override { emit DblClick(); }

signals:
    void Click();
    void DblClick();
    void GotFocus();
    void LostFocus();
    void Validate(bool& Cancel);
    void KeyDown(short& KeyCode, short Shift);
    void KeyPress(short& KeyAscii);
    void KeyUp(short& KeyCode, short Shift);
    void MouseDown(short Button, short Shift, float X, float Y);
    void MouseUp(short Button, short Shift, float X, float Y);
    void MouseMove(short Button, short Shift, float X, float Y);

protected:
    // Puts the working widget into the frame, filling it, and routes its
    // events. The frame hands the focus on to it.
    void setInner(QWidget* inner);
    QWidget* inner() const { return m_inner; }
    // The colours reached the control: apply them to the Qt widget.
    virtual void applyColors();
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> m_inner;
    WidgetExtender* m_extender;
    int m_foreColor = int(0x80000012);   // button text
    int m_backColor = int(0x8000000F);   // button face
    bool m_runTime = false;
};

// The focus rules for all forms; installed on first use of a control.
void installFocusTracking();

}  // namespace VB
