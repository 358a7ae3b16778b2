#pragma once
// The four message icons of the error dialog, drawn here: error (a white
// cross on a red disc), question, exclamation (a black "!" on a yellow
// triangle) and information. Addressed by the system icon ids.

#include <QPixmap>

namespace KVHError {

enum SystemIcon : int {
    IconNone = 0,
    IDI_HAND = 32513,
    IDI_QUESTION = 32514,
    IDI_EXCLAMATION = 32515,
    IDI_ASTERISK = 32516,
};

// The icon at `size` pixels (32 by default); a null pixmap for IconNone or
// an unknown id.
QPixmap systemIcon(int iconId, int size = 32);

}  // namespace KVHError
