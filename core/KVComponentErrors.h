#pragma once
// The ordered, keyless list of component error records with counters by
// severity. The counters count every Add since the last Clear; Remove
// leaves them as they are.

#include "core/KVComponentError.h"

#include <QObject>

#include <memory>
#include <vector>

namespace KVHCore {

class KVComponentErrors : public QObject {
    Q_OBJECT
    Q_CLASSINFO("InterfaceId", "{B7F7141E-90CA-4B9E-8774-DA85089950DD}")
    Q_CLASSINFO("DefaultMember", "Item")
    Q_CLASSINFO("Optional.Add", "Source=\"\"; Description=\"\"; HelpFile=\"\"")
    Q_CLASSINFO("DispId.0", "Item")
    Q_CLASSINFO("DispId.-4", "NewEnum")
    Q_PROPERTY(int InfoCount READ InfoCount)
    Q_PROPERTY(int SystemErrorCount READ SystemErrorCount)
    Q_PROPERTY(int ErrorCount READ ErrorCount)
    Q_PROPERTY(int GraveErrorCount READ GraveErrorCount)
    Q_PROPERTY(int WarningCount READ WarningCount)
    Q_PROPERTY(int QuestionCount READ QuestionCount)
    Q_PROPERTY(int Count READ Count)
public:
    using Record = std::shared_ptr<KVComponentError>;

    explicit KVComponentErrors(QObject* parent = nullptr);

    Q_INVOKABLE kv::Variant Clear();
    int InfoCount() const { return m_info; }
    int SystemErrorCount() const { return m_systemError; }
    int ErrorCount() const { return m_error; }
    int GraveErrorCount() const { return m_graveError; }
    int WarningCount() const { return m_warning; }
    int QuestionCount() const { return m_question; }

    // Raises the record added last; an empty list raises nothing.
    Q_INVOKABLE void RaiseLastError() const;
    // Adds every error of an ADO connection's Errors collection as a system
    // error; without a connection or without errors, the pending run-time
    // error instead. The connection is read late-bound and left unchanged.
    Q_INVOKABLE void AddADOErrors(kv::Variant& conn);
    void AddADOErrors(QObject* conn);
    // Copies the records of another list (counted again here); an empty
    // list adds the pending run-time error instead. Raises 424 without one.
    Q_INVOKABLE void AddComponentErrors(kv::Variant& componenterrors);
    void AddComponentErrors(const KVComponentErrors* componenterrors);
    // Appends the thread's pending run-time error when its number is not 0.
    Q_INVOKABLE kv::Variant AddSystemError();

    Q_INVOKABLE kv::ObjectRef Add(int Severity, int Number, const QString& Source = QString(),
                                  const QString& Description = QString(), const QString& HelpFile = QString(),
                                  int HelpContext = 0);
    // Typed form of Add for C++ callers.
    Record add(int32_t severity, int32_t number, const QString& source = QString(),
               const QString& description = QString(), const QString& helpFile = QString(),
               int32_t helpContext = 0);

    Q_INVOKABLE kv::ObjectRef Item(const kv::Variant& vntIndexKey) const;
    int Count() const { return int(m_items.size()); }
    Q_INVOKABLE void Remove(const kv::Variant& vntIndexKey);
    // A snapshot of the records, in list order, for enumeration.
    Q_INVOKABLE kv::Variant NewEnum() const;

    const std::vector<Record>& records() const { return m_items; }
    Record item(int position) const;  // 1-based, raises like Item

private:
    void countSeverity(int32_t severity);
    size_t indexOf(const kv::Variant& vntIndexKey) const;  // 0-based, raises

    std::vector<Record> m_items;
    int32_t m_info = 0;
    int32_t m_warning = 0;
    int32_t m_error = 0;
    int32_t m_graveError = 0;
    int32_t m_systemError = 0;
    int32_t m_question = 0;
};

}  // namespace KVHCore
