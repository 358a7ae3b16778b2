#pragma once
// The lines of a script file, read in parts as they are asked for, so that a
// script of any length is never held whole.

#include "platform/object/Export.h"

#include <QString>

#include <memory>

namespace kv KV_PUBLIC {

// Decoded as the layer's text files are: a UTF-16 or UTF-8 byte order mark
// chooses that encoding, anything else is ANSI (Windows-1252). A line ends
// at CR LF, CR or LF. A file that is missing or cannot be read raises the
// runtime's error when it is opened; a name that is not a file of this
// system is opened as the file system object opens it.
class ScriptFile {
public:
    explicit ScriptFile(const QString& path);
    ~ScriptFile();
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    // Gives the next line without its line end; false at the end.
    bool nextLine(QString& line);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace kv
