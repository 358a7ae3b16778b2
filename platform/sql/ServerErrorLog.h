#pragma once
// The lines and archives of the local server's error log. LocalServer's
// members on the error log are in ServerErrorLog.cpp.

#include "platform/object/Export.h"

#include <QString>
#include <QtGlobal>

namespace sql KV_PUBLIC {

struct ErrorLogLine {
    QString text;
    bool continuation = false;
};

// An archive of the error log: 0 is the current log, 1 the one before, ...
struct ErrorLogArchive {
    int archive = 0;
    double date = 0;  // day number of its last line
    qint64 size = 0;  // characters
};

}  // namespace sql
