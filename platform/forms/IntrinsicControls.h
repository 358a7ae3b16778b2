#pragma once
// The runtime's intrinsic controls (ProgIDs "VB.TextBox", "VB.Label", ...).
// Each is a Control around the Qt widget that does the work; ListBox and
// ComboBox extend the platform's list and combo boxes.

#include "platform/controls/IntrinsicControls.h"
#include "platform/forms/Control.h"
#include "platform/object/Export.h"

#include <QPixmap>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QCheckBox;
class QRadioButton;
class QGroupBox;

namespace VB KV_PUBLIC {

enum AlignmentConstants : int { vbLeftJustify = 0, vbRightJustify = 1, vbCenter = 2 };
enum CheckBoxConstants : int { vbUnchecked = 0, vbChecked = 1, vbGrayed = 2 };
enum ButtonStyle : int { vbButtonStandard = 0, vbButtonGraphical = 1 };
enum BackStyle : int { vbTransparent = 0, vbOpaque = 1 };
enum ScaleModeConstants : int { vbUser = 0, vbTwips = 1, vbPoints = 2, vbPixels = 3 };

class TypingLineEdit;
class TypingTextEdit;

class TextBox : public Control {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(int SelStart READ SelStart WRITE setSelStart)
    Q_PROPERTY(int SelLength READ SelLength WRITE setSelLength)
    Q_PROPERTY(QString SelText READ SelText WRITE setSelText)
    Q_PROPERTY(bool Locked READ Locked WRITE setLocked)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE setMaxLength)
    Q_PROPERTY(QString PasswordChar READ PasswordChar WRITE setPasswordChar)
    Q_PROPERTY(bool MultiLine READ MultiLine WRITE setMultiLine)
    Q_PROPERTY(int Alignment READ Alignment WRITE setAlignment)
    Q_CLASSINFO("DefaultMember", "Text")
public:
    explicit TextBox(QWidget* parent = nullptr);
    QString Text() const;
    void setText(const QString& text);
    int SelStart() const;
    void setSelStart(int start);
    int SelLength() const;
    void setSelLength(int length);
    QString SelText() const;
    void setSelText(const QString& text);
    bool Locked() const { return m_locked; }
    void setLocked(bool locked);
    // 0: no limit.
    int MaxLength() const { return m_maxLength; }
    void setMaxLength(int length);
    QString PasswordChar() const { return m_passwordChar; }
    void setPasswordChar(const QString& c);
    bool MultiLine() const { return m_multi != nullptr; }
    // Switches between a single-line and a multi-line editor (text kept). A
    // multi-line text box's Text and positions count a line break as
    // carriage return and line feed; Enter clicks the form's Default button
    // when it has one, Ctrl+Enter makes the line.
    void setMultiLine(bool multi);
    int Alignment() const { return m_alignment; }
    void setAlignment(int alignment);

    bool clickFromMouse() const override { return true; }
    QSize defaultSize() const override { return {100, 24}; }
    void copyPropertiesTo(Control& other) const override;

signals:
    void Change();

private:
    void setSelection(int start, int length);
    // What SendKeys typed and the single-line editor still holds goes in.
    void commitTyped() const;
    bool holdingTyped() const;
    TypingLineEdit* m_line = nullptr;
    TypingTextEdit* m_multi = nullptr;
    QString m_setText;       // the multi-line text as set
    QString m_setTextShown;  // ... and as its editor holds it
    QString m_passwordChar;
    int m_maxLength = 0;
    int m_alignment = vbLeftJustify;
    bool m_locked = false;
};

class Label : public Control {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int Alignment READ Alignment WRITE setAlignment)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE setAutoSize)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE setWordWrap)
    Q_PROPERTY(int BackStyle READ BackStyle WRITE setBackStyle)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_CLASSINFO("DefaultMember", "Caption")
public:
    explicit Label(QWidget* parent = nullptr);
    QString Caption() const;
    void setCaption(const QString& caption);
    int Alignment() const { return m_alignment; }
    void setAlignment(int alignment);
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool on);
    bool WordWrap() const;
    void setWordWrap(bool on);
    int BackStyle() const { return m_backStyle; }
    void setBackStyle(int style);
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);

    bool clickFromMouse() const override { return true; }
    void copyPropertiesTo(Control& other) const override;

signals:
    void Change();

private:
    QLabel* m_label;
    QString m_caption;
    int m_alignment = vbLeftJustify;
    int m_backStyle = vbOpaque;
    int m_borderStyle = 0;
    bool m_autoSize = false;
};

