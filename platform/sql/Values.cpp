#include "platform/sql/Values.h"

#include "platform/object/ComError.h"
#include "platform/object/Text.h"
#include "platform/sql/Collation.h"
#include "platform/sql/DbError.h"
#include "platform/sql/ProviderCodes.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>

#include <sqlite3.h>

#include <cmath>
#include <cstring>

namespace sql {

namespace {

int sizeOf(QStringView decl) {
    int open = int(decl.indexOf(u'('));
    if (open < 0) return -1;
    int close = int(decl.indexOf(u')', open));
    QStringView inner = decl.mid(open + 1, close > open ? close - open - 1 : -1);
    int comma = int(inner.indexOf(u','));
    if (comma >= 0) inner = inner.left(comma);
    inner = inner.trimmed();
    if (inner.compare(u"max", Qt::CaseInsensitive) == 0) return -2;
    bool ok = false;
    int v = inner.toInt(&ok);
    return ok ? v : -1;
}

int scaleOf(QStringView decl) {
    int open = int(decl.indexOf(u'('));
    int comma = int(decl.indexOf(u',', open));
    if (open < 0 || comma < 0) return 0;
    int close = int(decl.indexOf(u')', comma));
    return decl.mid(comma + 1, close - comma - 1).trimmed().toInt();
}

}  // namespace

bool isTextDataType(int t) {
    return t == adChar || t == adWChar || t == adVarChar || t == adVarWChar || t == adLongVarChar ||
           t == adLongVarWChar || t == adBSTR || t == adGUID;
}
bool isDateDataType(int t) { return t == adDate || t == adDBDate || t == adDBTimeStamp || t == adDBTime; }

ColumnType mapDeclaredType(QStringView declared, Dialect dialect, int storageClass) {
    ColumnType ct;
    QStringView d = declared.trimmed();
    int paren = int(d.indexOf(u'('));
    QString base = (paren >= 0 ? d.left(paren) : d).trimmed().toString().toUpper();
    base.replace(u'[', QString()).replace(u']', QString());
    if (base.endsWith(QLatin1String(" TEXT"))) base = base.left(base.size() - 5).trimmed();  // storedColumnType's mark
    int size = sizeOf(d);
    if (base.endsWith(QLatin1String(" MAX"))) {  // "(MAX)" as the schema keeps it
        base = base.left(base.size() - 4).trimmed();
        if (base.endsWith(QLatin1String(" TEXT"))) base = base.left(base.size() - 5).trimmed();
        size = -2;
    }
    const bool jet = dialect == Dialect::Jet;
    auto fixedNum = [&](int type, int sz, int prec) {
        ct.dataType = type;
        ct.definedSize = sz;
        ct.fixed = true;
        ct.precision = prec;
    };
    auto text = [&](int type, int sz, bool isLong, bool fixed) {
        ct.dataType = type;
        ct.definedSize = sz;
        ct.isLong = isLong;
        ct.fixed = fixed;
        ct.isText = true;
    };
    if (base.isEmpty()) {
        switch (storageClass) {
        case SQLITE_INTEGER: fixedNum(adInteger, 4, 10); break;
        case SQLITE_FLOAT: fixedNum(adDouble, 8, 15); break;
        case SQLITE_BLOB:
            ct.dataType = adLongVarBinary;
            ct.definedSize = 1073741823;
            ct.isLong = true;
            break;
        default: text(adVarWChar, 4000, false, false); break;
        }
        return ct;
    }
    if (base == QLatin1String("BIT") || base == QLatin1String("BOOLEAN") || base == QLatin1String("YESNO") ||
        base == QLatin1String("LOGICAL") || base == QLatin1String("LOGICAL1") || base == QLatin1String("BOOL"))
        fixedNum(adBoolean, 2, 255);
    else if (base == QLatin1String("TINYINT") || base == QLatin1String("BYTE") || base == QLatin1String("INTEGER1"))
        fixedNum(adUnsignedTinyInt, 1, 3);
    else if (base == QLatin1String("SMALLINT") || base == QLatin1String("SHORT") || base == QLatin1String("INT2") ||
             base == QLatin1String("INTEGER2"))
        fixedNum(adSmallInt, 2, 5);
    else if (base == QLatin1String("INT") || base == QLatin1String("INTEGER") || base == QLatin1String("LONG") ||
             base == QLatin1String("INT4") || base == QLatin1String("INTEGER4") || base == QLatin1String("COUNTER") ||
             base == QLatin1String("AUTOINCREMENT") || base == QLatin1String("IDENTITY") ||
             base == QLatin1String("MEDIUMINT"))
        fixedNum(adInteger, 4, 10);
    else if (base == QLatin1String("BIGINT") || base == QLatin1String("INT8"))
        fixedNum(adBigInt, 8, 19);
    else if (base == QLatin1String("REAL") || base == QLatin1String("SINGLE") || base == QLatin1String("FLOAT4") ||
             base == QLatin1String("IEEESINGLE"))
        fixedNum(adSingle, 4, 7);
    else if (base == QLatin1String("FLOAT") || base == QLatin1String("DOUBLE") || base == QLatin1String("FLOAT8") ||
             base == QLatin1String("IEEEDOUBLE") || base == QLatin1String("NUMBER") ||
             base == QLatin1String("DOUBLE PRECISION"))
        fixedNum(adDouble, 8, 15);
    else if (base == QLatin1String("MONEY") || base == QLatin1String("CURRENCY") || base == QLatin1String("SMALLMONEY"))
        fixedNum(adCurrency, 8, 19);
    else if (base == QLatin1String("DECIMAL") || base == QLatin1String("NUMERIC") || base == QLatin1String("DEC")) {
        fixedNum(adNumeric, 19, size > 0 ? size : 18);
        ct.scale = scaleOf(d);
    } else if (base == QLatin1String("DATETIME") || base == QLatin1String("SMALLDATETIME") ||
               base == QLatin1String("DATE") || base == QLatin1String("TIME") || base == QLatin1String("DATETIME2"))
        fixedNum(jet ? adDate : (base == QLatin1String("DATE") ? adDBDate : adDBTimeStamp), jet ? 8 : 16, 23);
    else if (base == QLatin1String("TIMESTAMP") || base == QLatin1String("ROWVERSION")) {
        if (jet) fixedNum(adDate, 8, 23);
        else fixedNum(adBinary, 8, 255);
    } else if (base == QLatin1String("UNIQUEIDENTIFIER") || base == QLatin1String("GUID"))
        fixedNum(adGUID, 16, 255);
    else if (base == QLatin1String("CHAR") || base == QLatin1String("CHARACTER"))
        text(jet ? adWChar : adChar, size > 0 ? size : (jet ? 255 : 1), false, true);
    else if (base == QLatin1String("NCHAR"))
        text(adWChar, size > 0 ? size : 1, false, true);
    else if (base == QLatin1String("VARCHAR") || base == QLatin1String("VARCHAR2") ||
             base == QLatin1String("CHARACTER VARYING") || base == QLatin1String("STRING") ||
             base == QLatin1String("ALPHANUMERIC") || base == QLatin1String("SYSNAME")) {
        if (size == -2) text(jet ? adLongVarWChar : adLongVarChar, 2147483647, true, false);
        else text(jet ? adVarWChar : adVarChar, size > 0 ? size : (base == QLatin1String("SYSNAME") ? 128 : 255),
                  false, false);
    } else if (base == QLatin1String("NVARCHAR") || base == QLatin1String("NVARCHAR2")) {
        if (size == -2) text(adLongVarWChar, 1073741823, true, false);
        else text(adVarWChar, size > 0 ? size : 255, false, false);
    } else if (base == QLatin1String("TEXT")) {
        if (size > 0) text(jet ? adVarWChar : adVarChar, size, false, false);
        else if (jet) text(adLongVarWChar, 536870910, true, false);
        else text(adLongVarChar, 2147483647, true, false);
    } else if (base == QLatin1String("NTEXT") || base == QLatin1String("MEMO") || base == QLatin1String("LONGTEXT") ||
               base == QLatin1String("LONGCHAR") || base == QLatin1String("NOTE") || base == QLatin1String("CLOB") ||
               base == QLatin1String("HYPERLINK") || base == QLatin1String("XML"))
        text(adLongVarWChar, jet ? 536870910 : 1073741823, true, false);
    else if (base == QLatin1String("BINARY"))
        fixedNum(adBinary, size > 0 ? size : 1, 255);
    else if (base == QLatin1String("VARBINARY")) {
        ct.dataType = size == -2 ? adLongVarBinary : adVarBinary;
        ct.definedSize = size > 0 ? size : (size == -2 ? 2147483647 : 1);
        ct.isLong = size == -2;
    } else if (base == QLatin1String("IMAGE") || base == QLatin1String("BLOB") || base == QLatin1String("LONGBINARY") ||
               base == QLatin1String("LONG BINARY") || base == QLatin1String("OLEOBJECT") ||
               base == QLatin1String("GENERAL")) {
        ct.dataType = adLongVarBinary;
        ct.definedSize = jet ? 1073741823 : 2147483647;
        ct.isLong = true;
    } else if (base == QLatin1String("SQL_VARIANT") || base == QLatin1String("VARIANT")) {
        ct.dataType = adVariant;
        ct.definedSize = 8016;
    } else if (base.contains(QLatin1String("INT"))) {
        fixedNum(adInteger, 4, 10);  // SQLite affinity rules
    } else if (base.contains(QLatin1String("CHAR")) || base.contains(QLatin1String("CLOB")) ||
               base.contains(QLatin1String("TEXT"))) {
        text(adVarWChar, size > 0 ? size : 255, false, false);
    } else if (base.contains(QLatin1String("REAL")) || base.contains(QLatin1String("FLOA")) ||
               base.contains(QLatin1String("DOUB"))) {
        fixedNum(adDouble, 8, 15);
    } else {
        ct.dataType = adVariant;
        ct.definedSize = 8016;
    }
    return ct;
}

QString declaredTypeFor(int dataType, int size, Dialect dialect) {
    const bool jet = dialect == Dialect::Jet;
    switch (dataType) {
    case adBoolean: return QStringLiteral("BIT");
    case adTinyInt:
    case adUnsignedTinyInt: return jet ? QStringLiteral("BYTE") : QStringLiteral("TINYINT");
    case adSmallInt:
    case adUnsignedSmallInt: return QStringLiteral("SMALLINT");
    case adInteger:
    case adUnsignedInt: return QStringLiteral("INTEGER");
    case adBigInt:
    case adUnsignedBigInt: return QStringLiteral("BIGINT");
    case adSingle: return QStringLiteral("REAL");
    case adDouble: return QStringLiteral("FLOAT");
    case adCurrency: return QStringLiteral("MONEY");
    case adDecimal:
    case adNumeric:
    case adVarNumeric: return QStringLiteral("DECIMAL(18,4)");
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp: return QStringLiteral("DATETIME");
    case adGUID: return storedColumnType(u"UNIQUEIDENTIFIER", dialect);
    case adChar: return QStringLiteral("CHAR(%1)").arg(size > 0 ? size : 1);
    case adWChar: return QStringLiteral("NCHAR(%1)").arg(size > 0 ? size : 1);
    case adVarChar: return size > 0 && size <= 8000 ? QStringLiteral("VARCHAR(%1)").arg(size) : QStringLiteral("TEXT");
    case adVarWChar:
    case adBSTR: return size > 0 && size <= 4000 ? QStringLiteral("NVARCHAR(%1)").arg(size) : QStringLiteral("NTEXT");
    case adLongVarChar: return QStringLiteral("TEXT");
    case adLongVarWChar: return QStringLiteral("NTEXT");
    case adBinary: return QStringLiteral("BINARY(%1)").arg(size > 0 ? size : 1);
    case adVarBinary: return QStringLiteral("VARBINARY(%1)").arg(size > 0 ? size : 1);
    case adLongVarBinary: return QStringLiteral("IMAGE");
    default: return QStringLiteral("SQL_VARIANT");
    }
}

bool hasTextAffinity(QStringView declared) {
    const QString u = declared.toString().toUpper();
    if (u.contains(QLatin1String("INT"))) return false;
    return u.contains(QLatin1String("CHAR")) || u.contains(QLatin1String("CLOB")) || u.contains(QLatin1String("TEXT"));
}

bool needsTextMarker(QStringView declared, Dialect dialect) {
    if (declared.trimmed().isEmpty() || hasTextAffinity(declared)) return false;
    const ColumnType ct = mapDeclaredType(declared, dialect);
    return ct.isText || ct.dataType == adGUID;
}

QString storedColumnType(QStringView declared, Dialect dialect) {
    const qsizetype paren = declared.indexOf(u'(');
    const QStringView base = (paren >= 0 ? declared.left(paren) : declared).trimmed();
    QString out = base.toString();
    if (needsTextMarker(declared, dialect)) out += QLatin1String(" TEXT");
    if (paren < 0) return out;
    // SQLite takes numbers only between the parentheses: "(MAX)" is kept as a word
    if (sizeOf(declared) == -2) return out + QLatin1String(" MAX");
    out += declared.mid(paren);
    return out;
}

namespace {

// A date text's date and time of day (milliseconds): the forms of
// parseDateText; a fraction of a second (".5", ".12", ".123") after the
// seconds is its milliseconds.
bool parseDateParts(QStringView s, QDate& date, int& msecs) {
    s = s.trimmed();
    if (s.size() < 6) return false;
    msecs = 0;
    const qsizetype dot = s.lastIndexOf(u'.');
    if (dot > 0 && dot + 1 < s.size() && s.size() - dot - 1 <= 3 && s.lastIndexOf(u':') > 0 &&
        s.lastIndexOf(u':') < dot && s[dot - 1].isDigit()) {
        int fraction = 0;
        for (qsizetype k = dot + 1; k < s.size(); ++k) {
            if (!s[k].isDigit()) return false;
            fraction = fraction * 10 + s[k].digitValue();
        }
        for (qsizetype k = s.size() - dot - 1; k < 3; ++k) fraction *= 10;
        msecs = fraction;
        s = s.left(dot);
    }
    static const char* const formats[] = {"yyyy-MM-dd HH:mm:ss",
                                          "yyyy-MM-ddTHH:mm:ss",
                                          "yyyy-MM-ddTHH:mm",
                                          "yyyy-MM-dd HH:mm",
                                          "yyyy-MM-dd",
                                          "yyyyMMdd HH:mm:ss",
                                          "yyyyMMdd HH:mm",
                                          "yyyyMMdd",
                                          "dd.MM.yyyy HH:mm:ss",
                                          "dd.MM.yyyy",
                                          "d.M.yyyy",
                                          "M/d/yyyy H:mm:ss",
                                          "M/d/yyyy",
                                          "yyyyMMddHHmmss"};
    const QString str = s.toString();
    for (const char* f : formats) {
        const QString fmt = QString::fromLatin1(f);
        if (fmt.contains(u'H')) {
            const QDateTime dt = QDateTime::fromString(str, fmt);
            if (dt.isValid()) {
                date = dt.date();
                msecs += dt.time().msecsSinceStartOfDay();
                return true;
            }
        } else if (msecs == 0) {
            const QDate d = QDate::fromString(str, fmt);
            if (d.isValid()) {
                date = d;
                return true;
            }
        }
    }
    return false;
}

constexpr int64_t kMsecsPerDay = 86400000;
constexpr int64_t kTicksPerDay = 86400 * 300;  // datetime's 1/300 s

// A day number from its whole days and the fraction of its day in `units`
// a day (the time counts away from day 0 before it, as Automation keeps dates).
double joinDay(double whole, int64_t part, int64_t units) {
    if (part >= units) {
        part -= units;
        whole += whole < 0 ? -1 : 1;
    }
    const double frac = double(part) / double(units);
    return whole < 0 ? whole - frac : whole + frac;
}

}  // namespace

double dayNumberOf(const QDate& date, int msecs) { return joinDay(kv::dayNumber(date), msecs, kMsecsPerDay); }

QDateTime dateTimeWithMsecs(double day) {
    const double whole = std::trunc(day);
    int64_t ms = std::llround(std::fabs(day - whole) * double(kMsecsPerDay));
    double d = whole;
    if (ms >= kMsecsPerDay) {
        ms -= kMsecsPerDay;
        d += day < 0 ? -1 : 1;
    }
    return QDateTime(kv::dateTimeOf(d).date(), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

double serverDateTime(double day) {
    const double whole = std::trunc(day);
    // from the nearest millisecond, so that .995 (298.5 ticks) is not taken as 298.4999
    const int64_t ms = std::llround(std::fabs(day - whole) * double(kMsecsPerDay));
    return joinDay(whole, (ms * 3 + 5) / 10, kTicksPerDay);
}

bool serverSmallDateTime(double day, double& out) {
    const QDateTime dt = dateTimeWithMsecs(day);
    const int64_t ms = dt.time().msecsSinceStartOfDay();
    // 29.998 seconds and less round down, 29.999 and more up
    int64_t minutes = ms / 60000 + (ms % 60000 >= 29999 ? 1 : 0);
    out = joinDay(kv::dayNumber(dt.date()), minutes, 1440);
    static const double first = kv::dayNumber(QDate(1900, 1, 1));
    static const double last = kv::dayNumber(QDate(2079, 6, 6)) + 1439.0 / 1440.0;
    return out >= first && out <= last + 1e-9;
}

bool parseDateText(QStringView s, double& day) {
    QDate date;
    int msecs = 0;
    if (!parseDateParts(s, date, msecs)) return false;
    day = dayNumberOf(date, msecs / 1000 * 1000);  // whole seconds, as Automation's dates keep them
    return true;
}

bool dialectDate(QStringView text, Dialect dialect, double& day) {
    QDate date;
    int msecs = 0;
    if (!parseDateParts(text, date, msecs)) return false;
    if (dialect == Dialect::Jet) {
        day = dayNumberOf(date, msecs / 1000 * 1000);
        return date.year() >= 100;
    }
    day = serverDateTime(dayNumberOf(date, msecs));
    return date.year() >= 1753;
}

double dateOfText(QStringView text, Dialect dialect) {
    double day;
    if (dialectDate(text, dialect, day)) return day;
    if (dialect == Dialect::Jet)
        throw DbError(err::CantConvert, QString(), QStringLiteral("Data type mismatch in criteria expression."), 0,
                      QStringLiteral("22018"));
    // the forms a date is written in, whatever its numbers
    static const QRegularExpression shape(
        QStringLiteral("^\\s*(\\d{8}|\\d{4}-\\d{1,2}-\\d{1,2}|\\d{1,2}[./]\\d{1,2}[./]\\d{4})"
                       "([ T]\\d{1,2}:\\d{1,2}(:\\d{1,2}(\\.\\d{1,3})?)?)?\\s*$|^\\s*\\d{14}\\s*$"));
    if (shape.match(text).hasMatch())
        throw DbError(err::CantConvert, QString(),
                      QStringLiteral("The conversion of a char data type to a datetime data type resulted in an "
                                     "out-of-range datetime value."),
                      242, QStringLiteral("22008"));
    throw DbError(err::CantConvert, QString(),
                  QStringLiteral("Syntax error converting datetime from character string."), 241,
                  QStringLiteral("22007"));
}

namespace {

const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString zeros(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QChar(u'0')); }
QString blanks(int value) { return QStringLiteral("%1").arg(value, 2, 10, QChar(u' ')); }

// The month of a name of three or more letters (Jan, January), 0 for none.
int monthOfName(QStringView word) {
    if (word.size() < 3) return 0;
    for (int m = 0; m < 12; ++m)
        if (QLatin1StringView(kMonthNames[m]).compare(word.left(3), Qt::CaseInsensitive) == 0) return m + 1;
    return 0;
}

}  // namespace

bool serverDateText(double day, int style, QString& out) {
    const QDateTime dt = dateTimeWithMsecs(serverDateTime(day));
    const QDate d = dt.date();
    const QTime t = dt.time();
    const bool century = style >= 100 || style == 0 || style == 9 || style == 13 || style == 20 || style == 21;
    const int base = style >= 100 ? style - 100 : style;
    const QString y = century ? zeros(d.year(), 4) : zeros(d.year() % 100, 2);
    const QString mm = zeros(d.month(), 2), dd = zeros(d.day(), 2);
    const QString mon = QLatin1StringView(kMonthNames[d.month() - 1]);
    const int h12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    const QString ampm = t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    const QString hms = zeros(t.hour(), 2) + u':' + zeros(t.minute(), 2) + u':' + zeros(t.second(), 2);
    const QString ms = zeros(t.msec(), 3);
    if (style == 126) {
        out = zeros(d.year(), 4) + u'-' + mm + u'-' + dd + u'T' + hms + (t.msec() ? u'.' + ms : QString());
        return true;
    }
    if (style > 114 && style != 120 && style != 121) return false;
    switch (base) {
    case 0:
        out = mon + u' ' + blanks(d.day()) + u' ' + y + u' ' + blanks(h12) + u':' + zeros(t.minute(), 2) + ampm;
        break;
    case 1: out = mm + u'/' + dd + u'/' + y; break;
    case 2: out = y + u'.' + mm + u'.' + dd; break;
    case 3: out = dd + u'/' + mm + u'/' + y; break;
    case 4: out = dd + u'.' + mm + u'.' + y; break;
    case 5: out = dd + u'-' + mm + u'-' + y; break;
    case 6: out = dd + u' ' + mon + u' ' + y; break;
    case 7: out = mon + u' ' + dd + QStringLiteral(", ") + y; break;
    case 8: out = hms; break;
    case 9:
        out = mon + u' ' + blanks(d.day()) + u' ' + y + u' ' + blanks(h12) + u':' + zeros(t.minute(), 2) + u':' +
              zeros(t.second(), 2) + u':' + ms + ampm;
        break;
    case 10: out = mm + u'-' + dd + u'-' + y; break;
    case 11: out = y + u'/' + mm + u'/' + dd; break;
    case 12: out = y + mm + dd; break;
    case 13: out = dd + u' ' + mon + u' ' + y + u' ' + hms + u':' + ms; break;
    case 14: out = hms + u':' + ms; break;
    case 20: out = zeros(d.year(), 4) + u'-' + mm + u'-' + dd + u' ' + hms; break;
    case 21: out = zeros(d.year(), 4) + u'-' + mm + u'-' + dd + u' ' + hms + u'.' + ms; break;
    default: return false;
    }
    return true;
}

int parseServerDateText(QStringView text, int style, double& day) {
    static const QRegularExpression numeric(
        QStringLiteral("^(\\d{1,4})([./-])(\\d{1,2})\\2(\\d{1,4})$|^(\\d{6}|\\d{8})$"));
    static const QRegularExpression named(QStringLiteral(
        "^([A-Za-z]{3,9})\\s+(\\d{1,2}),?\\s+(\\d{2,4})$|^(\\d{1,2})\\s+([A-Za-z]{3,9}),?\\s+(\\d{2,4})$"));
    static const QRegularExpression timeOfDay(
        QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:([.:])(\\d{1,3}))?)?\\s*([AaPp][Mm])?$"));
    const QString s = text.trimmed().toString().simplified();
    if (s.isEmpty()) return 241;
    // the time begins at the first word with ":" (ISO's "T" read as a blank)
    static const QRegularExpression iso(QStringLiteral("^(\\d{4}-\\d{1,2}-\\d{1,2})T(?=\\d)"));
    const QStringList words = QString(s).replace(iso, QStringLiteral("\\1 ")).split(u' ');
    qsizetype timeAt = 0;
    while (timeAt < words.size() && !words[timeAt].contains(u':')) ++timeAt;
    const QString datePart = words.mid(0, timeAt).join(u' ');
    const QString timePart = words.mid(timeAt).join(u' ');
    int year = 1900, month = 1, dayOfMonth = 1;
    const auto fullYear = [](const QString& digits) {
        const int v = digits.toInt();
        return digits.size() > 2 ? v : (v < 50 ? 2000 + v : 1900 + v);  // the two-digit year cutoff 2049
    };
    if (!datePart.isEmpty()) {
        const auto n = numeric.match(datePart);
        const auto w = named.match(datePart);
        if (n.hasMatch() && n.capturedLength(5) > 0) {
            const QString v = n.captured(5);
            year = fullYear(v.left(v.size() - 4));
            month = v.mid(v.size() - 4, 2).toInt();
            dayOfMonth = v.right(2).toInt();
        } else if (n.hasMatch()) {
            const QString a = n.captured(1), b = n.captured(3), c = n.captured(4);
            const int base = style >= 100 ? style - 100 : style;
            const bool ymd = a.size() > 2 || base == 2 || base == 11 || base == 20 || base == 21 || style == 126;
            const bool dmy = base == 3 || base == 4 || base == 5 || base == 6 || base == 13;
            if (ymd) {
                year = fullYear(a);
                month = b.toInt();
                dayOfMonth = c.toInt();
            } else if (dmy) {
                dayOfMonth = a.toInt();
                month = b.toInt();
                year = fullYear(c);
            } else {
                month = a.toInt();
                dayOfMonth = b.toInt();
                year = fullYear(c);
            }
        } else if (w.hasMatch()) {
            const bool monthFirst = w.capturedLength(1) > 0;
            month = monthOfName(w.captured(monthFirst ? 1 : 5));
            if (month == 0) return 241;
            dayOfMonth = w.captured(monthFirst ? 2 : 4).toInt();
            year = fullYear(w.captured(monthFirst ? 3 : 6));
        } else {
            return 241;
        }
    }
    int msecs = 0;
    if (!timePart.isEmpty()) {
        const auto t = timeOfDay.match(timePart);
        if (!t.hasMatch()) return 241;
        int hour = t.captured(1).toInt();
        const int minute = t.captured(2).toInt(), second = t.captured(3).toInt();
        int fraction = 0;
        if (t.capturedLength(5) > 0) {
            const QString f = t.captured(5);
            fraction = f.toInt();
            if (t.captured(4) == u".")  // a decimal fraction; after ":" the milliseconds
                for (qsizetype k = f.size(); k < 3; ++k) fraction *= 10;
        }
        const QString half = t.captured(6).toUpper();
        if (!half.isEmpty()) {
            if (hour < 1 || hour > 12) return 242;
            hour = hour % 12 + (half == u"PM" ? 12 : 0);
        }
        if (hour > 23 || minute > 59 || second > 59) return 242;
        msecs = ((hour * 60 + minute) * 60 + second) * 1000 + fraction;
    }
    const QDate date(year, month, dayOfMonth);
    if (!date.isValid() || year < 1753 || year > 9999) return 242;
    day = serverDateTime(dayNumberOf(date, msecs));
    return 0;
}

double serverDateOfText(QStringView text, int style, bool small) {
    double day = 0;
    int error = 0;
    if (style >= 0) error = parseServerDateText(text, style, day);
    else if (!dialectDate(text, Dialect::TSql, day)) error = parseServerDateText(text, 0, day);
    if (error == 0 && small && !serverSmallDateTime(day, day)) error = 242;
    if (error == 0) return day;
    if (small && error == 241)
        throw DbError(err::CantConvert, QString(),
                      QStringLiteral("Syntax error converting character string to smalldatetime data type."), 295,
                      QStringLiteral("22007"));
    if (small)
        throw DbError(err::CantConvert, QString(),
                      QStringLiteral("The conversion of char data type to smalldatetime data type resulted in an "
                                     "out-of-range smalldatetime value."),
                      296, QStringLiteral("22008"));
    if (error == 241)
        throw DbError(err::CantConvert, QString(),
                      QStringLiteral("Syntax error converting datetime from character string."), 241,
                      QStringLiteral("22007"));
    throw DbError(err::CantConvert, QString(),
                  QStringLiteral("The conversion of a char data type to a datetime data type resulted in an "
                                 "out-of-range datetime value."),
                  242, QStringLiteral("22008"));
}

double serverSmallDate(double day) {
    double small;
    if (serverSmallDateTime(day, small)) return small;
    throw DbError(err::CantConvert, QString(),
                  QStringLiteral("The conversion from datetime data type to smalldatetime data type resulted in a "
                                 "smalldatetime overflow error."),
                  298, QStringLiteral("22008"));
}

double storedDayNumber(int64_t value) {
    constexpr int64_t kLastDay = 2958465;  // 31 Dec 9999
    if (value <= kLastDay || value < 10000101 || value > 99991231) return double(value);
    const QDate d(int(value / 10000), int(value / 100 % 100), int(value % 100));
    return d.isValid() ? kv::dayNumber(d) : double(value);
}

bool toDayNumber(sqlite3_value* v, double& day) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: day = storedDayNumber(sqlite3_value_int64(v)); return true;
    case SQLITE_FLOAT: day = sqlite3_value_double(v); return true;
    case SQLITE_TEXT: {
        const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return parseDateText(QString::fromUtf8(t, sqlite3_value_bytes(v)), day);
    }
    default: return false;
    }
}

