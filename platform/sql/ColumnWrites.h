#pragma once
// What a column's declared type does to a value written into it, as the
// engine of each dialect does it: whole-number columns take whole numbers in
// their range (T-SQL cuts a fraction off, Jet rounds it half to even),
// decimal columns round to their scale (T-SQL half away from zero, Jet cuts
// the digits off) and refuse more whole digits than their precision leaves,
// single-precision columns keep the nearest single, text and binary columns
// refuse a value longer than their length (T-SQL drops blanks beyond it),
// bit columns keep 0 or the dialect's true, uniqueidentifier / GUID columns a
// GUID in one spelling ("{...}", upper-case digits). A value that does not
// fit fails the statement with the engine's error (tables in
// docs/SQL-DIALECTS.md).
//
// Every value written reaches such a column through kv_put(value, kind,
// size, scale): the translator puts it around each value an INSERT or UPDATE
// gives a column of a kind other than None (beside kv_todate for dates), and
// a recordset writing its rows puts it around its parameters.

#include "platform/object/Export.h"
#include "platform/sql/Tokenizer.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string>

struct sqlite3_context;
struct sqlite3_value;

namespace sql KV_PUBLIC {

namespace err {
// The provider's HRESULT for a value beyond its column's type (range, length).
constexpr int32_t DataOverflow = int32_t(0x80040E57u);
}  // namespace err

enum class WriteKind : int {
    None = 0,  // taken as it comes (dates have kv_todate, long texts no limit)
    TinyInt,
    SmallInt,
    Int,
    BigInt,
    Bit,
    Real,
    Money,
    SmallMoney,
    Decimal,
    Text,
    Binary,
    Guid,
    // T-SQL smalldatetime: to the minute, 1 Jan 1900 to 6 Jun 2079 23:59
    SmallDateTime,
    // T-SQL datetime given a number the statement writes (its other values
    // have kv_todate): the number counts days from 1 Jan 1900
    DateTime,
    // float / DOUBLE: a text must be a number
    Float,
};

struct WriteRule {
    WriteKind kind = WriteKind::None;
    int size = 0;   // text and binary: the length; decimal: the precision
    int scale = 0;  // decimal: the digits after the point; whole numbers and dates: kWholeValue or 0
};
// The scale of a whole-number rule whose value is a constant or a parameter
// (T-SQL names such a value beyond a tinyint's or smallint's range: 220);
// of a date rule whose value is a number the statement writes (T-SQL counts
// its days from 1 Jan 1900, as CAST(number AS datetime) does).
constexpr int kWholeValue = 1;

// The rule of a column declared `declared` ("tinyint", "varchar(5)", "DECIMAL(10,2)", "SHORT").
WriteRule writeRuleFor(QStringView declared, Dialect dialect);
// What closes "kv_put(" around a value for such a column: ", kind, size, scale)".
QString writeRuleClose(const WriteRule& rule);

// The GUID a value written into a uniqueidentifier / GUID column stands for,
// in braces with upper-case digits, or the engine's error: the server takes
// "{...}" and the bare 8-4-4-4-12 form in any case, a longer text by its
// first 36 characters (38 in braces), and a binary by its first 16 bytes;
// Jet the braced and the bare form, and a binary of 16 bytes. Null is a
// null text.
QString guidValue(sqlite3_value* value, Dialect dialect);
// The same of a text; a null text for one that is no GUID.
QString guidOfText(QStringView text, Dialect dialect);

// kv_put's work: the value as the column keeps it, or the engine's error
// (raised as kv::ComError / DbError).
void putValue(sqlite3_context* ctx, sqlite3_value* value, const WriteRule& rule, Dialect dialect);

// Computed values of an exact type (money, decimal): the value rounded to
// `scale` digits after the point, half away from zero, from its 15
// significant digits, so that arithmetic on the Doubles the values are kept
// as gives what the exact type gives (0.1 * 3 is 0.3, ten times 0.1 is 1).
// A whole number, Null and text are handed on as they are.
void putExact(sqlite3_context* ctx, sqlite3_value* value, int scale);
// Money computed exactly: a value as a count of ten-thousandths (false for
// Null; a text that is no number raises as money written into a column).
bool moneyUnits(sqlite3_value* value, int64_t& units, Dialect dialect);
// A count of ten-thousandths as the result (a whole number, a Double or,
// beyond the Double's exact digits, the exact text a money column reads).
void resultMoney(sqlite3_context* ctx, int64_t units);
// Money's overflow: T-SQL 8115, Jet "Overflow".
[[noreturn]] void moneyOverflow(Dialect dialect);

// A number written with "." as its decimal sign ([sign] digits [. digits]
// [e [sign] digits]), read whatever the process's regional settings say (the
// C library's strtod follows them).
double readNumber(const std::string& number);

// Is `text` a number as the columns read one ([sign] digits [. digits]
// [E [sign] digits], blanks around, "." the decimal sign whatever the
// regional settings)? Then `value` is that number.
bool readNumberText(QStringView text, double& value);

}  // namespace sql
