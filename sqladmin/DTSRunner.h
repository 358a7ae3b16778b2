#pragma once
// DTSRunner (KVBSql7Uti.DTSRunner): runs one data transformation package
// from a package storage file, typically to copy an old database into a new
// one. Before the run it replaces the package's connections by those the
// host registered, sets commit size, error limit and destination database of
// the data pumps, points every task's exception file and the package log at
// the host's files, and may write the prepared package back (never with a
// password: after such a save the registered passwords are set again on the
// reloaded package). The package's events feed the progress window; the
// result is shown through the error reporting or, in batch mode, left in
// StatusDesc.
//
// The registered passwords live only in this object's memory.

#include "platform/object/Variant.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace DTS {
class Package;
}

namespace KVBSql7Uti {

class ProgressForm;

enum kvDTSErrorsEnum : int32_t {
    kvDTSErrConnectionInvalid = int32_t(0x80040000u + 5000),
    kvDTSErrDBNameMissing = int32_t(0x80040000u + 5001),
};

class DTSRunner : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString StatusDesc READ StatusDesc)
    Q_PROPERTY(QString ProgressCaption READ ProgressCaption WRITE setProgressCaption)
    Q_PROPERTY(QString PackageLog READ PackageLog WRITE setPackageLog)
    Q_PROPERTY(QString TaskLog READ TaskLog WRITE setTaskLog)
    Q_PROPERTY(int CommitRows READ CommitRows WRITE setCommitRows)
    Q_PROPERTY(bool BatchMode READ BatchMode WRITE setBatchMode)
    Q_PROPERTY(bool Success READ Success)

public:
    explicit DTSRunner(QObject* parent = nullptr);
    ~DTSRunner() override;

    // The result text of the last run in batch mode; empty otherwise.
    QString StatusDesc() const { return m_statusDesc; }
    // Caption of the progress window; empty keeps the window's own.
    QString ProgressCaption() const { return m_progressCaption; }
    void setProgressCaption(const QString& v) { m_progressCaption = v; }
    // The package's log file.
    QString PackageLog() const { return m_packageLog; }
    void setPackageLog(const QString& v) { m_packageLog = v; }
    // Every task's exception file, named in the failure texts.
    QString TaskLog() const { return m_taskLog; }
    void setTaskLog(const QString& v) { m_taskLog = v; }
    // Commit size of every data pump; 0 commits each pump once at its end.
    int CommitRows() const { return m_commitRows; }
    void setCommitRows(int v) { m_commitRows = v; }
    // No cancel button and no message boxes; the result goes to StatusDesc.
    bool BatchMode() const { return m_batchMode; }
    void setBatchMode(bool on) { m_batchMode = on; }
    // True when the last run had no failure.
    bool Success() const { return !m_failed; }

    // Registers the connection `connectionname`; the number of the package
    // connection it replaces is the number its name ends in ("Ziel2" is
    // connection 2). Without a server it is a Jet file. Raises
    // kvDTSErrDBNameMissing when dbname is empty.
    Q_INVOKABLE void SetConnectionProperties(const QString& connectionname, const QString& servername,
                                             const QString& dbname, const QString& user, const QString& password);
    // Runs the package `packagename` of the storage file `filename` with the
    // progress window (owned by `frm` when it is a window). Loading and
    // listing errors close the window and go back to the caller.
    Q_INVOKABLE void RunPackage(const QString& packagename, const QString& filename, kv::Variant& frm);
    Q_INVOKABLE void RunPackage(const QString& packagename, const QString& filename, kv::Variant& frm,
                                kv::Variant& SaveToFile);
    // The description of a step or task of that name, else the name.
    Q_INVOKABLE kv::Variant StepOrTaskDesc(const QString& name) const;

    // The package object and the progress window of the last run (the
    // window is gone once it was closed).
    DTS::Package& package() const { return *m_Package; }
    ProgressForm* progressWindow() const { return m_progress; }

private:
    struct ConnectionProperties {
        QString serverName, userName, password, dbName;
    };

    void attachPackage();
    void loadPackage(DTS::Package& package, const QString& packagename, const QString& filename);
    static void RunStepsInMainThread(DTS::Package& package);
    void listSteps();
    void replaceConnections();
    void NewJetConnection(int number, const QString& database, const QString& user, const QString& password);
    void NewSqlConnection(int number, const QString& database, const QString& server, const QString& user,
                          const QString& password);
    // A connection of the provider as the package is given it: Jet takes the
    // file as its data source, the server its name and the database as catalog.
    void addConnection(const QString& provider, int number, const QString& dataSource, const QString& catalog,
                       const QString& user, const QString& password);
    void PrepareDataPumpTasks(const QString& database);
    void SetTaskExceptionFiles();
    void restorePasswords();
    void report();
    void closeProgress();
    void progress(const QString& status, const QString& source, int count, const QString& errorText);
    bool canceledInWindow() const;

    QPointer<ProgressForm> m_progress;
    std::vector<std::pair<QString, ConnectionProperties>> m_connections;
    QString m_progressCaption, m_packageLog, m_taskLog;
    QHash<QString, QString> m_descriptions;
    int m_commitRows = 0;
    int m_stepErrors = 0;  // step errors collected for the final message
    bool m_failed = false;
    bool m_taskLogLost = false;  // a pump could not write rows it rejected into TaskLog
    bool m_batchMode = false;
    bool m_running = false;  // a RunPackage is on the stack
    QString m_statusDesc;
    std::shared_ptr<DTS::Package> m_Package;
};

// The number a registered connection name ends in: all its trailing digits
// ("Quelle12" is 12); -1 when it ends in no digit or the number is too large.
int connectionNumber(const QString& name);
// A data pump destination moved into `database`: "[Alt].[dbo].[Kunden]"
// becomes "[Neu].[dbo].[Kunden]"; a name without ".[dbo]" stays as it is.
QString movedDestination(const QString& objectName, const QString& database);

}  // namespace KVBSql7Uti
