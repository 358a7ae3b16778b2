// libkvhostdata: what kvhost does with the data layer (see HostData.h).
#include "platform/ado/AdoEnums.h"
#include "platform/adox/Catalog.h"
#include "platform/demo/DemoDatabase.h"
#include "platform/object/ComError.h"
#include "platform/object/Export.h"
#include "platform/sql/LocalServer.h"
#include "platform/sqldmo/SQLDMO.h"

#include <QHash>
#include <QMetaEnum>
#include <QTextStream>

extern "C" KV_PUBLIC int kvhost_create_server(const QString& name) {
    // the administrative step that makes a local server; its administrator
    // login comes from KV_SERVER_ADMIN_USER / KV_SERVER_ADMIN_PASSWORD
    if (sql::LocalServer::exists(name)) {
        QTextStream(stderr)
            << "The server '" << name << "' already exists (" << sql::LocalServer::folderFor(name)
            << "); server create leaves it as it is.\n"
            << "To add an administrator or change one, connect to it with SQL-DMO as the operating-system user\n"
            << "(integrated security, always a member of sysadmin) or as an administrator it has:\n"
            << "  add one:            a new SQLDMO.Login (Name, SetPassword \"\", password) added to\n"
            << "                      SQLServer.Logins, then SQLServer.ServerRoles(\"sysadmin\").AddMember name\n"
            << "  change a password:  SQLServer.Logins(name).SetPassword old, new\n"
            << "README.md, \"A database on a local server\", shows it as a kvhost script." << Qt::endl;
        return 1;
    }
    try {
        QTextStream(stdout) << sql::LocalServer::create(name)->folder() << Qt::endl;
        return 0;
    } catch (const kv::ComError& e) {
        QTextStream(stderr) << e.toDisplayString() << Qt::endl;
        return 1;
    }
}

extern "C" KV_PUBLIC void kvhost_ensure_demo_file(const QString& path) { kvdemo::ensureDemoJetFile(path); }

extern "C" KV_PUBLIC bool kvhost_library_constant(const QString& name, int32_t* value) {
    // every value of every enumeration of the type libraries, by folded name
    static const QHash<QString, int32_t> constants = [] {
        QHash<QString, int32_t> all;
        for (const QMetaObject* library :
             {&ADODB::staticMetaObject, &ADOX::staticMetaObject, &SQLDMO::staticMetaObject})
            for (int e = 0; e < library->enumeratorCount(); ++e) {
                const QMetaEnum values = library->enumerator(e);
                for (int k = 0; k < values.keyCount(); ++k)
                    all.insert(QString::fromLatin1(values.key(k)).toLower(), values.value(k));
            }
        return all;
    }();
    const auto it = constants.constFind(name.toLower());
    if (it == constants.cend()) return false;
    *value = *it;
    return true;
}
