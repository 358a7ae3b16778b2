/*
 * Implements the shell service on an XDG desktop. A file's MIME type comes from QMimeDatabase, and
 * its default application comes from mimeapps.list files, then from desktop entries that list the
 * type or one of its ancestors. The chosen entry's Exec line becomes a program and arguments,
 * which QProcess starts detached. Each DesktopShell method converts the file with nativePath and
 * then walks mimeTypeOf, defaultApplication or applicationsFor, commandLine, resolveProgram and
 * start. RecordingShell answers from an extension table and appends every call to m_calls. shell
 * and setShell share one process-wide ServiceSlot typed with DesktopShell.
 */
#include "platform/services/Shell.h"

#include "platform/services/ServiceSlot_p.h"
#include "platform/services/Services.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace kv {

namespace {

// The [Desktop Entry] or another group of a desktop or mimeapps file as
// key -> value.
QHash<QString, QString> readGroup(const QString& path, const QString& group) {
    // An unreadable or missing file yields an empty hash, so callers may pass paths that do not
    // exist. A key repeated in the group keeps its last value.
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return values;
    QTextStream in(&file);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Only an exact header such as "[Desktop Entry]" enters the group. Any other header
            // leaves it, and a repeated header re-enters it.
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq > 0 skips lines without '=' and lines with an empty key, so "Exec = gedit %U" gives
        // "Exec" -> "gedit %U".
        if (inGroup && eq > 0) values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return values;
}

QStringList applicationDirs() {
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

// The first directory holding the id decides. An entry found there with an empty Exec or
// Hidden=true ends the search with nullopt, and later directories are not consulted.
std::optional<DesktopApplication> loadApplication(const QString& id) {
    for (const QString& dir : applicationDirs()) {
        // An id "a-b.desktop" may live in the sub-folder "a/b.desktop".
        for (const QString& candidate : {QDir(dir).filePath(id), QDir(dir).filePath(QString(id).replace(QLatin1Char('-'), QLatin1Char('/')))}) {
            if (!QFileInfo(candidate).isFile()) continue;
            const auto entry = readGroup(candidate, QStringLiteral("Desktop Entry"));
            if (entry.value(QStringLiteral("Exec")).isEmpty() || entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
                return std::nullopt;
            DesktopApplication app;
            app.id = id;
            app.name = entry.value(QStringLiteral("Name"), id);
            app.exec = entry.value(QStringLiteral("Exec"));
            app.icon = entry.value(QStringLiteral("Icon"));
            // "text/plain;text/x-c;" gives two types. The trailing empty part is skipped.
            app.mimeTypes = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            return app;
        }
    }
    return std::nullopt;
}

QVector<DesktopApplication> allApplications() {
    QVector<DesktopApplication> apps;
    QStringList seen;
    for (const QString& dir : applicationDirs()) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // A file at "kde/foo.desktop" gets the id "kde-foo.desktop". loadApplication then
            // searches all directories again from the first, under both spellings.
            const QString id = QDir(dir).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id)) continue;  // the earlier folder wins
            seen << id;
            if (auto app = loadApplication(id)) apps << *app;
        }
    }
    return apps;
}

QStringList mimeAndParents(const QString& mimeType) {
    // The exact type comes first, so defaultApplication prefers a default for the type itself over
    // one for an ancestor.
    QStringList types{mimeType};
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeType);
    if (mime.isValid()) types << mime.allAncestors();
    return types;
}

QString resolveProgram(const QString& program) {
    // A bare name is looked up on PATH. When nothing is found there, the name is returned
    // unchanged.
    if (program.isEmpty() || QFileInfo(program).isAbsolute()) return program;
    const QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? program : found;
}


}  // namespace

// ---------------------------------------------------------------- DesktopShell

QString DesktopShell::mimeTypeOf(const QString& nativeFile) {
    return QMimeDatabase().mimeTypeForFile(nativeFile).name();
}

