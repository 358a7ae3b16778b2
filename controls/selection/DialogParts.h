#pragma once
// What the two definition dialogs share: twips placement and the titled
// group frame drawn behind their controls.
#include "platform/forms/Control.h"

#include <QDialog>
#include <QFont>
#include <QGroupBox>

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

// The titled group border; its title shows with one blank on each side.
inline QGroupBox* groupFrame(QWidget* parent, const QString& title, int left, int top, int width, int height) {
    auto* frame = new QGroupBox(QLatin1Char(' ') + title + QLatin1Char(' '), parent);
    frame->setObjectName(QStringLiteral("Frame1"));
    placeTwips(frame, left, top, width, height);
    frame->lower();
    return frame;
}

}  // namespace kvBasCtl
