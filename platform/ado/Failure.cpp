#include "platform/ado/Failure.h"

#include "platform/ado/AdoEnums.h"
#include "platform/object/ComError.h"

#include <iterator>

namespace ADODB {

namespace {

// ADO's own errors and its texts for them, one line each.
struct AdoText {
    int32_t number;
    const char* text;
};
constexpr AdoText kAdoTexts[] = {
    {err::InvalidArgument,
     "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another."},
    {err::NoCurrentRecord,
     "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
     "requires a current record."},
    {err::IllegalOperation, "Operation is not allowed in this context."},
    {err::InTransaction, "Connection object cannot be explicitly closed while in a transaction."},
    {err::FeatureNotAvailable, "Object or provider is not capable of performing requested operation."},
    {err::ItemNotFound, "Item cannot be found in the collection corresponding to the requested name or ordinal."},
    {err::ObjectInCollection, "Object is already in collection. Cannot append."},
    {err::DataConversion, "Application uses a value of the wrong type for the current operation."},
    {err::ObjectClosed, "Operation is not allowed when the object is closed."},
    {err::ObjectOpen, "Operation is not allowed when the object is open."},
    {err::ProviderNotFound, "Provider cannot be found. It may not be properly installed."},
    {err::InvalidParamInfo,
     "Parameter object is improperly defined. Inconsistent or incomplete information was provided."},
    {err::InvalidConnection,
     "The connection cannot be used to perform this operation. It is either closed or invalid in this context."},
};

}  // namespace

QString adoText(int32_t number) {
    for (const AdoText& t : kAdoTexts)
        if (t.number == number) return QString::fromLatin1(t.text);
    return QString();
}

void raiseAdo(int32_t number, const QString& source) { kv::raise(number, source, adoText(number)); }

}  // namespace ADODB
