#pragma once
// The serial-number search's query: conditions from the user's values, the
// statement of each document type, the reading of a found document into a
// result row, its sort key, and the field reader of the sort keys.
//
// Every value goes into its literal with inner quotes doubled. Date limits
// compare whole days whichever length the stored date texts have
// ("yyyymmdd" or "yyyymmddhhmmss"): the from-limit is its day's first eight
// characters, the to-limit lies before the following day. A Jet head table
// whose date column is a date type gets date literals instead.

#include "platform/object/Variant.h"

#include <QString>
#include <QVector>

#include <memory>

namespace ADODB {
class Connection;
class Recordset;
}  // namespace ADODB

namespace kvBasCtl {

struct SerialSearchConditions {
    QString positions;  // on the single positions, before grouping
    QString dates;      // on the grouped head date (HAVING)
};

// The document types in the order they are searched.
struct SerialDocumentType {
    QString code;        // "AB", "LS", "RG", "GS"
    int rank;            // 20, 40, 60, 80 (sort key)
    QString pictureKey;  // key in the control's image list
    QString select, from, where, group;
};
const QVector<SerialDocumentType>& serialDocumentTypes();

// How the heads of a type hold their document date.
enum class DateStorage { Text, JetDate };
// Looks at the date column of the type's head table on the connection
// (Text when it is no Jet date column or cannot be read).
DateStorage dateStorageOf(const std::shared_ptr<ADODB::Connection>& connection, const SerialDocumentType& type);

// "*" becomes "%", then "?" becomes "_".
QString ConvertWildcards(QString text);
SerialSearchConditions BuildSearchConditions(const QString& serialNumber, const QString& articleNumber,
                                             const QString& dateFrom, const QString& dateTo,
                                             DateStorage storage = DateStorage::Text);
// The whole statement of one type.
QString SearchStatement(const SerialDocumentType& type, const SerialSearchConditions& conditions);
// Whether `documentTypes` (blank: all) names the code.
bool SearchesType(const QString& documentTypes, const QString& code);

// Type number of a code (20 AB, 40 LS, 60 RG, 80 GS, 99 any other) and back
// ("99" for any other number).
int DocTypeRank(const QString& code);
QString DocTypeFromRank(int rank);
QString DocTypePictureKey(const QString& code);

// «Bez1 Bez2 Bez3, Straße, Land-PLZ Ort», the separators only between
// non-blank parts.
QString FormatAddressLine(const QString& bez1, const QString& bez2, const QString& bez3, const QString& street,
                          const QString& country, const QString& zip, const QString& city);

// One found document as the result grid shows it.
struct SerialSearchRow {
    QString code, number, date, order;
    QString orderedBy, shipTo, billTo;  // address lines
};
// Reads the current row of a type's statement; empty address lines are
// completed from the head's own address.
SerialSearchRow ReadSearchRow(const ADODB::Recordset& rows, const QString& code);
// First eight characters of the date, "¦", the type number, "¦", the number.
QString ResultSortKey(const QString& code, const QString& number, const QString& date);
// "dd.mm.yyyy" of a "yyyymmdd…" date text.
QString ShownDocumentDate(const QString& date);

// Field `fieldNumber` (from 1; 0 asks for the number of fields) of `text`
// cut at `separator`, with `quote` as the quote character (empty: none).
// A quoted field is text; an unquoted field that reads as a number is a
// Double; an empty one Null.
kv::Variant GetDataPart(const kv::Variant& fieldNumber, const kv::Variant& text, const kv::Variant& separator,
                        const kv::Variant& quote);

}  // namespace kvBasCtl
