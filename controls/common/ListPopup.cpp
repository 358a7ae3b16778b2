#include "controls/common/ListPopup_p.h"

#include "controls/common/Common_p.h"
#include "platform/forms/Control.h"
#include "platform/object/ComError.h"

namespace kvBasCtl {

void ShowList(VB::Control& control, VB::Control& list) {
    ignoreErrors([&] { list.setVisible_(true); });
    ignoreErrors([&] {
        const float right = list.Left() + list.Width();
        if (right > control.Width()) control.setWidth(right);
    });
    ignoreErrors([&] { control.setHeight(list.Top() + list.Height()); });
    ignoreErrors([&] { control.raise(); });
}

void HideList(VB::Control& control, VB::Control& list, const VB::Control& closedFrame) {
    // Not topmost: the control keeps its place in the sibling order.
    ignoreErrors([&] { control.setWidth(closedFrame.Width()); });
    ignoreErrors([&] { control.setHeight(closedFrame.Height()); });
    ignoreErrors([&] { list.setVisible_(false); });
}

}  // namespace kvBasCtl
