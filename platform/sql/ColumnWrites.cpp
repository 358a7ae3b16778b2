#include "platform/sql/ColumnWrites.h"

#include "platform/sql/Collation.h"
#include "platform/sql/DbError.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/Values.h"

#include "platform/object/ComError.h"

#include <QDate>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace sql {

namespace {

bool sameBase(QStringView declared, const char* word) {
    QStringView d = declared.trimmed();
    const qsizetype paren = d.indexOf(u'(');
    if (paren >= 0) d = d.left(paren).trimmed();
    return d.compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0;
}

const char* typeName(WriteKind kind) {
    switch (kind) {
    case WriteKind::TinyInt: return "tinyint";
    case WriteKind::SmallInt: return "smallint";
    case WriteKind::Int: return "int";
    case WriteKind::BigInt: return "bigint";
    case WriteKind::Real: return "real";
    case WriteKind::Float: return "float";
    case WriteKind::Money: return "money";
    case WriteKind::SmallMoney: return "smallmoney";
    case WriteKind::Decimal: return "numeric";
    default: return "";
    }
}

// ---------------------------------------------------------------- the engines' errors

// T-SQL 8115: a value beyond the range of the column's type.
[[noreturn]] void overflow(WriteKind kind, Dialect dialect) {
    if (dialect == Dialect::Jet) kv::raiseRuntime(kv::rt::Overflow);
    throw DbError(err::DataOverflow, QString(),
                  QStringLiteral("Arithmetic overflow error converting expression to data type %1.")
                      .arg(QLatin1StringView(typeName(kind))),
                  8115, QStringLiteral("22003"));
}
// T-SQL 220: an int value beyond tinyint's or smallint's range.
[[noreturn]] void overflowOfValue(WriteKind kind, int64_t value) {
    throw DbError(err::DataOverflow, QString(),
                  QStringLiteral("Arithmetic overflow error for data type %1, value = %2.")
                      .arg(QLatin1StringView(typeName(kind)))
                      .arg(value),
                  220, QStringLiteral("22003"));
}
[[noreturn]] void tooLong(Dialect dialect) {
    if (dialect == Dialect::Jet)
        throw DbError(err::E_FAIL, QString(),
                      QStringLiteral("The field is too small to accept the amount of data you attempted to add. "
                                     "Try inserting or pasting less data."),
                      0, QStringLiteral("22001"));
    throw DbError(err::DataOverflow, QString(), QStringLiteral("String or binary data would be truncated."), 8152,
                  QStringLiteral("22001"));
}
// Jet's answer to a value its column's type cannot take.
[[noreturn]] void jetMismatch() {
    throw DbError(err::CantConvert, QString(), QStringLiteral("Data type mismatch in criteria expression."), 0,
                  QStringLiteral("22018"));
}
// A text that is no number, written into a number column.
[[noreturn]] void notANumber(QStringView text, WriteKind kind, Dialect dialect) {
    if (dialect == Dialect::Jet) jetMismatch();
    const bool whole = kind == WriteKind::TinyInt || kind == WriteKind::SmallInt || kind == WriteKind::Int ||
                       kind == WriteKind::BigInt || kind == WriteKind::Bit;
    if (whole)
        throw DbError(err::CantConvert, QString(),
                      QStringLiteral("Syntax error converting the varchar value '%1' to a column of data type %2.")
                          .arg(text, QLatin1StringView(kind == WriteKind::Bit ? "bit" : typeName(kind))),
                      245, QStringLiteral("22018"));
    throw DbError(err::CantConvert, QString(),
                  QStringLiteral("Error converting data type varchar to %1.").arg(QLatin1StringView(typeName(kind))),
                  8114, QStringLiteral("22018"));
}
// Jet's decimal columns name their own overflow.
[[noreturn]] void decimalOverflow(Dialect dialect) {
    if (dialect == Dialect::Jet)
        throw DbError(err::E_FAIL, QString(),
                      QStringLiteral("The decimal field's precision is too small to accept the numeric you attempted "
                                     "to add."),
                      0, QStringLiteral("22003"));
    throw DbError(err::DataOverflow, QString(),
                  QStringLiteral("Arithmetic overflow error converting numeric to data type numeric."), 8115,
                  QStringLiteral("22003"));
}

// ---------------------------------------------------------------- numbers

QString textOf(sqlite3_value* v) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
}