class CommandButton : public Control {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool Default READ Default WRITE setDefault)
    Q_PROPERTY(bool Cancel READ Cancel WRITE setCancel)
    Q_PROPERTY(int Style READ Style WRITE setStyle)
    Q_PROPERTY(kv::Variant Picture READ Picture WRITE setPicture)
    Q_PROPERTY(bool Value READ Value WRITE setValue)
    Q_CLASSINFO("DefaultMember", "Value")
public:
    explicit CommandButton(QWidget* parent = nullptr);
    QString Caption() const;
    void setCaption(const QString& caption);
    // One Default and one Cancel button per form: setting one clears the
    // others.
    bool Default() const { return m_default; }
    void setDefault(bool on);
    bool Cancel() const { return m_cancel; }
    void setCancel(bool on);
    int Style() const { return m_style; }
    void setStyle(int style);
    kv::Variant Picture() const;
    void setPicture(const kv::Variant& picture);
    void setPicturePixmap(const QPixmap& pixmap);
    // Reads False; setting True clicks the button.
    bool Value() const { return false; }
    void setValue(bool on);

    QSize defaultSize() const override { return {100, 30}; }
    void copyPropertiesTo(Control& other) const override;
    QPushButton* button() const { return m_button; }

private:
    void showPicture();
    QPushButton* m_button;
    QPixmap m_picture;
    int m_style = vbButtonStandard;
    bool m_default = false;
    bool m_cancel = false;
};

class CheckBox : public Control {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int Value READ Value WRITE setValue)
    Q_PROPERTY(int Alignment READ Alignment WRITE setAlignment)
    Q_CLASSINFO("DefaultMember", "Value")
public:
    explicit CheckBox(QWidget* parent = nullptr);
    QString Caption() const;
    void setCaption(const QString& caption);
    // 0 unchecked, 1 checked, 2 grayed; other values raise 380. A change
    // raises Click, whether made by the user or by code.
    int Value() const;
    void setValue(int value);
    int Alignment() const { return m_alignment; }
    void setAlignment(int alignment) { m_alignment = alignment; }

    void copyPropertiesTo(Control& other) const override;

private:
    QCheckBox* m_box;
    int m_alignment = vbLeftJustify;
};

// Option buttons in one container exclude each other.
class OptionButton : public Control {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool Value READ Value WRITE setValue)
    Q_CLASSINFO("DefaultMember", "Value")
public:
    explicit OptionButton(QWidget* parent = nullptr);
    QString Caption() const;
    void setCaption(const QString& caption);
    bool Value() const;
    // True clears the other option buttons of the container and raises
    // Click (when it was not set already).
    void setValue(bool on);

    void copyPropertiesTo(Control& other) const override;

private:
    QRadioButton* m_button;
};

class Frame : public Control {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_CLASSINFO("DefaultMember", "Caption")
public:
    explicit Frame(QWidget* parent = nullptr);
    QString Caption() const;
    void setCaption(const QString& caption);
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);
    // Controls placed in the frame are children of this widget.
    QWidget* area() const;

    bool clickFromMouse() const override { return true; }
    QSize defaultSize() const override { return {160, 100}; }
    void copyPropertiesTo(Control& other) const override;

private:
    QGroupBox* m_box;
    int m_borderStyle = 1;
};

// A drawing surface: Picture as background, the graphics methods draw on a
// persistent image (AutoRedraw) that Cls clears. Coordinates follow
// ScaleMode (twips by default, pixels with 3).
class PictureBox : public Control {
    Q_OBJECT
    Q_PROPERTY(kv::Variant Picture READ Picture WRITE setPicture)
    Q_PROPERTY(bool AutoRedraw READ AutoRedraw WRITE setAutoRedraw)
    Q_PROPERTY(int ScaleMode READ ScaleMode WRITE setScaleMode)
    Q_PROPERTY(float ScaleWidth READ ScaleWidth)
    Q_PROPERTY(float ScaleHeight READ ScaleHeight)
    Q_PROPERTY(float CurrentX READ CurrentX WRITE setCurrentX)
    Q_PROPERTY(float CurrentY READ CurrentY WRITE setCurrentY)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE setBorderStyle)
