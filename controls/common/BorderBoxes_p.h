#pragma once
// The two borders the input controls draw behind their parts: a sunken 3D
// box (`FrmBack`, a locked text box that never takes the focus or a click)
// and a single-line flat border (`frmBack2`, a shape in the flat border
// colour). The control shows one of them.

class QWidget;

namespace VB {
class Shape;
class TextBox;
}  // namespace VB

namespace kvBasCtl {

// Background of text boxes and borders while enabled.
inline constexpr int EnabledBackColor = 0xFFFFFF;
inline constexpr int FlatBorderColor = 0xB99D7F;
inline constexpr int DisabledBorderColor = int(0x80000010);  // button shadow

struct BorderBoxes {
    VB::TextBox* frame3D;
    VB::Shape* flat;
};

// Made as children of `parent`, at the bottom of its stacking order.
BorderBoxes makeBorderBoxes(QWidget* parent);

}  // namespace kvBasCtl