// A number written as text: [sign] digits [. digits] [E [sign] digits], blanks around.
bool numberText(QStringView text, bool wholeOnly, std::string& out) {
    const QStringView t = text.trimmed();
    out.clear();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) out += char(t[i++].unicode());
    qsizetype digits = 0;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) out += char(t[i++].unicode()), ++digits;
    if (!wholeOnly && i < t.size() && t[i] == u'.') {
        out += '.';
        ++i;
        while (i < t.size() && t[i].unicode() < 128 && t[i].isDigit()) out += char(t[i++].unicode()), ++digits;
    }
    if (digits == 0) return false;
    if (!wholeOnly && i < t.size() && (t[i] == u'E' || t[i] == u'e')) {
        out += 'E';
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) out += char(t[i++].unicode());
        qsizetype exponent = 0;
        while (i < t.size() && t[i].unicode() < 128 && t[i].isDigit()) out += char(t[i++].unicode()), ++exponent;
        if (exponent == 0) return false;
    }
    return i == t.size();
}

void range(WriteKind kind, int64_t& low, int64_t& high) {
    switch (kind) {
    case WriteKind::TinyInt: low = 0, high = 255; return;
    case WriteKind::SmallInt: low = -32768, high = 32767; return;
    case WriteKind::Int: low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max(); return;
    default: low = std::numeric_limits<int64_t>::min(), high = std::numeric_limits<int64_t>::max(); return;
    }
}

void putWhole(sqlite3_context* ctx, sqlite3_value* v, WriteKind kind, bool value, Dialect dialect) {
    int64_t low, high;
    range(kind, low, high);
    const bool jet = dialect == Dialect::Jet;
    const auto whole = [&](int64_t n, bool intValue) {
        if (n >= low && n <= high) return sqlite3_result_int64(ctx, n);
        // an int beyond a smaller type's range names its value
        if (!jet && value && intValue && (kind == WriteKind::TinyInt || kind == WriteKind::SmallInt) &&
            n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
            overflowOfValue(kind, n);
        overflow(kind, dialect);
    };
    const auto fraction = [&](double d) {
        // T-SQL cuts the fraction off; Jet rounds half to even
        const double w = jet ? std::nearbyint(d) : std::trunc(d);
        if (!std::isfinite(w) || w < -9.2233720368547758e18 || w >= 9.2233720368547758e18) overflow(kind, dialect);
        whole(int64_t(w), false);
    };
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return whole(sqlite3_value_int64(v), true);
    case SQLITE_FLOAT: return fraction(sqlite3_value_double(v));
    case SQLITE_TEXT: {
        const QString text = textOf(v);
        std::string number;
        // T-SQL converts a text of digits only ('' is 0); Jet any number
        if (!jet && text.trimmed().isEmpty()) return sqlite3_result_int64(ctx, 0);
        if (!numberText(text, !jet, number)) notANumber(text, kind, dialect);
        errno = 0;
        if (!jet) {
            const long long n = std::strtoll(number.c_str(), nullptr, 10);
            if (errno == ERANGE) overflow(kind, dialect);
            return whole(n, false);
        }
        return fraction(readNumber(number));
    }
    default: return sqlite3_result_value(ctx, v);
    }
}

// The number rounded to `scale` digits after the point (half away from zero,
// or the rest cut off), as the shortest text that reads back as the double.
std::string decimalDigits(double d) {
    char buf[40];
    char* end = buf;
    for (int precision = 15; precision <= 17; ++precision) {
        end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision).ptr;
        if (readNumber(std::string(buf, end)) == d) break;
    }
    return std::string(buf, end);
}

enum class Rounding { HalfAwayFromZero, HalfToEven, Cut };

