#pragma once
// What a test sees of the script runner: the most text it held at once.

#include "platform/object/Export.h"

#include <QtGlobal>

namespace ADODB KV_PUBLIC {

struct ScriptRunnerTesting {
    // The most characters a script splitter of this thread held at once
    // since the last reset.
    static qsizetype largestHeld();
    static void reset();
};

}  // namespace ADODB
