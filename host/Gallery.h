#pragma once
#include <QString>

namespace kvhost {

// The path of the demo database; created on first use.
QString demoDatabasePath();

// Opens the gallery window (returns the event loop's exit code), or, with a
// screenshot folder, renders every page to <folder>/<page>.png and returns.
int runGallery(const QString& screenshotDir);

}  // namespace kvhost
