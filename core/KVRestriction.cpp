// The restriction-to-SQL compiler of KVStringFunctions: turns what a user
// typed into a search field into a parenthesised WHERE fragment.
//
// Whatever the user typed ends up in the fragment only as a value: inside
// "'" delimiters every "'" is doubled, a GUID column takes only a GUID text,
// and a column without delimiters (numbers) takes only a numeric literal.

#include "core/KVStringFunctions.h"

#include "platform/object/Members.h"
#include "platform/object/Text.h"

#include <QDate>

#include <cmath>

namespace KVHCore {

namespace {

const QString kSource = QStringLiteral("KVStringFunctions");

// The column types the compiler knows: ADO's DataTypeEnum, plus two codes of
// its own (a date kept as JJJJMMTT text, a value written without quotes).
enum FieldType : int {
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adDate = 7,
    adBoolean = 11,
    adTinyInt = 16,
    adBigInt = 20,
    kTextDate = 44,   // TT.MM.JJJJ typed, JJJJMMTT stored
    kUnquoted = 45,   // a value written without quotes
    adGUID = 72,
    adChar = 129,
    adWChar = 130,
    adDBTimeStamp = 135,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adLongVarBinary = 205,
};

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// A literal SQL reads as one number: [+] digits [. digits] [e [+|-] digits],
// or [+] . digits [...]. Blanks around it are harmless and come from typing
// around ";" and "-"; a sign "-" never reaches here (it splits ranges).
bool isNumericLiteral(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digits = [&] {
        const qsizetype start = i;
        while (i < n && isDigit(text[i])) ++i;
        return i - start;
    };
    while (i < n && text[i] == QLatin1Char(' ')) ++i;
    if (i < n && text[i] == QLatin1Char('+')) ++i;
    qsizetype mantissa = digits();
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
        if (digits() == 0) return false;
    }
    while (i < n && text[i] == QLatin1Char(' ')) ++i;
    return i == n;
}

using kv::isGuidText;

// The runtime's Trim: blanks only.
QStringView trimBlanks(QStringView text) {
    while (!text.isEmpty() && text.front() == QLatin1Char(' ')) text = text.mid(1);
    while (!text.isEmpty() && text.back() == QLatin1Char(' ')) text.chop(1);
    return text;
}

bool hasWildcard(QStringView text) {
    for (QChar c : text)
        if (c == QLatin1Char('?') || c == QLatin1Char('*') || c == QLatin1Char('%') || c == QLatin1Char('_')) return true;
    return false;
}

// The comparison at the start of a value, and the operand after it.
QLatin1String splitRelation(QStringView src, QStringView& operand) {
    if (src.startsWith(QLatin1String(">="))) { operand = src.mid(2); return QLatin1String(" >= "); }
    if (src.startsWith(QLatin1String("<="))) { operand = src.mid(2); return QLatin1String(" <= "); }
    if (src.startsWith(QLatin1String("<>"))) { operand = src.mid(2); return QLatin1String(" <> "); }
    if (src.startsWith(QLatin1Char('>'))) { operand = src.mid(1); return QLatin1String(" > "); }
    if (src.startsWith(QLatin1Char('<'))) { operand = src.mid(1); return QLatin1String(" < "); }
    operand = src;
    return QLatin1String(" = ");
}

// Appends a value for its place between "'" delimiters: every "'" doubled,
// so that nothing typed can end the literal.
void appendQuoted(QString& out, QStringView value) {
    qsizetype from = 0;
    for (qsizetype q = value.indexOf(QLatin1Char('\'')); q >= 0; q = value.indexOf(QLatin1Char('\''), from)) {
        out += value.mid(from, q - from + 1);
        out += QLatin1Char('\'');
        from = q + 1;
    }
    out += value.mid(from);
}

// Mid$ on a view: a start beyond the end gives "", a length beyond it the rest.
QStringView midView(QStringView text, qsizetype start1, qsizetype length) {
    if (start1 > text.size()) return {};
    return text.mid(start1 - 1, std::min(length, text.size() - start1 + 1));
}

// "d.m.yyyy" as the runtime's date conversion reads it (day, month, four-digit
// year, "." between), appended as "yyyymmdd"; false for anything else, which
// then takes the general conversion.
bool appendPlainDate(QString& out, QStringView text) {
    int parts[3] = {0, 0, 0};
    int lengths[3] = {0, 0, 0};
    int part = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('.')) {
            if (++part > 2) return false;
        } else if (isDigit(c)) {
            parts[part] = parts[part] * 10 + (c.unicode() - '0');
            ++lengths[part];
        } else {
            return false;
        }
    }
    if (part != 2 || lengths[0] < 1 || lengths[0] > 2 || lengths[1] < 1 || lengths[1] > 2 || lengths[2] != 4) return false;
    if (!QDate::isValid(parts[2], parts[1], parts[0])) return false;
    const int value = parts[2] * 10000 + parts[1] * 100 + parts[0];
    for (int divisor = 10000000; divisor > 0; divisor /= 10) out += QChar(u'0' + (value / divisor) % 10);
    return true;
}

