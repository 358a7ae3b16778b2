#pragma once
// The parts of kvhost that need the data layer live in a library of their
// own, libkvhostdata, loaded on first use: a script or call that needs no
// data access does not load it (ADO and the SQL layer come through the class
// registry when a script creates one of their classes).
#include <QString>

#include <cstdint>
#include <optional>

namespace kvhost {

// kvhost server create NAME: prints the new server's folder, or why an
// existing one stays as it is; returns the exit code.
int createServer(const QString& name);
// Makes the demo Jet database at `path` when it is missing.
void ensureDemoFile(const QString& path);
// A constant of the data layer's type libraries (ADODB, ADOX, SQLDMO) by
// name in any letter case; nullopt for any other name. Only a name that
// starts as theirs do ("ad", "SQLDMO") loads libkvhostdata.
std::optional<int32_t> libraryConstant(const QString& name);

}  // namespace kvhost
