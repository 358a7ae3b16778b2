#include "host/HostData.h"

#include "platform/object/ComError.h"
#include "platform/object/Object.h"

#include <QFileInfo>
#include <QLibrary>

namespace kvhost {

namespace {

// The entry points of libkvhostdata.
QFunctionPointer entry(const char* name) {
    static QLibrary library;
    if (!library.isLoaded()) {
        QString tried;
        for (const QString& dir : kv::ClassRegistry::searchPath()) {
            const QString file = dir + QStringLiteral("/libkvhostdata.so");
            if (!QFileInfo::exists(file)) continue;
            library.setFileName(file);
            if (library.load()) break;
            tried = library.errorString();
        }
        if (!library.isLoaded())
            kv::raise(kv::rt::CantCreateObject, QStringLiteral("KVHost"),
                      tried.isEmpty() ? QStringLiteral("libkvhostdata.so not found") : tried);
    }
    const QFunctionPointer f = library.resolve(name);
    if (!f) kv::raise(kv::rt::CantCreateObject, QStringLiteral("KVHost"), library.errorString());
    return f;
}

}  // namespace

int createServer(const QString& name) {
    return reinterpret_cast<int (*)(const QString&)>(entry("kvhost_create_server"))(name);
}

void ensureDemoFile(const QString& path) {
    reinterpret_cast<void (*)(const QString&)>(entry("kvhost_ensure_demo_file"))(path);
}

std::optional<int32_t> libraryConstant(const QString& name) {
    if (!name.startsWith(QLatin1String("ad"), Qt::CaseInsensitive) &&
        !name.startsWith(QLatin1String("SQLDMO"), Qt::CaseInsensitive))
        return std::nullopt;
    using Lookup = bool (*)(const QString&, int32_t*);
    static Lookup lookup = nullptr;
    static bool unavailable = false;  // without the data layer there are none
    if (!lookup && !unavailable) {
        try {
            lookup = reinterpret_cast<Lookup>(entry("kvhost_library_constant"));
        } catch (const kv::ComError&) {
            unavailable = true;
        }
    }
    int32_t value = 0;
    if (lookup && lookup(name, &value)) return value;
    return std::nullopt;
}

}  // namespace kvhost
