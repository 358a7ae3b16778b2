#pragma once
// Button and row pictures by number from the host's picture object (known
// by its class id; one instance per thread, made on first use). 40 opens a
// list, 41 opens the details; 45 to 47 are the search combo's row pictures.

#include "platform/object/Variant.h"

namespace kvBasCtl {

// The picture with that number; Nothing when the picture object or the
// picture cannot be had.
kv::Variant resourcePicture(int number);

}  // namespace kvBasCtl