namespace {

inline void decodeInto(QString* buffer, const char* text, int len) {
    // Reuse the buffer's storage when nobody else holds it; storage that a
    // value handed out still holds is left to it, not copied.
    if (buffer->isDetached() && buffer->capacity() >= len) buffer->resize(len);
    else *buffer = QString(len, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(buffer->data());
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    int i = 0, o = 0;
    while (i < len) {
        const unsigned char c = in[i];
        if (c < 0x80) {
            out[o++] = c;
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF && i + 1 < len && (in[i + 1] & 0xC0) == 0x80) {
            // two bytes: the accented Latin letters, umlauts and ß
            out[o++] = char16_t(((c & 0x1F) << 6) | (in[i + 1] & 0x3F));
            i += 2;
        } else {
            // longer or malformed sequences: the full decoder, from the start; a
            // sequence cut off at the end is a replacement character, not dropped
            QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QChar* end = dec.appendToBuffer(buffer->data(), QByteArrayView(text, len));
            buffer->resize(int(end - buffer->constData()));
            return;
        }
    }
    buffer->resize(o);
}

}  // namespace

// The types whose values are read as whole numbers.
static bool isWholeNumberType(int dataType) {
    switch (dataType) {
    case adTinyInt:
    case adUnsignedTinyInt:
    case adSmallInt:
    case adInteger:
    case adUnsignedSmallInt:
    case adUnsignedInt:
    case adBigInt:
    case adUnsignedBigInt: return true;
    default: return false;
    }
}

kv::Variant integerVariant(int dataType, int64_t i) {
    // a bigint as ADO hands it to VB: a Decimal, exact over its whole range
    if (dataType == adBigInt) return kv::Variant(kv::Decimal::fromInt64(i));
    if (dataType == adSmallInt && i >= -32768 && i <= 32767) return kv::Variant(int16_t(i));
    if (dataType == adUnsignedTinyInt && i >= 0 && i <= 255) return kv::Variant(uint8_t(i));
    if (i >= INT32_MIN && i <= INT32_MAX) return kv::Variant(int32_t(i));
    return kv::Variant(double(i));
}

kv::Variant textVariant(const char* text, int len, QString* buffer) {
    if (!buffer) return kv::Variant(QString::fromUtf8(text, len));
    decodeInto(buffer, text, len);
    return kv::Variant(*buffer);  // shares the buffer's storage
}

kv::Variant makeValue(int dataType, int kind, int64_t i, double d, const char* text, int len, QString* buffer) {
    if (kind == SQLITE_NULL) return kv::Variant::null();
    auto textValue = [&]() -> QString {
        if (kind == SQLITE_TEXT || kind == SQLITE_BLOB) {
            if (buffer) {
                decodeInto(buffer, text, len);
                return *buffer;  // shares the buffer's storage
            }
            return QString::fromUtf8(text, len);
        }
        if (kind == SQLITE_INTEGER) return QString::number(i);
        return QString::number(d, 'g', 15);
    };
    auto number = [&](bool& ok) -> double {
        ok = true;
        if (kind == SQLITE_INTEGER) return double(i);
        if (kind == SQLITE_FLOAT) return d;
        QString s = QString::fromUtf8(text, len).trimmed();
        double v = s.toDouble(&ok);
        return v;
    };
    if (isWholeNumberType(dataType)) {
        if (kind == SQLITE_INTEGER) return integerVariant(dataType, i);
        if (dataType == adBigInt && kind == SQLITE_TEXT) {
            kv::Decimal exact;
            if (kv::Decimal::fromText(QString::fromUtf8(text, len), QLatin1Char('.'), exact)) return kv::Variant(exact);
        }
        bool ok;
        double v = number(ok);
        if (ok && dataType == adBigInt) return kv::Variant(kv::Decimal::fromDouble(v));
        if (!ok) return kv::Variant(textValue());
        if (v == std::floor(v) && v >= INT32_MIN && v <= INT32_MAX) {
            if (dataType == adSmallInt && v >= -32768 && v <= 32767) return kv::Variant(int16_t(v));
            return kv::Variant(int32_t(v));
        }
        return kv::Variant(v);
    }
    // a GUID in the one spelling the engines hand out, however it was written
    if (dataType == adGUID && kind == SQLITE_TEXT) return kv::Variant(canonicalGuid(textValue()));
    switch (dataType) {
    case adBoolean: {
        if (kind == SQLITE_INTEGER) return kv::Variant(i != 0);
        if (kind == SQLITE_FLOAT) return kv::Variant(d != 0);
        QString s = QString::fromUtf8(text, len).trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return kv::Variant(true);
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return kv::Variant(false);
        bool ok;
        double v = number(ok);
        return ok ? kv::Variant(v != 0) : kv::Variant(textValue());
    }
    case adSingle: {
        bool ok;
        double v = number(ok);
        return ok ? kv::Variant(float(v)) : kv::Variant(textValue());
    }
    case adDouble: {
        bool ok;
        double v = number(ok);
        return ok ? kv::Variant(v) : kv::Variant(textValue());
    }
    case adDecimal:
    case adNumeric:
    case adVarNumeric: {
        // as ADO hands them to VB: a Decimal
        if (kind == SQLITE_INTEGER) return kv::Variant(kv::Decimal::fromInt64(i));
        if (kind == SQLITE_TEXT) {
            kv::Decimal exact;
            if (kv::Decimal::fromText(QString::fromUtf8(text, len), QLatin1Char('.'), exact)) return kv::Variant(exact);
        }
        bool ok;
        double v = number(ok);
        return ok ? kv::Variant(kv::Decimal::fromDouble(v)) : kv::Variant(textValue());
    }
    case adCurrency: {
        // exact from a whole number or a text; a Double's rounding never
        // carries it past either end of the range
        constexpr int64_t kWholeLimit = INT64_MAX / 10000;
        if (kind == SQLITE_INTEGER && i >= -kWholeLimit && i <= kWholeLimit)
            return kv::Variant(kv::Currency{i * 10000});
        if (kind == SQLITE_TEXT) {
            kv::Decimal exact;
            if (kv::Decimal::fromText(QString::fromUtf8(text, len).trimmed(), QLatin1Char('.'), exact))
                return kv::Variant(exact.toCurrency());
        }
        bool ok;
        double v = number(ok);
        if (!ok) return kv::Variant(textValue());
        // a Double holds the ends of the range only to an eighth
        constexpr double kScaledEnd = 9223372036854775808.0, kBeyond = 922337203685478.0;
        if (v * 10000.0 >= kScaledEnd && v < kBeyond) return kv::Variant(kv::Currency{INT64_MAX});
        if (v * 10000.0 < -kScaledEnd && v > -kBeyond) return kv::Variant(kv::Currency{INT64_MIN});
        return kv::Variant(kv::Currency::fromDouble(v));
    }
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp: {
        if (kind == SQLITE_INTEGER) return kv::Variant::date(storedDayNumber(i));
        if (kind == SQLITE_FLOAT) return kv::Variant::date(d);
        double day;
        QString s = QString::fromUtf8(text, len);
        if (parseDateText(s, day)) return kv::Variant::date(day);
        return kv::Variant(s);
    }
    case adVariant:
    case adEmpty: {
        // a whole number beyond a Long as ADO hands an 8-byte one to VB: a Decimal, exact
        if (kind == SQLITE_INTEGER)
            return (i >= INT32_MIN && i <= INT32_MAX) ? kv::Variant(int32_t(i))
                                                      : kv::Variant(kv::Decimal::fromInt64(i));
        if (kind == SQLITE_FLOAT) return kv::Variant(d);
        if (kind == SQLITE_BLOB) break;
        return kv::Variant(textValue());
    }
    case adBinary:
    case adVarBinary:
    case adLongVarBinary:
        break;
    default:
        return kv::Variant(textValue());
    }
    if (kind == SQLITE_BLOB || dataType == adBinary || dataType == adVarBinary || dataType == adLongVarBinary) {
        if (kind != SQLITE_BLOB && kind != SQLITE_TEXT) return kv::Variant(textValue());
        QVector<kv::Variant> bytes;
        bytes.reserve(len);
        for (int k = 0; k < len; ++k) bytes.append(kv::Variant(uint8_t(text[k])));
        return kv::Variant::array(bytes, 0, kv::vbByte);
    }
    return kv::Variant(textValue());
}

kv::Variant columnValue(sqlite3_stmt* stmt, int col, int dataType, QString* buffer) {
    const int kind = sqlite3_column_type(stmt, col);
    switch (kind) {
    case SQLITE_NULL: return kv::Variant::null();
    case SQLITE_INTEGER: return makeValue(dataType, kind, sqlite3_column_int64(stmt, col), 0, nullptr, 0, buffer);
    case SQLITE_FLOAT: return makeValue(dataType, kind, 0, sqlite3_column_double(stmt, col), nullptr, 0, buffer);
    case SQLITE_BLOB: {
        const char* p = static_cast<const char*>(sqlite3_column_blob(stmt, col));
        return makeValue(dataType, kind, 0, 0, p, sqlite3_column_bytes(stmt, col), buffer);
    }
    default: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        return makeValue(dataType, kind, 0, 0, p, sqlite3_column_bytes(stmt, col), buffer);
    }
    }
}