// Rounds to 15 significant decimal digits, as the runtime's conversion of a
// number to decimal text and back does.
double round15(double x) { return QString::number(x, 'g', 15).toDouble(); }

}  // namespace

KVComponentErrors& KVStringFunctions::errorList() {
    if (!m_errors) m_errors = std::make_shared<KVComponentErrors>();
    return *m_errors;
}

void KVStringFunctions::raiseRestrictionError(int32_t number, const QString& description) {
    errorList().add(KVSeverityError, number, kSource, description)->Raise();
    kv::raiseRuntime(kv::rt::InvalidProcedureCall);  // not reached: Raise always throws here
}

QString KVStringFunctions::GetSQLDelimiter(const QString& field, int fieldtype) {
    static const QString quote = QStringLiteral("'");
    switch (fieldtype) {
    case adSmallInt: case adInteger: case adSingle: case adDouble: case adBoolean: case adTinyInt: case adBigInt:
    case kUnquoted:
        return QString();
    case adDate: case kTextDate: case adGUID: case adChar: case adWChar: case adDBTimeStamp: case adVarChar:
    case adVarWChar:
        return quote;
    case adLongVarChar: case adLongVarWChar: case adLongVarBinary:
        raiseRestrictionError(KVStringFunctionsErrIllegalField,
                              QStringLiteral("In der Spalte ") + field + QStringLiteral(" ist es nicht möglich zu suchen."));
    default:
        raiseRestrictionError(KVStringFunctionsErrIllegalDatatype,
                              QStringLiteral("Der Datentyp ") + QString::number(fieldtype) +
                                  QStringLiteral(" wird bei Abfragen noch nicht unterstützt."));
    }
}

bool KVStringFunctions::HasWildcards(const QString& Source, const QString& delimiter, bool& syntaxerror) {
    const bool has = hasWildcard(Source);
    syntaxerror = has && delimiter != QLatin1String("'");
    return has;
}

kv::Variant KVStringFunctions::SplitRelation(const QString& src, QString& relation) {
    QStringView operand;
    relation = splitRelation(src, operand);
    return kv::Variant(operand.toString());
}