DesktopApplication DesktopShell::defaultApplication(const QString& mimeType) {
    // The user's mimeapps.list is read first, then every config directory's, then those in the
    // application directories. Missing files simply contribute nothing.
    QStringList lists;
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    lists << QDir(configHome).filePath(QStringLiteral("mimeapps.list"));
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << QDir(dir).filePath(QStringLiteral("mimeapps.list"));
    for (const QString& dir : applicationDirs()) lists << QDir(dir).filePath(QStringLiteral("mimeapps.list"));
    // Types form the outer loop, so an exact-type default in any list beats an ancestor-type
    // default in the user's own list.
    for (const QString& type : mimeAndParents(mimeType)) {
        for (const QString& list : lists) {
            const auto defaults = readGroup(list, QStringLiteral("Default Applications"));
            for (const QString& id : defaults.value(type).split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (auto app = loadApplication(id)) return *app;
        }
    }
    // Without any configured default, the first entry in directory order that lists the type or an
    // ancestor is used.
    const auto candidates = applicationsFor(mimeType);
    return candidates.isEmpty() ? DesktopApplication() : candidates.first();
}

// Results keep allApplications order. The break adds each application at most once, even when it
// lists several matching types.
QVector<DesktopApplication> DesktopShell::applicationsFor(const QString& mimeType) {
    const QStringList types = mimeAndParents(mimeType);
    QVector<DesktopApplication> out;
    for (const DesktopApplication& app : allApplications()) {
        for (const QString& t : types) {
            if (app.mimeTypes.contains(t)) {
                out << app;
                break;
            }
        }
    }
    return out;
}

QStringList DesktopShell::commandLine(const QString& exec, const QString& nativeFile) {
    // Split the Exec line: blanks separate, double quotes group, a backslash
    // escapes inside quotes.
    QStringList words;
    QString word;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar ch = exec[i];
        // Inside quotes a backslash copies the next character literally, so "a \"b\"" yields a
        // "b". A trailing lone backslash is kept as is.
        if (quoted) {
            if (ch == QLatin1Char('\\') && i + 1 < exec.size()) word += exec[++i];
            else if (ch == QLatin1Char('"')) quoted = false;
            else word += ch;
        } else if (ch == QLatin1Char('"')) {
            // `any` records a quoted word, so "" still counts as a word here. An unclosed quote
            // swallows the rest of the line.
            quoted = any = true;
        } else if (ch.isSpace()) {
            if (any || !word.isEmpty()) words << word;
            word.clear();
            any = false;
        } else {
            word += ch;
        }
    }
    if (any || !word.isEmpty()) words << word;

    QStringList out;
    bool fileGiven = false;
    for (const QString& w : words) {
        // Only whole words count. "--file=%f" is expanded below, where its %f is dropped, giving
        // "--file=" with the file appended at the end.
        if (w == QLatin1String("%f") || w == QLatin1String("%F") || w == QLatin1String("%u") || w == QLatin1String("%U")) {
            out << nativeFile;  // the whole name, one argument
            fileGiven = true;
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < w.size(); ++i) {
            if (w[i] == QLatin1Char('%') && i + 1 < w.size()) {
                if (w[i + 1] == QLatin1Char('%')) expanded += QLatin1Char('%');
                // "%i" or "%c" vanish entirely. A '%' at the very end of a word survives because
                // nothing follows it.
                ++i;  // any other field code is dropped
            } else {
                expanded += w[i];
            }
        }
        // Words that held only field codes disappear here, and so do empty quoted words.
        if (!expanded.isEmpty()) out << expanded;
    }
    // Example: Exec "gedit" gives ["gedit", file]. An empty Exec gives an empty list, which
    // callers treat as failure.
    if (!fileGiven && !out.isEmpty()) out << nativeFile;
    return out;
}

QString DesktopShell::findProgram(const QString& file) {
    const QString native = nativePath(file);
    // Unlike open, findProgram requires a regular file, so a directory yields "".
    if (!QFileInfo(native).isFile()) return QString();
    const DesktopApplication app = defaultApplication(mimeTypeOf(native));
    if (app.id.isEmpty()) return QString();
    const QStringList command = commandLine(app.exec, native);
    // The program is resolved but not started.
    return command.isEmpty() ? QString() : resolveProgram(command.first());
}

int DesktopShell::open(const QString& file) {
    const QString native = nativePath(file);
    // Only existence is checked here, so a directory passes and is handled by its MIME type.
    if (!QFileInfo::exists(native)) return SE_ERR_FNF;
    const DesktopApplication app = defaultApplication(mimeTypeOf(native));
    if (app.id.isEmpty()) return SE_ERR_NOASSOC;
    QStringList command = commandLine(app.exec, native);
    if (command.isEmpty()) return SE_ERR_NOASSOC;
    // takeFirst leaves exactly the arguments, with the file among them as a single entry.
    const QString program = resolveProgram(command.takeFirst());
    return start(program, command) ? SE_OK : SE_ERR_ACCESSDENIED;
}