// Rounds the decimal number in `number` (sign, digits, point, exponent) to
// `scale` digits after the point; returns it as text (sign, digits, point,
// digits) and, in `wholeDigits`, how many digits it has before the point.
std::string roundDecimal(const std::string& number, int scale, Rounding rounding, int& wholeDigits) {
    // digits and the position of the point in them
    bool negative = false;
    std::string digits;
    int point = -1, exponent = 0;
    size_t i = 0;
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c >= '0' && c <= '9') digits += c;
        else if (c == '.') point = int(digits.size());
        else if (c == 'e' || c == 'E') {
            exponent = std::atoi(number.c_str() + i + 1);
            break;
        }
    }
    if (point < 0) point = int(digits.size());
    point += exponent;
    // pad so that the point lies inside the digits and `scale` digits follow it
    if (point < 0) {
        digits.insert(0, size_t(-point), '0');
        point = 0;
    }
    if (int(digits.size()) < point) digits.append(size_t(point - int(digits.size())), '0');
    const int keep = point + scale;
    if (int(digits.size()) > keep) {
        bool up = false;
        if (rounding == Rounding::HalfAwayFromZero) {
            up = digits[size_t(keep)] >= '5';
        } else if (rounding == Rounding::HalfToEven) {
            const bool rest = digits.find_first_not_of('0', size_t(keep) + 1) != std::string::npos;
            const char next = digits[size_t(keep)];
            const bool odd = keep > 0 && (digits[size_t(keep - 1)] - '0') % 2 == 1;
            up = next > '5' || (next == '5' && (rest || odd));
        }
        digits.resize(size_t(keep));
        if (up) {
            int k = keep - 1;
            for (; k >= 0 && digits[size_t(k)] == '9'; --k) digits[size_t(k)] = '0';
            if (k >= 0) digits[size_t(k)] = char(digits[size_t(k)] + 1);
            else {
                digits.insert(0, 1, '1');
                ++point;
            }
        }
    }
    std::string whole = digits.substr(0, size_t(point));
    const size_t firstDigit = whole.find_first_not_of('0');
    wholeDigits = firstDigit == std::string::npos ? 0 : int(whole.size() - firstDigit);
    std::string text = (negative ? "-" : "") + (whole.empty() ? std::string("0") : whole);
    if (int(digits.size()) > point) text += '.' + digits.substr(size_t(point));
    return text;
}

void putDecimal(sqlite3_context* ctx, sqlite3_value* v, const WriteRule& rule, Dialect dialect) {
    const bool jet = dialect == Dialect::Jet;
    std::string number;
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        const int64_t n = sqlite3_value_int64(v);
        number = std::to_string(n);
        break;
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        if (!std::isfinite(d)) decimalOverflow(dialect);
        number = decimalDigits(d);
        break;
    }
    case SQLITE_TEXT: {
        const QString text = textOf(v);
        if (!numberText(text, false, number)) notANumber(text, WriteKind::Decimal, dialect);
        break;
    }
    default: return sqlite3_result_value(ctx, v);
    }
    int wholeDigits = 0;
    const std::string rounded =
        roundDecimal(number, rule.scale, jet ? Rounding::Cut : Rounding::HalfAwayFromZero, wholeDigits);
    if (wholeDigits > rule.size - rule.scale) decimalOverflow(dialect);
    // a whole number as a whole number, exactly
    if (rounded.find('.') == std::string::npos) {
        errno = 0;
        const long long whole = std::strtoll(rounded.c_str(), nullptr, 10);
        if (errno != ERANGE) return sqlite3_result_int64(ctx, whole);
    }
    sqlite3_result_double(ctx, readNumber(rounded));
}

