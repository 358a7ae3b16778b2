#pragma once
// Opening and closing the drop-down list of a combo-like control. The list
// grid (`Box`) is a child of the control placed below its closed part; the
// control grows to cover the open list and shrinks back to the size of its
// border box (`FrmBack`) when the list closes. Every step runs with errors
// ignored.

namespace VB {
class Control;
}

namespace kvBasCtl {

// Shows `list`, widens `control` to the list's right edge when that lies
// beyond it, makes it as high as the list's bottom edge and raises it above
// its siblings (without moving or sizing it) so that the list overlaps the
// host's other controls.
void ShowList(VB::Control& control, VB::Control& list);

// Gives `control` back its place among its siblings, the width and height
// of `closedFrame`, and hides `list`.
void HideList(VB::Control& control, VB::Control& list, const VB::Control& closedFrame);

}  // namespace kvBasCtl
