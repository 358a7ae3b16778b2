#include "controls/folder/FolderStatements_p.h"

#include <QRegularExpression>

namespace kvBasCtl::folder {

const QStringList& documentTypeCodes() {
    static const QStringList codes{QStringLiteral("AN"), QStringLiteral("AB"), QStringLiteral("LS"),
                                   QStringLiteral("RG"), QStringLiteral("GS"), QStringLiteral("BS"),
                                   QStringLiteral("ER")};
    return codes;
}

QStringList chosenDocumentTypes(const QString& belegarten) {
    const QString upper = belegarten.toUpper();
    QStringList chosen;
    for (const QString& code : documentTypeCodes())
        if (upper.contains(code)) chosen << code;
    return chosen;
}

QString sqlText(const QString& value) {
    QString doubled = value;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

AddressTypes addressTypesOf(const QString& adressart) {
    const QString kind = adressart.toUpper();
    if (kind == QLatin1String("I")) return {8, 16};
    if (kind == QLatin1String("L")) return {32, 64};
    return {1, 2};
}

namespace {

struct SortSuffix {
    int key;
    const char* ascending;
    const char* descending;
};

QString sortSuffix(const SortSuffix* table, int count, int sortKey) {
    const int absolute = sortKey < 0 ? -sortKey : sortKey;
    for (int i = 0; i < count; ++i)
        if (table[i].key == absolute) return QString::fromUtf8(sortKey < 0 ? table[i].descending : table[i].ascending);
    return QString();
}

}  // namespace

QString documentsStatement(const QString& adressnummer, const QString& type, const QString& belegarten, int sortKey) {
    QString sql = QStringLiteral(
        "Select '' As Stat, '' As BA,  Belegart, Belegnummer As Beleg, Belegdatum As Datum, Auftragsnummer As Auftrag, "
        "'' As Betreff, InfoWertNetto As Netto, InfoWährung as Währung From Belegindex Where Verursacher=");
    sql += sqlText(adressnummer);
    if (!type.trimmed().isEmpty()) {
        sql += QStringLiteral(" AND Belegart=") + sqlText(type);
    } else {
        QString filter;
        for (const QString& code : chosenDocumentTypes(belegarten)) {
            if (!filter.isEmpty()) filter += QStringLiteral(" OR ");
            filter += QStringLiteral("Belegart='") + code + QLatin1Char('\'');
        }
        // No type chosen: a filter that holds for no row, so the list is empty.
        sql += QStringLiteral(" AND (") + (filter.isEmpty() ? QStringLiteral("1=0") : filter) + QLatin1Char(')');
    }
    static const SortSuffix table[] = {
        {2, " ORDER BY Belegart", " ORDER BY Belegart DESC"},
        {4, " ORDER BY Belegnummer", " ORDER BY Belegnummer DESC"},
        {5, " ORDER BY Belegdatum, Belegnummer", " ORDER BY Belegdatum DESC, Belegnummer DESC"},
        {6, " ORDER BY Auftragsnummer", " ORDER BY Auftragsnummer DESC"},
        {8, " ORDER BY InfoWertNetto", " ORDER BY InfoWertNetto DESC"},
        {9, " ORDER BY InfoWährung", " ORDER BY InfoWährung DESC"},
    };
    return sql + sortSuffix(table, int(std::size(table)), sortKey);
}

QString correspondenceFilter(const QString& adressart, const QString& adressnummer, const QString& ansprPrtNr) {
    const AddressTypes types = addressTypesOf(adressart);
    QString sql = QStringLiteral(
                      "WHERE ((Schriftverkehr_Verknuepfung.AdressType = %1 OR Schriftverkehr_Verknuepfung.AdressType = "
                      "%2) And Schriftverkehr_Verknuepfung.AdressReferenz2 = ")
                      .arg(types.first)
                      .arg(types.second);
    sql += sqlText(adressnummer);
    if (!ansprPrtNr.trimmed().isEmpty()) {
        sql += QStringLiteral(" AND (Schriftverkehr_Verknuepfung.AdressReferenz3 = ") + sqlText(ansprPrtNr) +
               QStringLiteral(
                   " Or Schriftverkehr_Verknuepfung.AdressReferenz3 = '' Or "
                   "Schriftverkehr_Verknuepfung.AdressReferenz3 Is Null)) ");
    } else {
        sql += QStringLiteral(") ");
    }
    return sql;
}

QString correspondenceStatement(const QString& adressart, const QString& adressnummer, const QString& ansprPrtNr,
                                const QString& category, int sortKey) {
    QString sql = QStringLiteral(
        "Select '' As Stat, '' As ICO, Schriftverkehr_Verknuepfung.AnlageDatum As Datum, "
        "Schriftverkehr_Dokument.Betreff, "
        "Schriftverkehr_Dokument.DokuName, Schriftverkehr_Dokument.DokuID, Schriftverkehr_Verknuepfung.Kategorie, "
        "Schriftverkehr_Dokument.DokuExtention, Schriftverkehr_Dokument.Pfad FROM Schriftverkehr_Verknuepfung INNER "
        "JOIN "
        "Schriftverkehr_Dokument ON Schriftverkehr_Verknuepfung.DokuID = Schriftverkehr_Dokument.DokuID ");
    sql += correspondenceFilter(adressart, adressnummer, ansprPrtNr);
    if (!category.trimmed().isEmpty())
        sql += QStringLiteral(" AND (Schriftverkehr_Verknuepfung.Kategorie=") + sqlText(category) + QLatin1Char(')');
    sql += QStringLiteral(
        "GROUP BY Schriftverkehr_Verknuepfung.AnlageDatum, Schriftverkehr_Dokument.DokuID, "
        "Schriftverkehr_Dokument.DokuName, "
        "Schriftverkehr_Verknuepfung.Kategorie, Schriftverkehr_Dokument.DokuExtention, Schriftverkehr_Dokument.Pfad, "
        "Schriftverkehr_Dokument.Betreff ");
    static const SortSuffix table[] = {
        {3, " ORDER BY AnlageDatum, Betreff", " ORDER BY AnlageDatum DESC, Betreff DESC"},
        {4, " ORDER BY Betreff, AnlageDatum", " ORDER BY Betreff DESC, AnlageDatum DESC"},
    };
    return sql + sortSuffix(table, int(std::size(table)), sortKey);
}

QString categoriesStatement(const QString& adressart, const QString& adressnummer, const QString& ansprPrtNr) {
    return QStringLiteral("Select Kategorie FROM Schriftverkehr_Verknuepfung ") +
           correspondenceFilter(adressart, adressnummer, ansprPrtNr) +
           QStringLiteral("GROUP BY Kategorie ORDER BY Kategorie");
}

QString documentHeadStatement(const QString& type, const QString& number) {
    struct Head {
        const char* type;
        const char* statement;
        const char* suffix;
    };
    static const Head heads[] = {
        {"AN", "Select Zustand, IhreAnfrage As Betreff From Angebotskopf Where Angebotsnummer=", ""},
        {"AB", "Select Zustand, IhreBestellung As Betreff From Auftragskopf Where Auftragsnummer=", ""},
        {"LS", "Select Zustand, IhreBestellung As Betreff From Lieferscheinkopf Where Belegnummer=", " AND Status='A'"},
        {"RG", "Select Zustand, Belegtyp, IhreBestellung As Betreff From Rechnungskopf Where Belegnummer=",
         " AND Status='A'"},
        {"GS", "Select Zustand, Belegtyp, IhreBestellung As Betreff From Gutschriftskopf Where Belegnummer=",
         " AND Status='A'"},
        {"ER", "Select Zustand, ERNummer, IhreBestellung As Betreff From Eingangsrechnungskopf Where Belegnummer=",
         " AND Status='A'"},
        {"BS", "Select Zustand, Betreff As Betreff From Bestellkopf Where Bestellnummer=", ""},
    };
    static const QRegularExpression wholeNumber(QStringLiteral("^-?[0-9]{1,18}$"));
    const QString upper = type.toUpper();
    const QString trimmed = number.trimmed();
    for (const Head& head : heads) {
        if (upper != QLatin1String(head.type)) continue;
        const QString value = wholeNumber.match(trimmed).hasMatch() ? trimmed : sqlText(number);
        return QString::fromUtf8(head.statement) + value + QString::fromUtf8(head.suffix);
    }
    return QString();
}

}  // namespace kvBasCtl::folder
