#pragma once
// The provider's words: the error numbers the engine raises, the type numbers
// it reports for a column and takes for a parameter, and the kinds of command
// text Database::execute reads. The data-access layer hands all of them
// through unchanged: platform/ado/AdoEnums.h re-exports the error numbers and
// checks at compile time that its type and command enumerations carry the
// same numbers. Numbers only, so the package installs this one header of the
// engine.

#include "platform/object/Export.h"

#include <cstdint>

namespace sql KV_PUBLIC {

namespace err {
// The provider's HRESULTs.
constexpr int32_t E_FAIL = int32_t(0x80004005u);           // unspecified error (locks, files)
constexpr int32_t ErrorsInCommand = int32_t(0x80040E14u);  // syntax error, unsupported form
constexpr int32_t NoSuchTable = int32_t(0x80040E37u);      // table or view does not exist
constexpr int32_t ColumnNotFound = int32_t(0x80040E10u);   // no value given for parameters / unknown column
constexpr int32_t IntegrityViolation = int32_t(0x80040E2Fu);
constexpr int32_t Timeout = int32_t(0x80040E31u);       // timeout expired (lock not granted)
constexpr int32_t RowChanged = int32_t(0x80040E38u);    // row cannot be located for updating
constexpr int32_t AuthFailed = int32_t(0x80040E4Du);    // login failed
constexpr int32_t CantConvert = int32_t(0x80040E07u);   // data type mismatch in criteria
constexpr int32_t ReadOnly = int32_t(0x80040E09u);      // permission denied / read-only database
constexpr int32_t NotADatabase = int32_t(0x80004005u);  // unrecognized database format

// Two numbers of the data-access layer's own range (0x800A0000 + code) that
// the engine raises where that layer would.
constexpr int32_t NoTransaction = int32_t(0x800A0C93u);   // 3219: commit/rollback without a transaction
constexpr int32_t DataConversion = int32_t(0x800A0D5Du);  // 3421: a parameter value of the wrong type
}  // namespace err

// A column's or a parameter's type.
enum DataType : int {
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

// What a command's text names.
enum CommandType : int {
    adCmdUnspecified = -1,
    adCmdText = 1,
    adCmdTable = 2,
    adCmdStoredProc = 4,
    adCmdUnknown = 8,
    adCmdFile = 256,
    adCmdTableDirect = 512,
};

}  // namespace sql
