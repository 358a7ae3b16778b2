#pragma once
// What a test sees of the script runner: the most text it held at once.

#include <QtGlobal>

namespace kvdemo {

struct ScriptRunnerTesting {
    // The most characters a script splitter of this thread held at once
    // since the last reset.
    static qsizetype largestHeld();
    static void reset();
};

}  // namespace kvdemo
