#include "platform/services/FileDialogs.h"

#include "platform/services/ServiceSlot_p.h"
#include "platform/services/Services.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QWidget>

namespace kv {

namespace {

QWidget* ownerWidget(long long handle) {
    if (handle == 0) return nullptr;
    return QWidget::find(WId(handle));
}

QString qtPatterns(const QString& windowsPatterns) {
    QStringList out;
    for (QString p : windowsPatterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        p = p.trimmed();
        out << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);
    }
    return out.join(QLatin1Char(' '));
}

}  // namespace

QStringList QtFileDialogs::qtFilters(const QString& filter) {
    if (filter.isEmpty()) return {};
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (parts.size() == 1) return {qtPatterns(parts[0])};
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Qt reads the patterns from the last parentheses: a description
        // that shows its own patterns gets ours in their place.
        static const QRegularExpression shownPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
        const QString description = QString(parts[i]).remove(shownPatterns).trimmed();
        const QString patterns = qtPatterns(parts[i + 1]);
        out << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out;
}

bool QtFileDialogs::selectFile(const FileDialogRequest& request, QString& directory, QString& fileName) {
    // On the heap and watched: an owner deleted while the dialog is open takes
    // the dialog with it (one on the stack would be freed twice); exec() then
    // returns and the choice is "cancelled".
    const QPointer<QFileDialog> dialog = new QFileDialog(ownerWidget(request.owner), request.title);
    const auto release = qScopeGuard([&] { delete dialog.data(); });
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(request.mustExist && !request.save ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = qtFilters(request.filter);
    if (!filters.isEmpty()) dialog->setNameFilters(filters);
    if (filters.size() > 1 && request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog->selectNameFilter(filters[request.filterIndex - 1]);
    if (!request.initialDir.isEmpty()) dialog->setDirectory(nativePath(request.initialDir));
    if (!request.defaultExt.isEmpty()) dialog->setDefaultSuffix(request.defaultExt);
    if (!request.overwritePrompt) dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!request.fileName.isEmpty()) {
        const QFileInfo start(nativePath(request.fileName));
        if (request.fileName.contains(QLatin1Char('\\')) || request.fileName.contains(QLatin1Char('/')))
            dialog->setDirectory(start.absolutePath());
        dialog->selectFile(start.fileName());
    }
    if (dialog->exec() != QDialog::Accepted || !dialog || dialog->selectedFiles().isEmpty()) return false;
    const QFileInfo chosen(dialog->selectedFiles().first());
    directory = textPath(QDir::cleanPath(chosen.absolutePath()));
    // Also the root's "\": the caller adds one before the name.
    if (directory.endsWith(QLatin1Char('\\'))) directory.chop(1);
    fileName = chosen.fileName();
    return true;
}

QString QtFileDialogs::selectFolder(const FolderDialogRequest& request) {
    const QPointer<QFileDialog> dialog = new QFileDialog(ownerWidget(request.owner), request.title);
    const auto release = qScopeGuard([&] { delete dialog.data(); });
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    if (!request.startFolder.isEmpty()) dialog->setDirectory(nativePath(request.startFolder));
    if (dialog->exec() != QDialog::Accepted || !dialog || dialog->selectedFiles().isEmpty()) return QString();
    return textPath(QDir::cleanPath(dialog->selectedFiles().first()));
}

using DialogSlot = ServiceSlot<FileDialogService, QtFileDialogs>;

FileDialogService& fileDialogs() { return DialogSlot::instance().get(); }

std::unique_ptr<FileDialogService> setFileDialogs(std::unique_ptr<FileDialogService> service) {
    return DialogSlot::instance().set(std::move(service));
}

}  // namespace kv