public:
    explicit PictureBox(QWidget* parent = nullptr);
    kv::Variant Picture() const;
    void setPicture(const kv::Variant& picture);
    void setPicturePixmap(const QPixmap& pixmap);
    QPixmap picturePixmap() const { return m_picture; }
    bool AutoRedraw() const { return m_autoRedraw; }
    void setAutoRedraw(bool on) { m_autoRedraw = on; }
    int ScaleMode() const { return m_scaleMode; }
    // vbTwips, vbPoints or vbPixels (others: 380).
    void setScaleMode(int mode);
    float ScaleWidth() const;
    float ScaleHeight() const;
    float CurrentX() const { return m_currentX; }
    void setCurrentX(float x) { m_currentX = x; }
    float CurrentY() const { return m_currentY; }
    void setCurrentY(float y) { m_currentY = y; }
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);

    Q_INVOKABLE void Cls();
    // Line (x1, y1)-(x2, y2), colour (-1: ForeColor); box: 0 line, 1 box,
    // 2 filled box.
    Q_INVOKABLE void Line(float x1, float y1, float x2, float y2, const kv::Variant& color = kv::Variant::missing(),
                          const kv::Variant& box = kv::Variant::missing());
    Q_INVOKABLE void PSet(float x, float y, int color = -1);
    // Writes the text at CurrentX/CurrentY and moves to the next line.
    Q_INVOKABLE void Print(const QString& text);
    // The drawing as it is shown (tests, screenshots).
    QImage image() const { return m_canvas; }

    bool clickFromMouse() const override { return true; }
    QSize defaultSize() const override { return {120, 90}; }

signals:
    void Paint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointF toPixels(float x, float y) const;
    void ensureCanvas();
    float unitsPerPixelX() const;
    float unitsPerPixelY() const;
    QImage m_canvas;
    QPixmap m_picture;
    float m_currentX = 0, m_currentY = 0;
    int m_scaleMode = vbTwips;
    int m_borderStyle = 1;
    bool m_autoRedraw = false;
};

class Image : public Control {
    Q_OBJECT
    Q_PROPERTY(kv::Variant Picture READ Picture WRITE setPicture)
    Q_PROPERTY(bool Stretch READ Stretch WRITE setStretch)
public:
    explicit Image(QWidget* parent = nullptr);
    kv::Variant Picture() const;
    void setPicture(const kv::Variant& picture);
    void setPicturePixmap(const QPixmap& pixmap);
    bool Stretch() const { return m_stretch; }
    void setStretch(bool on);
    bool clickFromMouse() const override { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_picture;
    bool m_stretch = false;
};

class Shape : public Control {
    Q_OBJECT
    // 0 rectangle, 1 square, 2 oval, 3 circle, 4 rounded rectangle,
    // 5 rounded square.
    Q_PROPERTY(int Shape READ ShapeKind WRITE setShapeKind)
    Q_PROPERTY(int FillStyle READ FillStyle WRITE setFillStyle)
    Q_PROPERTY(int FillColor READ FillColor WRITE setFillColor)
    Q_PROPERTY(int BorderColor READ BorderColor WRITE setBorderColor)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE setBorderWidth)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(int BackStyle READ BackStyle WRITE setBackStyle)
public:
    explicit Shape(QWidget* parent = nullptr);
    int ShapeKind() const { return m_shape; }
    void setShapeKind(int shape);
    // 0 solid, 1 transparent (the default).
    int FillStyle() const { return m_fillStyle; }
    void setFillStyle(int style);
    int FillColor() const { return m_fillColor; }
    void setFillColor(int color);
    int BorderColor() const { return m_borderColor; }
    void setBorderColor(int color);
    int BorderWidth() const { return m_borderWidth; }
    void setBorderWidth(int width);
    // 0 transparent (no line), 1 solid (the default).
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);
    int BackStyle() const { return m_backStyle; }
    void setBackStyle(int style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_shape = 0, m_fillStyle = 1, m_fillColor = 0, m_borderColor = 0, m_borderWidth = 1, m_borderStyle = 1;
    int m_backStyle = vbTransparent;
};

// A line between two points in twips of its container; the widget covers
// the rectangle between them.
class Line : public Control {
    Q_OBJECT
    Q_PROPERTY(float X1 READ X1 WRITE setX1)
    Q_PROPERTY(float Y1 READ Y1 WRITE setY1)
    Q_PROPERTY(float X2 READ X2 WRITE setX2)
    Q_PROPERTY(float Y2 READ Y2 WRITE setY2)
    Q_PROPERTY(int BorderColor READ BorderColor WRITE setBorderColor)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE setBorderWidth)