ReadKind readKindFor(int dataType) {
    if (isWholeNumberType(dataType)) return ReadKind::Integer;
    switch (dataType) {
    case adDouble: return ReadKind::Double;
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp: return ReadKind::Date;
    case adGUID: return ReadKind::General;  // in its one spelling (makeValue)
    default: return isTextDataType(dataType) ? ReadKind::Text : ReadKind::General;
    }
}

kv::Variant readColumn(sqlite3_stmt* stmt, int col, int dataType, ReadKind kind, QString* buffer) {
    // One look at the column instead of one call per property. The value is
    // "unprotected" in SQLite's terms, which makes no difference here: the
    // layer's connections have no mutex (SQLITE_OPEN_NOMUTEX).
    sqlite3_value* v = sqlite3_column_value(stmt, col);
    const int type = sqlite3_value_type(v);
    switch (kind) {
    case ReadKind::Integer:
        if (type == SQLITE_INTEGER) return integerVariant(dataType, sqlite3_value_int64(v));
        break;
    case ReadKind::Double:
        if (type == SQLITE_FLOAT) return kv::Variant(sqlite3_value_double(v));
        if (type == SQLITE_INTEGER) return kv::Variant(double(sqlite3_value_int64(v)));
        break;
    case ReadKind::Text:
        if (type == SQLITE_TEXT) {
            const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            return textVariant(p, sqlite3_value_bytes(v), buffer);
        }
        break;
    case ReadKind::Date:
        if (type == SQLITE_FLOAT) return kv::Variant::date(sqlite3_value_double(v));
        break;
    case ReadKind::General:
        break;
    }
    if (type == SQLITE_NULL) return kv::Variant::null();
    return columnValue(stmt, col, dataType, buffer);
}

