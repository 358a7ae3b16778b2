#include "controls/folder/FolderFiles_p.h"

#include "controls/common/Common_p.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "platform/services/Shell.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace kvBasCtl::folder {

QString readUserSetting(const kv::ObjectRef& connection, const QString& section, const QString& key,
                        const QString& defaultValue, const QString& user) {
    // No store, or one that fails: no value (and so no root).
    QString value;
    ignoreErrors([&] {
        const kv::ObjectRef store = kv::createObject(QStringLiteral("KVBSetting.KVSettings"));
        ignoreErrors([&] {
            kv::invoke(store.get(), QStringLiteral("Init"), kv::vbMethod,
                       QVector<kv::Variant>{kv::Variant(int32_t(0)), kv::Variant(connection)});
        });
        QVector<kv::Variant> args{kv::Variant(section),
                                  kv::Variant(key),
                                  kv::Variant(QString()),
                                  kv::Variant(user),
                                  kv::Variant(QStringLiteral("Standard")),
                                  kv::Variant(defaultValue)};
        kv::invoke(store.get(), QStringLiteral("GetSetting"), kv::vbMethod, args);
        value = args[2].isNull() ? QString() : args[2].toString();
    });
    return value;
}

QString buildDocumentPath(const QString& pathTemplate, const QString& name, const QString& extension,
                          const QString& root, const QString& documents) {
    QString path = pathTemplate;
    path.replace(QLatin1String("<ROOTPATH>"), root, Qt::CaseSensitive);
    path.replace(QLatin1String("<DOCUPATH>"), documents, Qt::CaseSensitive);
    if (!path.endsWith(QLatin1Char('\\'))) path += QLatin1Char('\\');
    path += name;
    if (!extension.trimmed().isEmpty()) path += QLatin1Char('.') + extension;
    return path;
}

bool isProgramFile(const QString& file) {
    static const QStringList programEndings{
        QStringLiteral("exe"), QStringLiteral("com"),      QStringLiteral("bat"), QStringLiteral("cmd"),
        QStringLiteral("scr"), QStringLiteral("pif"),      QStringLiteral("msi"), QStringLiteral("vbs"),
        QStringLiteral("js"),  QStringLiteral("ps1"),      QStringLiteral("sh"),  QStringLiteral("desktop"),
        QStringLiteral("run"), QStringLiteral("appimage"), QStringLiteral("so"),  QStringLiteral("py"),
        QStringLiteral("pl"),  QStringLiteral("rb"),       QStringLiteral("jar")};
    static const QStringList programKinds{QStringLiteral("application/x-executable"),
                                          QStringLiteral("application/x-sharedlib"),
                                          QStringLiteral("application/x-pie-executable"),
                                          QStringLiteral("application/x-shellscript"),
                                          QStringLiteral("application/x-desktop"),
                                          QStringLiteral("application/x-ms-dos-executable"),
                                          QStringLiteral("application/x-msdownload"),
                                          QStringLiteral("application/x-executable-script"),
                                          QStringLiteral("text/x-python"),
                                          QStringLiteral("application/x-perl"),
                                          QStringLiteral("application/x-java-archive")};
    const QString native = kv::nativePath(file);
    const QFileInfo info(native);
    if (programEndings.contains(info.suffix().toLower())) return true;
    if (!info.isFile()) return false;
    if (info.isExecutable()) return true;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(native);
    for (const QString& kind : programKinds)
        if (mime.inherits(kind)) return true;
    return false;
}

QString findAssociatedProgram(const QString& file) {
    if (isProgramFile(file)) return QString();
    const QString program = kv::shell().findProgram(file);
    if (program.compare(file, Qt::CaseInsensitive) == 0) return QString();
    return program;
}

QIcon associatedIcon(const QString& file) {
    if (isProgramFile(file)) return QIcon();
    return kv::shell().programIcon(file);
}

QString programFileRefusedText(const QString& file) {
    return QStringLiteral("Die Datei \"%1\" ist ein Programm und wird aus Sicherheitsgründen nicht gestartet.")
        .arg(file);
}

bool openWithProgram(const QString& file) {
    if (!QFileInfo::exists(kv::nativePath(file))) return false;
    if (isProgramFile(file)) {
        kv::services().messageBox().show(programFileRefusedText(file), kv::vbOKOnly | kv::vbExclamation, QString());
        return true;
    }
    const int result = kv::shell().open(file);
    if (result == kv::SE_ERR_FNF) return false;
    if (result == kv::SE_ERR_NOASSOC) kv::shell().openWith(file);
    return true;
}

}  // namespace kvBasCtl::folder
