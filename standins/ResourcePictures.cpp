#include "standins/ResourcePictures.h"

#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Picture.h"
#include "resources/KVResourceIds.h"
#include "resources/KVResources.h"

namespace KVResPictures {

KV_REGISTER_CLASS(ResourcePictures, "KVResPictures.ResourcePictures", "{8DE86905-C91C-4F07-9278-C49F17BECC37}");

namespace {

// The component's own numbers and the resource bitmaps that stand for them;
// any other number is taken as a resource bitmap number.
int32_t resourceBitmap(int32_t number) {
    switch (number) {
    case 39: return KVHResources::IDB_SORTASC;     // open above, look up
    case 40: return KVHResources::IDB_SORTDESC;    // open the list
    case 41: return KVHResources::IDB_DETAILS_UP;  // details
    case 45: return KVHResources::IDB_NOTE_UP;     // a value without a picture of its own
    case 46: return KVHResources::IDB_USER_UP;     // a contact group as the value
    case 47: return KVHResources::IDB_USER_DOWN;   // a contact group in the list
    default: return number;
    }
}

}  // namespace

kv::ObjectRef ResourcePictures::GetPicture(kv::Variant& number) {
    std::shared_ptr<stdole::Picture> picture;
    try {
        picture = kv::globalInstance<KVHResources::KVResources>().bitmap(resourceBitmap(number.toLong()));
    } catch (const kv::ComError&) {
        picture = nullptr;
    }
    return picture ? kv::ObjectRef(picture) : kv::ObjectRef(std::make_shared<stdole::Picture>());
}

}  // namespace KVResPictures
