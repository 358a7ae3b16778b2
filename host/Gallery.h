#pragma once
#include <QLocale>
#include <QString>

namespace kvhost {

// The path of the demo database; created on first use.
QString demoDatabasePath();
// The ADO connect string of the demo database; makes the file when missing.
QString demoConnectString();

// The regional settings the gallery shows: German, unless LC_ALL names
// others.
QLocale galleryLocale();

// Opens the gallery window (returns the event loop's exit code), or, with a
// screenshot folder, renders every page to <folder>/<page>.png and returns.
int runGallery(const QString& screenshotDir);

}  // namespace kvhost
