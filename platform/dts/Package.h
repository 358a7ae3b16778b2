#pragma once
// The data transformation package object model (type library DTS): a package
// of connections, tasks and the steps that run them, with its events. Tasks
// are data pumps (rows from one connection into a table of another) and SQL
// statements. Packages are kept in storage files of our own (JSON) that
// never hold a password.

#include "platform/object/Export.h"
#include "platform/object/Variant.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace kv {
class Dictionary;
}

namespace DTS KV_PUBLIC {

enum DTSStepExecResult { DTSStepExecResult_Success = 0, DTSStepExecResult_Failure = 1 };
enum DTSStepExecStatus {
    DTSStepExecStat_Waiting = 1,
    DTSStepExecStat_InProgress = 2,
    DTSStepExecStat_Inactive = 3,
    DTSStepExecStat_Completed = 4,
};
enum DTSStepPrecedenceBasis { DTSStepPrecedenceBasis_ExecStatus = 0, DTSStepPrecedenceBasis_ExecResult = 1 };

// Errors of the package model (numbers offset from 0x80040000).
enum DTSError {
    DTSErr_PackageNotFound = 0x1000,
    DTSErr_BadStorageFile,
    DTSErr_WrongPassword,
    DTSErr_ConnectionNotFound,
    DTSErr_UnknownTaskType,
    DTSErr_TooManyErrors,
    DTSErr_Canceled,
    DTSErr_NoDestination,
    DTSErr_StepFailed,
    DTSErr_RowsRejected,             // a pump finished its rows, some went to the exception file
    DTSErr_BadPrecedence,            // a constraint names no step, or steps wait on each other in a circle
    DTSErr_NotUnique,                // two objects of one collection share a name (or two connections an ID)
    DTSErr_OwnerOnly,                // the package was opened with the operator password, or lacks an owner password
    DTSErr_FileBusy,                 // another program holds the storage file's lock too long
    DTSErr_ExceptionFileNotWritten,  // a pump rejected rows that its exception file could not take
};

// An ordered list of named objects: Item by position (from 1) or by name
// (without regard to case), Count, Remove, For Each.
class NamedList : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Item")
    Q_CLASSINFO("DispId.0", "Item")
    Q_CLASSINFO("DispId.-4", "NewEnum")
    Q_PROPERTY(int Count READ Count)
public:
    using QObject::QObject;
    int Count() const { return int(m_items.size()); }
    Q_INVOKABLE kv::ObjectRef Item(const kv::Variant& index) const;
    Q_INVOKABLE void Remove(const kv::Variant& index);
    Q_INVOKABLE kv::Variant NewEnum() const;
    // Whether an object of that name (without regard to case) is listed.
    bool contains(const QString& name) const;

    template <class T>
    std::shared_ptr<T> at(int i) const {  // 0-based
        return std::static_pointer_cast<T>(m_items.at(size_t(i)));
    }
    void clear() { m_items.clear(); }
    // Takes the items of `other` in place of its own (a load that succeeded).
    void takeItems(NamedList& other) { m_items = std::move(other.m_items); }

protected:
    // Raises 457 when an object of that name is already listed.
    void append(const kv::ObjectRef& item);

protected:
    // What Item finds an object by: its Name.
    virtual QString keyOf(const kv::ObjectRef& item) const;

private:
    int indexOf(const kv::Variant& index) const;  // 0-based, raises 9 / 5
    std::vector<kv::ObjectRef> m_items;
};

class Connection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER m_name)
    Q_PROPERTY(QString Description MEMBER m_description)
    Q_PROPERTY(int ID MEMBER m_id)
    Q_PROPERTY(QString ProviderID MEMBER m_providerId)
    Q_PROPERTY(QString DataSource MEMBER m_dataSource)
    Q_PROPERTY(QString Catalog MEMBER m_catalog)
    Q_PROPERTY(QString UserID MEMBER m_userId)
    Q_PROPERTY(QString Password MEMBER m_password)
    Q_PROPERTY(bool UseTrustedConnection MEMBER m_trusted)
    Q_PROPERTY(bool Reusable MEMBER m_reusable)
    Q_PROPERTY(bool ConnectImmediate MEMBER m_connectImmediate)
    Q_PROPERTY(int ConnectionTimeout MEMBER m_timeout)
    Q_PROPERTY(bool UseDSL MEMBER m_useDsl)
    Q_PROPERTY(kv::ObjectRef ConnectionProperties READ ConnectionProperties)
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;
    // Further provider settings by name, added to the connect string.
    kv::ObjectRef ConnectionProperties() const;
    // The ADO connect string for this connection (values quoted as needed).
    QString connectString() const;

    QString m_name, m_description, m_providerId, m_dataSource, m_catalog, m_userId, m_password;
    int m_id = 0;
    int m_timeout = 60;
    bool m_trusted = false, m_reusable = true, m_connectImmediate = false, m_useDsl = false;
    std::shared_ptr<kv::Dictionary> m_properties;
};

