#pragma once
// The layout of the combo controls (lookup combo and search combo): a text
// box, a picture box left of it, an open-list button, an optional details
// button, a sunken 3D frame (`FrmBack`), a flat border shape (`frmBack2`)
// and one or two list grids below. All lengths are twips.
//
// `closedComboLayout` computes the places of the closed control's parts;
// `LayoutCombo` applies them, or, while a list is open, only sets the list
// widths and columns. The frame's top-left corner and the grids' top edge
// are never moved.

#include "platform/object/Variant.h"

namespace VB {
class Control;
class TextBox;
class Shape;
class PictureBox;
class CommandButton;
}  // namespace VB

namespace kvBasCtl {

class ListGrid;

enum class ComboKind { Lookup, Search };
enum class ComboBorder { Flat, Frameless, ThreeD };

struct ComboLook {
    ComboKind kind = ComboKind::Lookup;
    bool flat = false;
    bool frameless = false;   // the lookup combo's borderless look
    bool hasDetails = false;  // the row source has a detail dialog
    bool picVisible = false;  // the picture box shows (search combo)
};

struct TwipsRect {
    double left = 0, top = 0, width = 0, height = 0;
    bool operator==(const TwipsRect&) const = default;
};

struct ClosedComboLayout {
    ComboBorder border = ComboBorder::ThreeD;
    double frameWidth = 0, frameHeight = 0;  // FrmBack, at (0, 0)
    TwipsRect shape;                         // frmBack2
    TwipsRect pic;                           // its width stays as designed
    TwipsRect text;
    TwipsRect open;
    TwipsRect details;  // only with a detail dialog
};

inline constexpr double ButtonWidth = 240;
inline constexpr double PictureWidth = 270;
inline constexpr double ListTop = 285;

ComboBorder comboBorder(const ComboLook& look);
// `width`: the control's width; `tppX`, `tppY`: the screen's twips per pixel.
ClosedComboLayout closedComboLayout(const ComboLook& look, double width, double tppX, double tppY);

// The numeric value of a list width setting (`ComboWidth`, `SearchWidth`):
// its text read as a number; blank or no number gives 0.
double listWidthSetting(const kv::Variant& setting);

// The parts a combo lays out; `box2` only in the search combo.
struct ComboParts {
    VB::Control* control = nullptr;
    VB::TextBox* frmBack = nullptr;
    VB::Shape* frmBack2 = nullptr;
    VB::PictureBox* pic = nullptr;
    VB::TextBox* text = nullptr;
    VB::CommandButton* btnOpen = nullptr;
    VB::CommandButton* btnShowDetails = nullptr;
    ListGrid* box = nullptr;
    ListGrid* box2 = nullptr;
};

// The layout run after each size change and at the end of applying the
// properties. Every assignment runs with errors ignored.
void LayoutCombo(const ComboParts& parts, const ComboLook& look, const kv::Variant& comboWidth,
                 const kv::Variant& searchWidth = kv::Variant());

}  // namespace kvBasCtl