// Appends one operand or bound: the date conversions of types 44 and 7, then
// the value made safe for its place between the delimiters.
void KVStringFunctions::appendValue(QString& out, QStringView value, int fieldtype, bool quoted, const QString& field) {
    if (fieldtype == kTextDate) {  // TT.MM.JJJJ typed, JJJJMMTT stored (always between quotes)
        if (value.isEmpty() || value == QLatin1String("__.__.____")) return;
        appendQuoted(out, midView(value, 7, 4));
        appendQuoted(out, midView(value, 4, 2));
        appendQuoted(out, midView(value, 1, 2));
        return;
    }
    if (fieldtype == adDate) {  // a date, always between quotes
        if (appendPlainDate(out, value)) return;
        kv::Variant date(value.toString());
        appendQuoted(out, ConvertDateToSQL(date).toString());
        return;
    }
    if (quoted) {
        appendQuoted(out, value);
        return;
    }
    if (!isNumericLiteral(value))
        raiseRestrictionError(KVStringFunctionsErrSyntax, QStringLiteral("Der Wert ") + value.toString() +
                                                              QStringLiteral(" ist für die Spalte ") + field +
                                                              QStringLiteral(" keine gültige Zahl."));
    out += value;
}

QString KVStringFunctions::restrictionTerms(const QString& F, const QString& D, QStringView list, bool quoted,
                                            int fieldtype, const QString& field) {
    const bool delimited = !D.isEmpty();
    QString result;
    result.reserve(8 + list.size() * 2 + F.size() * 4);
    result += QLatin1Char('(');
    const qsizetype elementCount = list.count(QLatin1Char(';')) + 1;
    qsizetype from = 0;
    for (qsizetype i = 0; i < elementCount; ++i) {
        qsizetype end = list.indexOf(QLatin1Char(';'), from);
        if (end < 0) end = list.size();
        const QStringView element = list.mid(from, end - from);
        from = end + 1;

        if (quoted) {
            // Exact values: no wildcards, ranges, comparisons or conversions.
            result += F;
            result += QLatin1String(" = ");
            result += D;
            appendValue(result, element, 0, delimited, field);
            result += D;
        } else {
            // ":" reads as "-": either one splits a range.
            qsizetype dash = -1;
            int dashes = 0;
            for (qsizetype k = 0; k < element.size(); ++k) {
                if (element[k] == QLatin1Char('-') || element[k] == QLatin1Char(':')) {
                    if (dashes++ == 0) dash = k;
                }
            }
            if (dashes == 0) {
                if (hasWildcard(element)) {
                    if (!delimited)
                        raiseRestrictionError(KVStringFunctionsErrWildcards,
                                              QStringLiteral("Die Zeichen *, %, ? und _ sind für numerische Datentypen nicht möglich"));
                    QString pattern = element.toString();
                    pattern.replace(QLatin1Char('*'), QLatin1Char('%')).replace(QLatin1Char('?'), QLatin1Char('_'));
                    result += F;
                    result += QLatin1String(" LIKE ");
                    result += D;
                    appendQuoted(result, pattern);
                    result += D;
                } else {
                    QStringView operand;
                    const QLatin1String relation = splitRelation(element, operand);
                    result += F;
                    result += relation;
                    result += D;
                    appendValue(result, operand, fieldtype, delimited, field);
                    result += D;
                }
            } else if (dashes == 1) {
                const QStringView lo = element.left(dash);
                const QStringView hi = element.mid(dash + 1);
                if (hasWildcard(lo) || hasWildcard(hi))
                    raiseRestrictionError(KVStringFunctionsErrWildcards,
                                          QStringLiteral("Die Zeichen *, %, ? und _ sind in Bereichsangaben nicht möglich"));
                if (lo.isEmpty() && hi.isEmpty()) {
                    // A range without bounds in a list of several elements
                    // would leave a bare " OR " behind.
                    if (elementCount > 1)
                        raiseRestrictionError(KVStringFunctionsErrSyntax, QStringLiteral("Die Bereichsangabe hat einen Fehler"));
                } else {
                    if (!lo.isEmpty()) {
                        result += F;
                        result += QLatin1String(" >= ");
                        result += D;
                        appendValue(result, lo, fieldtype, delimited, field);
                        result += D;
                    }
                    if (!lo.isEmpty() && !hi.isEmpty()) result += QLatin1String(" AND ");
                    if (!hi.isEmpty()) {
                        result += F;
                        result += QLatin1String(" <= ");
                        result += D;
                        appendValue(result, hi, fieldtype, delimited, field);
                        result += D;
                    }
                }
            } else {
                raiseRestrictionError(KVStringFunctionsErrSyntax, QStringLiteral("Die Bereichsangabe hat einen Fehler"));
            }
        }
        if (i + 1 < elementCount) result += QLatin1String(" OR ");
    }
    result += QLatin1Char(')');
    return result.size() == 2 ? QString() : result;
}

