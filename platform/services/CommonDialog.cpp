#include "platform/services/CommonDialog.h"

#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/FileDialogs.h"
#include "platform/services/Services.h"

namespace MSComDlg {

KV_REGISTER_CLASS(CommonDialog, "MSComDlg.CommonDialog", "{F9043C85-F6F2-101A-A3C9-08002B2F49FB}");

QString CommonDialog::FileTitle() const { return kv::FileSystem::GetFileName(m_fileName); }

void CommonDialog::ShowOpen() { show(false); }
void CommonDialog::ShowSave() { show(true); }

void CommonDialog::show(bool save) {
    kv::FileDialogRequest request;
    request.owner = m_owner;
    request.save = save;
    request.title = m_title;
    request.fileName = m_fileName;
    request.filter = m_filter;
    request.filterIndex = m_filterIndex;
    request.mustExist = !save && (m_flags & cdlOFNFileMustExist);
    request.overwritePrompt = save && (m_flags & cdlOFNOverwritePrompt);
    request.defaultExt = m_defaultExt;
    request.initialDir = m_initDir.isEmpty() ? m_lastFolder : m_initDir;
    QString directory, name;
    if (!kv::fileDialogs().selectFile(request, directory, name)) {
        if (m_cancelError) kv::raise(cdlCancel, QStringLiteral("CommonDialog"), QStringLiteral("Cancel was selected."));
        return;
    }
    if (!m_defaultExt.isEmpty() && !name.contains(QLatin1Char('.'))) {
        QString ext = m_defaultExt;
        if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
        name += QLatin1Char('.') + ext;
    }
    m_lastFolder = directory;
    m_fileName = directory + QLatin1Char('\\') + name;
}

}  // namespace MSComDlg
