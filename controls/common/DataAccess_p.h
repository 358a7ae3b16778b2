#pragma once
// How the controls reach the host's database: the host's ADO connection is
// borrowed (never opened, closed or released by a control). Every step runs
// through ignoreErrors (controls/common/Common_p.h): a query that cannot be
// opened reads as one without rows, a failed write leaves the table as it
// was.
//
// Values from outside (keys, typed texts) go into a statement as bound
// parameters ("?" in the text), never spliced into it.

#include "platform/object/Variant.h"

#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

namespace ADODB {
class Connection;
class Recordset;
}  // namespace ADODB

namespace kvBasCtl {

// The rows of a query, read one after the other, read-only: by default on a
// keyset cursor, which knows its number of rows; a reader that only reads
// the rows once in order asks for `Forward`, which reads them straight from
// the statement instead of gathering them first.
class RowReader {
public:
    enum Cursor { Keyset, Forward };
    RowReader(const std::shared_ptr<ADODB::Connection>& connection, const QString& sql,
              const QVector<kv::Variant>& parameters = {}, Cursor cursor = Keyset);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    bool isOpen() const { return m_recordset != nullptr; }
    // True after the last row, and at once when the query could not be
    // opened or a row could not be read.
    bool atEnd() const;
    void next();
    int fieldCount() const;
    // -1 on a `Forward` reader.
    int rowCount() const;
    // A field's value joined with the empty text: Null reads "".
    QString text(int index) const;
    QString text(const QString& name) const;
    kv::Variant value(const kv::Variant& field) const;

private:
    std::shared_ptr<ADODB::Recordset> m_recordset;
    bool m_failed = false;
};

// Opens the statement (one row of one table) for writing, adds a row when it
// selects none, lets `setFields` set the values and stores the row. False
// when a step failed.
bool WriteOneRow(const std::shared_ptr<ADODB::Connection>& connection, const QString& sql,
                 const QVector<kv::Variant>& parameters,
                 const std::function<void(ADODB::Recordset&)>& setFields);

// Statements on a connection of their own, made from the host connection's
// connect string (no time-outs, client-side cursors); it closes when the
// object ends. Each statement runs with errors ignored.
class OwnConnection {
public:
    explicit OwnConnection(const std::shared_ptr<ADODB::Connection>& host);
    ~OwnConnection();
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;

    bool isOpen() const;
    // False when the statement failed.
    bool execute(const QString& sql, const QVector<kv::Variant>& parameters = {});

private:
    std::shared_ptr<ADODB::Connection> m_connection;
};

}  // namespace kvBasCtl
