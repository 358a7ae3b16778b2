#include "core/KVFileFunctions.h"

#include "core/CoreServices.h"

#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace KVHCore {

KV_REGISTER_CLASS(KVFileFunctions, "KVHCore.KVFileFunctions", "");
KV_REGISTER_CLASS(KVFileSemaphore, "KVHCore.KVFileSemaphore", "");

namespace {

thread_local QString browserStartFolder;

template <class T>
T argOr(const kv::Variant& v, T fallback);

template <>
QString argOr(const kv::Variant& v, QString fallback) {
    return v.isMissing() ? fallback : v.toString();
}
template <>
bool argOr(const kv::Variant& v, bool fallback) {
    return v.isMissing() ? fallback : v.toBool();
}
template <>
long long argOr(const kv::Variant& v, long long fallback) {
    return v.isMissing() ? fallback : (long long)v.toLong();
}

}  // namespace

KVFileSemaphore::KVFileSemaphore(QObject* parent) : QObject(parent) {}

KVFileFunctions::KVFileFunctions(QObject* parent) : QObject(parent) {}

void KVFileFunctions::CreatePath(const QString& pathname) {
    if (pathname.isEmpty()) return;
    const QString parent = kv::FileSystem::GetParentFolderName(pathname);
    // A path that is its own parent would never end.
    if (parent != pathname) CreatePath(parent);
    kv::resumeNext([&] {
        if (!kv::services().files().FolderExists(pathname)) kv::services().files().CreateFolder(pathname);
    }, kv::OnError::LeaveErr);
}

QString KVFileFunctions::SelectFile(const kv::Variant& hWnd, const kv::Variant& save, const kv::Variant& title,
                                    const kv::Variant& filename, const kv::Variant& filter,
                                    const kv::Variant& mustexist, const kv::Variant& choosedir) {
    if (argOr(choosedir, false)) {
        int flags = 0;
        return SelectFolder(hWnd, title, kv::Variant(QString()), flags);
    }
    FileDialogRequest request;
    request.owner = argOr(hWnd, 0LL);
    request.fileName = argOr(filename, QString());
    request.filter = argOr(filter, QString());
    request.mustExist = argOr(mustexist, false);
    request.save = argOr(save, false);
    request.title = argOr(title, QString());
    QString directory, name;
    if (!coreServices().fileDialogs().selectFile(request, directory, name)) return QString();
    return directory + QLatin1Char('\\') + name;
}

QString KVFileFunctions::SelectFolder(const kv::Variant& hWnd, const kv::Variant& title, const kv::Variant& path) {
    int flags = 0;
    return SelectFolder(hWnd, title, path, flags);
}

QString KVFileFunctions::SelectFolder(const kv::Variant& hWnd, const kv::Variant& title, const kv::Variant& path,
                                      int& flags) {
    if (flags == 0) flags = kDefaultFolderFlags;
    FolderDialogRequest request;
    request.owner = argOr(hWnd, 0LL);
    request.title = argOr(title, QString());
    request.flags = flags;
    browserStartFolder = argOr(path, QString());
    request.startFolder = browserStartFolder;
    return coreServices().fileDialogs().selectFolder(request);
}

QString KVFileFunctions::startFolder() { return browserStartFolder; }

QString KVFileFunctions::ExeDir(int hInstance) {
    if (hInstance != 0) return QString();
    QString exe;
    if (QCoreApplication::instance()) exe = QCoreApplication::applicationFilePath();
    else exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (exe.isEmpty()) return QString();
    return kv::FileSystem::GetParentFolderName(kv::textPath(exe));
}

std::shared_ptr<KVStringCollection> KVFileFunctions::getFileNames(const QString& namewithwildcards) {
    const QString folder = kv::FileSystem::GetParentFolderName(namewithwildcards);
    auto names = std::make_shared<KVStringCollection>();
    kv::FileSystem& files = kv::services().files();
    for (QString name = files.Dir(namewithwildcards, kv::vbReadOnly); !name.isEmpty(); name = files.Dir())
        names->add(kv::FileSystem::BuildPath(folder, name));
    return names;
}

kv::ObjectRef KVFileFunctions::GetFileNames(const QString& namewithwildcards) {
    return getFileNames(namewithwildcards);
}

}  // namespace KVHCore
