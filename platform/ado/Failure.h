#pragma once
// How the ADO and ADOX classes fail (inside the data library; not installed
// for hosts).
//
// ADO's own errors: a number of ADO's with ADO's text for it (`raiseAdo`,
// the table is in Failure.cpp), raised from the class that found the fault.
// A case that a caller is better helped by in its own words keeps the number
// and says them (`kv::raise` with its text).
//
// Errors of the engine (`sql::DbError`) leave a member through `engineCall`,
// the one way from the engine to the caller: the error is recorded in the
// connection's Errors (cleared first, with the engine's native error and
// SQL state) and raised as a `kv::ComError` with the engine's number, source
// and text; the connection stays usable. Without a connection (a recordset
// not connected) the engine's error leaves as it is. Any other exception (ADO's
// own errors, the runtime's) passes unchanged and leaves Errors alone.

#include "platform/ado/Connection.h"
#include "platform/sql/Database.h"

#include <QString>

#include <cstdint>
#include <utility>

namespace ADODB {

// ADO's text for one of its own error numbers (`err::ItemNotFound`, ...);
// empty for a number that is not ADO's.
QString adoText(int32_t number);
// Raises ADO's error `number` with its text from `source` ("ADODB.Recordset").
[[noreturn]] void raiseAdo(int32_t number, const QString& source);

// Runs `call`, a call into the engine; an engine error it raises runs
// `onError` first (what the caller must undo, e.g. reset a statement), then
// leaves as said above.
template <class F, class Cleanup>
auto engineCall(Connection* conn, F&& call, Cleanup&& onError) -> decltype(call()) {
    try {
        return call();
    } catch (const sql::DbError& e) {
        onError();
        if (conn) conn->fail(e, e.nativeError(), e.sqlState());
        throw;
    }
}

template <class F>
auto engineCall(Connection* conn, F&& call) -> decltype(call()) {
    return engineCall(conn, std::forward<F>(call), [] {});
}

}  // namespace ADODB