public:
    explicit Line(QWidget* parent = nullptr);
    float X1() const { return m_x1; }
    void setX1(float v) { m_x1 = v; relocate(); }
    float Y1() const { return m_y1; }
    void setY1(float v) { m_y1 = v; relocate(); }
    float X2() const { return m_x2; }
    void setX2(float v) { m_x2 = v; relocate(); }
    float Y2() const { return m_y2; }
    void setY2(float v) { m_y2 = v; relocate(); }
    int BorderColor() const { return m_color; }
    void setBorderColor(int color) { m_color = color; update(); }
    int BorderWidth() const { return m_width; }
    void setBorderWidth(int width) { m_width = std::max(1, width); relocate(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relocate();
    float m_x1 = 0, m_y1 = 0, m_x2 = 1500, m_y2 = 0;
    int m_color = 0, m_width = 1;
};

// Raises Timer every Interval milliseconds while Enabled and Interval > 0;
// runs on the timer service. Invisible at run time. (The class cannot carry
// the name of its own event; TypeName still answers "Timer".)
class TimerControl : public Control {
    Q_OBJECT
    Q_CLASSINFO("TypeName", "Timer")
    Q_PROPERTY(int Interval READ Interval WRITE setInterval)
    Q_PROPERTY(bool Enabled READ TimerEnabled WRITE setTimerEnabled)
public:
    explicit TimerControl(QWidget* parent = nullptr);
    ~TimerControl() override;
    int Interval() const { return m_interval; }
    // 0..65535 (others: 380); 0 stops the timer.
    void setInterval(int ms);
    bool TimerEnabled() const { return m_enabled; }
    void setTimerEnabled(bool on);
    bool isRunning() const { return m_id != 0; }

signals:
    void Timer();

private:
    void restart();
    int m_interval = 0;
    int m_id = 0;
    bool m_enabled = true;
};

// The platform's list box with the runtime's extender and focus events.
class ListBox : public kv::ListBox, public ControlEvents {
    Q_OBJECT
    Q_PROPERTY(QObject* Extender READ Extender)
public:
    explicit ListBox(QWidget* parent = nullptr);
    WidgetExtender* Extender() const { return m_extender; }
    WidgetExtender* extender() const override { return m_extender; }

    QWidget* controlWidget() override { return this; }
    void raiseGotFocus() override { emit GotFocus(); }
    void raiseLostFocus() override { emit LostFocus(); }
    void raiseValidate(bool& cancel) override { emit Validate(cancel); }
    void raiseKeyDown(short& keyCode, short shift) override { emit KeyDown(keyCode, shift); }
    void raiseKeyPress(short& keyAscii) override { emit KeyPress(keyAscii); }
    void raiseKeyUp(short& keyCode, short shift) override { emit KeyUp(keyCode, shift); }
    void raiseMouse(int, short, short, float, float) override {}
    void raiseClick() override { emit Click(); }
    void raiseDblClick() override { emit DblClick(); }

signals:
    void DblClick();
    void GotFocus();
    void LostFocus();
    void Validate(bool& Cancel);
    void KeyDown(short& KeyCode, short Shift);
    void KeyPress(short& KeyAscii);
    void KeyUp(short& KeyCode, short Shift);

private:
    WidgetExtender* m_extender;
};

// The platform's combo box with the runtime's extender and focus events.
// Click comes when an item is chosen from the list (by the mouse, the arrow
// keys or ListIndex in code); its height follows the font and cannot be set.
class ComboBox : public kv::ComboBox, public ControlEvents {
    Q_OBJECT
    Q_PROPERTY(QObject* Extender READ Extender)
    Q_PROPERTY(float Height READ Height)
public:
    explicit ComboBox(QWidget* parent = nullptr);
    WidgetExtender* Extender() const { return m_extender; }
    float Height() const { return m_extender->Height(); }

    WidgetExtender* extender() const override { return m_extender; }
    QWidget* controlWidget() override { return this; }
    void raiseGotFocus() override { emit GotFocus(); }
    void raiseLostFocus() override { emit LostFocus(); }
    void raiseValidate(bool& cancel) override { emit Validate(cancel); }
    void raiseKeyDown(short& keyCode, short shift) override { emit KeyDown(keyCode, shift); }
    // The platform combo box raises KeyPress itself.
    void raiseKeyPress(short&) override {}
    void raiseKeyUp(short& keyCode, short shift) override { emit KeyUp(keyCode, shift); }
    void raiseMouse(int, short, short, float, float) override {}
    void raiseClick() override { emit Click(); }
    void raiseDblClick() override {}

signals:
    void GotFocus();
    void LostFocus();
    void Validate(bool& Cancel);
    void KeyDown(short& KeyCode, short Shift);
    void KeyUp(short& KeyCode, short Shift);

private:
    WidgetExtender* m_extender;
};

}  // namespace VB