// money and smallmoney / CURRENCY: four digits after the point (T-SQL rounds
// half away from zero, Jet half to even), within the scaled 64-bit (32-bit)
// range. A text stays text (the column reads it exactly), a double a double.
void putMoney(sqlite3_context* ctx, sqlite3_value* v, WriteKind kind, Dialect dialect) {
    const bool small = kind == WriteKind::SmallMoney;
    const bool jet = dialect == Dialect::Jet;
    std::string number;
    const int type = sqlite3_value_type(v);
    switch (type) {
    case SQLITE_INTEGER: {
        const int64_t n = sqlite3_value_int64(v);
        const int64_t limit = small ? 214748 : 922337203685477;
        if (n > limit || n < -limit - 1) overflow(kind, dialect);
        return sqlite3_result_int64(ctx, n);
    }
    case SQLITE_FLOAT: {
        // a double holds the ends of money's range only to an eighth: the
        // doubles nearest to them are in it
        const double d = sqlite3_value_double(v);
        const double high = small ? 214748.3647 : 922337203685477.5807;
        const double low = small ? -214748.3648 : -922337203685477.5808;
        if (!std::isfinite(d) || d > high || d < low) overflow(kind, dialect);
        if (std::fabs(d) >= 1e11) return sqlite3_result_double(ctx, d);  // no digit beyond the fourth
        int wholeDigits = 0;
        const std::string rounded =
            roundDecimal(decimalDigits(d), 4, jet ? Rounding::HalfToEven : Rounding::HalfAwayFromZero, wholeDigits);
        const double value = readNumber(rounded);
        if (value > high || value < low) overflow(kind, dialect);
        return sqlite3_result_double(ctx, value);
    }
    case SQLITE_TEXT: {
        const QString text = textOf(v);
        if (!numberText(text, false, number)) {
            if (jet) notANumber(text, kind, dialect);
            throw DbError(err::CantConvert, QString(),
                          QStringLiteral("Cannot convert a char value to money. The char value has incorrect syntax."),
                          235, QStringLiteral("22018"));
        }
        break;
    }
    default: return sqlite3_result_value(ctx, v);
    }
    int wholeDigits = 0;
    const std::string rounded =
        roundDecimal(number, 4, jet ? Rounding::HalfToEven : Rounding::HalfAwayFromZero, wholeDigits);
    // the scaled value: its digits without the point
    std::string scaled;
    for (char c : rounded)
        if (c >= '0' && c <= '9') scaled += c;
    const size_t point = rounded.find('.');
    const size_t after = point == std::string::npos ? 0 : rounded.size() - point - 1;
    scaled.append(4 - after, '0');
    const bool negative = rounded[0] == '-';
    const unsigned long long limit = small ? 2147483647ull : 9223372036854775807ull;
    errno = 0;
    const unsigned long long units = wholeDigits > 15 ? limit + 2 : std::strtoull(scaled.c_str(), nullptr, 10);
    if (errno == ERANGE || units > limit + (negative ? 1 : 0)) overflow(kind, dialect);
    sqlite3_result_text(ctx, rounded.c_str(), int(rounded.size()), SQLITE_TRANSIENT);
}

}  // namespace

void putExact(sqlite3_context* ctx, sqlite3_value* v, int scale) {
    if (sqlite3_value_type(v) != SQLITE_FLOAT) return sqlite3_result_value(ctx, v);
    const double d = sqlite3_value_double(v);
    if (!std::isfinite(d) || std::fabs(d) >= 1e15) return sqlite3_result_double(ctx, d);
    char buf[40];
    char* end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15).ptr;
    int wholeDigits = 0;
    const std::string rounded =
        roundDecimal(std::string(buf, end), std::clamp(scale, 0, 30), Rounding::HalfAwayFromZero, wholeDigits);
    if (rounded.find('.') == std::string::npos) {
        errno = 0;
        const long long whole = std::strtoll(rounded.c_str(), nullptr, 10);
        if (errno != ERANGE) return sqlite3_result_int64(ctx, whole);
    }
    sqlite3_result_double(ctx, readNumber(rounded));
}

void moneyOverflow(Dialect dialect) { overflow(WriteKind::Money, dialect); }

bool moneyUnits(sqlite3_value* v, int64_t& units, Dialect dialect) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return false;
    case SQLITE_INTEGER:
        if (__builtin_mul_overflow(sqlite3_value_int64(v), int64_t(10000), &units)) moneyOverflow(dialect);
        return true;
    case SQLITE_FLOAT: {
        const long double scaled = static_cast<long double>(sqlite3_value_double(v)) * 10000.0L;
        if (!(std::fabs(scaled) < 9.2233720368547758e18L)) moneyOverflow(dialect);
        units = std::llround(scaled);
        return true;
    }
    default: break;
    }
    std::string number;
    const QString text = textOf(v);
    if (!numberText(text, false, number)) {
        if (dialect == Dialect::Jet) notANumber(text, WriteKind::Money, dialect);
        throw DbError(err::CantConvert, QString(),
                      QStringLiteral("Cannot convert a char value to money. The char value has incorrect syntax."), 235,
                      QStringLiteral("22018"));
    }
    int wholeDigits = 0;
    const std::string rounded = roundDecimal(number, 4, Rounding::HalfAwayFromZero, wholeDigits);
    std::string digits;
    for (char c : rounded)
        if (c >= '0' && c <= '9') digits += c;
    const size_t point = rounded.find('.');
    digits.append(4 - (point == std::string::npos ? 0 : rounded.size() - point - 1), '0');
    errno = 0;
    const long long magnitude = wholeDigits > 15 ? -1 : std::strtoll(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || magnitude < 0) moneyOverflow(dialect);
    units = rounded[0] == '-' ? -magnitude : magnitude;
    return true;
}

