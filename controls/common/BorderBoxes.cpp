#include "controls/common/BorderBoxes_p.h"

#include "platform/forms/IntrinsicControls.h"

namespace kvBasCtl {

BorderBoxes makeBorderBoxes(QWidget* parent) {
    auto* frame = new VB::TextBox(parent);
    frame->setName(QStringLiteral("FrmBack"));
    frame->setTabStop(false);
    frame->setLocked(true);
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->setFocusPolicy(Qt::NoFocus);
    auto* flat = new VB::Shape(parent);
    flat->setName(QStringLiteral("frmBack2"));
    flat->setBorderColor(FlatBorderColor);
    flat->setAttribute(Qt::WA_TransparentForMouseEvents);
    flat->lower();
    frame->lower();
    return {frame, flat};
}

}  // namespace kvBasCtl
