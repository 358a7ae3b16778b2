#include "controls/folder/SerialSearchQuery_p.h"

#include "controls/common/Common_p.h"
#include "controls/folder/KeywordSupport_p.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/object/Text.h"

#include <QDate>
#include <QLocale>

namespace kvBasCtl {

namespace {

const char* const kSelectAB =
    "SELECT Top 1000 Kopf.Auftragsart as BA, Kopf.Auftragsnummer AS Belegnummer, Kopf.Auftragsnummer AS "
    "Auftragsnummer, Kopf.Kundennummer, Kopf.AuftragsDatum AS Belegdatum, Kopf.Bez1 AS AG_Bez1, "
    "Kopf.Bez2 AS AG_Bez2, Kopf.Bez3 AS AG_Bez3, Kopf.Straße AS AG_Straße, Kopf.Land AS AG_Land, "
    "Kopf.PLZ AS AG_PLZ, Kopf.Ort AS AG_Ort, Kopf.Telefon, Kopf.Telefax, Kopf.RG_Bez1, Kopf.RG_Bez2, "
    "Kopf.RG_Bez3, Kopf.RG_Straße, Kopf.RG_Land, Kopf.RG_PLZ, Kopf.RG_Ort, Kopf.VS_Bez1, Kopf.VS_Bez2, "
    "Kopf.VS_Bez3, Kopf.VS_Straße, Kopf.VS_Land, Kopf.VS_PLZ, Kopf.VS_Ort ";
const char* const kFromAB =
    "FROM Auftragskopf AS Kopf INNER JOIN Auftragspos AS Pos ON Kopf.Auftragsnummer = Pos.Auftragsnummer ";
const char* const kWhereAB =
    "WHERE Pos.Zeilentyp<>'T'";
const char* const kGroupAB =
    "GROUP BY Kopf.Auftragsart, Kopf.Auftragsnummer, Kopf.Auftragsnummer, Kopf.Kundennummer, "
    "Kopf.Auftragsdatum, Kopf.Bez1, Kopf.Bez2, Kopf.Bez3, Kopf.Straße, Kopf.Land, Kopf.PLZ, Kopf.Ort, "
    "Kopf.Telefon, Kopf.Telefax, Kopf.RG_Bez1, Kopf.RG_Bez2, Kopf.RG_Bez3, Kopf.RG_Straße, Kopf.RG_Land, "
    "Kopf.RG_PLZ, Kopf.RG_Ort, Kopf.VS_Bez1, Kopf.VS_Bez2, Kopf.VS_Bez3, Kopf.VS_Straße, Kopf.VS_Land, "
    "Kopf.VS_PLZ, Kopf.VS_Ort";
const char* const kSelectLS =
    "SELECT Top 1000 null as BA, Kopf.Belegnummer, Kopf.Auftragsnummer, Kopf.Kundennummer, "
    "Kopf.Belegdatum, Kopf.Bez1 AS VS_Bez1, Kopf.Bez2 AS VS_Bez2, Kopf.Bez3 AS VS_Bez3, Kopf.Straße AS "
    "VS_Straße, Kopf.Land AS VS_Land, Kopf.PLZ AS VS_PLZ, Kopf.Ort AS VS_Ort, Kopf.Telefon, "
    "Kopf.Telefax, Kopf.RG_Bez1, Kopf.RG_Bez2, Kopf.RG_Bez3, Kopf.RG_Straße, Kopf.RG_Land, Kopf.RG_PLZ, "
    "Kopf.RG_Ort, Kopf.AG_Bez1, Kopf.AG_Bez2, Kopf.AG_Bez3, Kopf.AG_Straße, Kopf.AG_Land, Kopf.AG_PLZ, "
    "Kopf.AG_Ort ";
const char* const kFromLS =
    "FROM Lieferscheinkopf AS Kopf INNER JOIN Lieferscheinpos AS Pos ON Kopf.SessionID = Pos.SessionID "
    "AND Kopf.Status = Pos.Status AND Kopf.Belegnummer = Pos.Belegnummer ";
const char* const kWhereDocuments =
    "WHERE Kopf.Status='A' AND Kopf.SessionID='-' AND Pos.Zeilentyp<>'T'";
const char* const kGroupLS =
    "GROUP BY Kopf.Belegnummer, Kopf.Auftragsnummer, Kopf.Kundennummer, Kopf.Belegdatum, Kopf.Bez1, "
    "Kopf.Bez2, Kopf.Bez3, Kopf.Straße, Kopf.Land, Kopf.PLZ, Kopf.Ort, Kopf.Telefon, Kopf.Telefax, "
    "Kopf.RG_Bez1, Kopf.RG_Bez2, Kopf.RG_Bez3, Kopf.RG_Straße, Kopf.RG_Land, Kopf.RG_PLZ, Kopf.RG_Ort, "
    "Kopf.AG_Bez1, Kopf.AG_Bez2, Kopf.AG_Bez3, Kopf.AG_Straße, Kopf.AG_Land, Kopf.AG_PLZ, Kopf.AG_Ort";
const char* const kSelectInvoice =
    "SELECT Top 1000 null as BA, Kopf.Belegnummer, Kopf.Auftragsnummer, Kopf.Kundennummer, "
    "Kopf.Belegdatum, Kopf.Bez1 AS RG_Bez1, Kopf.Bez2 AS RG_Bez2, Kopf.Bez3 AS RG_Bez3, Kopf.Straße AS "
    "RG_Straße, Kopf.Land AS RG_Land, Kopf.PLZ AS RG_PLZ, Kopf.Ort AS RG_Ort, Kopf.Telefon, "
    "Kopf.Telefax, Kopf.VS_Bez1, Kopf.VS_Bez2, Kopf.VS_Bez3, Kopf.VS_Straße, Kopf.VS_Land, Kopf.VS_PLZ, "
    "Kopf.VS_Ort, Kopf.AG_Bez1, Kopf.AG_Bez2, Kopf.AG_Bez3, Kopf.AG_Straße, Kopf.AG_Land, Kopf.AG_PLZ, "
    "Kopf.AG_Ort ";
const char* const kFromRG =
    "FROM Rechnungskopf AS Kopf INNER JOIN Rechnungspos AS Pos ON Kopf.SessionID = Pos.SessionID AND "
    "Kopf.Status = Pos.Status AND Kopf.Belegnummer = Pos.Belegnummer ";
const char* const kGroupInvoice =
    "GROUP BY Kopf.Belegnummer, Kopf.Auftragsnummer, Kopf.Kundennummer, Kopf.Belegdatum, Kopf.Bez1, "
    "Kopf.Bez2, Kopf.Bez3, Kopf.Straße, Kopf.Land, Kopf.PLZ, Kopf.Ort, Kopf.Telefon, Kopf.Telefax, "
    "Kopf.VS_Bez1, Kopf.VS_Bez2, Kopf.VS_Bez3, Kopf.VS_Straße, Kopf.VS_Land, Kopf.VS_PLZ, Kopf.VS_Ort, "
    "Kopf.AG_Bez1, Kopf.AG_Bez2, Kopf.AG_Bez3, Kopf.AG_Straße, Kopf.AG_Land, Kopf.AG_PLZ, Kopf.AG_Ort";
const char* const kFromGS =
    "FROM Gutschriftskopf AS Kopf INNER JOIN Gutschriftspos AS Pos ON Kopf.SessionID = Pos.SessionID AND "
    "Kopf.Status = Pos.Status AND Kopf.Belegnummer = Pos.Belegnummer ";

// The day of a "yyyymmdd…" text; invalid when the text does not start so.
QDate dayOf(const QString& text) {
    if (text.size() < 8) return {};
    for (int i = 0; i < 8; ++i)
        if (!text[i].isDigit()) return {};
    return QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
}

void appendCondition(QString& conditions, const QString& condition) {
    if (!conditions.isEmpty()) conditions += QStringLiteral(" And ");
    conditions += condition;
}

bool blank(const QString& text) { return kv::Trim(text).isEmpty(); }

}  // namespace

const QVector<SerialDocumentType>& serialDocumentTypes() {
    static const QVector<SerialDocumentType> types = {
        {QStringLiteral("AB"), 20, QStringLiteral("Auftrag"), QString::fromUtf8(kSelectAB), QString::fromUtf8(kFromAB),
         QString::fromUtf8(kWhereAB), QString::fromUtf8(kGroupAB)},
        {QStringLiteral("LS"), 40, QStringLiteral("Lieferschein"), QString::fromUtf8(kSelectLS),
         QString::fromUtf8(kFromLS), QString::fromUtf8(kWhereDocuments), QString::fromUtf8(kGroupLS)},
        {QStringLiteral("RG"), 60, QStringLiteral("Rechnung"), QString::fromUtf8(kSelectInvoice),
         QString::fromUtf8(kFromRG), QString::fromUtf8(kWhereDocuments), QString::fromUtf8(kGroupInvoice)},
        {QStringLiteral("GS"), 80, QStringLiteral("Gutschrift"), QString::fromUtf8(kSelectInvoice),
         QString::fromUtf8(kFromGS), QString::fromUtf8(kWhereDocuments), QString::fromUtf8(kGroupInvoice)},
    };
    return types;
}

QString ConvertWildcards(QString text) { return text.replace(u'*', u'%').replace(u'?', u'_'); }

DateStorage dateStorageOf(const std::shared_ptr<ADODB::Connection>& connection, const SerialDocumentType& type) {
    DateStorage storage = DateStorage::Text;
    ignoreErrors([&] {
        if (!connection || connection->Provider().startsWith(QLatin1String("SQL"), Qt::CaseInsensitive)) return;
        const QString column = type.code == QLatin1String("AB") ? QStringLiteral("AuftragsDatum") : QStringLiteral("Belegdatum");
        const QString head = type.from.section(u' ', 1, 1);
        auto rs = connection->Execute(QStringLiteral("SELECT %1 FROM %2 WHERE 1=0").arg(column, head));
        const int t = rs->field(0)->Type();
        if (t == ADODB::adDate || t == ADODB::adDBDate || t == ADODB::adDBTimeStamp) storage = DateStorage::JetDate;
        rs->Close();
    });
    return storage;
}

SerialSearchConditions BuildSearchConditions(const QString& serialNumber, const QString& articleNumber,
                                             const QString& dateFrom, const QString& dateTo, DateStorage storage) {
    auto dayLiteral = [storage](const QDate& day) {
        return storage == DateStorage::JetDate ? day.toString(QStringLiteral("#M/d/yyyy#"))
                                               : u'\'' + day.toString(QStringLiteral("yyyyMMdd")) + u'\'';
    };
    SerialSearchConditions c;
    if (!serialNumber.isEmpty()) {
        QString pattern = serialNumber;
        auto open = [](QChar ch) { return ch == u'*' || ch == u'%'; };
        if (!open(pattern.front())) pattern.prepend(u'%');
        if (!open(pattern.back())) pattern.append(u'%');
        if (!blank(pattern))
            appendCondition(c.positions, QStringLiteral("Pos.Seriennummern Like '") +
                                             sqlTextLiteral(ConvertWildcards(pattern)) + u'\'');
    }
    if (!blank(articleNumber))
        appendCondition(c.positions, QStringLiteral("Pos.Artikelnummer Like '") +
                                         sqlTextLiteral(ConvertWildcards(articleNumber)) + u'\'');
    if (!blank(dateFrom)) {
        const QDate day = dayOf(dateFrom);
        appendCondition(c.dates, QStringLiteral("Kopf.Belegdatum>=") +
                                     (day.isValid() ? dayLiteral(day) : u'\'' + sqlTextLiteral(dateFrom) + u'\''));
    }
    if (!blank(dateTo)) {
        const QDate day = dayOf(dateTo);
        if (day.isValid())
            appendCondition(c.dates, QStringLiteral("Kopf.Belegdatum<") + dayLiteral(day.addDays(1)));
        else
            appendCondition(c.dates, QStringLiteral("Kopf.Belegdatum<='") + sqlTextLiteral(dateTo) +
                                         QStringLiteral("999999'"));
    }
    return c;
}

QString SearchStatement(const SerialDocumentType& type, const SerialSearchConditions& conditions) {
    QString sql = type.select + type.from + type.where;
    if (!blank(conditions.positions)) sql += QStringLiteral(" And ") + conditions.positions;
    sql += type.group;
    if (!blank(conditions.dates)) {
        QString dates = conditions.dates;
        if (type.code == QLatin1String("AB")) dates.replace(QStringLiteral("Belegdatum"), QStringLiteral("AuftragsDatum"));
        sql += QStringLiteral(" HAVING ") + dates;
    }
    return sql;
}

bool SearchesType(const QString& documentTypes, const QString& code) {
    return blank(documentTypes) || documentTypes.toUpper().contains(code);
}

int DocTypeRank(const QString& code) {
    for (const SerialDocumentType& t : serialDocumentTypes())
        if (t.code == code.toUpper()) return t.rank;
    return 99;
}

QString DocTypeFromRank(int rank) {
    for (const SerialDocumentType& t : serialDocumentTypes())
        if (t.rank == rank) return t.code;
    return QStringLiteral("99");
}

QString DocTypePictureKey(const QString& code) {
    for (const SerialDocumentType& t : serialDocumentTypes())
        if (t.code == code.toUpper()) return t.pictureKey;
    return QStringLiteral("Auftrag");
}

QString FormatAddressLine(const QString& bez1, const QString& bez2, const QString& bez3, const QString& street,
                          const QString& country, const QString& zip, const QString& city) {
    const QString name = kv::Trim(bez1 + u' ' + bez2 + u' ' + bez3);
    const QString dash = !blank(country) && !blank(zip + city) ? QStringLiteral("-") : QString();
    const QString place = kv::Trim(country + dash + zip + u' ' + city);
    const QString line = name + (!blank(name) && !blank(street) ? QStringLiteral(", ") : QString()) + street;
    return line + (!blank(line) && !blank(place) ? QStringLiteral(", ") : QString()) + place;
}

namespace {

// A field's value as text (Null as ""); dates as "yyyymmdd".
QString fieldText(const ADODB::Recordset& rows, const QString& name) {
    const kv::Variant v = rows.value(name);
    if (v.isNull() || v.isEmpty()) return QString();
    if (v.varType() == kv::vbDate) return v.toDateTime().toString(QStringLiteral("yyyyMMdd"));
    return v.toString();
}

QString addressLine(const ADODB::Recordset& rows, const QString& prefix) {
    auto f = [&](const char* name) { return fieldText(rows, prefix + QString::fromUtf8(name)); };
    return FormatAddressLine(f("Bez1"), f("Bez2"), f("Bez3"), f("Straße"), f("Land"), f("PLZ"), f("Ort"));
}

void fillIfBlank(QString& line, const QString& from) {
    if (blank(line)) line = from;
}

}  // namespace

SerialSearchRow ReadSearchRow(const ADODB::Recordset& rows, const QString& code) {
    SerialSearchRow r;
    r.code = code;
    r.orderedBy = addressLine(rows, QStringLiteral("AG_"));
    r.shipTo = addressLine(rows, QStringLiteral("VS_"));
    r.billTo = addressLine(rows, QStringLiteral("RG_"));
    if (code == QLatin1String("AB")) {
        fillIfBlank(r.shipTo, r.orderedBy);
        fillIfBlank(r.billTo, r.orderedBy);
    } else if (code == QLatin1String("LS")) {
        fillIfBlank(r.orderedBy, r.shipTo);
        fillIfBlank(r.billTo, r.shipTo);
    } else {
        fillIfBlank(r.shipTo, r.billTo);
        fillIfBlank(r.orderedBy, r.billTo);
    }
    r.number = fieldText(rows, QStringLiteral("Belegnummer"));
    r.date = fieldText(rows, QStringLiteral("Belegdatum"));
    r.order = fieldText(rows, QStringLiteral("Auftragsnummer"));
    return r;
}

QString ResultSortKey(const QString& code, const QString& number, const QString& date) {
    return date.left(8) + u'¦' + QString::number(DocTypeRank(code)) + u'¦' + number;
}

QString ShownDocumentDate(const QString& date) {
    return date.mid(6, 2) + u'.' + date.mid(4, 2) + u'.' + date.left(4);
}

kv::Variant GetDataPart(const kv::Variant& fieldNumber, const kv::Variant& text, const kv::Variant& separator,
                        const kv::Variant& quote) {
    auto str = [](const kv::Variant& v) { return v.isNull() || v.isEmpty() ? QString() : v.toString(); };
    int wanted = 0;
    QString all, sep, q;
    if (!ignoreErrors([&] {
            wanted = fieldNumber.toLong();
            all = str(text);
            sep = str(separator);
            q = str(quote);
        }))
        return kv::Variant();
    if (all.isEmpty()) return wanted == 0 ? kv::Variant(int16_t(0)) : text;
    bool inQuotes = false, quoted = false, hasField = false;
    QString field;
    int16_t counter = 1;
    for (const QChar c : all) {
        const QString ch(c);
        if (ch == q) {
            if (inQuotes) {
                inQuotes = false;
            } else {
                inQuotes = true;
                quoted = true;
            }
        }
        if (ch == sep && !inQuotes) {
            if (counter == wanted) break;
            field.clear();
            hasField = false;
            quoted = false;
            ++counter;
        } else if (ch != q) {
            field += c;
            hasField = true;
        }
    }
    if (counter < wanted) {
        field.clear();
        hasField = false;
        quoted = false;
    }
    if (wanted == 0) return kv::Variant(counter);
    if (quoted) return kv::Variant(field);
    bool ok = false;
    const double number = QLocale::c().toDouble(QString(field).replace(u',', u'.').trimmed(), &ok);
    if (ok) return kv::Variant(number);
    return hasField ? kv::Variant(field) : kv::Variant::null();
}

}  // namespace kvBasCtl
