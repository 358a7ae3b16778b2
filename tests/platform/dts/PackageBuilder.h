/*
 * Helpers that fill a Package for tests: each asks a collection for a New object, sets its fields,
 * Adds it and returns it so the caller can adjust it further. Tasks refer to connections by their
 * numeric id and steps refer to tasks by name, so a test adds connections first, then tasks whose
 * ids and names match them, then steps naming those tasks.
 */
#pragma once
// Builds packages for tests: connections, pumps, steps and SQL tasks by id
// and name.
#include "platform/dts/Package.h"
#include "platform/dts/Tasks.h"
#include "support/DbFixture.h"
#include "support/TestSupport.h"

#include <QString>

#include <memory>

namespace DTS {

using kvtest::as;

inline std::shared_ptr<Connection> addConnection(Package& p, int id, const QString& provider, const QString& source,
                                                 const QString& catalog = QString()) {
    auto c = as<Connection>(p.connections().New(provider));
    c->m_id = id;
    // Names follow the id, so id 2 gives "Connection 2"; DtsModel finds it again as "connection
    // 2", and DtsStorage makes duplicates by renaming one connection to another's name.
    c->m_name = QStringLiteral("Connection %1").arg(id);
    c->m_dataSource = source;
    c->m_catalog = catalog;
    // Adding a second connection with an id already present raises error 457, as DtsModel checks.
    p.connections().Add(c);
    return c;
}

// A connection to a database of the server with the administrator's login.
inline std::shared_ptr<Connection> addServerConnection(Package& p, int id, const kvtest::ServerFixture& server,
                                                       const QString& catalog) {
    auto c = addConnection(p, id, QStringLiteral("SQLOLEDB.1"), server.serverName(), catalog);
    c->m_userId = kvtest::ServerFixture::adminUser();
    c->m_password = kvtest::ServerFixture::adminPassword();
    return c;
}

// Connection 1 the Jet file, connection 2 the server's database (returned),
// as a package moving a Jet file's rows to a server has them.
inline std::shared_ptr<Connection> addJetToServer(Package& p, const QString& jetFile,
                                                  const kvtest::ServerFixture& server, const QString& catalog) {
    addConnection(p, 1, QStringLiteral("Microsoft.Jet.OLEDB.4.0"), jetFile);
    return addServerConnection(p, 2, server, catalog);
}

inline std::shared_ptr<DataPumpTask> addPump(Package& p, const QString& name, int from, const QString& sourceSql,
                                             int to, const QString& destination) {
    auto task = as<Task>(p.tasks().New(QStringLiteral("DTSDataPumpTask")));
    task->setName(name);
    // The cast is unchecked: it relies on New having built a DataPumpTask for this task kind.
    auto pump = std::static_pointer_cast<DataPumpTask>(task->customTaskRef());
    pump->m_sourceId = from;
    pump->m_sourceSql = sourceSql;
    pump->m_destinationId = to;
    pump->m_destinationObject = destination;
    p.tasks().Add(task);
    // The pump is returned rather than the Task, since tests go on to set its source object,
    // commit size, error limit and exception file.
    return pump;
}

inline std::shared_ptr<Step> addStep(Package& p, const QString& name, const QString& task) {
    auto step = as<Step>(p.steps().New());
    step->m_name = name;
    step->m_taskName = task;
    p.steps().Add(step);
    return step;
}

inline void addSql(Package& p, const QString& name, int connection, const QString& sql) {
    auto task = as<Task>(p.tasks().New(QStringLiteral("DTSExecuteSQLTask")));
    task->setName(name);
    auto custom = std::static_pointer_cast<ExecuteSQLTask>(task->customTaskRef());
    custom->m_connectionId = connection;
    custom->m_sql = sql;
    p.tasks().Add(task);
}

}  // namespace DTS
