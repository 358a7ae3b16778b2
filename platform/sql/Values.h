#pragma once
// Type mapping between declared column types, the provider's type numbers
// (ProviderCodes.h), Variants and SQLite's storage classes.
//
// Dates are REAL day numbers. A computed date carries the SQLite subtype
// kDateSubtype: date functions and kv_date(x) set it, a function reading an
// argument sees a Date Variant, and a result column without a declared type
// whose first value has it is a date column (adDate on Jet, adDBTimeStamp on
// the server).
//
// The translator writes a Jet date literal as kv_date(n) where it stands as a
// value of its own (not beside an operator or after DEFAULT), and a date
// column given to CStr, Format or IsDate as kv_date(column). A subtype does
// not survive sorting, so the translation also names the result columns whose
// expression gives their type (Translation::columnTypes,
// TranslatorColumnTypes.cpp), which Database::columnsOf takes as their
// declared type: a date literal, a call of a date function, Jet's CCur, CSng,
// CByte, CInt, CLng, CDbl, CBool; on Jet also a date computed as VB computes
// one (date + number, date - number, IIf and Nz of dates), with date columns
// looked up in the schema. Such a date joined by & is written kv_date(...).
// A statement whose translation read date columns from the schema is not
// cached.

#include "platform/object/Export.h"

#include "platform/object/Variant.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/Tokenizer.h"

#include <QDateTime>
#include <QString>

#include <vector>

struct sqlite3_stmt;
struct sqlite3_value;
struct sqlite3_context;

