#pragma once
// ADO 2.x enumerations with ADO's numeric values, and the error numbers the
// data layer raises. The enumerations are the type library's: a late-bound
// host finds their values by name in ADODB::staticMetaObject. The provider's
// words (its error numbers, column types and command kinds) are the SQL
// layer's: the error numbers are re-exported from there, and the type and
// command enumerations are checked to carry the provider's numbers.

#include "platform/object/Export.h"
#include "platform/sql/ProviderCodes.h"

#include <QObject>

#include <cstdint>

namespace ADODB KV_PUBLIC {
Q_NAMESPACE

enum DataTypeEnum : int {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBSTR = 8,
    adIDispatch = 9,
    adError = 10,
    adBoolean = 11,
    adVariant = 12,
    adIUnknown = 13,
    adDecimal = 14,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adUnsignedSmallInt = 18,
    adUnsignedInt = 19,
    adBigInt = 20,
    adUnsignedBigInt = 21,
    adFileTime = 64,
    adGUID = 72,
    adBinary = 128,
    adChar = 129,
    adWChar = 130,
    adNumeric = 131,
    adUserDefined = 132,
    adDBDate = 133,
    adDBTime = 134,
    adDBTimeStamp = 135,
    adChapter = 136,
    adPropVariant = 138,
    adVarNumeric = 139,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
    adArray = 0x2000,
};
Q_ENUM_NS(DataTypeEnum)

enum CommandTypeEnum : int {
    adCmdUnspecified = -1,
    adCmdText = 1,
    adCmdTable = 2,
    adCmdStoredProc = 4,
    adCmdUnknown = 8,
    adCmdFile = 256,
    adCmdTableDirect = 512,
};
Q_ENUM_NS(CommandTypeEnum)

enum CursorTypeEnum : int {
    adOpenUnspecified = -1,
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,
    adOpenDynamic = 2,
    adOpenStatic = 3,
};
Q_ENUM_NS(CursorTypeEnum)

enum LockTypeEnum : int {
    adLockUnspecified = -1,
    adLockReadOnly = 1,
    adLockPessimistic = 2,
    adLockOptimistic = 3,
    adLockBatchOptimistic = 4,
};
Q_ENUM_NS(LockTypeEnum)

enum ObjectStateEnum : int {
    adStateClosed = 0,
    adStateOpen = 1,
    adStateConnecting = 2,
    adStateExecuting = 4,
    adStateFetching = 8,
};
Q_ENUM_NS(ObjectStateEnum)

enum ParameterDirectionEnum : int {
    adParamUnknown = 0,
    adParamInput = 1,
    adParamOutput = 2,
    adParamInputOutput = 3,
    adParamReturnValue = 4,
};
Q_ENUM_NS(ParameterDirectionEnum)

enum ExecuteOptionEnum : int {
    adOptionUnspecified = -1,
    adAsyncExecute = 0x10,
    adAsyncFetch = 0x20,
    adAsyncFetchNonBlocking = 0x40,
    adExecuteNoRecords = 0x80,
    adExecuteStream = 0x400,
    adExecuteRecord = 0x800,
};
Q_ENUM_NS(ExecuteOptionEnum)

enum CursorLocationEnum : int {
    adUseNone = 1,
    adUseServer = 2,
    adUseClient = 3,
};
Q_ENUM_NS(CursorLocationEnum)

enum FieldAttributeEnum : int {
    adFldUnspecified = -1,
    adFldMayDefer = 0x2,
    adFldUpdatable = 0x4,
    adFldUnknownUpdatable = 0x8,
    adFldFixed = 0x10,
    adFldIsNullable = 0x20,
    adFldMayBeNull = 0x40,
    adFldLong = 0x80,
    adFldRowID = 0x100,
    adFldRowVersion = 0x200,
    adFldCacheDeferred = 0x1000,
    adFldIsChapter = 0x2000,
    adFldNegativeScale = 0x4000,
    adFldKeyColumn = 0x8000,
    adFldIsRowURL = 0x10000,
    adFldIsDefaultStream = 0x20000,
    adFldIsCollection = 0x40000,
};
Q_ENUM_NS(FieldAttributeEnum)

enum ParameterAttributesEnum : int {
    adParamSigned = 0x10,
    adParamNullable = 0x40,
    adParamLong = 0x80,
};
Q_ENUM_NS(ParameterAttributesEnum)

enum EditModeEnum : int {
    adEditNone = 0,
    adEditInProgress = 1,
    adEditAdd = 2,
    adEditDelete = 4,
};
Q_ENUM_NS(EditModeEnum)

enum SearchDirectionEnum : int {
    adSearchBackward = -1,
    adSearchForward = 1,
};
Q_ENUM_NS(SearchDirectionEnum)

enum BookmarkEnum : int {
    adBookmarkCurrent = 0,
    adBookmarkFirst = 1,
    adBookmarkLast = 2,
};
Q_ENUM_NS(BookmarkEnum)

enum PositionEnum : int {
    adPosUnknown = -1,
    adPosBOF = -2,
    adPosEOF = -3,
};
Q_ENUM_NS(PositionEnum)

enum AffectEnum : int {
    adAffectCurrent = 1,
    adAffectGroup = 2,
    adAffectAll = 3,
    adAffectAllChapters = 4,
};
Q_ENUM_NS(AffectEnum)

enum FilterGroupEnum : int {
    adFilterNone = 0,
    adFilterPendingRecords = 1,
    adFilterAffectedRecords = 2,
    adFilterFetchedRecords = 3,
    adFilterConflictingRecords = 5,
};
Q_ENUM_NS(FilterGroupEnum)

enum ResyncEnum : int {
    adResyncUnderlyingValues = 1,
    adResyncAllValues = 2,
};
Q_ENUM_NS(ResyncEnum)

enum RecordStatusEnum : int {
    adRecOK = 0,
    adRecNew = 0x1,
    adRecModified = 0x2,
    adRecDeleted = 0x4,
    adRecUnmodified = 0x8,
    adRecInvalid = 0x10,
    adRecMultipleChanges = 0x40,
    adRecPendingChanges = 0x80,
    adRecCanceled = 0x100,
    adRecCantRelease = 0x400,
    adRecConcurrencyViolation = 0x800,
    adRecIntegrityViolation = 0x1000,
    adRecMaxChangesExceeded = 0x2000,
    adRecObjectOpen = 0x4000,
    adRecOutOfMemory = 0x8000,
    adRecPermissionDenied = 0x10000,
    adRecSchemaViolation = 0x20000,
    adRecDBDeleted = 0x40000,
};
Q_ENUM_NS(RecordStatusEnum)

// The recordset's dynamic property "Update Criteria": what the WHERE clause
// of a written row compares besides the key.
enum ADCPROP_UPDATECRITERIA_ENUM : int {
    adCriteriaKey = 0,
    adCriteriaAllCols = 1,
    adCriteriaUpdCols = 2,
    adCriteriaTimeStamp = 3,
};
Q_ENUM_NS(ADCPROP_UPDATECRITERIA_ENUM)

enum EventReasonEnum : int {
    adRsnAddNew = 1,
    adRsnDelete = 2,
    adRsnUpdate = 3,
    adRsnUndoUpdate = 4,
    adRsnUndoAddNew = 5,
    adRsnUndoDelete = 6,
    adRsnRequery = 7,
    adRsnResynch = 8,
    adRsnClose = 9,
    adRsnMove = 10,
    adRsnFirstChange = 11,
    adRsnMoveFirst = 12,
    adRsnMoveNext = 13,
    adRsnMovePrevious = 14,
    adRsnMoveLast = 15,
};
Q_ENUM_NS(EventReasonEnum)

enum IsolationLevelEnum : int {
    adXactUnspecified = -1,
    adXactChaos = 0x10,
    adXactReadUncommitted = 0x100,
    adXactBrowse = 0x100,
    adXactCursorStability = 0x1000,
    adXactReadCommitted = 0x1000,
    adXactRepeatableRead = 0x10000,
    adXactSerializable = 0x100000,
    adXactIsolated = 0x100000,
};
Q_ENUM_NS(IsolationLevelEnum)

enum ConnectModeEnum : int {
    adModeUnknown = 0,
    adModeRead = 1,
    adModeWrite = 2,
    adModeReadWrite = 3,
    adModeShareDenyRead = 4,
    adModeShareDenyWrite = 8,
    adModeShareExclusive = 12,
    adModeShareDenyNone = 16,
    adModeRecursive = 0x400000,
};
Q_ENUM_NS(ConnectModeEnum)

enum ConnectOptionEnum : int {
    adConnectUnspecified = -1,
    adAsyncConnect = 0x10,
};
Q_ENUM_NS(ConnectOptionEnum)

// ADO's own errors (Err.Number = 0x800A0000 + code), and the provider's
// errors (OLE DB HRESULTs) as the SQL layer defines them.
namespace err KV_PUBLIC {
constexpr int32_t adoError(int code) { return int32_t(0x800A0000u + uint32_t(code)); }
constexpr int32_t InvalidArgument = adoError(3001);        // arguments of wrong type / out of range
constexpr int32_t NoCurrentRecord = adoError(3021);        // BOF or EOF is True
constexpr int32_t IllegalOperation = adoError(3219);       // operation not allowed in this context
constexpr int32_t FeatureNotAvailable = adoError(3251);    // provider does not support the operation
constexpr int32_t InTransaction = adoError(3246);          // Close while a transaction is pending
constexpr int32_t ItemNotFound = adoError(3265);           // item not found in the collection
constexpr int32_t ObjectInCollection = adoError(3367);     // object already in collection
constexpr int32_t ObjectClosed = adoError(3704);           // operation not allowed when closed
constexpr int32_t ObjectOpen = adoError(3705);             // operation not allowed when open
constexpr int32_t ProviderNotFound = adoError(3706);       // provider cannot be found
constexpr int32_t InvalidConnection = adoError(3709);      // connection cannot be used
constexpr int32_t InvalidParamInfo = adoError(3708);       // parameter object improperly defined
constexpr int32_t RowDeleted = int32_t(0x80040E23u);       // the row is deleted (a value of it read)

// ADO's, raised by the provider, too.
using sql::err::DataConversion;  // value of the wrong type
using sql::err::NoTransaction;   // commit/rollback without transaction
static_assert(DataConversion == adoError(3421) && NoTransaction == adoError(3219));

using sql::err::AuthFailed;
using sql::err::CantConvert;
using sql::err::ColumnNotFound;
using sql::err::E_FAIL;
using sql::err::ErrorsInCommand;
using sql::err::IntegrityViolation;
using sql::err::NoSuchTable;
using sql::err::NotADatabase;
using sql::err::ReadOnly;
using sql::err::RowChanged;
using sql::err::Timeout;
}  // namespace err

// The provider's type and command numbers pass through unchanged.
static_assert(int(adEmpty) == sql::adEmpty);
static_assert(int(adSmallInt) == sql::adSmallInt);
static_assert(int(adInteger) == sql::adInteger);
static_assert(int(adSingle) == sql::adSingle);
static_assert(int(adDouble) == sql::adDouble);
static_assert(int(adCurrency) == sql::adCurrency);
static_assert(int(adDate) == sql::adDate);
static_assert(int(adBSTR) == sql::adBSTR);
static_assert(int(adIDispatch) == sql::adIDispatch);
static_assert(int(adError) == sql::adError);
static_assert(int(adBoolean) == sql::adBoolean);
static_assert(int(adVariant) == sql::adVariant);
static_assert(int(adIUnknown) == sql::adIUnknown);
static_assert(int(adDecimal) == sql::adDecimal);
static_assert(int(adTinyInt) == sql::adTinyInt);
static_assert(int(adUnsignedTinyInt) == sql::adUnsignedTinyInt);
static_assert(int(adUnsignedSmallInt) == sql::adUnsignedSmallInt);
static_assert(int(adUnsignedInt) == sql::adUnsignedInt);
static_assert(int(adBigInt) == sql::adBigInt);
static_assert(int(adUnsignedBigInt) == sql::adUnsignedBigInt);
static_assert(int(adFileTime) == sql::adFileTime);
static_assert(int(adGUID) == sql::adGUID);
static_assert(int(adBinary) == sql::adBinary);
static_assert(int(adChar) == sql::adChar);
static_assert(int(adWChar) == sql::adWChar);
static_assert(int(adNumeric) == sql::adNumeric);
static_assert(int(adUserDefined) == sql::adUserDefined);
static_assert(int(adDBDate) == sql::adDBDate);
static_assert(int(adDBTime) == sql::adDBTime);
static_assert(int(adDBTimeStamp) == sql::adDBTimeStamp);
static_assert(int(adChapter) == sql::adChapter);
static_assert(int(adPropVariant) == sql::adPropVariant);
static_assert(int(adVarNumeric) == sql::adVarNumeric);
static_assert(int(adVarChar) == sql::adVarChar);
static_assert(int(adLongVarChar) == sql::adLongVarChar);
static_assert(int(adVarWChar) == sql::adVarWChar);
static_assert(int(adLongVarWChar) == sql::adLongVarWChar);
static_assert(int(adVarBinary) == sql::adVarBinary);
static_assert(int(adLongVarBinary) == sql::adLongVarBinary);
static_assert(int(adArray) == sql::adArray);
static_assert(int(adCmdUnspecified) == sql::adCmdUnspecified);
static_assert(int(adCmdText) == sql::adCmdText);
static_assert(int(adCmdTable) == sql::adCmdTable);
static_assert(int(adCmdStoredProc) == sql::adCmdStoredProc);
static_assert(int(adCmdUnknown) == sql::adCmdUnknown);
static_assert(int(adCmdFile) == sql::adCmdFile);
static_assert(int(adCmdTableDirect) == sql::adCmdTableDirect);

}  // namespace ADODB
