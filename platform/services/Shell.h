#pragma once
// The desktop shell as the components use it: which program opens a file,
// open a file with it, let the user choose a program ("open with"), and the
// program's icon. The real service reads the desktop's MIME database and
// its application entries (xdg); a recording double serves the tests.
//
// A file always reaches the program as one argument of its own, never
// through a shell, whatever blanks or quotes its name holds.

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QVector>
#include "platform/object/Export.h"

#include <memory>

namespace kv KV_PUBLIC {

// Results of `open`, as the shell's ShellExecute gives them: above 32 is
// success.
enum ShellResult : int {
    SE_ERR_FNF = 2,             // the file does not exist
    SE_ERR_NOASSOC = 31,        // no program opens files of this kind
    SE_ERR_ACCESSDENIED = 5,    // the program could not be started
    SE_OK = 42,
};

class ShellService {
public:
    virtual ~ShellService() = default;
    // The program (its executable path) that opens the file; "" when none or
    // when the file does not exist.
    virtual QString findProgram(const QString& file) = 0;
    // Starts the file's program on the file and returns at once.
    virtual int open(const QString& file) = 0;
    // Lets the user pick a program for the file and starts it; false when
    // the user cancels or nothing could be started.
    virtual bool openWith(const QString& file) = 0;
    // The icon of the program that opens the file (or of the file's kind);
    // a null icon when there is none.
    virtual QIcon programIcon(const QString& file) = 0;
};

// One application entry of the desktop.
struct DesktopApplication {
    QString id;        // "org.gnome.gedit.desktop"
    QString name;      // "Text Editor"
    QString exec;      // the Exec line
    QString icon;      // icon name or path
    QStringList mimeTypes;
};

class DesktopShell : public ShellService {
public:
    QString findProgram(const QString& file) override;
    int open(const QString& file) override;
    bool openWith(const QString& file) override;
    QIcon programIcon(const QString& file) override;

    // The MIME type of the file (by content and name).
    static QString mimeTypeOf(const QString& nativeFile);
    // The default application for a MIME type (mimeapps.list, then the
    // first entry that lists the type); its id is empty when none.
    static DesktopApplication defaultApplication(const QString& mimeType);
    // Every application that lists the MIME type or one of its parents.
    static QVector<DesktopApplication> applicationsFor(const QString& mimeType);
    // The program and arguments of an Exec line for one file: %f %F %u %U
    // become the file as one argument, other field codes are dropped, and
    // the file is appended when the line has no field code for it.
    static QStringList commandLine(const QString& exec, const QString& nativeFile);

protected:
    // Starts a program detached; false when it cannot be started.
    virtual bool start(const QString& program, const QStringList& arguments);
    // Asks the user for one of the applications; -1 when cancelled.
    virtual int chooseApplication(const QString& file, const QVector<DesktopApplication>& candidates);
};

// Test double: records every call; programs are looked up by file ending in
// a table the test fills ("txt" -> "/usr/bin/gedit"); a file whose ending
// has no program gives "" and SE_ERR_NOASSOC. Missing files are not checked.
class RecordingShell : public ShellService {
public:
    struct Call {
        QString verb;        // "find", "open", "openwith", "icon"
        QString file;
        QString program;     // what was started ("" when nothing)
        QStringList arguments;  // the native file name as the one argument
    };
    void setProgram(const QString& extension, const QString& program) { m_programs[extension.toLower()] = program; }
    // The answer of the next openWith calls (default: the user cancels).
    void setOpenWithProgram(const QString& program) { m_openWith = program; }

    QString findProgram(const QString& file) override;
    int open(const QString& file) override;
    bool openWith(const QString& file) override;
    QIcon programIcon(const QString& file) override;

    const QVector<Call>& calls() const { return m_calls; }

private:
    QString programOf(const QString& file) const;
    QHash<QString, QString> m_programs;
    QString m_openWith;
    QVector<Call> m_calls;
};

// The shell service of the process (the desktop's unless a test installed
// a double); `setShell` installs one (nullptr: the desktop's) and returns
// the one it replaces.
ShellService& shell();
std::unique_ptr<ShellService> setShell(std::unique_ptr<ShellService> service);

}  // namespace kv