namespace sql KV_PUBLIC {

struct ColumnType {
    int dataType = adVarWChar;
    int definedSize = 0;
    int precision = 255;
    int scale = 255;
    bool isLong = false;
    bool fixed = false;
    bool isText = false;
};

// From a declared type such as "nvarchar(50)", "MONEY", "DATETIME", "YESNO".
// Empty: the type of the value found (`storageClass`: SQLITE_INTEGER ...).
ColumnType mapDeclaredType(QStringView declared, Dialect dialect, int storageClass = 0);
// A data type -> a declared type for a fabricated or appended column (as stored).
QString declaredTypeFor(int dataType, int definedSize, Dialect dialect);
// SQLite's affinity rules: does a declared type give TEXT affinity?
bool hasTextAffinity(QStringView declared);
// The type written into the schema for a declared column type: a text type
// whose name SQLite would read with numeric affinity ("MEMO", "STRING(50)",
// "GUID", "SYSNAME", "XML" ...) gets the word TEXT after its name ("MEMO
// TEXT", "STRING TEXT(50)"), which mapDeclaredType passes over.
QString storedColumnType(QStringView declared, Dialect dialect);
// A declared type that holds text (or GUIDs) but SQLite reads with numeric affinity.
bool needsTextMarker(QStringView declared, Dialect dialect);
bool isTextDataType(int dataType);
bool isDateDataType(int dataType);

// Dates are stored as REAL day numbers. A computed date (a date function's
// result, a date literal, a date column handed to a function through
// kv_date) carries this SQLite subtype, so that a function reading it and the
// type of a result column without a declared type see a date.
constexpr unsigned kDateSubtype = 'D';
// The type of result column `col` that has no declared type, from its
// current value: a date by its subtype, else by its storage class.
ColumnType valueColumnType(sqlite3_stmt* stmt, int col, Dialect dialect);

// Reading: the value of column `col` as the Variant for `dataType`.
// `buffer` is reused for text when it is the only owner of its data.
kv::Variant columnValue(sqlite3_stmt* stmt, int col, int dataType, QString* buffer = nullptr);
kv::Variant sqliteValue(sqlite3_value* value, int dataType = 12);
// How the values of a column are read: straight for the common pairs of data
// type and storage class (whole numbers, doubles, text), else through the
// general conversion. Same results as columnValue.
enum class ReadKind : uint8_t { General, Integer, Double, Text, Date };
// The Variant of a whole number for an integer data type (Integer, Byte, Long or Double by range).
kv::Variant integerVariant(int dataType, int64_t value);
// UTF-8 text as a String Variant, decoded into `buffer` (shared with the result) when given.
kv::Variant textVariant(const char* text, int len, QString* buffer);
ReadKind readKindFor(int dataType);
kv::Variant readColumn(sqlite3_stmt* stmt, int col, int dataType, ReadKind kind, QString* buffer = nullptr);
// A raw value (storage kind + payload) as the Variant for `dataType`.
kv::Variant makeValue(int dataType, int kind, int64_t i, double d, const char* text, int len,
                      QString* buffer = nullptr);

// Binding: Empty/Null -> NULL, numbers, Boolean (-1 for Jet, 1 for T-SQL),
// Currency and Date as REAL (day numbers), String as text, byte arrays as blob.
// Strings are bound as UTF-8 copies (SQLite keeps no pointer into the Variant).
int bindValue(sqlite3_stmt* stmt, int index, const kv::Variant& value, Dialect dialect);
// A text bound as a UTF-8 copy.
int bindText(sqlite3_stmt* stmt, int index, QStringView text);
// The UTF-8 form of `text` in `buf` (grown as needed, never shrunk); returns its length.
// A text with half of a surrogate pair has none: raises the error a
// statement's text gives for it (every value bound comes this way).
int toUtf8(QStringView text, std::vector<char>& buf);
void resultValue(sqlite3_context* ctx, const kv::Variant& value, Dialect dialect);
// A function's text result; one with half of a surrogate pair (a piece cut
// out of a pair, NCHAR of one half) raises as toUtf8 does, never "?".
void resultTextValue(sqlite3_context* ctx, QStringView text);

// Day number of a whole number found in a date column. Earlier builds stored
// a T-SQL text such as '20240308' as the number 20240308, which as a day
// number lies beyond the last date (31 Dec 9999): such a number that reads
// as yyyymmdd is that date; every other number is a day number already.
double storedDayNumber(int64_t value);
// Day number of a stored value (REAL, INTEGER or a date text); false when none.
bool toDayNumber(sqlite3_value* value, double& day);
bool parseDateText(QStringView text, double& day);
// A date text as a date column of the dialect keeps it: false for a text that
// reads as no date or as one before the dialect's first day (T-SQL's datetime
// begins on 1 Jan 1753, Jet's dates on 1 Jan 100).
bool dialectDate(QStringView text, Dialect dialect, double& day);
// The day number of a text written into a date column or compared with one;
// a text that is no date raises the engine's conversion error: T-SQL 242 for
// a text written as a date whose date does not exist or lies outside
// datetime's range ('20240230'), 241 for any other text; Jet its type
// mismatch.
double dateOfText(QStringView text, Dialect dialect);
// T-SQL's datetime and smalldatetime. Day numbers stay Automation's (day 0
// is 30 Dec 1899); T-SQL's day 0, which numbers convert to and from, is 1 Jan
// 1900, two days later. A datetime keeps milliseconds, rounded to 1/300 s
// (.000, .003, .007: .999 is the next second, .998 is .997); a
// smalldatetime keeps minutes (29.998 s round down, 29.999 s up) from 1 Jan
// 1900 to 6 Jun 2079 23:59.
constexpr double kServerDayZero = 2.0;
// The day number of a date and a time of day in milliseconds.
double dayNumberOf(const QDate& date, int msecs);
// The date and time of a day number to the nearest millisecond (UTC, as kv::dateTimeOf).
QDateTime dateTimeWithMsecs(double day);
// A day number as a datetime keeps it: its time rounded to 1/300 s.
double serverDateTime(double day);
// A day number as a smalldatetime keeps it (`out`): false beyond its range.
bool serverSmallDateTime(double day, double& out);
// CONVERT(varchar, date, style): styles 0-14 (two-digit years where the
// style has them) and 100-114, 20, 21, 120, 121, 126; false for another
// style (130 and 131 among them).
bool serverDateText(double day, int style, QString& out);
// CONVERT(datetime, text, style): a text of numbers read in the order the
// style gives (mdy; dmy for 3-6 and 13; ymd for 2, 11, 12, 20, 21, 126 and a
// four-digit first number), a month name first or second, a time of day
// (hh:mi[:ss[.fraction|:mmm]][AM|PM]) alone or after the date, two-digit
// years 00-49 as 20xx. Returns 0 with `day`, or the engine's error: 241 for
// a text of another shape, 242 for a day or time that does not exist or
// lies before 1753.
int parseServerDateText(QStringView text, int style, double& day);
// A text converted to datetime or smalldatetime (`small`): read with the
// style, or without one (style -1) as a date column reads it, else in
// style 0's order; raises 241 / 242 (smalldatetime: 295 / 296) for none.
double serverDateOfText(QStringView text, int style, bool small);
// A datetime as a smalldatetime keeps it; beyond its range raises 298.
double serverSmallDate(double day);
// Converts a value to the type (for parameters, fields, variables).
kv::Variant coerce(const kv::Variant& value, int dataType);

}  // namespace sql
