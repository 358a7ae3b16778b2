#include "controls/common/ComboLayout_p.h"

#include "controls/common/Common_p.h"
#include "controls/common/ListGrid_p.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/ComError.h"
#include "platform/services/Services.h"

#include <cmath>

namespace kvBasCtl {

ComboBorder comboBorder(const ComboLook& look) {
    if (look.kind == ComboKind::Lookup && look.frameless) return ComboBorder::Frameless;
    return look.flat ? ComboBorder::Flat : ComboBorder::ThreeD;
}

ClosedComboLayout closedComboLayout(const ComboLook& look, double width, double tppX, double tppY) {
    ClosedComboLayout l;
    l.border = comboBorder(look);
    const bool flat = l.border == ComboBorder::Flat;
    const bool frameless = l.border == ComboBorder::Frameless;
    const double right = std::round(l.border == ComboBorder::ThreeD ? width - 32 : width);
    const double h = frameless ? 285 : 315;
    // The search combo measures the shape's vertical lengths in horizontal pixels.
    const double pixelV = look.kind == ComboKind::Lookup ? tppY : tppX;

    l.frameWidth = width;
    l.frameHeight = h;
    l.shape = {tppX, pixelV, 0, h - 2 * pixelV};
    l.pic = {60, flat ? 45 : frameless ? l.shape.top : 35, PictureWidth, h - 70};

    const double textLeft = (look.kind == ComboKind::Search || look.picVisible) ? 360 : 80;
    l.text.left = textLeft;
    if (frameless) {
        l.text.top = l.shape.top + 15;
        l.text.height = l.shape.height - 30;
    } else {
        l.text.top = 50;
        l.text.height = h - 90;
    }

    if (look.hasDetails) {
        if (flat) l.details = {0, 16, ButtonWidth, h - 32};
        else if (frameless) l.details = {0, l.shape.top, ButtonWidth, l.shape.height - 15};
        else l.details = {0, 30, ButtonWidth, h - 60};
        l.details.left = right - ButtonWidth;
    }

    l.open.width = ButtonWidth;
    l.open.left = right - ButtonWidth - (look.hasDetails ? ButtonWidth + 16 : 0) - (look.hasDetails && look.flat ? 16 : 0);
    if (frameless) {
        l.open.top = l.shape.top;
        l.open.height = l.shape.height - 15;
    } else {
        l.open.top = 30;
        l.open.height = h - 60;
    }
    l.shape.width = l.open.left + l.open.width - l.shape.left + 16;
    l.text.width = l.open.left - l.text.left - 32;
    return l;
}

double listWidthSetting(const kv::Variant& setting) {
    double value = 0;
    ignoreErrors([&] {
        const QString text = setting.isNull() || setting.isEmpty() ? QString() : setting.toString();
        value = kv::Val(text).toDouble();
    });
    return value;
}

namespace {

void place(VB::Control* part, const TwipsRect& r, bool width = true) {
    if (!part) return;
    ignoreErrors([&] { part->setLeft(float(r.left)); });
    ignoreErrors([&] { part->setTop(float(r.top)); });
    if (width) ignoreErrors([&] { part->setWidth(float(r.width)); });
    ignoreErrors([&] { part->setHeight(float(r.height)); });
}

void setListColumns(ListGrid* grid, bool picVisible, double tppX) {
    if (!grid) return;
    const double col0 = picVisible ? std::round(20 * tppX) : 0;
    ignoreErrors([&] { grid->setColWidth(0, int(col0)); });
    ignoreErrors([&] { grid->setColWidth(1, int(std::round(grid->Width() - col0))); });
}

}  // namespace

void LayoutCombo(const ComboParts& parts, const ComboLook& look, const kv::Variant& comboWidth,
                 const kv::Variant& searchWidth) {
    if (!parts.control) return;
    const ComboBorder border = comboBorder(look);
    if (parts.frmBack) ignoreErrors([&] { parts.frmBack->setVisible_(border == ComboBorder::ThreeD); });
    if (parts.frmBack2) {
        ignoreErrors([&] { parts.frmBack2->setVisible_(border != ComboBorder::ThreeD); });
        ignoreErrors([&] { parts.frmBack2->setBorderStyle(border == ComboBorder::Frameless ? 0 : 1); });
    }
    const double tppX = kv::services().screen().twipsPerPixelX();
    const double tppY = kv::services().screen().twipsPerPixelY();

    const bool listOpen = (parts.box && parts.box->Visible()) || (parts.box2 && parts.box2->Visible());
    if (listOpen) {
        const bool shapeWidth = border != ComboBorder::ThreeD;
        auto widen = [&](ListGrid* grid, const kv::Variant& setting) {
            if (!grid || listWidthSetting(setting) != 0) return;
            ignoreErrors([&] { grid->setWidth(shapeWidth ? parts.frmBack2->Width() : parts.frmBack->Width() - 30); });
        };
        widen(parts.box, comboWidth);
        if (look.kind == ComboKind::Search) widen(parts.box2, searchWidth);
        setListColumns(parts.box, look.picVisible, tppX);
        setListColumns(parts.box2, look.picVisible, tppX);
        if (look.kind == ComboKind::Search && parts.box && parts.box2)
            ignoreErrors([&] { parts.box2->setTop(parts.box->Top()); });
        return;
    }

    const ClosedComboLayout l = closedComboLayout(look, parts.control->Width(), tppX, tppY);
    if (parts.frmBack) {
        ignoreErrors([&] { parts.frmBack->setWidth(float(l.frameWidth)); });
        ignoreErrors([&] { parts.frmBack->setHeight(float(l.frameHeight)); });
    }
    place(parts.frmBack2, l.shape);
    place(parts.pic, l.pic, false);
    place(parts.text, l.text);
    if (parts.btnShowDetails) {
        if (look.hasDetails) place(parts.btnShowDetails, l.details);
        ignoreErrors([&] { parts.btnShowDetails->setVisible_(look.hasDetails); });
    }
    place(parts.btnOpen, l.open);
}

}  // namespace kvBasCtl
