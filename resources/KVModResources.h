#pragma once
// KVModResources: the file names of the application's source modules by
// number, so that an error can name its module by a small number. A global
// class (one hidden instance per thread); no state, a read-only table.
//
// The table is compiled in; a host brings its own through a folder
// (setTableFolder, or the environment variable KV_RESOURCE_DIR) that holds
// "modules.tsv".

#include "resources/KVModuleIds.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace KVHModResources {

class KVModResources : public QObject {
    Q_OBJECT
    Q_CLASSINFO("InterfaceId", "{CE036883-9869-4F60-83B9-F837EA8E3AA5}")
public:
    explicit KVModResources(QObject* parent = nullptr);

    // The module name of `Index`; raises 326 when the table has none.
    Q_INVOKABLE QString ResModuleString(int Index) const;
    Q_INVOKABLE QString M(int Index) const;

    // The name, or false when there is none (no error raised).
    static bool lookup(int32_t index, QString& name);

    static void setTableFolder(const QString& folder);
    static QString tableFolder();
};

}  // namespace KVHModResources
