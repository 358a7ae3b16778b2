#include "core/KVAPIWrapper.h"

#include "core/CoreServices.h"

#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace KVHCore {

KV_REGISTER_CLASS(KVAPIWrapper, "KVHCore.KVAPIWrapper", "");

namespace {

// The remote name buffer of the network call held 255 characters with
// its terminating NUL.
constexpr qsizetype kMaxRemoteName = 254;

std::mutex& mountTableMutex() {
    static std::mutex m;
    return m;
}
QString& mountTablePath() {
    static QString path = QStringLiteral("/proc/self/mounts");
    return path;
}

bool isNetworkFileSystem(const QString& type) {
    static const QStringList types = {
        QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("nfs"),
        QStringLiteral("nfs4"), QStringLiteral("ncpfs"), QStringLiteral("afs"),  QStringLiteral("9p"),
        QStringLiteral("fuse.sshfs"), QStringLiteral("ceph"), QStringLiteral("glusterfs")};
    return types.contains(type);
}

// "\040" and the like, as the kernel escapes blanks in the mount table.
QString unescapeMountField(const QString& field) {
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// "//srv/share/x" or "srv:/export/x" as "\\srv\share\x"; others unchanged.
QString remoteAsUnc(const QString& source) {
    QString s = source;
    if (s.startsWith(QLatin1String("//"))) return s.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const qsizetype colon = s.indexOf(QLatin1String(":/"));
    if (colon > 0 && !s.left(colon).contains(QLatin1Char('/'))) {
        QString path = s.mid(colon + 1);
        while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
        return QStringLiteral("\\\\") + s.left(colon) + QLatin1Char('\\') + path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    return s;
}

}  // namespace

KVAPIWrapper::KVAPIWrapper(QObject* parent) : QObject(parent) {}

bool KVAPIWrapper::ControlDown() { return coreServices().keyState().isKeyDown(VK_CONTROL); }

bool KVAPIWrapper::ShiftDown() { return coreServices().keyState().isKeyDown(VK_SHIFT); }

void KVAPIWrapper::setMountTableFile(const QString& path) {
    std::lock_guard<std::mutex> lock(mountTableMutex());
    mountTablePath() = path.isEmpty() ? QStringLiteral("/proc/self/mounts") : path;
}

QString KVAPIWrapper::uncPathFrom(const QString& nativePath, const QString& mountTable) {
    const QString path = QDir::cleanPath(nativePath);
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/'))) return QString();
    QString bestMount;
    QString bestSource;
    QString bestType;
    for (const QString& line : mountTable.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 3) continue;
        const QString mountPoint = QDir::cleanPath(unescapeMountField(fields[1]));
        const bool covers = path == mountPoint ||
                            path.startsWith(mountPoint == QLatin1String("/") ? mountPoint : mountPoint + QLatin1Char('/'));
        // The longest covering mount point is the one the path lies on; a
        // later line for the same point mounts over an earlier one.
        if (covers && mountPoint.size() >= bestMount.size()) {
            bestMount = mountPoint;
            bestSource = unescapeMountField(fields[0]);
            bestType = fields[2];
        }
    }
    if (bestMount.isEmpty() || !isNetworkFileSystem(bestType)) return QString();
    QString remote = remoteAsUnc(bestSource);
    while (remote.endsWith(QLatin1Char('\\')) && remote.size() > 2) remote.chop(1);
    QString rest = path.mid(bestMount.size());
    while (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
    if (!rest.isEmpty()) remote += QLatin1Char('\\') + rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return remote;
}

QString KVAPIWrapper::GetUNCPath(QString& strDriveLetter) {
    if (strDriveLetter.isEmpty()) return strDriveLetter;
    QString table;
    {
        std::lock_guard<std::mutex> lock(mountTableMutex());
        QFile file(mountTablePath());
        if (!file.open(QIODevice::ReadOnly)) return strDriveLetter;
        table = QString::fromLocal8Bit(file.readAll());
    }
    const QString remote = uncPathFrom(kv::nativePath(strDriveLetter), table);
    if (remote.isEmpty() || remote.size() > kMaxRemoteName) return strDriveLetter;
    return remote;
}

QString KVAPIWrapper::ComputerName() const { return QSysInfo::machineHostName(); }

QString KVAPIWrapper::UserName() const {
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

QString KVAPIWrapper::C2BasicString(QString& str) {
    const qsizetype zero = str.indexOf(QChar(0));
    if (zero < 0) kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    return str.left(zero);
}

}  // namespace KVHCore