void resultMoney(sqlite3_context* ctx, int64_t units) {
    if (units % 10000 == 0) return sqlite3_result_int64(ctx, units / 10000);
    constexpr int64_t exactDigits = int64_t(1) << 53;
    if (units > -exactDigits && units < exactDigits) return sqlite3_result_double(ctx, double(units) / 10000.0);
    // beyond a Double's digits: the exact text
    const uint64_t magnitude = units < 0 ? uint64_t(0) - uint64_t(units) : uint64_t(units);
    std::string digits = std::to_string(magnitude / 10000);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, "%04u", unsigned(magnitude % 10000));
    const std::string text = (units < 0 ? "-" : "") + digits + '.' + fraction;
    sqlite3_result_text(ctx, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
}

namespace {

void putReal(sqlite3_context* ctx, sqlite3_value* v, Dialect dialect) {
    double d;
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: d = sqlite3_value_double(v); break;
    case SQLITE_TEXT: {
        const QString text = textOf(v);
        std::string number;
        if (!numberText(text, false, number)) notANumber(text, WriteKind::Real, dialect);
        d = readNumber(number);
        break;
    }
    default: return sqlite3_result_value(ctx, v);
    }
    if (!std::isfinite(d) || std::fabs(d) > double(FLT_MAX)) overflow(WriteKind::Real, dialect);
    sqlite3_result_double(ctx, double(float(d)));
}

// float / DOUBLE: a number as it comes; a text only when it is one.
void putFloat(sqlite3_context* ctx, sqlite3_value* v, Dialect dialect) {
    if (sqlite3_value_type(v) != SQLITE_TEXT) return sqlite3_result_value(ctx, v);
    const QString text = textOf(v);
    std::string number;
    if (!numberText(text, false, number)) notANumber(text, WriteKind::Float, dialect);
    const double d = readNumber(number);
    if (!std::isfinite(d)) overflow(WriteKind::Float, dialect);
    sqlite3_result_double(ctx, d);
}

void putBit(sqlite3_context* ctx, sqlite3_value* v, Dialect dialect) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_TEXT && dialect == Dialect::TSql) {
        // a text of digits only, as for the other whole numbers ('' is 0;
        // 'true' is no bit in SQL Server 2000)
        const QString text = textOf(v);
        std::string number;
        if (text.trimmed().isEmpty()) return sqlite3_result_int(ctx, 0);
        if (!numberText(text, true, number)) notANumber(text, WriteKind::Bit, dialect);
        return sqlite3_result_int(ctx, number.find_first_not_of("+-0") != std::string::npos ? 1 : 0);
    }
    if (type == SQLITE_TEXT) {
        // Jet: any number (not 0 is True), or the words True and False
        const QString text = textOf(v);
        const QStringView word = QStringView(text).trimmed();
        std::string number;
        if (word.compare(u"True", Qt::CaseInsensitive) == 0) return sqlite3_result_int(ctx, -1);
        if (word.compare(u"False", Qt::CaseInsensitive) == 0) return sqlite3_result_int(ctx, 0);
        if (!numberText(text, false, number)) notANumber(text, WriteKind::Bit, dialect);
        return sqlite3_result_int(ctx, readNumber(number) != 0 ? -1 : 0);
    }
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return sqlite3_result_value(ctx, v);
    const bool set = type == SQLITE_INTEGER ? sqlite3_value_int64(v) != 0 : sqlite3_value_double(v) != 0.0;
    sqlite3_result_int(ctx, set ? (dialect == Dialect::Jet ? -1 : 1) : 0);
}

// The characters of UTF-8 text: the bytes that begin one.
// A text's length as the engines count it: UTF-16 units (a character beyond
// the basic plane, four bytes in UTF-8, is two).
int64_t utf16Units(const unsigned char* text, int bytes) {
    int64_t n = 0;
    for (int i = 0; i < bytes; ++i) n += ((text[i] & 0xC0) != 0x80) + (text[i] >= 0xF0);
    return n;
}