bool DesktopShell::openWith(const QString& file) {
    const QString native = nativePath(file);
    if (!QFileInfo::exists(native)) return false;
    QVector<DesktopApplication> candidates = applicationsFor(mimeTypeOf(native));
    // When no entry lists the type, the user chooses among every installed application.
    if (candidates.isEmpty()) candidates = allApplications();
    const int chosen = chooseApplication(native, candidates);
    // Rejects cancellation (-1) and any index an override of chooseApplication might return out of
    // range.
    if (chosen < 0 || chosen >= candidates.size()) return false;
    QStringList command = commandLine(candidates[chosen].exec, native);
    if (command.isEmpty()) return false;
    const QString program = resolveProgram(command.takeFirst());
    return start(program, command);
}

QIcon DesktopShell::programIcon(const QString& file) {
    const QString native = nativePath(file);
    const QString mimeType = mimeTypeOf(native);
    const DesktopApplication app = defaultApplication(mimeType);
    if (!app.icon.isEmpty()) {
        // An absolute Icon value is loaded as a file; any other value is looked up in the icon
        // theme.
        const QIcon icon = QFileInfo(app.icon).isAbsolute() ? QIcon(app.icon) : QIcon::fromTheme(app.icon);
        if (!icon.isNull()) return icon;
    }
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeType);
    // Falls back to the MIME type's own theme icon, then its generic icon. The result may still be
    // null.
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
    return icon;
}

bool DesktopShell::start(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

int DesktopShell::chooseApplication(const QString& file, const QVector<DesktopApplication>& candidates) {
    if (candidates.isEmpty()) return -1;
    QStringList names;
    for (const auto& app : candidates) names << app.name;
    bool ok = false;
    // The list is not editable and starts at index 0. indexOf finds the first match, so two
    // entries with the same Name both map to the first.
    const QString name = QInputDialog::getItem(QApplication::activeWindow(), QStringLiteral("Öffnen mit"),
                                               QStringLiteral("Programm für \"%1\":").arg(QFileInfo(file).fileName()),
                                               names, 0, false, &ok);
    return ok ? int(names.indexOf(name)) : -1;
}

// ---------------------------------------------------------------- RecordingShell

QString RecordingShell::programOf(const QString& file) const {
    // Lower-casing matches the keys that setProgram stores.
    return m_programs.value(FileSystem::GetExtensionName(file).toLower());
}

QString RecordingShell::findProgram(const QString& file) {
    const QString program = programOf(file);
    m_calls << Call{QStringLiteral("find"), file, QString(), {}};
    return program;
}

int RecordingShell::open(const QString& file) {
    const QString program = programOf(file);
    // The native file is recorded as an argument only when a program was found, matching SE_OK
    // versus SE_ERR_NOASSOC.
    m_calls << Call{QStringLiteral("open"), file, program, program.isEmpty() ? QStringList() : QStringList{nativePath(file)}};
    return program.isEmpty() ? SE_ERR_NOASSOC : SE_OK;
}

bool RecordingShell::openWith(const QString& file) {
    m_calls << Call{QStringLiteral("openwith"), file, m_openWith,
                    m_openWith.isEmpty() ? QStringList() : QStringList{nativePath(file)}};
    // An empty m_openWith, the default, behaves like a cancelled dialog.
    return !m_openWith.isEmpty();
}

QIcon RecordingShell::programIcon(const QString& file) {
    m_calls << Call{QStringLiteral("icon"), file, QString(), {}};
    if (programOf(file).isEmpty()) return QIcon();
    // A known extension yields a non-null 16×16 icon, and an unknown one yields a null icon, so
    // tests can tell the two cases apart.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkCyan);
    return QIcon(pixmap);
}

using ShellSlot = ServiceSlot<ShellService, DesktopShell>;

ShellService& shell() { return ShellSlot::instance().get(); }

// Returns the previously installed service, so a test can restore it afterwards.
std::unique_ptr<ShellService> setShell(std::unique_ptr<ShellService> service) {
    return ShellSlot::instance().set(std::move(service));
}

}  // namespace kv
