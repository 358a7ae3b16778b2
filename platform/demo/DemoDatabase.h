#pragma once
// The demo database: master data of the combos, selection fields, documents
// and their positions, correspondence, keywords and the database version,
// with a few rows each; one script per SQL dialect.

#include "platform/object/Export.h"

#include <QString>

namespace ADODB {
class Connection;
}

namespace kvdemo KV_PUBLIC {

enum class Dialect { Jet, Server };

// The script's text.
QString demoScript(Dialect dialect);

// Runs the demo script of the connection's dialect.
void fillDemoDatabase(ADODB::Connection& connection);

// Makes the demo Jet file at `path` unless it exists. It is built under a
// temporary name and takes its name only when complete.
void ensureDemoJetFile(const QString& path);

}  // namespace kvdemo
