#include "controls/input/Frame.h"

#include "controls/common/Common_p.h"
#include "platform/forms/Font.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/ComError.h"
#include "platform/object/ControlClass.h"
#include "platform/object/Object.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"

namespace kvBasCtl {

KV_REGISTER_CONTROL(Frame, "kvBasCtl.Frame", "{6C1D2A42-7B3E-4F0A-9C55-2E81B7D40A12}");

namespace {
constexpr int ButtonShadow = int(0x80000010);
}

Frame::Frame(QWidget* parent) : VB::UserControl(parent) {
    for (int i = 0; i < LineCount; ++i) {
        auto* line = new VB::Line(this);
        line->setName(QStringLiteral("fLine"));
        line->setArrayIndex(i);
        line->setBorderColor(ButtonShadow);
        m_lines[std::size_t(i)] = line;
    }
    m_label = new VB::Label(this);
    m_label->setName(QStringLiteral("Label1"));
    m_label->setCaption(QStringLiteral("Frame"));
    m_label->setForeColor(TitleColor);
    m_label->setBackStyle(1);
    m_label->setAutoSize(true);
    ignoreErrors([&] {
        m_label->font_().setName(QStringLiteral("Tahoma"));
        m_label->font_().setSize(8.25);
    });
    m_label->raise();
    resize(defaultSize());
    drawBorder();
}

void Frame::setTitle(const QString& title) {
    m_title = title;
    drawBorder();
    PropertyChanged(QStringLiteral("Title"));
}

void Frame::initProperties() {
    m_title.clear();
    VB::UserControl::initProperties();
    drawBorder();
}

void Frame::readProperties(kv::PropertyBag& bag) {
    ignoreErrors([&] { m_title = bag.ReadProperty(QStringLiteral("Title"), QString()).toString(); });
    VB::UserControl::readProperties(bag);
    drawBorder();
}

void Frame::writeProperties(kv::PropertyBag& bag) {
    ignoreErrors([&] { bag.WriteProperty(QStringLiteral("Title"), m_title, QString()); });
    VB::UserControl::writeProperties(bag);
}

void Frame::resizeEvent(QResizeEvent* event) {
    VB::UserControl::resizeEvent(event);
    drawBorder();
}

void Frame::applyColors() {
    VB::UserControl::applyColors();
    // The title hides the top edge behind it in the control's background.
    if (m_label) m_label->setBackColor(BackColor());
}

void Frame::drawBorder() {
    const int sw = width(), sh = height();
    const double tx = kv::services().screen().twipsPerPixelX();
    const double ty = kv::services().screen().twipsPerPixelY();
    const QString trimmed = kv::Trim(m_title);
    ignoreErrors([&] { m_label->setVisible_(!trimmed.isEmpty()); });
    const int ends[LineCount][4] = {
        {2, 4, sw - 2, 4},           {1, 5, 3, 5},
        {sw - 3, 5, sw - 1, 5},      {0, 6, 2, 6},
        {sw - 2, 6, sw, 6},          {0, 6, 0, sh - 3},
        {sw - 1, 6, sw - 1, sh - 3}, {0, sh - 3, 2, sh - 3},
        {sw - 2, sh - 3, sw, sh - 3}, {1, sh - 2, 3, sh - 2},
        {sw - 3, sh - 2, sw - 1, sh - 2}, {2, sh - 1, sw - 2, sh - 1},
    };
    for (int i = 0; i < LineCount; ++i) {
        VB::Line* line = m_lines[std::size_t(i)];
        ignoreErrors([&] {
            line->setX1(float(ends[i][0] * tx));
            line->setY1(float(ends[i][1] * ty));
            line->setX2(float(ends[i][2] * tx));
            line->setY2(float(ends[i][3] * ty));
        });
    }
    ignoreErrors([&] {
        m_label->setTop(float(-2 * ty));
        m_label->setLeft(float(7 * tx));
    });
    ignoreErrors([&] {
        if (kv::Trim(m_label->Caption()) != trimmed) m_label->setCaption(u' ' + m_title + u' ');
    });
}

}  // namespace kvBasCtl