void putText(sqlite3_context* ctx, sqlite3_value* v, int length, Dialect dialect) {
    if (sqlite3_value_type(v) != SQLITE_TEXT) return sqlite3_result_value(ctx, v);
    // As many bytes as units or fewer: within the length. The value is
    // handed on as it came, its text not read: reading a bound parameter's
    // text copies it (to end it with a zero), and so would handing on the copy.
    const int bytes = sqlite3_value_bytes(v);
    if (bytes <= length) return sqlite3_result_value(ctx, v);
    const unsigned char* text = sqlite3_value_text(v);
    if (utf16Units(text, bytes) <= length) return sqlite3_result_value(ctx, v);
    if (dialect == Dialect::Jet) tooLong(dialect);
    // T-SQL drops blanks beyond the length; anything else there fails, half
    // of a pair too
    const QString t = QString::fromUtf8(reinterpret_cast<const char*>(text), bytes);
    for (qsizetype k = length; k < t.size(); ++k)
        if (t[k] != u' ') tooLong(dialect);
    const QByteArray kept = t.left(length).toUtf8();
    sqlite3_result_text(ctx, kept.constData(), int(kept.size()), SQLITE_TRANSIENT);
}

void putBinary(sqlite3_context* ctx, sqlite3_value* v, int length, Dialect dialect) {
    if (sqlite3_value_type(v) == SQLITE_BLOB && sqlite3_value_bytes(v) > length) tooLong(dialect);
    sqlite3_result_value(ctx, v);
}

// ---------------------------------------------------------------- GUIDs

// T-SQL 8169: a text that is no GUID.
[[noreturn]] void notAGuid(Dialect dialect) {
    if (dialect == Dialect::Jet) jetMismatch();
    throw DbError(err::CantConvert, QString(),
                  QStringLiteral("Syntax error converting from a character string to uniqueidentifier."), 8169,
                  QStringLiteral("42000"));
}

// The GUID of 16 bytes as the engines keep it: the first three groups least
// significant byte first, the last two as they come.
QString guidOfBytes(const unsigned char* b) {
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(38);
    out += u'{';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += u'-';
        out += QLatin1Char(kHex[b[kOrder[i]] >> 4]);
        out += QLatin1Char(kHex[b[kOrder[i]] & 0xF]);
    }
    out += u'}';
    return out;
}

// ---------------------------------------------------------------- dates

// A datetime or smalldatetime keeps a text's date or a day number rounded
// as the type keeps it (1/300 s, the minute), or fails as the server does
// (241, 242, 295, 296 for a text; 298 beyond smalldatetime's range; 8115 for
// a number beyond the type's). A number the statement writes counts its days
// from 1 Jan 1900 (`serverNumber`).
void putServerDate(sqlite3_context* ctx, sqlite3_value* v, bool small, bool serverNumber) {
    double day;
    if (sqlite3_value_type(v) == SQLITE_TEXT) {
        day = serverDateOfText(textOf(v), -1, small);
    } else if (serverNumber && sqlite3_value_numeric_type(v) != SQLITE_BLOB &&
               sqlite3_value_numeric_type(v) != SQLITE_TEXT) {
        day = sqlite3_value_double(v) + kServerDayZero;
        double kept = 0;
        static const double first = kv::dayNumber(QDate(1753, 1, 1));
        static const double last = kv::dayNumber(QDate(9999, 12, 31)) + 1;
        if (day < first || day >= last || (small && !serverSmallDateTime(day, kept)))
            throw DbError(err::DataOverflow, QString(),
                          QStringLiteral("Arithmetic overflow error converting expression to data type %1.")
                              .arg(small ? QStringLiteral("smalldatetime") : QStringLiteral("datetime")),
                          8115, QStringLiteral("22003"));
        day = small ? kept : serverDateTime(day);
    } else if (toDayNumber(v, day)) {
        day = small ? serverSmallDate(day) : serverDateTime(day);
    } else {
        return sqlite3_result_value(ctx, v);
    }
    sqlite3_result_double(ctx, day);
    sqlite3_result_subtype(ctx, kDateSubtype);
}

}  // namespace

double readNumber(const std::string& number) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(number.c_str(), nullptr, c);
}

QString guidOfText(QStringView text, Dialect dialect) {
    // T-SQL reads as many characters as a GUID has and leaves the rest
    if (dialect != Dialect::Jet) text = text.left(text.startsWith(u'{') ? 38 : 36);
    return guidText(text);
}

