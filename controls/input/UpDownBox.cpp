#include "controls/input/UpDownBox.h"

#include "controls/common/BorderBoxes_p.h"
#include "controls/common/Common_p.h"
#include "controls/input/UpDown.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/ComError.h"
#include "platform/object/ControlClass.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"

#include <cmath>
#include <limits>

namespace kvBasCtl {

KV_REGISTER_CONTROL(UpDownBox, "kvBasCtl.UpDownBox", "{6C1D2A45-7B3E-4F0A-9C55-2E81B7D40A15}");

double numberOfText(const QString& text) {
    double value = 0;
    ignoreErrors([&] { value = kv::Val(text).toDouble(); });
    return value;
}

QString textOfNumber(double number) {
    if (number == std::floor(number) && std::abs(number) < 1e15) return QString::number(qint64(number));
    return QString::number(number, 'g', 15);
}

UpDownBox::UpDownBox(QWidget* parent) : VB::UserControl(parent) {
    const BorderBoxes borders = makeBorderBoxes(this);
    m_frmBack = borders.frame3D;
    m_frmBack2 = borders.flat;
    m_frmBack2->setVisible_(false);
    m_text = new VB::TextBox(this);
    m_text->setName(QStringLiteral("Text1"));
    m_upDown = new UpDown(this);
    m_upDown->setName(QStringLiteral("UpDown1"));
    m_upDown->setTabStop(false);
    setFocusProxy(m_text);
    {
        ScopedMark quiet(m_settingText);
        m_text->setText(QStringLiteral("0"));
    }

    connect(m_text, &VB::TextBox::Change, this, &UpDownBox::textChanged);
    connect(m_text, &VB::Control::GotFocus, this, [this] {
        ignoreErrors([&] { m_text->setSelStart(0); });
        ignoreErrors([&] { m_text->setSelLength(int(m_text->Text().size())); });
    });
    connect(m_text, &VB::Control::LostFocus, this, &UpDownBox::textLostFocus);
    connect(m_upDown, &UpDown::UpClick, this, [this] { step(1); });
    connect(m_upDown, &UpDown::UpDblClick, this, [this] { step(1); });
    connect(m_upDown, &UpDown::DownClick, this, [this] { step(-1); });
    connect(m_upDown, &UpDown::DownDblClick, this, [this] { step(-1); });
    resize(defaultSize());
    layout();
}

QSize UpDownBox::defaultSize() const { return {VB::pixelsX(1000), VB::pixelsY(315)}; }

double UpDownBox::number() const { return numberOfText(m_text->Text()); }

int UpDownBox::FieldValue() const {
    const double rounded = std::nearbyint(number());  // half to even
    int value = 0;
    if (rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max())
        value = int(rounded);
    return std::clamp(value, m_min, std::max(m_min, m_max));
}

void UpDownBox::writeText(const QString& text) {
    ScopedMark quiet(m_settingText);
    ignoreErrors([&] { m_text->setText(text); });
}

void UpDownBox::setFieldValue(int value) {
    if (value < m_min || value > m_max) return;
    writeText(QString::number(value));
}

void UpDownBox::setMinValue(int value) {
    if (value > m_max) return;
    m_min = value;
    if (number() < m_min) writeText(QString::number(m_min));
    PropertyChanged(QStringLiteral("MinValue"));
}

void UpDownBox::setMaxValue(int value) {
    if (value < m_min) return;
    m_max = value;
    if (number() > m_max) writeText(QString::number(m_max));
    PropertyChanged(QStringLiteral("MaxValue"));
}

void UpDownBox::setControlEnabled(bool on) {
    m_enabled = on;
    applyProperties();
    PropertyChanged(QStringLiteral("Enabled"));
}

void UpDownBox::setFlat(bool on) {
    m_flat = on;
    applyProperties();
    PropertyChanged(QStringLiteral("Flat"));
}

void UpDownBox::applyProperties() {
    if (m_flat) {
        ignoreErrors([&] { m_frmBack2->setVisible_(true); });
        ignoreErrors([&] { m_frmBack->setVisible_(false); });
        ignoreErrors([&] { m_frmBack2->setBorderColor(m_enabled ? FlatBorderColor : DisabledBorderColor); });
    } else {
        ignoreErrors([&] { m_frmBack->setVisible_(true); });
        ignoreErrors([&] { m_frmBack2->setVisible_(false); });
    }
    ignoreErrors([&] { m_text->setEnabled_(m_enabled); });
    ignoreErrors([&] { m_upDown->setControlEnabled(m_enabled); });
}

void UpDownBox::step(int delta) {
    m_edited = true;
    writeText(textOfNumber(number() + delta));
    if (delta > 0 && number() > m_max) writeText(QString::number(m_max));
    if (delta < 0 && number() < m_min) writeText(QString::number(m_min));
    ignoreErrors([&] { m_text->SetFocus(); });
    ignoreErrors([&] { m_text->setSelStart(0); });
    ignoreErrors([&] { m_text->setSelLength(int(m_text->Text().size())); });
    emit DataChanged();
    PumpEvents();
}

void UpDownBox::textChanged() {
    if (m_settingText) return;
    m_edited = true;
    emit DataChanged();
}

void UpDownBox::textLostFocus() {
    {
        ScopedMark quiet(m_settingText);
        writeText(textOfNumber(number()));
        if (number() > m_max) writeText(QString::number(m_max));
        if (number() < m_min) writeText(QString::number(m_min));
    }
    if (m_edited) emit AfterUpdate();
    m_edited = false;
}

void UpDownBox::initProperties() {
    m_min = 0;
    m_max = 99;
    m_enabled = true;
    VB::UserControl::initProperties();
    applyProperties();
}

void UpDownBox::readProperties(kv::PropertyBag& bag) {
    // Bounds from the bag are taken as stored.
    ignoreErrors([&] { m_min = bag.ReadProperty(QStringLiteral("MinValue"), int32_t(0)).toLong(); });
    ignoreErrors([&] { m_max = bag.ReadProperty(QStringLiteral("MaxValue"), int32_t(99)).toLong(); });
    ignoreErrors([&] { m_enabled = bag.ReadProperty(QStringLiteral("Enabled"), true).toBool(); });
    ignoreErrors([&] { m_flat = bag.ReadProperty(QStringLiteral("Flat"), false).toBool(); });
    VB::UserControl::readProperties(bag);
    applyProperties();
}

void UpDownBox::writeProperties(kv::PropertyBag& bag) {
    ignoreErrors([&] { bag.WriteProperty(QStringLiteral("MinValue"), int32_t(m_min), int32_t(0)); });
    ignoreErrors([&] { bag.WriteProperty(QStringLiteral("MaxValue"), int32_t(m_max), int32_t(99)); });
    ignoreErrors([&] { bag.WriteProperty(QStringLiteral("Enabled"), m_enabled, true); });
    ignoreErrors([&] { bag.WriteProperty(QStringLiteral("Flat"), m_flat, false); });
    VB::UserControl::writeProperties(bag);
}

void UpDownBox::resizeEvent(QResizeEvent* event) {
    VB::UserControl::resizeEvent(event);
    layout();
}

void UpDownBox::layout() {
    if (m_laying) return;
    m_laying = true;
    const float w = Width();
    const float u = m_upDown->Width();
    ignoreErrors([&] { m_frmBack->Move(0, 0, w, 315.0f); });
    ignoreErrors([&] { m_frmBack2->Move(0, 0, w, 285.0f); });
    ignoreErrors([&] { setHeight(m_flat ? 285.0f : 315.0f); });
    if (m_flat) {
        ignoreErrors([&] { m_text->Move(15, 32.0f, w - u - 64, 245.0f); });
        ignoreErrors([&] { m_upDown->Move(w - u - 32, 32.0f); });
    } else {
        ignoreErrors([&] { m_text->Move(45, 45.0f, w - u - 115, 245.0f); });
        ignoreErrors([&] { m_upDown->Move(w - u - 45, 45.0f); });
    }
    m_laying = false;
}

}  // namespace kvBasCtl