ColumnType valueColumnType(sqlite3_stmt* stmt, int col, Dialect dialect) {
    sqlite3_value* v = sqlite3_column_value(stmt, col);
    if (sqlite3_value_subtype(v) == kDateSubtype && sqlite3_value_type(v) == SQLITE_FLOAT)
        return mapDeclaredType(u"DATETIME", dialect);
    return mapDeclaredType(QString(), dialect, sqlite3_value_type(v));
}

kv::Variant sqliteValue(sqlite3_value* v, int dataType) {
    const int kind = sqlite3_value_type(v);
    if (kind == SQLITE_FLOAT && dataType == adVariant && sqlite3_value_subtype(v) == kDateSubtype)
        return kv::Variant::date(sqlite3_value_double(v));
    switch (kind) {
    case SQLITE_NULL: return kv::Variant::null();
    case SQLITE_INTEGER: return makeValue(dataType, kind, sqlite3_value_int64(v), 0, nullptr, 0);
    case SQLITE_FLOAT: return makeValue(dataType, kind, 0, sqlite3_value_double(v), nullptr, 0);
    case SQLITE_BLOB:
        return makeValue(dataType, kind, 0, 0, static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    default:
        return makeValue(dataType, kind, 0, 0, reinterpret_cast<const char*>(sqlite3_value_text(v)),
                         sqlite3_value_bytes(v));
    }
}

int toUtf8(QStringView text, std::vector<char>& buf) {
    const size_t n = size_t(text.size());
    // never empty: a null pointer would bind NULL instead of an empty text
    if (buf.size() < n * 3 + 1) buf.resize(n * 3 + 1);
    char* const begin = buf.data();
    char* w = begin;
    const char16_t* p = text.utf16();
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            *w++ = char(c);
        } else if (c < 0x800) {
            *w++ = char(0xC0 | (c >> 6));
            *w++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // surrogates: Qt's encoding of the pairs; half of one has no
            // UTF-8 form and is refused as a statement's text refuses it
            if (const qsizetype half = kv::halfSurrogateAt(text); half >= 0)
                kv::raise(err::ErrorsInCommand, QStringLiteral("SQL"),
                          kv::halfSurrogateMessage(text, half, QStringLiteral("a text value")));
            const QByteArray q = text.toUtf8();
            if (buf.size() < size_t(q.size()) + 1) buf.resize(size_t(q.size()) + 1);
            memcpy(buf.data(), q.constData(), size_t(q.size()));
            return int(q.size());
        } else {
            *w++ = char(0xE0 | (c >> 12));
            *w++ = char(0x80 | ((c >> 6) & 0x3F));
            *w++ = char(0x80 | (c & 0x3F));
        }
    }
    return int(w - begin);
}

