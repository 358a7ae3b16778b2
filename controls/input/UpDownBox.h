#pragma once
// UpDownBox (kvBasCtl.UpDownBox): a whole number between MinValue and
// MaxValue, typed into a text box or stepped by one with the up/down
// buttons at its right edge. DataChanged on every typed or stepped change,
// AfterUpdate once when the text box loses the focus after such a change;
// leaving the box writes the number back as its text, within the bounds.
//
// The number of a text is its leading number as Val reads it ("12abc" 12,
// "abc" 0, "2.5" 2.5); FieldValue rounds it half to even and keeps it
// within the bounds without changing the text.

#include "platform/forms/UserControl.h"

namespace VB {
class Shape;
class TextBox;
}  // namespace VB

namespace kvBasCtl {

class UpDown;

// The number of a text (Val); a text without a leading number reads 0.
double numberOfText(const QString& text);
// A number as the box writes it: whole numbers without decimals, others
// with "." as the decimal point.
QString textOfNumber(double number);

class UpDownBox : public VB::UserControl {
    Q_OBJECT
    Q_CLASSINFO("TypeName", "UpDownBox")
    Q_PROPERTY(bool Enabled READ ControlEnabled WRITE setControlEnabled)
    Q_PROPERTY(bool ControlEnabled READ ControlEnabled WRITE setControlEnabled)
    Q_PROPERTY(bool Flat READ Flat WRITE setFlat)
    Q_PROPERTY(int FieldValue READ FieldValue WRITE setFieldValue)
    Q_PROPERTY(int MinValue READ MinValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE setMaxValue)

public:
    explicit UpDownBox(QWidget* parent = nullptr);

    bool ControlEnabled() const { return m_enabled; }
    void setControlEnabled(bool on);
    bool Flat() const { return m_flat; }
    void setFlat(bool on);
    int FieldValue() const;
    // Outside the bounds: ignored.
    void setFieldValue(int value);
    int MinValue() const { return m_min; }
    // Above MaxValue: ignored.
    void setMinValue(int value);
    int MaxValue() const { return m_max; }
    // Below MinValue: ignored.
    void setMaxValue(int value);

    VB::TextBox* textPart() const { return m_text; }
    UpDown* buttons() const { return m_upDown; }
    VB::TextBox* frame3D() const { return m_frmBack; }
    VB::Shape* flatBorder() const { return m_frmBack2; }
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
    void applyProperties();
    void layout();
    void step(int delta);
    void writeText(const QString& text);
    double number() const;
    void textChanged();
    void textLostFocus();

    VB::TextBox* m_frmBack;
    VB::Shape* m_frmBack2;
    VB::TextBox* m_text;
    UpDown* m_upDown;
    int m_min = 0;
    int m_max = 99;
    bool m_flat = false;
    bool m_enabled = true;
    bool m_edited = false;
    bool m_settingText = false;
    bool m_laying = false;
};

}  // namespace kvBasCtl
