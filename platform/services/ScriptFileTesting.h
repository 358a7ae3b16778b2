#pragma once
// What a test sees of a script file: the most text it held at once.

#include "platform/object/Export.h"

#include <QtGlobal>

namespace kv KV_PUBLIC {

struct ScriptFileTesting {
    // The most characters a script file of this thread held at once since
    // the last reset.
    static qsizetype largestHeld();
    static void reset();
};

}  // namespace kv
