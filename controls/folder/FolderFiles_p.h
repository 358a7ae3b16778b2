#pragma once
// The correspondence files of the address folder: the per-user roots of the
// stored path templates, the full file name, the program that opens a file,
// its icon, and opening it.

#include "platform/object/Variant.h"

#include <QIcon>
#include <QString>

namespace kvBasCtl::folder {

// A per-user setting of the settings store ("KVBSetting.KVSettings", made
// anew for each call), with the user "Standard" as the fallback and then
// `defaultValue`; "" when the store cannot be made or fails.
QString readUserSetting(const kv::ObjectRef& connection, const QString& section, const QString& key,
                        const QString& defaultValue, const QString& user);

// The template with "<ROOTPATH>" and "<DOCUPATH>" replaced (exact case),
// a closing "\" when it has none, the name, and "." with the extension when
// the extension is not blank.
QString buildDocumentPath(const QString& pathTemplate, const QString& name, const QString& extension,
                          const QString& root, const QString& documents);

// Whether the file is itself something that runs: an executable, a script,
// a shared library or a desktop entry (by its kind, its ending or its
// executable mode bit).
bool isProgramFile(const QString& file);

// The program that opens the file; "" when there is none or when the file
// is itself a program.
QString findAssociatedProgram(const QString& file);

// The icon of the program that opens the file; a null icon when none.
QIcon associatedIcon(const QString& file);

// The text the user sees when a program file is not started.
QString programFileRefusedText(const QString& file);

// Opens the file with its program (the file is one argument, never passed
// through a shell); lets the user pick a program when none is associated.
// A program file is not started: the user is told so. False only when the
// file does not exist.
bool openWithProgram(const QString& file);

}  // namespace kvBasCtl::folder