QString KVStringFunctions::ConvertRestrictionToSQL(const QString& field, const kv::Variant& given, int fieldtype) {
    // A Field or a control stands for its value (an object without one stays
    // an object and has no text)
    const kv::Variant parsestring = given.isObject() ? kv::defaultValue(given) : given;
    // Nothing to restrict: Empty, "", or a value left out (an error value has no text to search for)
    if (parsestring.isEmpty() || parsestring.varType() == kv::vbError ||
        (parsestring.isString() && parsestring.rawString().isEmpty()))
        return QString();
    errorList().Clear();
    const QString F = BracketFieldname(field);

    switch (fieldtype) {
    case adBoolean: {
        const int64_t n = kv::CLng(parsestring);
        return F + QStringLiteral(" = ") + QString::number(n < 0 ? -n : n);
    }
    case adGUID: {
        QString text;
        if (!parsestring.isNull() && !parsestring.isObject() && !parsestring.isArray()) text = parsestring.toString();
        if (!isGuidText(text))
            raiseRestrictionError(KVStringFunctionsErrSyntax, QStringLiteral("Der Wert ") + text +
                                                                  QStringLiteral(" ist für die Spalte ") + field +
                                                                  QStringLiteral(" keine gültige GUID."));
        return F + QStringLiteral(" = '") + text + QLatin1Char('\'');
    }
    case adLongVarChar: case adLongVarWChar: case adLongVarBinary:
        GetSQLDelimiter(field, fieldtype);  // raises
        return QString();
    default: break;
    }

    try {
        const QString D = GetSQLDelimiter(field, fieldtype);
        const QString text = parsestring.toString();
        QStringView restriction = text;
        if (restriction.startsWith(QLatin1String("ODER "))) restriction = trimBlanks(restriction.mid(5));
        const bool quoted = restriction.size() >= 2 && restriction.front() == QLatin1Char('"') &&
                            restriction.back() == QLatin1Char('"');
        QStringView list;
        if (quoted) list = restriction.mid(1, restriction.size() - 2);
        else if (restriction != QLatin1String("\"")) list = restriction;
        if (quoted) list = trimBlanks(list);
        if (list.isEmpty()) return QString();
        return restrictionTerms(F, D, list, quoted, fieldtype, field);
    } catch (const kv::ComError&) {
        // Failures that left no record (a Null restriction, a value without
        // a text) give the empty text; recorded ones reach the caller.
        if (m_errors->Count() > 0) m_errors->RaiseLastError();
        return QString();
    }
}

double KVStringFunctions::Runden(double& zahl) {
    double step = 0.01;
    bool up = false;
    return Runden(zahl, step, up);
}

double KVStringFunctions::Runden(double& zahl, double& Rundenauf) {
    bool up = false;
    return Runden(zahl, Rundenauf, up);
}

double KVStringFunctions::Runden(double& zahl, double& Rundenauf, bool& Aufrunden) {
    if (Rundenauf == 0 || !std::isfinite(zahl) || !std::isfinite(Rundenauf)) return 0;
    const double x = round15(zahl);
    // A quotient beyond the range of a Double fails its step and stays 0.
    double q = x / Rundenauf;
    if (!std::isfinite(q)) q = 0;
    const double t = q + (Aufrunden ? 0.99999999 : 0.5);
    const double n = std::floor(round15(t));
    return n * Rundenauf;
}

}  // namespace KVHCore
