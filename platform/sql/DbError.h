#pragma once
// The error a provider raises: number, source and text, with what the
// data-access layer's Error object shows besides (native error, SQL state).

#include "platform/object/Export.h"

#include "platform/object/ComError.h"

#include <QString>

namespace sql KV_PUBLIC {

// A provider error: the ComError plus what ADO's Error object shows.
class DbError : public kv::ComError {
public:
    DbError(int32_t number, QString source, QString description, int native, QString sqlState)
        : kv::ComError(number, std::move(source), std::move(description)),
          m_native(native),
          m_sqlState(std::move(sqlState)) {}
    int nativeError() const { return m_native; }
    const QString& sqlState() const { return m_sqlState; }

private:
    int m_native;
    QString m_sqlState;
};

}  // namespace sql