int bindText(sqlite3_stmt* stmt, int index, QStringView text) {
    thread_local std::vector<char> utf8;
    const int n = toUtf8(text, utf8);
    return sqlite3_bind_text(stmt, index, utf8.data(), n, SQLITE_TRANSIENT);
}

int bindValue(sqlite3_stmt* stmt, int index, const kv::Variant& v, Dialect dialect) {
    switch (v.varType()) {
    case kv::vbEmpty:
    case kv::vbNull: return sqlite3_bind_null(stmt, index);
    case kv::vbInteger: return sqlite3_bind_int(stmt, index, v.rawInteger());
    case kv::vbLong: return sqlite3_bind_int(stmt, index, v.rawLong());
    case kv::vbByte: return sqlite3_bind_int(stmt, index, v.toLong());
    case kv::vbBoolean:
        return sqlite3_bind_int(stmt, index, v.rawBool() ? (dialect == Dialect::Jet ? -1 : 1) : 0);
    case kv::vbSingle: return sqlite3_bind_double(stmt, index, double(v.rawSingle()));
    case kv::vbDouble: return sqlite3_bind_double(stmt, index, v.rawDouble());
    case kv::vbDate: return sqlite3_bind_double(stmt, index, v.rawDate());
    case kv::vbCurrency: {
        const int64_t s = v.rawCurrency().scaled;
        if (s % 10000 == 0) return sqlite3_bind_int64(stmt, index, s / 10000);
        // beyond what a Double keeps to the ten-thousandth: its exact text
        if (std::fabs(v.rawCurrency().toDouble()) >= 1e11)
            return bindText(stmt, index, v.rawCurrency().toText(QLatin1Char('.')));
        return sqlite3_bind_double(stmt, index, v.rawCurrency().toDouble());
    }
    case kv::vbDecimal: {
        // exact: a whole number as one, a fraction a Double keeps as a Double,
        // any other as its text (which a column of numbers reads as a number)
        const kv::Decimal value = v.rawDecimal();
        int64_t whole = 0;
        if (value.scale == 0 && value.toInt64(whole)) return sqlite3_bind_int64(stmt, index, whole);
        if (kv::Decimal::fromDouble(value.toDouble()) == value)
            return sqlite3_bind_double(stmt, index, value.toDouble());
        return bindText(stmt, index, value.toText(QLatin1Char('.')));
    }
    case kv::vbString: return bindText(stmt, index, v.rawString());
    case kv::vbError:
        if (v.isMissing()) return sqlite3_bind_null(stmt, index);
        return sqlite3_bind_int(stmt, index, v.toLong());
    default:
        if (v.isArray()) {
            auto a = v.arrayData();
            QByteArray bytes;
            bytes.reserve(a->items.size());
            for (const kv::Variant& b : a->items) bytes.append(char(b.toLong()));
            return sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        }
        if (v.isObject())
            kv::raise(err::DataConversion, QStringLiteral("ADODB.Parameter"),
                      QStringLiteral("Application uses a value of the wrong type for the current operation."));
        return bindText(stmt, index, v.toString());
    }
}