class Connections : public NamedList {
    Q_OBJECT
public:
    using NamedList::NamedList;
    // A new connection of that provider, not yet in the list.
    Q_INVOKABLE kv::ObjectRef New(const QString& ProviderID);
    Q_INVOKABLE void Add(const kv::ObjectRef& connection);
    std::shared_ptr<Connection> byId(int id) const;  // nullptr when none
};

class PrecedenceConstraint : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString StepName MEMBER m_stepName)
    Q_PROPERTY(int PrecedenceBasis MEMBER m_basis)
    Q_PROPERTY(int Value MEMBER m_value)
public:
    using QObject::QObject;
    QString m_stepName;
    int m_basis = DTSStepPrecedenceBasis_ExecResult;
    int m_value = DTSStepExecResult_Success;
};

class PrecedenceConstraints : public NamedList {
    Q_OBJECT
public:
    using NamedList::NamedList;
    // "On success" of that step unless changed.
    Q_INVOKABLE kv::ObjectRef New(const QString& StepName);
    Q_INVOKABLE void Add(const kv::ObjectRef& constraint);

protected:
    // Item by name finds the (first) constraint on the step of that name.
    QString keyOf(const kv::ObjectRef& item) const override;
};

class Step : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER m_name)
    Q_PROPERTY(QString Description MEMBER m_description)
    Q_PROPERTY(QString TaskName MEMBER m_taskName)
    Q_PROPERTY(bool ExecuteInMainThread MEMBER m_mainThread)
    Q_PROPERTY(bool FailPackageOnError MEMBER m_failPackage)
    Q_PROPERTY(bool DisableStep MEMBER m_disabled)
    Q_PROPERTY(int ExecutionResult READ ExecutionResult)
    Q_PROPERTY(int ExecutionStatus READ ExecutionStatus)
    Q_PROPERTY(kv::ObjectRef PrecedenceConstraints READ precedence)
public:
    explicit Step(QObject* parent = nullptr);
    int ExecutionResult() const { return m_result; }
    int ExecutionStatus() const { return m_status; }
    kv::ObjectRef precedence() const { return m_precedence; }

    QString m_name, m_description, m_taskName;
    bool m_mainThread = false, m_disabled = false;
    bool m_failPackage = false;  // its failure ends the run and fails the package, as FailOnError does for all
    int m_result = DTSStepExecResult_Success;
    int m_status = DTSStepExecStat_Waiting;
    std::shared_ptr<PrecedenceConstraints> m_precedence;
};

class Steps : public NamedList {
    Q_OBJECT
public:
    using NamedList::NamedList;
    Q_INVOKABLE kv::ObjectRef New();
    Q_INVOKABLE void Add(const kv::ObjectRef& step);
};

class Package;
class CustomTask;

// What a task needs while it runs: the package's open connections and its
// events.
class TaskContext {
public:
    virtual ~TaskContext() = default;
    // An open ADO connection for the connection of that ID (raises).
    virtual kv::ObjectRef connection(int id) = 0;
    virtual void progress(const QString& description, int rows) = 0;
    // True when the host asked to cancel.
    virtual bool queryCancel() = 0;
};

// A task's own settings and work: a data pump or an SQL statement.
class CustomTask : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER m_name)
    Q_PROPERTY(QString Description MEMBER m_description)
public:
    using QObject::QObject;
    virtual QString customTaskId() const = 0;
    // Raises a ComError when the task fails.
    virtual void execute(TaskContext& context) = 0;
    QString m_name, m_description;
};

class Task : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(QString Description READ Description WRITE setDescription)
    Q_PROPERTY(QString CustomTaskID READ CustomTaskID)
    Q_PROPERTY(kv::ObjectRef CustomTask READ customTaskRef)
public:
    explicit Task(std::shared_ptr<DTS::CustomTask> custom, QObject* parent = nullptr);
    QString Name() const { return m_custom->m_name; }
    void setName(const QString& v) { m_custom->m_name = v; }
    QString Description() const { return m_custom->m_description; }
    void setDescription(const QString& v) { m_custom->m_description = v; }
    QString CustomTaskID() const { return m_custom->customTaskId(); }
    kv::ObjectRef customTaskRef() const { return m_custom; }
    DTS::CustomTask& custom() const { return *m_custom; }

