#pragma once
// The pictures that KVResources hands out are the platform's standard
// picture object; these names keep the resource library's callers working.

#include "platform/services/Picture.h"

namespace KVHResources {

using KVPicture = stdole::Picture;
using stdole::PictureTypeConstants;
using stdole::vbPicTypeBitmap;
using stdole::vbPicTypeEMetafile;
using stdole::vbPicTypeIcon;
using stdole::vbPicTypeMetafile;
using stdole::vbPicTypeNone;

}  // namespace KVHResources
