#pragma once
// ADO Command: text, table or stored procedure, with parameters.
//
// Parameters bind to "?" placeholders in order; to named placeholders
// (@name, :name, or a Jet parameter such as [pNr]) by name; to a stored
// procedure's parameters in order (a return-value parameter takes the
// procedure's return value), or by name when NamedParameters is True.
// Output parameters receive their values after the call.

#include "platform/object/Export.h"

#include "platform/ado/AdoEnums.h"
#include "platform/ado/Parameter.h"
#include "platform/object/Variant.h"

#include <QObject>
#include <QString>

#include <memory>

namespace sql KV_PUBLIC {
struct ExecResult;
}

namespace ADODB KV_PUBLIC {

class Connection;
class Recordset;

class Command : public QObject, public std::enable_shared_from_this<Command> {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Parameters")
    Q_CLASSINFO("Optional.CreateParameter", "Name=\"\"")
    Q_PROPERTY(kv::Variant ActiveConnection READ activeConnectionVariant WRITE setActiveConnection)
    Q_PROPERTY(QString CommandText READ CommandText WRITE setCommandText)
    Q_PROPERTY(int CommandType READ CommandType WRITE setCommandType)
    Q_PROPERTY(int CommandTimeout READ CommandTimeout WRITE setCommandTimeout)
    Q_PROPERTY(bool Prepared READ Prepared WRITE setPrepared)
    Q_PROPERTY(bool NamedParameters READ NamedParameters WRITE setNamedParameters)
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(int State READ State)
    Q_PROPERTY(kv::Variant Parameters READ parametersVariant)
public:
    explicit Command(QObject* parent = nullptr);
    ~Command() override;

    // A Connection object, or a connect string (the command then opens a
    // connection of its own on first use), or Nothing.
    void setActiveConnection(const kv::Variant& connection);
    void setActiveConnection(std::shared_ptr<Connection> connection);
    std::shared_ptr<Connection> ActiveConnection() const { return m_connection; }
    kv::Variant activeConnectionVariant() const;

    QString CommandText() const { return m_text; }
    void setCommandText(const QString& text);
    int CommandType() const { return m_type; }
    void setCommandType(int type);
    int CommandTimeout() const { return m_timeout; }
    void setCommandTimeout(int seconds) { m_timeout = seconds; }
    bool Prepared() const { return m_prepared; }
    void setPrepared(bool prepared) { m_prepared = prepared; }
    bool NamedParameters() const { return m_named; }
    void setNamedParameters(bool named) { m_named = named; }
    QString Name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    int State() const { return adStateClosed; }
    std::shared_ptr<ADODB::Parameters> Parameters() const { return m_params; }
    kv::Variant parametersVariant() const;

    // C++ forms.
    std::shared_ptr<Parameter> createParameter(const QString& name = QString(), int type = adEmpty,
                                               int direction = adParamInput, int size = 0,
                                               const kv::Variant& value = kv::Variant::missing());
    std::shared_ptr<Recordset> Execute();
    // `parameters`: a Variant array of values that replaces the parameter
    // values for this call (Missing: use the Parameters collection).
    std::shared_ptr<Recordset> Execute(int& recordsAffected, const kv::Variant& parameters = kv::Variant::missing(),
                                       int options = adOptionUnspecified);

    // Late-bound forms.
    // Any place may be left out (Missing), as in CreateParameter("p", adInteger, adParamInput, , 5).
    Q_INVOKABLE kv::Variant CreateParameter(const QString& Name = QString(),
                                            const kv::Variant& Type = kv::Variant::missing(),
                                            const kv::Variant& Direction = kv::Variant::missing(),
                                            const kv::Variant& Size = kv::Variant::missing(),
                                            const kv::Variant& Value = kv::Variant::missing());
    Q_INVOKABLE kv::Variant Execute(kv::Variant& RecordsAffected,
                                    const kv::Variant& Parameters = kv::Variant::missing(),
                                    const kv::Variant& Options = kv::Variant::missing());
    Q_INVOKABLE void Cancel() {}

private:
    struct Impl;
    const std::shared_ptr<Connection>& connectionForUse();
    // A forward-only (or, on a client-side connection, static) read-only
    // recordset over the result of an execution.
    std::shared_ptr<Recordset> openRecordset(const std::shared_ptr<Connection>& conn, sql::ExecResult&& r);
    std::shared_ptr<Connection> m_connection;
    QString m_connectString;  // set when ActiveConnection was a string
    QString m_text;
    int m_type = adCmdUnknown;
    int m_timeout = 30;
    bool m_prepared = false;
    bool m_named = false;
    QString m_name;
    std::shared_ptr<ADODB::Parameters> m_params;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace ADODB