QString guidValue(sqlite3_value* v, Dialect dialect) {
    const bool jet = dialect == Dialect::Jet;
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return QString();
    case SQLITE_TEXT: {
        QString guid = guidOfText(textOf(v), dialect);
        if (guid.isNull()) notAGuid(dialect);
        return guid;
    }
    case SQLITE_BLOB: {
        // T-SQL pads a shorter binary with zeros on the right and cuts a longer one there
        const int n = sqlite3_value_bytes(v);
        if (jet && n != 16) jetMismatch();
        unsigned char bytes[16] = {};
        std::memcpy(bytes, sqlite3_value_blob(v), size_t(std::min(n, 16)));
        return guidOfBytes(bytes);
    }
    default: {
        // a number is no GUID (T-SQL 206: no conversion between them)
        if (jet) jetMismatch();
        const char* type = "float";
        if (sqlite3_value_type(v) == SQLITE_INTEGER) {
            const int64_t n = sqlite3_value_int64(v);
            type =
                n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max() ? "int" : "bigint";
        }
        throw DbError(
            err::CantConvert, QString(),
            QStringLiteral("Operand type clash: %1 is incompatible with uniqueidentifier").arg(QLatin1StringView(type)),
            206, QStringLiteral("22018"));
    }
    }
}

WriteRule writeRuleFor(QStringView declared, Dialect dialect) {
    if (declared.trimmed().isEmpty()) return {};
    const ColumnType t = mapDeclaredType(declared, dialect);
    switch (t.dataType) {
    case adUnsignedTinyInt: return {WriteKind::TinyInt};
    case adSmallInt: return {WriteKind::SmallInt};
    case adInteger: return {WriteKind::Int};
    case adBigInt: return {WriteKind::BigInt};
    case adBoolean: return {WriteKind::Bit};
    case adSingle: return {WriteKind::Real};
    case adDouble: return {WriteKind::Float};
    case adGUID: return {WriteKind::Guid};
    case adCurrency: return {sameBase(declared, "smallmoney") ? WriteKind::SmallMoney : WriteKind::Money};
    case adNumeric: return {WriteKind::Decimal, t.precision, t.scale == 255 ? 0 : t.scale};
    case adChar:
    case adWChar:
    case adVarChar:
    case adVarWChar:
        if (t.isLong || t.definedSize <= 0) return {};
        return {WriteKind::Text, t.definedSize};
    case adDBTimeStamp:
        if (dialect == Dialect::TSql && sameBase(declared, "smalldatetime")) return {WriteKind::SmallDateTime};
        return {};
    case adBinary:
    case adVarBinary:
        // a timestamp column takes the value the engine gives it
        if (t.isLong || t.definedSize <= 0 || sameBase(declared, "timestamp") || sameBase(declared, "rowversion"))
            return {};
        return {WriteKind::Binary, t.definedSize};
    default: return {};
    }
}

bool readNumberText(QStringView text, double& value) {
    std::string number;
    if (!numberText(text, false, number)) return false;
    value = readNumber(number);
    return true;
}

QString writeRuleClose(const WriteRule& rule) {
    return QStringLiteral(", %1, %2, %3)").arg(int(rule.kind)).arg(rule.size).arg(rule.scale);
}

void putValue(sqlite3_context* ctx, sqlite3_value* v, const WriteRule& rule, Dialect dialect) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return sqlite3_result_null(ctx);
    switch (rule.kind) {
    case WriteKind::TinyInt:
    case WriteKind::SmallInt:
    case WriteKind::Int:
    case WriteKind::BigInt: return putWhole(ctx, v, rule.kind, rule.scale == kWholeValue, dialect);
    case WriteKind::Bit: return putBit(ctx, v, dialect);
    case WriteKind::Real: return putReal(ctx, v, dialect);
    case WriteKind::Float: return putFloat(ctx, v, dialect);
    case WriteKind::Decimal: return putDecimal(ctx, v, rule, dialect);
    case WriteKind::Money:
    case WriteKind::SmallMoney: return putMoney(ctx, v, rule.kind, dialect);
    case WriteKind::Text: return putText(ctx, v, rule.size, dialect);
    case WriteKind::Binary: return putBinary(ctx, v, rule.size, dialect);
    case WriteKind::Guid: {
        const QByteArray guid = guidValue(v, dialect).toLatin1();
        return sqlite3_result_text(ctx, guid.constData(), int(guid.size()), SQLITE_TRANSIENT);
    }
    case WriteKind::SmallDateTime:
    case WriteKind::DateTime:
        return putServerDate(ctx, v, rule.kind == WriteKind::SmallDateTime, rule.scale == kWholeValue);
    default: return sqlite3_result_value(ctx, v);
    }
}

}  // namespace sql
