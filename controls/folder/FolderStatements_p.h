#pragma once
// The statements of the address folder: the documents list, the
// correspondence list, the correspondence categories and the head lookup of
// one document. Every value from outside (address, contact person, document
// type, category, document number) enters as a text literal with its
// apostrophes doubled, so no value can change what a statement does.

#include <QString>
#include <QStringList>

namespace kvBasCtl::folder {

// The document type codes in the order the folder tests and offers them.
const QStringList& documentTypeCodes();
// The codes that occur anywhere in the upper-cased text (any separator or none).
QStringList chosenDocumentTypes(const QString& belegarten);

// 'text' with every apostrophe doubled.
QString sqlText(const QString& value);

// The two address types of the correspondence links of an address kind:
// "I" 8 and 16, "L" 32 and 64, anything else 1 and 2.
struct AddressTypes {
    int first;
    int second;
};
AddressTypes addressTypesOf(const QString& adressart);

// The documents of an address: one type (when `type` is not blank) or the
// types chosen by `belegarten`, in the order of the sort key (absolute value
// = grid column + 1, negative = descending).
QString documentsStatement(const QString& adressnummer, const QString& type, const QString& belegarten, int sortKey);

// "WHERE ((...AdressType = a OR ... = b) And ...AdressReferenz2 = 'nr') " with
// the contact person's clause when `ansprPrtNr` is not blank.
QString correspondenceFilter(const QString& adressart, const QString& adressnummer, const QString& ansprPrtNr);
QString correspondenceStatement(const QString& adressart, const QString& adressnummer, const QString& ansprPrtNr,
                                const QString& category, int sortKey);
QString categoriesStatement(const QString& adressart, const QString& adressnummer, const QString& ansprPrtNr);

// The head lookup of one document ("" for a type without a head table). A
// whole number is appended as it is; any other document number (such as
// "24-0101") as a text literal.
QString documentHeadStatement(const QString& type, const QString& number);

}  // namespace kvBasCtl::folder