void resultValue(sqlite3_context* ctx, const kv::Variant& v, Dialect dialect) {
    switch (v.varType()) {
    case kv::vbEmpty:
    case kv::vbNull: sqlite3_result_null(ctx); return;
    case kv::vbInteger:
    case kv::vbLong:
    case kv::vbByte: sqlite3_result_int(ctx, v.toLong()); return;
    case kv::vbBoolean: sqlite3_result_int(ctx, v.rawBool() ? (dialect == Dialect::Jet ? -1 : 1) : 0); return;
    case kv::vbSingle:
    case kv::vbDouble: sqlite3_result_double(ctx, v.toDouble()); return;
    case kv::vbDate:
        sqlite3_result_double(ctx, v.rawDate());
        sqlite3_result_subtype(ctx, kDateSubtype);
        return;
    case kv::vbCurrency: sqlite3_result_double(ctx, v.rawCurrency().toDouble()); return;
    case kv::vbDecimal: {
        int64_t whole = 0;
        if (v.rawDecimal().scale == 0 && v.rawDecimal().toInt64(whole)) sqlite3_result_int64(ctx, whole);
        else sqlite3_result_double(ctx, v.rawDecimal().toDouble());
        return;
    }
    default: resultTextValue(ctx, v.toString());
    }
}

