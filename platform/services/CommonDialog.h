#pragma once
// The file open and save dialog class (ProgID "MSComDlg.CommonDialog"):
// properties describe the dialog, ShowOpen/ShowSave show it modally through
// the installed file-dialog service (kv::fileDialogs()). The dialog
// remembers the folder of the last chosen file and starts there next time
// when InitDir is empty.

#include <QObject>
#include <QString>
#include "platform/object/Export.h"

namespace MSComDlg KV_PUBLIC {

// Flags of the file dialogs.
enum FileOpenConstants : int {
    cdlOFNReadOnly = 0x1,
    cdlOFNOverwritePrompt = 0x2,
    cdlOFNHideReadOnly = 0x4,
    cdlOFNNoChangeDir = 0x8,
    cdlOFNNoValidate = 0x100,
    cdlOFNAllowMultiselect = 0x200,
    cdlOFNExtensionDifferent = 0x400,
    cdlOFNPathMustExist = 0x800,
    cdlOFNFileMustExist = 0x1000,
    cdlOFNCreatePrompt = 0x2000,
    cdlOFNExplorer = 0x80000,
};
// The error raised by a cancelled dialog when CancelError is True.
constexpr int cdlCancel = 32755;

class CommonDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Filter READ Filter WRITE setFilter)
    Q_PROPERTY(int FilterIndex READ FilterIndex WRITE setFilterIndex)
    Q_PROPERTY(QString InitDir READ InitDir WRITE setInitDir)
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)
    Q_PROPERTY(QString FileTitle READ FileTitle)
    Q_PROPERTY(QString DefaultExt READ DefaultExt WRITE setDefaultExt)
    Q_PROPERTY(QString DialogTitle READ DialogTitle WRITE setDialogTitle)
    Q_PROPERTY(int Flags READ Flags WRITE setFlags)
    Q_PROPERTY(bool CancelError READ CancelError WRITE setCancelError)
    Q_PROPERTY(int hWndOwner READ hWndOwner WRITE sethWndOwner)
public:
    QString Filter() const { return m_filter; }
    void setFilter(const QString& filter) { m_filter = filter; }
    int FilterIndex() const { return m_filterIndex; }
    void setFilterIndex(int index) { m_filterIndex = index; }
    QString InitDir() const { return m_initDir; }
    void setInitDir(const QString& dir) { m_initDir = dir; }
    // The full name of the chosen file as a text path ("\" separators).
    QString FileName() const { return m_fileName; }
    void setFileName(const QString& name) { m_fileName = name; }
    // The chosen file's name without its folder.
    QString FileTitle() const;
    QString DefaultExt() const { return m_defaultExt; }
    void setDefaultExt(const QString& ext) { m_defaultExt = ext; }
    QString DialogTitle() const { return m_title; }
    void setDialogTitle(const QString& title) { m_title = title; }
    int Flags() const { return m_flags; }
    void setFlags(int flags) { m_flags = flags; }
    bool CancelError() const { return m_cancelError; }
    void setCancelError(bool on) { m_cancelError = on; }
    int hWndOwner() const { return m_owner; }
    void sethWndOwner(int handle) { m_owner = handle; }

    // Shows the dialog. On confirmation FileName holds the chosen file (with
    // DefaultExt added when typed without an ending); on cancellation
    // FileName stays and, with CancelError True, error 32755 is raised.
    Q_INVOKABLE void ShowOpen();
    Q_INVOKABLE void ShowSave();

    // The folder the next dialog starts in when InitDir is empty.
    QString lastFolder() const { return m_lastFolder; }

private:
    void show(bool save);

    QString m_filter;
    int m_filterIndex = 0;
    QString m_initDir;
    QString m_fileName;
    QString m_defaultExt;
    QString m_title;
    int m_flags = 0;
    bool m_cancelError = false;
    int m_owner = 0;
    QString m_lastFolder;
};

}  // namespace MSComDlg