private:
    std::shared_ptr<DTS::CustomTask> m_custom;
};

class Tasks : public NamedList {
    Q_OBJECT
public:
    using NamedList::NamedList;
    // "DTSDataPumpTask" or "DTSExecuteSQLTask"; other kinds raise.
    Q_INVOKABLE kv::ObjectRef New(const QString& CustomTaskID);
    Q_INVOKABLE void Add(const kv::ObjectRef& task);
};

class Package : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER m_name)
    Q_PROPERTY(QString Description MEMBER m_description)
    Q_PROPERTY(QString LogFileName MEMBER m_logFile)
    Q_PROPERTY(bool FailOnError MEMBER m_failOnError)
    Q_PROPERTY(kv::ObjectRef Connections READ connectionsRef)
    Q_PROPERTY(kv::ObjectRef Steps READ stepsRef)
    Q_PROPERTY(kv::ObjectRef Tasks READ tasksRef)
public:
    explicit Package(QObject* parent = nullptr);
    ~Package() override;

    // Reads the package `Name` (the only one when left out) from a storage
    // file. `Password` is the owner password it was saved with (the package
    // may be run and saved), or its operator password (it may be run only).
    // The connections come back without passwords: the caller sets them. A
    // load that fails leaves the package as it was. The rules: top of
    // Storage.cpp.
    Q_INVOKABLE void LoadFromStorageFile(const QString& UncFile, const QString& Password,
                                         const kv::Variant& PackageID = kv::Variant::missing(),
                                         const kv::Variant& VersionID = kv::Variant::missing(),
                                         const kv::Variant& Name = kv::Variant::missing(),
                                         const kv::Variant& pVarPersistStgOfHost = kv::Variant::missing());
    // Writes the package into the file (replacing one of the same name, keeping
    // the others). No password is written; the owner and operator passwords
    // are kept as salted hashes that LoadFromStorageFile checks; an operator
    // password needs an owner password. With bReusePasswords (the default)
    // a package saved without passwords keeps those it was loaded with.
    Q_INVOKABLE void SaveToStorageFile(const QString& UncFile,
                                       const kv::Variant& OwnerPassword = kv::Variant::missing(),
                                       const kv::Variant& OperatorPassword = kv::Variant::missing(),
                                       const kv::Variant& pVarPersistStgOfHost = kv::Variant::missing(),
                                       const kv::Variant& bReusePasswords = kv::Variant::missing());
    // Runs the steps in order, each once its precedence constraints are met,
    // on the calling thread; the events come during the call. A package
    // whose constraints name no step or go round in a circle is refused
    // before any step runs (OnError, then Execute raises). Cancel is asked
    // before each step and inside the tasks; a cancelled run is a failed
    // one. With FailOnError the first failing step ends the run and Execute
    // raises naming that step and its error; so does a failing step whose
    // FailPackageOnError is set.
    Q_INVOKABLE void Execute();
    // Empties the package.
    Q_INVOKABLE void UnInitialize();

    kv::ObjectRef connectionsRef() const { return m_connections; }
    kv::ObjectRef stepsRef() const { return m_steps; }
    kv::ObjectRef tasksRef() const { return m_tasks; }
    DTS::Connections& connections() const { return *m_connections; }
    DTS::Steps& steps() const { return *m_steps; }
    DTS::Tasks& tasks() const { return *m_tasks; }

signals:
    void OnStart(QString EventSource);
    void OnProgress(QString EventSource, QString ProgressDescription, int PercentComplete, int ProgressCountLow,
                    int ProgressCountHigh);
    void OnFinish(QString EventSource);
    void OnError(QString EventSource, int ErrorCode, QString Source, QString Description, QString HelpFile,
                 int HelpContext, QString IDofInterfaceWithError, bool& pbCancel);
    void OnQueryCancel(QString EventSource, bool& pbCancel);

public:
    QString m_name, m_description, m_logFile;
    bool m_failOnError = false;

private:
    class Run;
    std::shared_ptr<DTS::Connections> m_connections;
    std::shared_ptr<DTS::Steps> m_steps;
    std::shared_ptr<DTS::Tasks> m_tasks;
    // The password records the package was loaded with (kept for a save
    // that reuses them) and whether it was opened with the operator's.
    QVariantMap m_passwordRecords;
    bool m_operatorOnly = false;
};

}  // namespace DTS