void resultTextValue(sqlite3_context* ctx, QStringView text) {
    thread_local std::vector<char> utf8;
    const int n = toUtf8(text, utf8);
    sqlite3_result_text(ctx, utf8.data(), n, SQLITE_TRANSIENT);
}

kv::Variant coerce(const kv::Variant& v, int dataType) {
    if (v.isNull() || v.isEmpty() || v.isMissing()) return v.isMissing() ? kv::Variant::null() : v;
    switch (dataType) {
    case adEmpty:
    case adVariant: return v;
    case adBoolean: return kv::Variant(v.toBool());
    case adTinyInt:
    case adUnsignedTinyInt:
    case adSmallInt: return v.varType() == kv::vbString ? kv::Variant(v.toInteger()) : kv::Variant(v.toInteger());
    case adInteger:
    case adUnsignedSmallInt: return kv::Variant(v.toLong());
    case adBigInt: {
        // whole, exact: through a Decimal, never a Double
        int64_t whole = 0;
        if (!v.toDecimal().toInt64(whole)) kv::raiseRuntime(kv::rt::Overflow);
        return kv::Variant(kv::Decimal::fromInt64(whole));
    }
    case adUnsignedInt:
    case adUnsignedBigInt: {
        double d = v.toDouble();
        if (d >= INT32_MIN && d <= INT32_MAX && d == std::floor(d)) return kv::Variant(int32_t(d));
        return kv::Variant(std::round(d));
    }
    case adSingle: return kv::Variant(v.toSingle());
    case adDouble: return kv::Variant(v.toDouble());
    case adDecimal:
    case adNumeric:
    case adVarNumeric: return kv::Variant(v.toDecimal());
    case adCurrency: return kv::Variant(v.toCurrency());
    case adDate:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp: {
        if (v.varType() == kv::vbString) {
            double day;
            // the server's datetime keeps a text's milliseconds to 1/300 s, as its SQL does
            if (dataType == adDBTimeStamp && dialectDate(v.rawString(), Dialect::TSql, day))
                return kv::Variant::date(day);
            if (parseDateText(v.rawString(), day)) return kv::Variant::date(day);
        }
        return kv::Variant::date(v.toDate());
    }
    case adBinary:
    case adVarBinary:
    case adLongVarBinary: return v;
    default:
        if (v.varType() == kv::vbString) return v;
        if (v.isArray() || v.isObject()) return v;
        return kv::Variant(v.toString());
    }
}

}  // namespace sql
