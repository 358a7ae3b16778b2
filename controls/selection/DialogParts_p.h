#pragma once
// What the two definition dialogs share: twips placement and the titled
// group frame drawn behind their controls.
#include "controls/input/Frame.h"
#include "platform/forms/Control.h"

#include <QDialog>
#include <QFont>

namespace kvBasCtl {

inline void placeTwips(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(VB::pixelsX(left), VB::pixelsY(top), VB::pixelsX(width), VB::pixelsY(height));
}

// A dialog of fixed size (client area in twips), Tahoma 8.25 pt, without
// minimise and maximise buttons.
inline void setUpDialog(QDialog& dialog, const QString& caption, int width, int height) {
    dialog.setWindowTitle(caption);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog.setFont(QFont(QStringLiteral("Tahoma"), 8));
    dialog.setFixedSize(VB::pixelsX(width), VB::pixelsY(height));
}

// The titled group border (kvBasCtl.Frame) behind the controls it groups.
inline Frame* groupFrame(QWidget* parent, const QString& title, int left, int top, int width, int height) {
    auto* frame = new Frame(parent);
    frame->setName(QStringLiteral("Frame1"));
    frame->initNew();
    frame->setTitle(title);
    placeTwips(frame, left, top, width, height);
    frame->lower();
    return frame;
}

}  // namespace kvBasCtl
