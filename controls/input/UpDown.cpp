#include "controls/input/UpDown.h"

#include "controls/common/Common_p.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/ComError.h"
#include "platform/object/ControlClass.h"
#include "platform/object/Object.h"

#include <QPainter>
#include <QPolygon>

namespace kvBasCtl {

KV_REGISTER_CONTROL(UpDown, "kvBasCtl.UpDown", "{6C1D2A44-7B3E-4F0A-9C55-2E81B7D40A14}");

namespace {

// A 15 x 8 button face with an arrow pointing up or down.
QPixmap buttonPicture(bool up, bool enabled) {
    QPixmap pm(UpDown::PictureWidth, UpDown::PictureHeight);
    pm.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter p(&pm);
    p.setPen(QColor(0xA0, 0xA0, 0xA0));
    p.drawRect(0, 0, UpDown::PictureWidth - 1, UpDown::PictureHeight - 1);
    const QColor arrow = enabled ? QColor(0x20, 0x20, 0x20) : QColor(0xA8, 0xA8, 0xA8);
    p.setPen(Qt::NoPen);
    p.setBrush(arrow);
    const QPolygon triangle = up ? QPolygon({QPoint(4, 5), QPoint(10, 5), QPoint(7, 2)})
                                 : QPolygon({QPoint(4, 2), QPoint(10, 2), QPoint(7, 5)});
    p.drawPolygon(triangle);
    return pm;
}

VB::Image* makeImage(QWidget* parent, const char* name, const QPixmap& picture, bool visible) {
    auto* image = new VB::Image(parent);
    image->setName(QString::fromLatin1(name));
    image->setPicturePixmap(picture);
    image->resize(picture.size());
    image->setVisible_(visible);
    image->setFocusPolicy(Qt::NoFocus);  // a picture never takes the focus
    return image;
}

}  // namespace

UpDown::UpDown(QWidget* parent) : VB::UserControl(parent) {
    // Nothing in it takes the focus: a click leaves it where it was.
    setFocusPolicy(Qt::NoFocus);
    m_up = makeImage(this, "imgUp", buttonPicture(true, true), true);
    m_down = makeImage(this, "imgDown", buttonPicture(false, true), true);
    // The holders of the pictures lie outside the visible area.
    m_upEnabled = makeImage(this, "imgUpEnabled", buttonPicture(true, true), false);
    m_downEnabled = makeImage(this, "imgDownEnabled", buttonPicture(false, true), false);
    m_upDisabled = makeImage(this, "imgUpDisabled", buttonPicture(true, false), false);
    m_downDisabled = makeImage(this, "imgDownDisabled", buttonPicture(false, false), false);
    m_up->setTabStop(false);
    m_down->setTabStop(false);

    connect(m_up, &VB::Control::Click, this, [this] {
        if (m_enabled) emit UpClick();
    });
    connect(m_down, &VB::Control::Click, this, [this] {
        if (m_enabled) emit DownClick();
    });
    connect(m_up, &VB::Control::DblClick, this, [this] {
        if (m_enabled) emit UpDblClick();
    });
    connect(m_down, &VB::Control::DblClick, this, [this] {
        if (m_enabled) emit DownDblClick();
    });
    arrangeImages();
}

void UpDown::setControlEnabled(bool on) {
    m_enabled = on;
    showPictures();
    arrangeImages();
    PropertyChanged(QStringLiteral("ControlEnabled"));
}

void UpDown::showPictures() {
    ignoreErrors([&] { m_up->setPicture((m_enabled ? m_upEnabled : m_upDisabled)->Picture()); });
    ignoreErrors([&] { m_down->setPicture((m_enabled ? m_downEnabled : m_downDisabled)->Picture()); });
}

void UpDown::initProperties() {
    m_enabled = true;
    VB::UserControl::initProperties();
    showPictures();
    arrangeImages();
}

void UpDown::readProperties(kv::PropertyBag& bag) {
    ignoreErrors([&] { m_enabled = bag.ReadProperty(QStringLiteral("Enabled"), true).toBool(); });
    VB::UserControl::readProperties(bag);
    showPictures();
    arrangeImages();
}

void UpDown::writeProperties(kv::PropertyBag& bag) {
    ignoreErrors([&] { bag.WriteProperty(QStringLiteral("Enabled"), m_enabled, true); });
    VB::UserControl::writeProperties(bag);
}

void UpDown::resizeEvent(QResizeEvent* event) {
    VB::UserControl::resizeEvent(event);
    arrangeImages();
}

void UpDown::arrangeImages() {
    if (m_arranging) return;
    m_arranging = true;
    ignoreErrors([&] { m_up->move(0, 0); });
    ignoreErrors([&] { m_down->move(0, m_up->height()); });
    ignoreErrors([&] { resize(m_up->width(), m_up->height() + m_down->height()); });
    m_arranging = false;
}

}  // namespace kvBasCtl
