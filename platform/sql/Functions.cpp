// The SQL functions of both dialects. None lets an exception reach SQLite
// (safe<>); a runtime error one raises keeps its number.
//
// The runtime's functions reach SQL as thin wrappers over
// platform/object/Runtime.h, and Left, Right, Mid over platform/object/Text.h
// with its error 5 for a negative length or a start below 1 (T-SQL's 536 for
// a negative length of LEFT and RIGHT). Jet reads their
// numbers as CLng does; T-SQL drops the fraction and gives Null for a Null
// number. Jet's Hex and Round replace SQLite's on Jet connections only. T-SQL
// date parts are mapped to the runtime's intervals (DATEDIFF(weekday) counts
// days, DATEADD drops a fraction); T-SQL's DATEADD, DATEDIFF and DATEPART
// compute to the millisecond, as datetime keeps it.

#include "platform/sql/Functions.h"

#include "platform/sql/Authorizer.h"
#include "platform/sql/Collation.h"
#include "platform/sql/ColumnWrites.h"
#include "platform/sql/DbError.h"
#include "platform/sql/ProviderCodes.h"
#include "platform/sql/Schema.h"

#include "platform/object/ComError.h"
#include "platform/object/Regional.h"
#include "platform/object/Runtime.h"
#include "platform/object/Text.h"
#include "platform/object/Variant.h"
#include "platform/sql/ServerAccess.h"
#include "platform/sql/Translator.h"
#include "platform/sql/Values.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSysInfo>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace sql {

namespace {

SessionInfo* session(sqlite3_context* ctx) { return static_cast<SessionInfo*>(sqlite3_user_data(ctx)); }

QString argText(sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    return t ? QString::fromUtf8(reinterpret_cast<const char*>(t), sqlite3_value_bytes(v)) : QString();
}
bool isNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

void resultText(sqlite3_context* ctx, const QString& s) { resultTextValue(ctx, s); }
void resultBool(sqlite3_context* ctx, bool b) {
    sqlite3_result_int(ctx, b ? (session(ctx)->dialect == Dialect::Jet ? -1 : 1) : 0);
}
void resultVariant(sqlite3_context* ctx, const kv::Variant& v) { resultValue(ctx, v, session(ctx)->dialect); }

// Every function as SQLite calls it, the one way out of a function: nothing
// thrown unwinds through C. A runtime error the function raises becomes
// the function's error and is kept for the connection (so that the
// statement fails with the runtime's number and text); running out of
// memory (also while keeping that error) is SQLite's; anything else fails
// the statement with its message.
// The error being handled (inside a catch block) as the function's.
void failFunction(sqlite3_context* ctx) noexcept {
    try {
        try {
            throw;
        } catch (const kv::ComError& e) {
            SessionInfo* s = session(ctx);
            s->functionError = e.number();
            s->functionMessage = e.description();
            const auto* engine = dynamic_cast<const DbError*>(&e);
            s->functionNative = engine ? engine->nativeError() : 0;
            s->functionState = engine ? engine->sqlState() : QString();
            const QByteArray m = e.description().toUtf8();
            sqlite3_result_error(ctx, m.constData(), int(m.size()));
        }
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    } catch (...) {
        sqlite3_result_error(ctx, "Unexpected error in a SQL function", -1);
    }
}
template <void (*F)(sqlite3_context*, int, sqlite3_value**)>
void safe(sqlite3_context* ctx, int n, sqlite3_value** a) noexcept {
    try {
        F(ctx, n, a);
    } catch (...) {
        failFunction(ctx);
    }
}

// Is a result of `chars` characters over the connection's length limit? Then
// the function answers SQLite's "string or blob too big" before allocating.
bool tooBig(sqlite3_context* ctx, qint64 chars) {
    const qint64 limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
    if (chars <= limit) return false;
    sqlite3_result_error_toobig(ctx);
    return true;
}

kv::Variant arg(sqlite3_value* v) { return sqliteValue(v, 12); }

// UCase, LCase, UPPER and LOWER map each character to one character, as
// both engines do: the length never changes ("ß" stays "ß").
template <char32_t (*Map)(char32_t) noexcept>
QString mappedCase(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (const char32_t c : s.toUcs4()) {
        const char32_t m = Map(c);
        if (QChar::requiresSurrogates(m)) {
            out += QChar(QChar::highSurrogate(m));
            out += QChar(QChar::lowSurrogate(m));
        } else {
            out += QChar(char16_t(m));
        }
    }
    return out;
}
void fn_ucase(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    resultText(ctx, mappedCase<QChar::toUpper>(argText(a[0])));
}
void fn_lcase(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    resultText(ctx, mappedCase<QChar::toLower>(argText(a[0])));
}
void fn_len(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, int(argText(a[0]).size()));
}
void fn_tlen(sqlite3_context* ctx, int, sqlite3_value** a) {  // T-SQL LEN: trailing blanks ignored
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    QString s = argText(a[0]);
    int n = int(s.size());
    while (n > 0 && s[n - 1] == u' ') --n;
    sqlite3_result_int(ctx, n);
}
// kv_datalength(x [, 2]): a text's bytes as the server keeps it, one a
// UTF-16 unit (char, varchar, text: the code page's "?" for each unit it
// lacks) or, with 2, two (nchar, nvarchar, ntext); trailing blanks count.
void fn_datalength(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    if (sqlite3_value_type(a[0]) != SQLITE_TEXT) return sqlite3_result_int(ctx, sqlite3_value_bytes(a[0]));
    const QString s = argText(a[0]);
    sqlite3_result_int(ctx, int(s.size() * (n > 1 && sqlite3_value_int(a[1]) == 2 ? 2 : 1)));
}
// Left, Right and Mid are the runtime's, with its errors (a negative length
// or a start below 1 is 5). Their numbers are read as the dialect converts
// them: Jet as the runtime's CLng (rounded half to even, a text as a number
// or 13, Null 94, too large 6); T-SQL drops the fraction as the server's
// conversion to int does, and a Null number gives Null there.
bool nullPiece(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (isNull(a[0])) return true;
    if (session(ctx)->dialect != Dialect::TSql) return false;
    for (int k = 1; k < n; ++k)
        if (isNull(a[k])) return true;
    return false;
}
int32_t pieceNumber(sqlite3_context* ctx, sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_INTEGER) {
        const sqlite3_int64 n = sqlite3_value_int64(v);
        if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) return int32_t(n);
    }
    kv::Variant number = arg(v);
    if (session(ctx)->dialect == Dialect::TSql && !number.isNull()) number = kv::Variant(std::trunc(number.toDouble()));
    return number.toLong();
}
// T-SQL's error for a negative length of SUBSTRING, LEFT and RIGHT.
[[noreturn]] void invalidLength() {
    throw DbError(err::ErrorsInCommand, QString(),
                  QStringLiteral("Invalid length parameter passed to the substring function."), 536,
                  QStringLiteral("42000"));
}
// A length of LEFT or RIGHT: T-SQL fails a negative one with its own error.
int32_t pieceLength(sqlite3_context* ctx, sqlite3_value* v) {
    const int32_t length = pieceNumber(ctx, v);
    if (length < 0 && session(ctx)->dialect == Dialect::TSql) invalidLength();
    return length;
}
void fn_left(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (nullPiece(ctx, n, a)) return sqlite3_result_null(ctx);
    resultText(ctx, kv::Left(argText(a[0]), pieceLength(ctx, a[1])));
}
void fn_right(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (nullPiece(ctx, n, a)) return sqlite3_result_null(ctx);
    resultText(ctx, kv::Right(argText(a[0]), pieceLength(ctx, a[1])));
}
// T-SQL's SUBSTRING(text, start, length): the characters from `start` to
// start + length - 1 that the text has; a start below 1 counts positions
// before the text (SUBSTRING('abcdef', -1, 3) is 'a'); a negative length
// is error 536; a binary value is cut by its bytes.
void fn_substring(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (nullPiece(ctx, n, a)) return sqlite3_result_null(ctx);
    const int64_t start = pieceNumber(ctx, a[1]), length = pieceNumber(ctx, a[2]);
    if (length < 0) invalidLength();
    const int64_t from = std::max<int64_t>(start, 1), to = start + length;  // to: the first position not taken
    if (sqlite3_value_type(a[0]) == SQLITE_BLOB) {
        const int64_t size = sqlite3_value_bytes(a[0]);
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(a[0]));
        const int64_t end = std::min(to, size + 1);
        if (end <= from) return sqlite3_result_zeroblob(ctx, 0);
        return sqlite3_result_blob(ctx, bytes + from - 1, int(end - from), SQLITE_TRANSIENT);
    }
    const QString s = argText(a[0]);
    const int64_t end = std::min<int64_t>(to, s.size() + 1);
    resultText(ctx, end <= from ? QString() : s.mid(qsizetype(from - 1), qsizetype(end - from)));
}
// T-SQL's STUFF(text, start, length, insert): the text with `length`
// characters from `start` replaced by `insert` (a Null one deletes them);
// Null for a Null text, start or length, a start below 1 or past the text,
// or a negative length.
void fn_stuff(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1]) || isNull(a[2])) return sqlite3_result_null(ctx);
    const QString s = argText(a[0]);
    const int64_t start = pieceNumber(ctx, a[1]), length = pieceNumber(ctx, a[2]);
    if (start < 1 || start > s.size() || length < 0) return sqlite3_result_null(ctx);
    const qsizetype rest = qsizetype(std::min<int64_t>(start - 1 + length, s.size()));
    resultText(ctx, s.left(qsizetype(start - 1)) + argText(a[3]) + s.mid(rest));
}
// T-SQL's REVERSE: the characters in reverse order (a pair of surrogates
// stays one character).
void fn_reverse(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    QList<uint> chars = argText(a[0]).toUcs4();
    std::reverse(chars.begin(), chars.end());
    resultText(ctx, QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), chars.size()));
}
void fn_mid(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (nullPiece(ctx, n, a)) return sqlite3_result_null(ctx);
    const QString s = argText(a[0]);
    const int32_t start = pieceNumber(ctx, a[1]);
    resultText(ctx, n > 2 ? kv::Mid(s, start, pieceNumber(ctx, a[2])) : kv::Mid(s, start));
}
void fn_instr(sqlite3_context* ctx, int n, sqlite3_value** a) {
    // InStr(start, s1, s2 [, compare]) (the two-argument form is SQLite's)
    if (isNull(a[1]) || isNull(a[2])) return sqlite3_result_null(ctx);
    int start = sqlite3_value_int(a[0]);
    const bool text = n > 3 ? sqlite3_value_int(a[3]) == 1 : true;
    int pos = int(argText(a[1]).indexOf(argText(a[2]), std::max(0, start - 1),
                                         text ? Qt::CaseInsensitive : Qt::CaseSensitive));
    sqlite3_result_int(ctx, pos + 1);
}
// T-SQL's searches in a text (CHARINDEX, PATINDEX, REPLACE) compare by the
// database's default collation: without regard to case, with regard to
// accents, a character with a character. (A function does not know the
// collation of its argument's column; every text column has the default.)
void fn_charindex(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(ctx);
    const QString sought = argText(a[0]), text = argText(a[1]);
    const int64_t start = n > 2 ? std::max<int64_t>(1, sqlite3_value_int64(a[2])) : 1;
    if (sought.isEmpty() || start > text.size()) return sqlite3_result_int(ctx, 0);
    sqlite3_result_int(ctx, int(text.indexOf(sought, qsizetype(start - 1), Qt::CaseInsensitive)) + 1);
}
// PATINDEX(pattern, text): where the first match of a LIKE pattern begins;
// a pattern that does not begin with "%" matches only at the start (and
// only the whole text), 0 when there is none.
void fn_patindex(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(ctx);
    const QString pattern = argText(a[0]), text = argText(a[1]);
    if (!pattern.startsWith(u'%')) return sqlite3_result_int(ctx, likeMatch(pattern, text) ? 1 : 0);
    qsizetype first = 0;
    while (first < pattern.size() && pattern[first] == u'%') ++first;
    const QStringView rest = QStringView(pattern).mid(first);
    for (qsizetype at = 0; at < text.size(); ++at)
        if (likeMatch(rest, QStringView(text).mid(at))) return sqlite3_result_int(ctx, int(at) + 1);
    sqlite3_result_int(ctx, 0);
}
// REPLACE(text, sought, by): every occurrence, from the left, found as
// CHARINDEX finds it; an empty `sought` changes nothing.
void fn_replace(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1]) || isNull(a[2])) return sqlite3_result_null(ctx);
    QString text = argText(a[0]);
    const QString sought = argText(a[1]);
    if (sought.isEmpty()) return resultText(ctx, text);
    const QString by = argText(a[2]);
    qint64 size = text.size();
    if (by.size() > sought.size()) {
        const qint64 count = text.count(sought, Qt::CaseInsensitive);
        size += count * (by.size() - sought.size());
        if (tooBig(ctx, size)) return;
    }
    resultText(ctx, text.replace(sought, by, Qt::CaseInsensitive));
}
// NULLIF(a, b): Null when the two are equal (texts as the collation
// compares them, trailing blanks not counted), else a.
void fn_nullif(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int left = sqlite3_value_type(a[0]), right = sqlite3_value_type(a[1]);
    if (left == SQLITE_NULL || right == SQLITE_NULL) return sqlite3_result_value(ctx, a[0]);
    bool equal;
    if (left == SQLITE_TEXT && right == SQLITE_TEXT)
        equal = compareText(reinterpret_cast<const char*>(sqlite3_value_text(a[0])), sqlite3_value_bytes(a[0]),
                            reinterpret_cast<const char*>(sqlite3_value_text(a[1])), sqlite3_value_bytes(a[1])) == 0;
    else if (left == SQLITE_BLOB || right == SQLITE_BLOB)
        equal = left == right && sqlite3_value_bytes(a[0]) == sqlite3_value_bytes(a[1]) &&
                std::memcmp(sqlite3_value_blob(a[0]), sqlite3_value_blob(a[1]), size_t(sqlite3_value_bytes(a[0]))) == 0;
    else if (left == SQLITE_INTEGER && right == SQLITE_INTEGER)
        equal = sqlite3_value_int64(a[0]) == sqlite3_value_int64(a[1]);
    else equal = sqlite3_value_double(a[0]) == sqlite3_value_double(a[1]);
    if (equal) return sqlite3_result_null(ctx);
    sqlite3_result_value(ctx, a[0]);
}
// T-SQL's CHAR(code): the character of the code page (Windows-1252), Null
// outside 0 to 255; ASCII(text): its first character's code there ("?" for
// one the code page does not have), Null for an empty text.
void fn_char(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    const int64_t code = sqlite3_value_int64(a[0]);
    if (code < 0 || code > 255) return sqlite3_result_null(ctx);
    resultText(ctx, kv::fromAnsi(QByteArray(1, char(code))));
}
void fn_ascii(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    const QString s = argText(a[0]);
    if (s.isEmpty()) return sqlite3_result_null(ctx);
    const qsizetype first = s.front().isHighSurrogate() && s.size() > 1 ? 2 : 1;
    sqlite3_result_int(ctx, uchar(kv::toAnsi(s.left(first)).at(0)));
}
// SOUNDEX(text): the first letter in upper case and the codes of the
// letters after it, three digits, zeros added; vowels, H, W and Y are not
// coded and part two letters of one code; a character that is no letter
// ends the code; a text that does not begin with a letter is "0000".
// DIFFERENCE(a, b): how many of the two codes' four places agree.
QString soundexOf(const QString& text) {
    static const char codes[] = "01230120022455012623010202";  // A to Z
    QString out;
    char last = 0;
    for (const QChar c : text) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z') break;
        const char code = codes[u - u'A'];
        if (out.isEmpty()) {
            out += QChar(u);
        } else if (code != '0' && code != last) {
            out += QLatin1Char(code);
            if (out.size() == 4) break;
        }
        last = code;
    }
    if (out.isEmpty()) return QStringLiteral("0000");
    return out.leftJustified(4, u'0');
}
void fn_soundex(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    resultText(ctx, soundexOf(argText(a[0])));
}
void fn_difference(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(ctx);
    const QString x = soundexOf(argText(a[0])), y = soundexOf(argText(a[1]));
    int same = 0;
    for (int k = 0; k < 4; ++k) same += x[k] == y[k] ? 1 : 0;
    sqlite3_result_int(ctx, same);
}
void fn_nz(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (!isNull(a[0])) return sqlite3_result_value(ctx, a[0]);
    if (n > 1) return sqlite3_result_value(ctx, a[1]);
    sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
}
void fn_isnull(sqlite3_context* ctx, int, sqlite3_value** a) { resultBool(ctx, isNull(a[0])); }
void fn_iif(sqlite3_context* ctx, int, sqlite3_value** a) {
    bool cond = !isNull(a[0]) && sqlite3_value_double(a[0]) != 0;
    sqlite3_result_value(ctx, cond ? a[1] : a[2]);
}
void resultDate(sqlite3_context* ctx, double day) {
    sqlite3_result_double(ctx, day);
    sqlite3_result_subtype(ctx, kDateSubtype);
}
void fn_now(sqlite3_context* ctx, int, sqlite3_value**) {
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    resultDate(ctx, kv::dayNumber(now));
}
void fn_getdate(sqlite3_context* ctx, int, sqlite3_value**) {
    resultDate(ctx, kv::dayNumber(QDateTime::currentDateTime()));
}
void fn_getutcdate(sqlite3_context* ctx, int, sqlite3_value**) {
    QDateTime u = QDateTime::currentDateTimeUtc();
    resultDate(ctx, kv::dayNumber(QDateTime(u.date(), u.time())));
}
void fn_today(sqlite3_context* ctx, int, sqlite3_value**) { resultDate(ctx, kv::dayNumber(QDate::currentDate())); }
void fn_time(sqlite3_context* ctx, int, sqlite3_value**) {
    QTime t = QTime::currentTime();
    resultDate(ctx, (t.hour() * 3600 + t.minute() * 60 + t.second()) / 86400.0);
}
// A value given where a date is wanted: a day number, a text that reads as
// a date (else the runtime's 13), or Null.
kv::Variant dateArg(sqlite3_value* v) {
    double day;
    if (isNull(v)) return kv::Variant::null();
    if (toDayNumber(v, day)) return kv::Variant::date(day);
    return arg(v);
}
void fn_kvdate(sqlite3_context* ctx, int, sqlite3_value** a) {
    double day;
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    if (!toDayNumber(a[0], day)) return sqlite3_result_value(ctx, a[0]);
    resultDate(ctx, day);
}
// A value written into a date column (the translator puts it around every
// value that is not a literal date): a text becomes its date or fails as the
// engine fails it (dateOfText); Null, numbers and dates stay as they are.
constexpr double kFirstServerDay = -53688.0;  // 1 Jan 1753 (before day 0 the time counts away from it)
constexpr double kAfterLastDay = 2958466.0;   // 1 Jan 10000
void fn_todate(sqlite3_context* ctx, int, sqlite3_value** a) {
    switch (sqlite3_value_type(a[0])) {
    case SQLITE_TEXT: return resultDate(ctx, dateOfText(argText(a[0]), session(ctx)->dialect));
    case SQLITE_BLOB:
        if (session(ctx)->dialect == Dialect::Jet)
            throw DbError(err::CantConvert, QString(), QStringLiteral("Data type mismatch in criteria expression."), 0,
                          QStringLiteral("22018"));
        throw DbError(err::ErrorsInCommand, QString(),
                      QStringLiteral("Implicit conversion from data type varbinary to datetime is not allowed. Use "
                                     "the CONVERT function to run this query."),
                      257, QStringLiteral("42000"));
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        // T-SQL's datetime holds 1 Jan 1753 to 31 Dec 9999 (a date value of a
        // parameter, a field, a pump; a text has its own check)
        if (session(ctx)->dialect == Dialect::TSql) {
            // a whole number as a date column reads it (yyyymmdd of earlier builds)
            const double day = sqlite3_value_type(a[0]) == SQLITE_INTEGER ? storedDayNumber(sqlite3_value_int64(a[0]))
                                                                          : sqlite3_value_double(a[0]);
            if (std::trunc(day) < kFirstServerDay || day >= kAfterLastDay)
                throw DbError(err::DataOverflow, QString(),
                              QStringLiteral("Arithmetic overflow error converting expression to data type datetime."),
                              8115, QStringLiteral("22008"));
        }
        return sqlite3_result_value(ctx, a[0]);
    default: return sqlite3_result_value(ctx, a[0]);
    }
}
// A value written into a column whose declared type has a rule (the
// translator and a recordset's writes put it around the value):
// kv_put(value, kind, size, scale), ColumnWrites.h.
void fn_put(sqlite3_context* ctx, int, sqlite3_value** a) {
    const WriteRule rule{WriteKind(sqlite3_value_int(a[1])), sqlite3_value_int(a[2]), sqlite3_value_int(a[3])};
    putValue(ctx, a[0], rule, session(ctx)->dialect);
}
// A uniqueidentifier made text (CAST, CONVERT, LEN): the 36 characters
// without the braces it is kept in.
void fn_guidtext(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_TEXT && sqlite3_value_bytes(a[0]) == 38) {
        const char* t = reinterpret_cast<const char*>(sqlite3_value_text(a[0]));
        if (t[0] == '{' && t[37] == '}') return sqlite3_result_text(ctx, t + 1, 36, SQLITE_TRANSIENT);
    }
    sqlite3_result_value(ctx, a[0]);
}
// A result of an exact type computed on Doubles: rounded to its scale.
void fn_exact(sqlite3_context* ctx, int, sqlite3_value** a) { putExact(ctx, a[0], sqlite3_value_int(a[1])); }
// T-SQL: a result of type int (SUM of an int column) beyond int's range
// fails as the server's does.
void fn_intresult(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int type = sqlite3_value_type(a[0]);
    if (type == SQLITE_INTEGER) {
        const int64_t n = sqlite3_value_int64(a[0]);
        if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
            throw DbError(err::DataOverflow, QString(),
                          QStringLiteral("Arithmetic overflow error converting expression to data type int."), 8115,
                          QStringLiteral("22003"));
    }
    sqlite3_result_value(ctx, a[0]);
}
// The right operand of "/" and "%" (Mod): zero fails the statement, T-SQL's
// 8134, Jet's runtime error 11; Jet divides as floating point ("/" of two
// whole numbers keeps its fraction), so its divisor is handed on as a double.
constexpr int32_t kDivisionByZero = 11;  // the runtime's "Division by zero"
void failForZero(sqlite3_context* ctx, sqlite3_value* divisor, int type) {
    if (type == SQLITE_INTEGER ? sqlite3_value_int64(divisor) != 0 : sqlite3_value_double(divisor) != 0.0) return;
    if (session(ctx)->dialect == Dialect::Jet) kv::raiseRuntime(kDivisionByZero);
    throw DbError(err::ErrorsInCommand, QString(), QStringLiteral("Divide by zero error encountered."), 8134,
                  QStringLiteral("22012"));
}
template <bool Modulo>
void fn_divisor(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int type = sqlite3_value_numeric_type(a[0]);
    if (type == SQLITE_NULL) return sqlite3_result_null(ctx);
    failForZero(ctx, a[0], type);
    if (session(ctx)->dialect == Dialect::Jet && !Modulo) return sqlite3_result_double(ctx, sqlite3_value_double(a[0]));
    sqlite3_result_value(ctx, a[0]);
}
// x / y and x % y (Mod) as SQLite computes them, but a Null operand gives
// Null before the divisor is looked at (Null / 0 is Null in both engines)
// and a zero divisor fails the statement as fn_divisor fails it.
template <bool Modulo>
void fn_divide(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int left = sqlite3_value_numeric_type(a[0]), right = sqlite3_value_numeric_type(a[1]);
    if (left == SQLITE_NULL || right == SQLITE_NULL) return sqlite3_result_null(ctx);
    failForZero(ctx, a[1], right);
    const bool jet = session(ctx)->dialect == Dialect::Jet;
    const bool whole = left == SQLITE_INTEGER && right == SQLITE_INTEGER;
    if (!Modulo) {
        const int64_t x = sqlite3_value_int64(a[0]), y = sqlite3_value_int64(a[1]);
        if (whole && !jet && !(y == -1 && x == std::numeric_limits<int64_t>::min()))
            return sqlite3_result_int64(ctx, x / y);
        return sqlite3_result_double(ctx, sqlite3_value_double(a[0]) / sqlite3_value_double(a[1]));
    }
    // SQLite's remainder: of the whole parts; a real operand makes it a real
    int64_t x = whole || left == SQLITE_INTEGER ? sqlite3_value_int64(a[0]) : int64_t(sqlite3_value_double(a[0]));
    int64_t y = whole || right == SQLITE_INTEGER ? sqlite3_value_int64(a[1]) : int64_t(sqlite3_value_double(a[1]));
    if (y == 0) return sqlite3_result_null(ctx);
    if (y == -1) y = 1;
    if (whole) return sqlite3_result_int64(ctx, x % y);
    sqlite3_result_double(ctx, double(x % y));
}
// An optional whole-number argument (first day of the week, compare mode, ...).
int intArg(sqlite3_value** a, int n, int index, int fallback) {
    return n > index ? arg(a[index]).toInteger() : fallback;
}
// T-SQL's dates keep milliseconds: a text is read with its fraction of a
// second (rounded as datetime keeps it), the functions below compute in
// whole milliseconds, and the runtime's date functions are given the date cut
// to its second (they round a fraction of a second, which could reach the
// next day).
bool serverDialect(sqlite3_context* ctx) { return session(ctx)->dialect == Dialect::TSql; }
kv::Variant serverDateArg(sqlite3_value* v) {
    if (sqlite3_value_type(v) != SQLITE_TEXT) return dateArg(v);
    double day;
    const QString text = argText(v);
    if (dialectDate(text, Dialect::TSql, day) || parseServerDateText(text, 0, day) == 0) return kv::Variant::date(day);
    return arg(v);
}
// A value given where a date is wanted as a date: Null, or raises the runtime's 13.
kv::Variant asDate(const kv::Variant& v) {
    if (v.isNull() || v.varType() == kv::vbDate) return v;
    return kv::CVDate(v);
}
kv::Variant wholeSeconds(const kv::Variant& date) {
    if (date.varType() != kv::vbDate) return date;
    const QDateTime t = dateTimeWithMsecs(date.toDouble());
    return kv::Variant::date(dayNumberOf(t.date(), t.time().msecsSinceStartOfDay() / 1000 * 1000));
}
// Milliseconds since 1 Jan 1900 of a date.
int64_t serverMsecs(double day) {
    static const QDate zero(1900, 1, 1);
    const QDateTime t = dateTimeWithMsecs(day);
    return zero.daysTo(t.date()) * int64_t(86400000) + t.time().msecsSinceStartOfDay();
}
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
// The milliseconds of the runtime's time intervals (T-SQL's hour ... millisecond); 0 for the others.
int64_t msecsOfInterval(const QString& interval) {
    if (interval == QLatin1String("h")) return 3600000;
    if (interval == QLatin1String("n")) return 60000;
    if (interval == QLatin1String("s")) return 1000;
    if (interval == QLatin1String("ms")) return 1;
    return 0;
}
void serverDateAdd(sqlite3_context* ctx, const QString& interval, sqlite3_value** a) {
    const kv::Variant number = arg(a[1]);
    const kv::Variant date = asDate(serverDateArg(a[2]));
    if (number.isNull() || date.isNull()) return sqlite3_result_null(ctx);
    const double n = std::trunc(number.toDouble());  // T-SQL drops the fraction
    const QDateTime t = dateTimeWithMsecs(date.toDouble());
    QDateTime r;
    if (std::fabs(n) > double(std::numeric_limits<int32_t>::max())) {
        // beyond an int: no date
    } else if (const int64_t unit = msecsOfInterval(interval)) {
        r = t.addMSecs(int64_t(n) * unit);
    } else if (interval == QLatin1String("yyyy")) {
        r = QDateTime(t.date().addYears(int(n)), t.time(), Qt::UTC);
    } else if (interval == QLatin1String("q") || interval == QLatin1String("m")) {
        r = QDateTime(t.date().addMonths(int(n) * (interval == QLatin1String("q") ? 3 : 1)), t.time(), Qt::UTC);
    } else if (interval == QLatin1String("d") || interval == QLatin1String("y") || interval == QLatin1String("w") ||
               interval == QLatin1String("ww")) {
        r = QDateTime(t.date().addDays(qint64(n) * (interval == QLatin1String("ww") ? 7 : 1)), t.time(), Qt::UTC);
    } else {
        return resultVariant(ctx, kv::DateAdd(interval, kv::Variant(n), date));  // raises its error 5
    }
    if (!r.isValid() || r.date().year() < 1753 || r.date().year() > 9999)
        throw DbError(err::DataOverflow, QString(),
                      QStringLiteral("Adding a value to a 'datetime' column caused overflow."), 517,
                      QStringLiteral("22008"));
    resultDate(ctx, serverDateTime(dayNumberOf(r.date(), r.time().msecsSinceStartOfDay())));
}
// DATEDIFF counts the boundaries of its date part between the dates; an int
// beyond its range is the server's 535.
void serverDateDiff(sqlite3_context* ctx, const QString& interval, int n, sqlite3_value** a) {
    const kv::Variant from = asDate(serverDateArg(a[1])), to = asDate(serverDateArg(a[2]));
    if (from.isNull() || to.isNull()) return sqlite3_result_null(ctx);
    int64_t count;
    if (const int64_t unit = msecsOfInterval(interval)) {
        count = floorDiv(serverMsecs(to.toDouble()), unit) - floorDiv(serverMsecs(from.toDouble()), unit);
    } else {
        const kv::Variant v = kv::DateDiff(interval, wholeSeconds(from), wholeSeconds(to),
                                           intArg(a, n, 3, kv::vbSunday), intArg(a, n, 4, kv::vbFirstJan1));
        count = int64_t(v.toDouble());
    }
    if (count < std::numeric_limits<int32_t>::min() || count > std::numeric_limits<int32_t>::max())
        throw DbError(err::DataOverflow, QString(),
                      QStringLiteral("Difference of two datetime columns caused overflow at runtime."), 535,
                      QStringLiteral("22003"));
    sqlite3_result_int64(ctx, count);
}
void serverDatePart(sqlite3_context* ctx, const QString& interval, int n, sqlite3_value** a) {
    const kv::Variant date = asDate(serverDateArg(a[1]));
    if (date.isNull()) return sqlite3_result_null(ctx);
    if (interval == QLatin1String("ms"))
        return sqlite3_result_int(ctx, dateTimeWithMsecs(date.toDouble()).time().msec());
    resultVariant(ctx, kv::DatePart(interval, wholeSeconds(date), intArg(a, n, 2, kv::vbSunday),
                                    intArg(a, n, 3, kv::vbFirstJan1)));
}

// Year, Month, Day, Hour, Minute, Second: DatePart with their interval.
template <int Part>
void fn_datepart1(sqlite3_context* ctx, int, sqlite3_value** a) {
    static const QString intervals[] = {QStringLiteral("yyyy"), QStringLiteral("m"), QStringLiteral("d"),
                                        QStringLiteral("h"),    QStringLiteral("n"), QStringLiteral("s")};
    if (serverDialect(ctx)) return resultVariant(ctx, kv::DatePart(intervals[Part], wholeSeconds(serverDateArg(a[0]))));
    resultVariant(ctx, kv::DatePart(intervals[Part], dateArg(a[0])));
}
void fn_weekday(sqlite3_context* ctx, int n, sqlite3_value** a) {
    resultVariant(ctx, kv::Weekday(dateArg(a[0]), intArg(a, n, 1, kv::vbSunday)));
}

// The interval of DATEADD, DATEDIFF and DATEPART: Jet's as the runtime reads
// it; T-SQL's date parts as the runtime's intervals (a weekday counts days
// in DATEDIFF there).
QString intervalOf(sqlite3_context* ctx, sqlite3_value* v, bool difference) {
    const QString raw = argText(v);
    if (session(ctx)->dialect == Dialect::Jet) return raw;
    const QString p = raw.toLower();
    static const QHash<QString, QString> parts = {
        {QStringLiteral("year"), QStringLiteral("yyyy")}, {QStringLiteral("yy"), QStringLiteral("yyyy")},
        {QStringLiteral("yyyy"), QStringLiteral("yyyy")}, {QStringLiteral("quarter"), QStringLiteral("q")},
        {QStringLiteral("qq"), QStringLiteral("q")},      {QStringLiteral("q"), QStringLiteral("q")},
        {QStringLiteral("month"), QStringLiteral("m")},   {QStringLiteral("mm"), QStringLiteral("m")},
        {QStringLiteral("m"), QStringLiteral("m")},       {QStringLiteral("dayofyear"), QStringLiteral("y")},
        {QStringLiteral("dy"), QStringLiteral("y")},      {QStringLiteral("y"), QStringLiteral("y")},
        {QStringLiteral("day"), QStringLiteral("d")},     {QStringLiteral("dd"), QStringLiteral("d")},
        {QStringLiteral("d"), QStringLiteral("d")},       {QStringLiteral("week"), QStringLiteral("ww")},
        {QStringLiteral("wk"), QStringLiteral("ww")},     {QStringLiteral("ww"), QStringLiteral("ww")},
        {QStringLiteral("weekday"), QStringLiteral("w")}, {QStringLiteral("dw"), QStringLiteral("w")},
        {QStringLiteral("w"), QStringLiteral("w")},       {QStringLiteral("hour"), QStringLiteral("h")},
        {QStringLiteral("hh"), QStringLiteral("h")},      {QStringLiteral("minute"), QStringLiteral("n")},
        {QStringLiteral("mi"), QStringLiteral("n")},      {QStringLiteral("n"), QStringLiteral("n")},
        {QStringLiteral("second"), QStringLiteral("s")},  {QStringLiteral("ss"), QStringLiteral("s")},
        {QStringLiteral("s"), QStringLiteral("s")},       {QStringLiteral("millisecond"), QStringLiteral("ms")},
        {QStringLiteral("ms"), QStringLiteral("ms")},
    };
    const QString iv = parts.value(p, raw);
    return difference && iv == QLatin1String("w") ? QStringLiteral("d") : iv;
}

void fn_dateadd(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (serverDialect(ctx)) return serverDateAdd(ctx, intervalOf(ctx, a[0], false), a);
    resultVariant(ctx, kv::DateAdd(intervalOf(ctx, a[0], false), arg(a[1]), dateArg(a[2])));  // Jet rounds the number
}
void fn_datediff(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (serverDialect(ctx)) return serverDateDiff(ctx, intervalOf(ctx, a[0], true), n, a);
    resultVariant(ctx, kv::DateDiff(intervalOf(ctx, a[0], true), dateArg(a[1]), dateArg(a[2]),
                                    intArg(a, n, 3, kv::vbSunday), intArg(a, n, 4, kv::vbFirstJan1)));
}
void fn_datepart(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (serverDialect(ctx)) return serverDatePart(ctx, intervalOf(ctx, a[0], false), n, a);
    resultVariant(ctx, kv::DatePart(intervalOf(ctx, a[0], false), dateArg(a[1]), intArg(a, n, 2, kv::vbSunday),
                                    intArg(a, n, 3, kv::vbFirstJan1)));
}
void fn_dateserial(sqlite3_context* ctx, int, sqlite3_value** a) {
    resultVariant(ctx, kv::DateSerial(arg(a[0]), arg(a[1]), arg(a[2])));
}
void fn_timeserial(sqlite3_context* ctx, int, sqlite3_value** a) {
    resultVariant(ctx, kv::TimeSerial(arg(a[0]), arg(a[1]), arg(a[2])));
}
void fn_datevalue(sqlite3_context* ctx, int, sqlite3_value** a) { resultVariant(ctx, kv::DateValue(dateArg(a[0]))); }
void fn_timevalue(sqlite3_context* ctx, int, sqlite3_value** a) { resultVariant(ctx, kv::TimeValue(dateArg(a[0]))); }
void fn_isdate(sqlite3_context* ctx, int, sqlite3_value** a) {
    double day;
    const kv::Variant v = arg(a[0]);
    resultBool(ctx, v.varType() == kv::vbDate || (v.isString() && (kv::IsDate(v) || toDayNumber(a[0], day))));
}
void fn_cbyte(sqlite3_context* ctx, int, sqlite3_value** a) { sqlite3_result_int(ctx, kv::CByte(arg(a[0]))); }
void fn_ccur(sqlite3_context* ctx, int, sqlite3_value** a) { resultVariant(ctx, kv::CCur(arg(a[0]))); }
void fn_csng(sqlite3_context* ctx, int, sqlite3_value** a) { resultVariant(ctx, kv::CSng(arg(a[0]))); }
void fn_hex(sqlite3_context* ctx, int, sqlite3_value** a) { resultVariant(ctx, kv::Hex(arg(a[0]))); }
void fn_oct(sqlite3_context* ctx, int, sqlite3_value** a) { resultVariant(ctx, kv::Oct(arg(a[0]))); }
void fn_round(sqlite3_context* ctx, int n, sqlite3_value** a) {
    resultVariant(ctx, kv::Round(arg(a[0]), n > 1 ? arg(a[1]) : kv::Variant()));
}
// ---------------------------------------------------------------- math
// The engines' math functions. SQLite's own answer Null where T-SQL fails
// with a domain error and Jet with the runtime's error 5, take LOG to base
// 10 where both engines take it to base e, and know no function type: T-SQL
// gives POWER, ROUND, DEGREES and RADIANS the type of their first argument.

constexpr int32_t kInvalidCall = 5;  // the runtime's "Invalid procedure call or argument"
constexpr int32_t kOverflow = 6;     // the runtime's "Overflow"

[[noreturn]] void domainError(sqlite3_context* ctx) {
    if (session(ctx)->dialect == Dialect::Jet) kv::raiseRuntime(kInvalidCall);
    throw DbError(err::ErrorsInCommand, QString(), QStringLiteral("A domain error occurred."), 3623,
                  QStringLiteral("22003"));
}
[[noreturn]] void numberOverflow(sqlite3_context* ctx, const char* type) {
    if (session(ctx)->dialect == Dialect::Jet) kv::raiseRuntime(kOverflow);
    throw DbError(
        err::DataOverflow, QString(),
        QStringLiteral("Arithmetic overflow error converting expression to data type %1.").arg(QLatin1String(type)),
        8115, QStringLiteral("22003"));
}

// A numeric argument's type (SQLITE_INTEGER, SQLITE_FLOAT or SQLITE_NULL); a
// text that is no number fails as the engine's conversion to float fails.
int numberArg(sqlite3_context* ctx, sqlite3_value* v) {
    const int type = sqlite3_value_numeric_type(v);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT || type == SQLITE_NULL) return type;
    if (session(ctx)->dialect == Dialect::Jet)
        throw DbError(err::CantConvert, QString(), QStringLiteral("Data type mismatch in criteria expression."), 0,
                      QStringLiteral("22018"));
    throw DbError(err::ErrorsInCommand, QString(), QStringLiteral("Error converting data type varchar to float."), 8114,
                  QStringLiteral("22018"));
}

void resultFloat(sqlite3_context* ctx, double r) {
    if (std::isnan(r)) domainError(ctx);
    if (std::isinf(r)) numberOverflow(ctx, "float");
    sqlite3_result_double(ctx, r);
}

double exponential(double x) { return std::exp(x); }
double sine(double x) { return std::sin(x); }
double cosine(double x) { return std::cos(x); }
double tangent(double x) { return std::tan(x); }
double cotangent(double x) { return x == 0 ? NAN : 1.0 / std::tan(x); }
double arcSine(double x) { return std::asin(x); }
double arcCosine(double x) { return std::acos(x); }
double arcTangent(double x) { return std::atan(x); }
double square(double x) { return x * x; }
// the functions whose domain ends where C's answer stays finite
double sqrtChecked(double x) { return x < 0 ? NAN : std::sqrt(x); }
double logChecked(double x) { return x <= 0 ? NAN : std::log(x); }
double log10Checked(double x) { return x <= 0 ? NAN : std::log10(x); }

// F(x) of a float argument, a float result.
template <double (*F)(double)>
void fn_float(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (numberArg(ctx, a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    resultFloat(ctx, F(sqlite3_value_double(a[0])));
}
void fn_atn2(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (numberArg(ctx, a[0]) == SQLITE_NULL || numberArg(ctx, a[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    resultFloat(ctx, std::atan2(sqlite3_value_double(a[0]), sqlite3_value_double(a[1])));
}

// A whole-number result of a whole-number argument: cut toward zero, within
// 64 bits.
void resultWhole(sqlite3_context* ctx, double r) {
    if (std::isnan(r)) domainError(ctx);
    r = std::trunc(r);
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) numberOverflow(ctx, "int");
    sqlite3_result_int64(ctx, int64_t(r));
}

// POWER(x, y): of the type of x (POWER(2, -1) is 0); 0 to a negative power
// and a negative number to a fraction are outside the domain.
void fn_power(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int type = numberArg(ctx, a[0]);
    if (type == SQLITE_NULL || numberArg(ctx, a[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const double x = sqlite3_value_double(a[0]), y = sqlite3_value_double(a[1]);
    const double r = x == 0 && y < 0 ? NAN : std::pow(x, y);
    if (type == SQLITE_INTEGER) return resultWhole(ctx, r);
    resultFloat(ctx, r);
}
// DEGREES and RADIANS: of the type of their argument (RADIANS(180) is 3).
template <bool ToDegrees>
void fn_angle(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int type = numberArg(ctx, a[0]);
    if (type == SQLITE_NULL) return sqlite3_result_null(ctx);
    const double x = sqlite3_value_double(a[0]);
    const double r = ToDegrees ? x * (180.0 / M_PI) : x * (M_PI / 180.0);
    if (type == SQLITE_INTEGER) return resultWhole(ctx, r);
    resultFloat(ctx, r);
}

// x rounded (or cut, `cut`) to `length` decimal places, to the left of the
// point where `length` is negative, on x's shortest decimal digits (2.675
// is 2.68 as the decimal literal it was written as); a place left of the
// number's first digit gives 0.
double roundDigits(double x, int64_t length, bool cut) {
    if (!std::isfinite(x) || x == 0) return x;
    char buf[40];
    char* end = std::to_chars(buf, buf + sizeof buf - 1, x, std::chars_format::scientific).ptr;
    *end = '\0';  // to_chars ends nothing: the exponent is read up to here
    const char* p = buf;
    const bool negative = *p == '-';
    if (negative) ++p;
    std::string digits;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    const int exponent = std::atoi(p + 1);
    const int64_t point = exponent + 1;  // the value is 0.<digits> x 10^point
    const int64_t keep = point + length;
    if (keep >= int64_t(digits.size())) return x;
    if (keep < 0) return 0;
    const bool up = !cut && digits[size_t(keep)] >= '5';
    digits.resize(size_t(keep));
    int64_t scale = point;
    if (up) {
        int64_t k = keep - 1;
        for (; k >= 0 && digits[size_t(k)] == '9'; --k) digits[size_t(k)] = '0';
        if (k >= 0) {
            digits[size_t(k)] = char(digits[size_t(k)] + 1);
        } else {
            digits.insert(0, 1, '1');
            ++scale;
        }
    }
    if (digits.empty()) return 0;
    const std::string text = (negative ? "-0." : "0.") + digits + 'e' + std::to_string(scale);
    return readNumber(text);
}
// T-SQL's ROUND(x, length [, function]): rounds half away from zero, or cuts
// when function is not 0; of the type of x.
void fn_tsqlround(sqlite3_context* ctx, int n, sqlite3_value** a) {
    const int type = numberArg(ctx, a[0]);
    if (type == SQLITE_NULL || numberArg(ctx, a[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    if (n > 2 && numberArg(ctx, a[2]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const int64_t length = sqlite3_value_int64(a[1]);
    const bool cut = n > 2 && sqlite3_value_double(a[2]) != 0;
    if (type == SQLITE_FLOAT) return resultFloat(ctx, roundDigits(sqlite3_value_double(a[0]), length, cut));
    const int64_t x = sqlite3_value_int64(a[0]);
    if (length >= 0) return sqlite3_result_int64(ctx, x);
    if (length < -18) return sqlite3_result_int64(ctx, 0);
    int64_t unit = 1;
    for (int64_t k = 0; k < -length; ++k) unit *= 10;
    int64_t q = x / unit;
    const int64_t rest = x % unit;
    if (!cut && (rest >= 0 ? rest : -rest) >= unit - (rest >= 0 ? rest : -rest)) q += x < 0 ? -1 : 1;
    int64_t r = 0;
    if (__builtin_mul_overflow(q, unit, &r)) numberOverflow(ctx, "int");
    sqlite3_result_int64(ctx, r);
}

void fn_strcomp(sqlite3_context* ctx, int n, sqlite3_value** a) {
    resultVariant(ctx, kv::StrComp(arg(a[0]), arg(a[1]), intArg(a, n, 2, kv::vbBinaryCompare)));
}
void fn_string(sqlite3_context* ctx, int, sqlite3_value** a) {
    const kv::Variant count = arg(a[0]);
    if (!count.isNull() && !isNull(a[1]) && tooBig(ctx, qint64(count.toDouble()))) return;
    resultVariant(ctx, kv::String(count, arg(a[1])));
}
void fn_cstr(sqlite3_context* ctx, int, sqlite3_value** a) { resultText(ctx, arg(a[0]).toString()); }
// Jet's "&": the texts of its operands as CStr gives them, Null as ""; Null
// when every operand is Null.
void fn_concat(sqlite3_context* ctx, int n, sqlite3_value** a) {
    QString joined;
    bool any = false;
    for (int k = 0; k < n; ++k) {
        if (isNull(a[k])) continue;
        any = true;
        joined += sqlite3_value_type(a[k]) == SQLITE_TEXT ? argText(a[k]) : arg(a[k]).toString();
        if (tooBig(ctx, joined.size())) return;
    }
    if (!any) return sqlite3_result_null(ctx);
    resultText(ctx, joined);
}
// T-SQL's "+": two character (or binary) values are joined, anything else
// is added; a text beside a number is read as that number's type (an int:
// 245 when it is none; else a float: 8114), as SQL Server converts it.
void fn_add(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int t0 = sqlite3_value_type(a[0]), t1 = sqlite3_value_type(a[1]);
    if (t0 == SQLITE_NULL || t1 == SQLITE_NULL) return sqlite3_result_null(ctx);
    const auto joins = [](int t) { return t == SQLITE_TEXT || t == SQLITE_BLOB; };
    if (joins(t0) && joins(t1)) {
        const bool binary = t0 == SQLITE_BLOB || t1 == SQLITE_BLOB;
        QByteArray joined;
        for (sqlite3_value* v : {a[0], a[1]}) {
            const char* p = binary ? static_cast<const char*>(sqlite3_value_blob(v))
                                   : reinterpret_cast<const char*>(sqlite3_value_text(v));
            joined.append(p, sqlite3_value_bytes(v));
        }
        if (tooBig(ctx, joined.size())) return;
        if (binary) return sqlite3_result_blob(ctx, joined.constData(), int(joined.size()), SQLITE_TRANSIENT);
        return sqlite3_result_text(ctx, joined.constData(), int(joined.size()), SQLITE_TRANSIENT);
    }
    const bool whole = (t0 == SQLITE_INTEGER || joins(t0)) && (t1 == SQLITE_INTEGER || joins(t1));
    int64_t w[2] = {0, 0};
    double d[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        sqlite3_value* v = a[k];
        const int type = k == 0 ? t0 : t1;
        if (type == SQLITE_INTEGER) {
            w[k] = sqlite3_value_int64(v);
            d[k] = double(w[k]);
        } else if (type == SQLITE_FLOAT) {
            d[k] = sqlite3_value_double(v);
        } else {
            const QString text = argText(v);
            const QString trimmed = text.trimmed();
            bool ok = true;  // an empty text is 0
            if (!trimmed.isEmpty() && whole) {
                w[k] = trimmed.toLongLong(&ok);
                d[k] = double(w[k]);
            } else if (!trimmed.isEmpty()) {
                d[k] = trimmed.toDouble(&ok);
            }
            if (!ok && whole)
                throw DbError(err::ErrorsInCommand, QString(),
                              QStringLiteral("Syntax error converting the varchar value '%1' to a column of data type "
                                             "int.")
                                  .arg(text),
                              245, QStringLiteral("22018"));
            if (!ok)
                throw DbError(err::ErrorsInCommand, QString(),
                              QStringLiteral("Error converting data type varchar to float."), 8114,
                              QStringLiteral("22018"));
        }
    }
    int64_t sum = 0;
    if (whole && !__builtin_add_overflow(w[0], w[1], &sum)) return sqlite3_result_int64(ctx, sum);
    sqlite3_result_double(ctx, d[0] + d[1]);
}
// T-SQL's NCHAR(code): the Unicode character of the code (Null outside 0 to 65535).
void fn_nchar(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    const int64_t code = sqlite3_value_int64(a[0]);
    if (code < 0 || code > 0xFFFF) return sqlite3_result_null(ctx);
    resultText(ctx, QString(QChar(char16_t(code))));
}
void fn_clng(sqlite3_context* ctx, int, sqlite3_value** a) { sqlite3_result_int(ctx, arg(a[0]).toLong()); }
void fn_cint(sqlite3_context* ctx, int, sqlite3_value** a) { sqlite3_result_int(ctx, arg(a[0]).toInteger()); }
void fn_cdbl(sqlite3_context* ctx, int, sqlite3_value** a) { sqlite3_result_double(ctx, arg(a[0]).toDouble()); }
void fn_cbool(sqlite3_context* ctx, int, sqlite3_value** a) { resultBool(ctx, arg(a[0]).toBool()); }
void fn_cdate(sqlite3_context* ctx, int, sqlite3_value** a) {
    double day;
    if (toDayNumber(a[0], day)) return resultDate(ctx, day);
    resultVariant(ctx, kv::CVDate(arg(a[0])));
}
void fn_val(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) kv::raiseRuntime(kv::rt::InvalidUseOfNull);
    resultVariant(ctx, kv::Val(arg(a[0]).toString()));
}
void fn_int(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, std::floor(sqlite3_value_double(a[0])));
}
void fn_fix(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, std::trunc(sqlite3_value_double(a[0])));
}
void fn_sgn(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    double v = sqlite3_value_double(a[0]);
    sqlite3_result_int(ctx, v > 0 ? 1 : (v < 0 ? -1 : 0));
}
void fn_space(sqlite3_context* ctx, int, sqlite3_value** a) {
    const qint64 n = std::max<qint64>(0, sqlite3_value_int64(a[0]));
    if (tooBig(ctx, n)) return;
    resultText(ctx, QString(qsizetype(n), u' '));
}
void fn_replicate(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    const QString s = argText(a[0]);
    const qint64 times = std::max<qint64>(0, sqlite3_value_int64(a[1]));
    if (!s.isEmpty() && tooBig(ctx, times > INT32_MAX ? times : qint64(s.size()) * times)) return;
    resultText(ctx, s.repeated(qsizetype(s.isEmpty() ? 0 : times)));
}
void fn_chr(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    // the runtime's Chr: a character of the code page, 0 to 255, else 5
    const sqlite3_int64 code = sqlite3_value_int64(a[0]);
    if (code < 0 || code > 255) kv::raiseRuntime(5, QStringLiteral("SQL"));
    resultText(ctx, kv::Chr(int(code)));
}
void fn_asc(sqlite3_context* ctx, int, sqlite3_value** a) {
    QString s = argText(a[0]);
    if (s.isEmpty()) return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, s[0].unicode());
}
// Jet's Str(number): the number with a blank before it when not negative.
// T-SQL's STR(number [, length [, decimals]]): the number rounded to
// `decimals` places (0 to 16, default 0), right-aligned in `length`
// characters (default 10); fewer places when it does not fit, `length`
// asterisks when its whole part does not; Null for a length of 0 or less.
void fn_str(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (isNull(a[0]) || (n > 1 && isNull(a[1])) || (n > 2 && isNull(a[2]))) return sqlite3_result_null(ctx);
    const double v = sqlite3_value_double(a[0]);
    if (session(ctx)->dialect == Dialect::Jet) {
        QString s = QString::number(v, 'g', 15);
        if (v >= 0) s.prepend(u' ');
        return resultText(ctx, s);
    }
    const int64_t length = n > 1 ? sqlite3_value_int64(a[1]) : 10;
    if (length <= 0 || length > 8000) return sqlite3_result_null(ctx);
    int decimals = n > 2 ? int(std::clamp<int64_t>(sqlite3_value_int64(a[2]), 0, 16)) : 0;
    QString out = QString::number(v, 'f', decimals);
    while (out.size() > length && decimals > 0) out = QString::number(v, 'f', --decimals);
    if (out.size() > length) out = QString(qsizetype(length), u'*');
    resultText(ctx, out.rightJustified(qsizetype(length), u' '));
}
void fn_format(sqlite3_context* ctx, int n, sqlite3_value** a) {
    kv::Variant v = arg(a[0]);
    const QString pattern = n > 1 && !isNull(a[1]) ? argText(a[1]) : QString();
    if (!v.isNull() && kv::formatShowsDate(pattern) && sqlite3_value_type(a[0]) != SQLITE_TEXT)
        v = kv::Variant::date(v.toDouble());
    const QString out = kv::Format(v, pattern, intArg(a, n, 2, kv::vbSunday), intArg(a, n, 3, kv::vbFirstJan1));
    // Null without a section of its own stays Null.
    if (v.isNull() && out.isEmpty()) return sqlite3_result_null(ctx);
    resultText(ctx, out);
}
void fn_newid(sqlite3_context* ctx, int, sqlite3_value**) {
    resultText(ctx, QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
}
void fn_quotename(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    QString s = argText(a[0]);
    QChar open = u'[', close = u']';
    if (n > 1) {
        QString q = argText(a[1]);
        if (q == QLatin1String("'")) open = close = u'\'';
        else if (q == QLatin1String("\"")) open = close = u'"';
        else if (q == QLatin1String("(") || q == QLatin1String(")")) { open = u'('; close = u')'; }
        else if (q == QLatin1String("<") || q == QLatin1String(">")) { open = u'<'; close = u'>'; }
        else if (q == QLatin1String("{") || q == QLatin1String("}")) { open = u'{'; close = u'}'; }
    }
    if (s.size() > 128) return sqlite3_result_null(ctx);
    s.replace(QString(close), QString(2, close));
    resultText(ctx, open + s + close);
}
void fn_servername(sqlite3_context* ctx, int, sqlite3_value**) { resultText(ctx, session(ctx)->serverName); }
void fn_version(sqlite3_context* ctx, int, sqlite3_value**) {
    SessionInfo* s = session(ctx);
    resultText(ctx, s->server ? s->server->version() : QStringLiteral("KV Local Server (SQLite %1)").arg(QString::fromLatin1(sqlite3_libversion())));
}
void fn_rowcount(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, session(ctx)->rowcount); }
void fn_error(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, session(ctx)->error); }
void fn_trancount(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, session(ctx)->trancount); }
void fn_spid(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, session(ctx)->spid); }
// SYSTEM_USER, SUSER_SNAME(): the login as the server keeps its name, not as
// it was typed at login; USER_NAME(), CURRENT_USER: the database user (dbo for
// sysadmin and the owner). A Jet connection has only the user it names.
void fn_system_user(sqlite3_context* ctx, int, sqlite3_value**) {
    const SessionInfo* s = session(ctx);
    resultText(ctx, s->loginName.isEmpty() ? s->userName : s->loginName);
}
void fn_user_name(sqlite3_context* ctx, int, sqlite3_value**) {
    const SessionInfo* s = session(ctx);
    resultText(ctx, s->databaseUser.isEmpty() ? s->userName : s->databaseUser);
}
void fn_host_name(sqlite3_context* ctx, int, sqlite3_value**) { resultText(ctx, QSysInfo::machineHostName()); }
void fn_app_name(sqlite3_context* ctx, int, sqlite3_value**) { resultText(ctx, QStringLiteral("KVComponents")); }
void fn_db_name(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (n == 0) return resultText(ctx, session(ctx)->databaseName);
    SessionInfo* s = session(ctx);
    if (!s->server) return sqlite3_result_null(ctx);
    int id = sqlite3_value_int(a[0]);
    const auto dbs = s->server->databases();
    if (id >= 1 && id <= dbs.size()) return resultText(ctx, dbs[id - 1].name);
    sqlite3_result_null(ctx);
}
void fn_db_id(sqlite3_context* ctx, int n, sqlite3_value** a) {
    SessionInfo* s = session(ctx);
    const QString name = n > 0 ? argText(a[0]) : s->databaseName;
    if (!s->server) return n > 0 ? sqlite3_result_null(ctx) : sqlite3_result_int(ctx, 1);
    const auto dbs = s->server->databases();
    for (int i = 0; i < dbs.size(); ++i)
        if (dbs[i].name.compare(name, Qt::CaseInsensitive) == 0) return sqlite3_result_int(ctx, i + 1);
    sqlite3_result_null(ctx);
}
void fn_databaseproperty(sqlite3_context* ctx, int, sqlite3_value** a) {
    SessionInfo* s = session(ctx);
    if (!s->server) return sqlite3_result_null(ctx);
    auto db = s->server->database(argText(a[0]));
    if (!db) return sqlite3_result_null(ctx);
    const QString p = argText(a[1]).toLower();
    if (p == QLatin1String("status")) {
        resultText(ctx, db->offline() ? QStringLiteral("OFFLINE")
                        : db->suspect() ? QStringLiteral("SUSPECT") : QStringLiteral("ONLINE"));
    } else if (p == QLatin1String("updateability")) {
        resultText(ctx, db->readOnly() ? QStringLiteral("READ_ONLY") : QStringLiteral("READ_WRITE"));
    } else if (p == QLatin1String("useraccess")) {
        resultText(ctx, db->singleUser() ? QStringLiteral("SINGLE_USER") : QStringLiteral("MULTI_USER"));
    } else if (p == QLatin1String("isreadonly") || p == QLatin1String("isreadonlydatabase")) {
        sqlite3_result_int(ctx, db->readOnly() ? 1 : 0);
    } else if (p == QLatin1String("issingleuser")) {
        sqlite3_result_int(ctx, db->singleUser() ? 1 : 0);
    } else if (p == QLatin1String("issuspect")) {
        sqlite3_result_int(ctx, db->suspect() ? 1 : 0);
    } else if (p == QLatin1String("isoffline")) {
        sqlite3_result_int(ctx, db->offline() ? 1 : 0);
    } else if (p == QLatin1String("collation")) {
        resultText(ctx, QStringLiteral("Latin1_General_CI_AS"));
    } else if (p == QLatin1String("version")) {
        sqlite3_result_int(ctx, 539);
    } else if (p == QLatin1String("recovery")) {
        resultText(ctx, QStringLiteral("SIMPLE"));
    } else {
        sqlite3_result_null(ctx);
    }
}

// The object functions read the schema as the layer's own code, and know
// nothing of SQLite's and the layer's own objects.
bool ownObject(const QString& name) {
    return name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("__kv_"), Qt::CaseInsensitive) || hiddenTable(name);
}

// Object ids: a stable number per (type, name) of the connection's schema.
int objectIdOf(sqlite3* db, const QString& rawName, QString* type) {
    QString name = rawName;
    // strip [dbo]. and brackets
    name.remove(u'[').remove(u']');
    const int dot = int(name.lastIndexOf(u'.'));
    if (dot >= 0) name = name.mid(dot + 1);
    if (name.isEmpty() || ownObject(name)) return 0;
    const InternalWork internal;
    sqlite3_stmt* st = nullptr;
    const char* q =
        "SELECT type, rowid FROM sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table','view','index','trigger') "
        "UNION ALL SELECT 'procedure', rowid + 1000000 FROM __kv_procedures WHERE name = ?1 COLLATE NOCASE";
    if (sqlite3_prepare_v2(db, q, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        q = "SELECT type, rowid FROM sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table','view','index','trigger')";
        if (sqlite3_prepare_v2(db, q, -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return 0;
        }
    }
    const QByteArray u = name.toUtf8();
    sqlite3_bind_text(st, 1, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    int id = 0;
    if (sqlite3_step(st) == SQLITE_ROW) {
        if (type) *type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        id = sqlite3_column_int(st, 1) + 100;
    }
    sqlite3_finalize(st);
    return id;
}

void fn_object_id(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    QString type;
    int id = objectIdOf(sqlite3_context_db_handle(ctx), argText(a[0]), &type);
    if (id == 0) return sqlite3_result_null(ctx);
    if (n > 1 && !isNull(a[1])) {
        const QString want = argText(a[1]).trimmed().toUpper();
        const bool ok = (want == QLatin1String("U") && type == QLatin1String("table")) ||
                        (want == QLatin1String("V") && type == QLatin1String("view")) ||
                        (want == QLatin1String("P") && type == QLatin1String("procedure")) ||
                        (want == QLatin1String("TR") && type == QLatin1String("trigger"));
        if (!ok) return sqlite3_result_null(ctx);
    }
    sqlite3_result_int(ctx, id);
}
QString nameOfId(sqlite3* db, int id, QString* type) {
    id -= 100;
    const InternalWork internal;
    sqlite3_stmt* st = nullptr;
    QString name;
    const char* q = id >= 1000000 ? "SELECT name, 'procedure' FROM __kv_procedures WHERE rowid = ?"
                                  : "SELECT name, type FROM sqlite_master WHERE rowid = ?";
    if (sqlite3_prepare_v2(db, q, -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(st, 1, id >= 1000000 ? id - 1000000 : id);
        if (sqlite3_step(st) == SQLITE_ROW) {
            name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            if (type) *type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        }
    }
    sqlite3_finalize(st);
    if (ownObject(name)) {
        if (type) type->clear();
        return QString();
    }
    return name;
}
void fn_object_name(sqlite3_context* ctx, int, sqlite3_value** a) {
    const QString name = nameOfId(sqlite3_context_db_handle(ctx), sqlite3_value_int(a[0]), nullptr);
    if (name.isEmpty()) return sqlite3_result_null(ctx);
    const QByteArray text = name.toUtf8();
    sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}
void fn_objectproperty(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    QString type;
    if (nameOfId(sqlite3_context_db_handle(ctx), sqlite3_value_int(a[0]), &type).isEmpty())
        return sqlite3_result_null(ctx);
    const QString p = argText(a[1]).toLower();
    if (p == QLatin1String("isprocedure")) sqlite3_result_int(ctx, type == QLatin1String("procedure"));
    else if (p == QLatin1String("isview")) sqlite3_result_int(ctx, type == QLatin1String("view"));
    else if (p == QLatin1String("isusertable") || p == QLatin1String("istable")) sqlite3_result_int(ctx, type == QLatin1String("table"));
    else if (p == QLatin1String("istrigger")) sqlite3_result_int(ctx, type == QLatin1String("trigger"));
    else if (p == QLatin1String("ismsshipped")) sqlite3_result_int(ctx, 0);
    else sqlite3_result_null(ctx);
}
void fn_columnproperty(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    sqlite3* db = sqlite3_context_db_handle(ctx);
    QString type;
    const QString table = nameOfId(db, sqlite3_value_int(a[0]), &type);
    if (table.isEmpty() || (type != QLatin1String("table") && type != QLatin1String("view")))
        return sqlite3_result_null(ctx);
    const QString column = argText(a[1]);
    const QString prop = argText(a[2]).toLower();
    const InternalWork internal;
    sqlite3_stmt* st = nullptr;
    const QString q = QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(%1)").arg(quoteString(table));
    if (sqlite3_prepare16_v2(db, q.utf16(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return sqlite3_result_null(ctx);
    }
    bool found = false;
    int notnull = 0, pk = 0;
    QString decl;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QString n = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (n.compare(column, Qt::CaseInsensitive) == 0) {
            found = true;
            decl = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            notnull = sqlite3_column_int(st, 2);
            pk = sqlite3_column_int(st, 3);
            break;
        }
    }
    sqlite3_finalize(st);
    if (!found) return sqlite3_result_null(ctx);
    const auto identity = identityOf(db, QStringLiteral("main"), table);
    const bool autoinc = identity && identity->column.compare(column, Qt::CaseInsensitive) == 0;
    ColumnType ct = mapDeclaredType(decl, Dialect::TSql);
    if (prop == QLatin1String("allowsnull")) sqlite3_result_int(ctx, (notnull || pk || autoinc) ? 0 : 1);
    else if (prop == QLatin1String("isidentity")) sqlite3_result_int(ctx, autoinc ? 1 : 0);
    else if (prop == QLatin1String("precision")) sqlite3_result_int(ctx, ct.isText ? ct.definedSize : ct.precision);
    else if (prop == QLatin1String("scale")) sqlite3_result_int(ctx, ct.isText ? 0 : (ct.scale == 255 ? 0 : ct.scale));
    else if (prop == QLatin1String("iscomputed") || prop == QLatin1String("isrowguidcol") ||
             prop == QLatin1String("isfulltextindexed"))
        sqlite3_result_int(ctx, 0);
    else if (prop == QLatin1String("isprimarykey")) sqlite3_result_int(ctx, pk ? 1 : 0);
    else sqlite3_result_null(ctx);
}
// kv_identity(id): the trigger of an identity column numbers its row (Schema.h, Identity)
void fn_identity(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (const auto number = numberInsertedRow(sqlite3_context_db_handle(ctx), sqlite3_value_int64(a[0]))) {
        session(ctx)->inserted.numbered(*number);
        session(ctx)->scopeInserted.numbered(*number);
    }
    sqlite3_result_null(ctx);
}

// kv_identityvalue('t', value): a value an INSERT gives the identity column
// of t. Null is numbered; any other value needs SET IDENTITY_INSERT t ON.
void fn_identityvalue(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (isNull(a[1])) return sqlite3_result_null(ctx);
    const QString table = argText(a[0]);
    if (session(ctx)->identityInsert.compare(table, Qt::CaseInsensitive) != 0)
        throw DbError(err::ErrorsInCommand, QString(),
                      QStringLiteral("Cannot insert explicit value for identity column in table '%1' when "
                                     "IDENTITY_INSERT is set to OFF.")
                          .arg(table),
                      544, QStringLiteral("23000"));
    sqlite3_result_value(ctx, a[1]);
}

// kv_identityupdate('c', value): a value UPDATE ... SET gives the identity
// column c, which no statement changes.
void fn_identityupdate(sqlite3_context*, int, sqlite3_value** a) {
    throw DbError(err::ErrorsInCommand, QString(),
                  QStringLiteral("Cannot update identity column '%1'.").arg(argText(a[0])), 8102,
                  QStringLiteral("42000"));
}

// The update hook: every row inserted into a table of the session's (the
// layer's own tables aside) is the last of its table, for the session and
// for the scope.
void noteInsert(void* user, int op, const char* schema, const char* table, sqlite3_int64 rowid) {
    if (op != SQLITE_INSERT || std::strncmp(table, "__kv_", 5) == 0 || std::strncmp(table, "sqlite_", 7) == 0) return;
    auto* s = static_cast<SessionInfo*>(user);
    s->inserted.note(schema, table, rowid);
    s->scopeInserted.note(schema, table, rowid);
}

// The identity value an inserted row carries: the number its table's trigger
// gave it, the row id of a table whose key is its identity; none for a table
// without identity (or one dropped since).
std::optional<qint64> identityValue(sqlite3* db, const InsertedRow& row) {
    if (row.numbered) return row.numbered;
    const auto identity = identityOf(db, QString::fromStdString(row.schema), QString::fromStdString(row.table));
    if (!identity || !identity->rowid) return std::nullopt;
    return row.rowid;
}

// T-SQL's AVG gives the type of its argument: over whole numbers a whole
// number, the fraction dropped (AVG of 1 and 2 is 1); over any other value
// the mean as a float. Jet's Avg stays SQLite's (always a Double).
// (SQLite's aggregate context is 8-byte aligned: no member needs more)
struct Average {
    double sum = 0;
    qint64 whole = 0;
    qint64 count = 0;
    bool fraction = false;  // a value that is no whole number (or a sum past a whole number's range)
};
void avgStep(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int type = sqlite3_value_type(a[0]);
    if (type == SQLITE_NULL) return;
    auto* avg = static_cast<Average*>(sqlite3_aggregate_context(ctx, sizeof(Average)));
    if (!avg) return sqlite3_result_error_nomem(ctx);
    ++avg->count;
    if (type == SQLITE_INTEGER) {
        const qint64 v = sqlite3_value_int64(a[0]);
        avg->sum += static_cast<double>(v);
        if (!avg->fraction && __builtin_add_overflow(avg->whole, v, &avg->whole)) avg->fraction = true;
        return;
    }
    avg->sum += sqlite3_value_double(a[0]);
    avg->fraction = true;
}
void avgFinal(sqlite3_context* ctx) {
    const auto* avg = static_cast<Average*>(sqlite3_aggregate_context(ctx, 0));
    if (!avg || avg->count == 0) return sqlite3_result_null(ctx);
    if (!avg->fraction) return sqlite3_result_int64(ctx, avg->whole / avg->count);
    sqlite3_result_double(ctx, avg->sum / static_cast<double>(avg->count));
}

// SUM and AVG of money / CURRENCY: counted in ten-thousandths, exactly;
// beyond money's range T-SQL's 8115, Jet's "Overflow". AVG rounds half away
// from zero to four digits.
struct MoneyTotal {
    int64_t units = 0;
    qint64 count = 0;
};
template <bool average>
void moneyStep(sqlite3_context* ctx, int, sqlite3_value** a) {
    try {
        int64_t units = 0;
        const Dialect dialect = session(ctx)->dialect;
        if (!moneyUnits(a[0], units, dialect)) return;
        auto* total = static_cast<MoneyTotal*>(sqlite3_aggregate_context(ctx, sizeof(MoneyTotal)));
        if (!total) return sqlite3_result_error_nomem(ctx);
        if (__builtin_add_overflow(total->units, units, &total->units)) moneyOverflow(dialect);
        ++total->count;
    } catch (...) {
        failFunction(ctx);
    }
}
template <bool average>
void moneyFinal(sqlite3_context* ctx) {
    const auto* total = static_cast<MoneyTotal*>(sqlite3_aggregate_context(ctx, 0));
    if (!total || total->count == 0) return sqlite3_result_null(ctx);
    if (!average) return resultMoney(ctx, total->units);
    const int64_t whole = total->units / total->count, rest = total->units % total->count;
    const bool up = (rest < 0 ? -rest : rest) * 2 >= total->count;
    resultMoney(ctx, up ? whole + (total->units < 0 ? -1 : 1) : whole);
}

// @@IDENTITY: T-SQL's is the identity value of the session's last insert,
// Null when that table has none; Jet's the counter value the connection made
// last, 0 before any.
void fn_lastidentity(sqlite3_context* ctx, int, sqlite3_value**) {
    SessionInfo* s = session(ctx);
    sqlite3* db = sqlite3_context_db_handle(ctx);
    const auto& rows = s->inserted.rows();
    if (s->dialect == Dialect::TSql) {
        const auto value = rows.empty() ? std::nullopt : identityValue(db, rows.back());
        return value ? sqlite3_result_int64(ctx, *value) : sqlite3_result_null(ctx);
    }
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (const auto value = identityValue(db, *row)) return sqlite3_result_int64(ctx, *value);
    sqlite3_result_int(ctx, 0);
}

// SCOPE_IDENTITY(): the last identity value made in the current scope, Null
// before any; inserts into tables without identity leave it.
void fn_scopeidentity(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3* db = sqlite3_context_db_handle(ctx);
    const auto& rows = session(ctx)->scopeInserted.rows();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (const auto value = identityValue(db, *row)) return sqlite3_result_int64(ctx, *value);
    sqlite3_result_null(ctx);
}
// ---------------------------------------------------------------- CAST and CONVERT
// T-SQL's explicit conversions to a type other than a date, as SQL Server
// documents them: the whole numbers, bit, decimal, money, smallmoney and real
// convert by the rules of a column of that type (ColumnWrites: a fraction
// cut off, decimals and money rounded half away from zero, the type's range
// or the engine's error), except that any int beyond a tinyint's or
// smallint's range names its value (220) and a decimal's overflow names the
// type it came from; a text is cut to the length named (30 without one), a
// char(n) padded with blanks; a whole number too long for char or varchar is
// "*", for nchar or nvarchar an error, as is any other number too long.

// The type a conversion names: its base name and the numbers in its parentheses.
struct CastTarget {
    QString base;    // lower case, without the parentheses
    int size = -1;   // the length or precision; -1 without one, -2 for "max"
    int scale = -1;  // the scale; -1 without one
};
CastTarget castTarget(const QString& type) {
    CastTarget t;
    const qsizetype open = type.indexOf(u'(');
    t.base = (open < 0 ? type : type.left(open)).trimmed();
    if (open < 0) return t;
    const QStringList numbers = type.mid(open + 1, type.indexOf(u')') - open - 1).split(u',');
    if (numbers.value(0).trimmed() == QLatin1String("max")) t.size = -2;
    bool ok = false;
    if (const int size = numbers.value(0).trimmed().toInt(&ok); ok) t.size = size;
    if (const int scale = numbers.value(1).trimmed().toInt(&ok); ok && numbers.size() > 1) t.scale = scale;
    return t;
}

// 8115: a value beyond the type it is converted to, naming the type it came from.
[[noreturn]] void castOverflow(const QString& from, const QString& to) {
    throw DbError(err::DataOverflow, QString(),
                  QStringLiteral("Arithmetic overflow error converting %1 to data type %2.").arg(from, to), 8115,
                  QStringLiteral("22003"));
}

// A text that is only blanks is 0 for float, real and money (only decimal refuses it).
bool blankText(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_TEXT && argText(v).trimmed().isEmpty(); }

void castToText(sqlite3_context* ctx, sqlite3_value* v, const CastTarget& t) {
    const bool wide = t.base.startsWith(u'n');
    const bool fixed = t.base == QLatin1String("char") || t.base == QLatin1String("nchar");
    const bool limited = t.base != QLatin1String("text") && t.base != QLatin1String("ntext") && t.size != -2;
    const int length = t.size > 0 ? t.size : 30;
    QString out;
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        out = QString::number(sqlite3_value_int64(v));
        if (limited && out.size() > length) {
            if (wide) castOverflow(QStringLiteral("expression"), t.base);
            out = QStringLiteral("*");
        }
        break;
    case SQLITE_FLOAT:
        out = QString::number(sqlite3_value_double(v), 'g', 15);
        if (limited && out.size() > length) castOverflow(QStringLiteral("numeric"), t.base);
        break;
    default:
        out = argText(v);
        if (limited && out.size() > length) {
            qsizetype cut = length;
            if (out[cut - 1].isHighSurrogate()) --cut;  // a character is not split
            out.truncate(cut);
        }
        break;
    }
    if (fixed && limited && out.size() < length) out += QString(length - out.size(), u' ');
    resultText(ctx, out);
}

// binary(n) / varbinary(n): a text's or binary value's bytes cut (binary(n)
// padded with zero bytes) on the right, a whole number's bytes (most
// significant first) cut or padded on the left.
void castToBinary(sqlite3_context* ctx, sqlite3_value* v, const CastTarget& t) {
    const bool fixed = t.base == QLatin1String("binary");
    const int length = t.size > 0 ? t.size : (t.size == -2 ? std::numeric_limits<int>::max() : 30);
    QByteArray bytes;
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        const int64_t n = sqlite3_value_int64(v);
        const int width = n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max() ? 4 : 8;
        for (int k = width - 1; k >= 0; --k) bytes.append(char((uint64_t(n) >> (8 * k)) & 0xFF));
        if (bytes.size() > length) bytes = bytes.right(length);
        else if (fixed && bytes.size() < length) bytes.prepend(QByteArray(length - bytes.size(), '\0'));
        break;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        bytes = QByteArray(static_cast<const char*>(sqlite3_value_type(v) == SQLITE_BLOB
                                                        ? sqlite3_value_blob(v)
                                                        : static_cast<const void*>(sqlite3_value_text(v))),
                           sqlite3_value_bytes(v));
        if (bytes.size() > length) bytes.truncate(length);
        else if (fixed && bytes.size() < length) bytes.append(QByteArray(length - bytes.size(), '\0'));
        break;
    default: return sqlite3_result_value(ctx, v);
    }
    sqlite3_result_blob(ctx, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// A whole number from binary data: its last bytes, most significant first.
void castBinaryToWhole(sqlite3_context* ctx, sqlite3_value* v, WriteKind kind) {
    const int width = kind == WriteKind::TinyInt ? 1 : kind == WriteKind::SmallInt ? 2 : kind == WriteKind::Int ? 4 : 8;
    const auto* p = static_cast<const unsigned char*>(sqlite3_value_blob(v));
    const int n = sqlite3_value_bytes(v);
    uint64_t bits = 0;
    for (int k = std::max(0, n - width); k < n; ++k) bits = (bits << 8) | p[k];
    int64_t value = int64_t(bits);
    if (width < 8 && kind != WriteKind::TinyInt && (bits >> (8 * width - 1)) & 1u)
        value -= int64_t(1) << (8 * width);  // signed
    sqlite3_result_int64(ctx, value);
}

void castToFloat(sqlite3_context* ctx, sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_result_double(ctx, sqlite3_value_double(v));
    case SQLITE_TEXT: {
        double d = 0;
        if (!readNumberText(argText(v), d))
            throw DbError(err::CantConvert, QString(), QStringLiteral("Error converting data type varchar to float."),
                          8114, QStringLiteral("22018"));
        if (!std::isfinite(d)) castOverflow(QStringLiteral("expression"), QStringLiteral("float"));
        return sqlite3_result_double(ctx, d);
    }
    default: return sqlite3_result_value(ctx, v);
    }
}

// The conversion to a type other than a date or a text; false for a type
// without a rule here (the value is handed on as it is).
bool castValue(sqlite3_context* ctx, sqlite3_value* v, const CastTarget& t) {
    const QString& b = t.base;
    WriteKind whole = WriteKind::None;
    if (b == QLatin1String("tinyint")) whole = WriteKind::TinyInt;
    else if (b == QLatin1String("smallint")) whole = WriteKind::SmallInt;
    else if (b == QLatin1String("int") || b == QLatin1String("integer")) whole = WriteKind::Int;
    else if (b == QLatin1String("bigint")) whole = WriteKind::BigInt;
    if (whole != WriteKind::None) {
        if (sqlite3_value_type(v) == SQLITE_BLOB) castBinaryToWhole(ctx, v, whole);
        // any int beyond a tinyint's or smallint's range names its value
        else putValue(ctx, v, {whole, 0, kWholeValue}, Dialect::TSql);
        return true;
    }
    if (b == QLatin1String("bit")) {
        putValue(ctx, v, {WriteKind::Bit}, Dialect::TSql);
        return true;
    }
    if (b == QLatin1String("decimal") || b == QLatin1String("numeric") || b == QLatin1String("dec")) {
        const int precision = t.size > 0 ? t.size : 18;
        const int scale = t.scale >= 0 ? t.scale : 0;
        try {
            putValue(ctx, v, {WriteKind::Decimal, precision, scale}, Dialect::TSql);
        } catch (const DbError& e) {
            if (e.nativeError() != 8115) throw;
            // the overflow names the type the value came from
            const int type = sqlite3_value_type(v);
            const int64_t n = type == SQLITE_INTEGER ? sqlite3_value_int64(v) : 0;
            const bool isInt = n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
            castOverflow(QLatin1String(type == SQLITE_TEXT      ? "varchar"
                                       : type != SQLITE_INTEGER ? "numeric"
                                       : isInt                  ? "int"
                                                                : "bigint"),
                         QStringLiteral("numeric"));
        }
        return true;
    }
    const bool money = b == QLatin1String("money"), smallMoney = b == QLatin1String("smallmoney");
    // float(1) to float(24) is real
    const bool real = b == QLatin1String("real") || (b == QLatin1String("float") && t.size > 0 && t.size <= 24);
    if (money || smallMoney || real) {
        if (blankText(v)) {
            sqlite3_result_int(ctx, 0);
            return true;
        }
        const WriteKind kind = money ? WriteKind::Money : smallMoney ? WriteKind::SmallMoney : WriteKind::Real;
        putValue(ctx, v, {kind}, Dialect::TSql);
        return true;
    }
    if (b == QLatin1String("float") || b == QLatin1String("double precision")) {
        if (blankText(v)) sqlite3_result_double(ctx, 0);
        else castToFloat(ctx, v);
        return true;
    }
    if (b == QLatin1String("binary") || b == QLatin1String("varbinary")) {
        castToBinary(ctx, v, t);
        return true;
    }
    if (b == QLatin1String("uniqueidentifier")) {
        putValue(ctx, v, {WriteKind::Guid}, Dialect::TSql);
        return true;
    }
    return false;
}

// The conversions of CONVERT and CAST where a date is made or given: into
// datetime or smalldatetime from a text (with a style: read in its order), a
// number (T-SQL's day 0 is 1 Jan 1900) or a date; a date (a value with the
// date subtype; with a style also a stored day number) into a text in the
// style's form (style 0 without one) or into a number of days since 1 Jan
// 1900 (a whole-number type rounds to the nearest day). False: not a date
// conversion.
bool convertDate(sqlite3_context* ctx, const QString& type, int n, sqlite3_value** a) {
    const bool small = type.startsWith(QLatin1String("smalldatetime"));
    const int kind = sqlite3_value_type(a[1]);
    const bool isDate = sqlite3_value_subtype(a[1]) == kDateSubtype;
    const int style = n > 2 ? sqlite3_value_int(a[2]) : 0;
    const bool number = kind == SQLITE_INTEGER || kind == SQLITE_FLOAT;
    if (small || type.startsWith(QLatin1String("datetime"))) {
        double day = 0;
        if (kind == SQLITE_TEXT) {
            day = serverDateOfText(argText(a[1]), n > 2 ? style : -1, small);
        } else if (number && !isDate) {
            // a number counts its days from 1 Jan 1900, as a column of the type takes it
            putValue(ctx, a[1], {small ? WriteKind::SmallDateTime : WriteKind::DateTime, 0, kWholeValue},
                     Dialect::TSql);
            return true;
        } else if (number) {
            day = serverDateTime(sqlite3_value_double(a[1]));
            if (small) day = serverSmallDate(day);
        } else {
            sqlite3_result_error(ctx, "Conversion failed when converting date and/or time from character string.", -1);
            return true;
        }
        resultDate(ctx, day);
        return true;
    }
    const bool text = type.contains(QLatin1String("char")) || type.contains(QLatin1String("text"));
    double day;
    if (text && (isDate || (n > 2 && number)) && toDayNumber(a[1], day)) {
        QString out;
        if (!serverDateText(day, style, out))
            throw DbError(err::CantConvert, QString(),
                          QStringLiteral("%1 is not a valid style number when converting from datetime to a "
                                         "character string.")
                              .arg(style),
                          281, QStringLiteral("42000"));
        const qsizetype open = type.indexOf(u'(');
        if (open > 0) {
            bool ok = false;
            const int size = type.mid(open + 1, type.indexOf(u')') - open - 1).toInt(&ok);
            if (ok && size > 0) out = out.left(size);
        }
        resultText(ctx, out);
        return true;
    }
    if (!isDate || !number) return false;
    const double days = sqlite3_value_double(a[1]) - kServerDayZero;
    if (type.contains(QLatin1String("int"))) {
        sqlite3_result_int64(ctx, int64_t(std::floor(days + 0.5)));  // noon and after: the next day
        return true;
    }
    if (type.contains(QLatin1String("float")) || type.contains(QLatin1String("real")) ||
        type.contains(QLatin1String("dec")) || type.contains(QLatin1String("numeric")) ||
        type.contains(QLatin1String("money"))) {
        sqlite3_result_double(ctx, days);
        return true;
    }
    return false;
}

void fn_convert(sqlite3_context* ctx, int n, sqlite3_value** a) {
    // kv_convert('type', expr [, style])
    if (isNull(a[1])) return sqlite3_result_null(ctx);
    const QString type = argText(a[0]).toLower();
    if (convertDate(ctx, type, n, a)) return;
    if (type.contains(QLatin1String("char")) || type.contains(QLatin1String("text")))
        return castToText(ctx, a[1], castTarget(type));
    if (castValue(ctx, a[1], castTarget(type))) return;
    sqlite3_result_value(ctx, a[1]);
}
void fn_upper(sqlite3_context* ctx, int, sqlite3_value** a) { fn_ucase(ctx, 1, a); }
void fn_lower(sqlite3_context* ctx, int, sqlite3_value** a) { fn_lcase(ctx, 1, a); }

// LIKE over pure-ASCII pattern and text, on the UTF-8 bytes: every pattern
// item becomes the set of ASCII characters it matches (worked out by the
// general matcher's own item rule, so both paths agree), "%" a star.
struct AsciiLike {
    struct Item {
        bool star = false;
        uint64_t bits[2] = {0, 0};
        bool has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1u; }
    };
    bool ascii = false;  // false: the pattern needs the general matcher
    QChar escape;
    std::vector<Item> items;
};

bool isAscii(const unsigned char* s, int n) {
    if (!s) return false;
    for (int i = 0; i < n; ++i)
        if (s[i] & 0x80) return false;
    return true;
}

bool itemMatches(QStringView p, int pi, QChar c, QChar esc, int& next);

AsciiLike compileAsciiLike(const unsigned char* pattern, int n, QChar esc) {
    AsciiLike out;
    out.escape = esc;
    if (!isAscii(pattern, n)) return out;
    const QString p = QString::fromLatin1(reinterpret_cast<const char*>(pattern), n);
    int pi = 0;
    while (pi < p.size()) {
        if (p[pi] == u'%' && esc != u'%') {
            while (pi < p.size() && p[pi] == u'%') ++pi;
            AsciiLike::Item star;
            star.star = true;
            out.items.push_back(star);
            continue;
        }
        AsciiLike::Item item;
        int next = pi + 1;
        for (int c = 0; c < 128; ++c)
            if (itemMatches(p, pi, QChar(c), esc, next)) item.bits[c >> 6] |= uint64_t(1) << (c & 63);
        out.items.push_back(item);
        pi = next;
    }
    out.ascii = true;
    return out;
}

// The general matcher's walk: the last star is the only point to come back to.
bool asciiLikeMatch(const AsciiLike& p, const unsigned char* s, int n) {
    const size_t np = p.items.size();
    size_t pi = 0;
    int si = 0;
    size_t starP = 0;
    int starS = 0;
    bool haveStar = false;
    while (si < n) {
        if (pi < np && p.items[pi].star) {
            if (++pi == np) return true;
            starP = pi;
            starS = si;
            haveStar = true;
            continue;
        }
        if (pi < np && p.items[pi].has(s[si])) {
            ++pi;
            ++si;
            continue;
        }
        if (!haveStar) return false;
        pi = starP;
        si = ++starS;
    }
    while (pi < np && p.items[pi].star) ++pi;
    return pi == np;
}

// A "[" without its "]" makes no pattern: the runtime's error 93.
constexpr int32_t kInvalidPatternString = 93;
void checkPattern(QStringView p, QChar esc) {
    for (qsizetype i = 0; i < p.size(); ++i) {
        if (!esc.isNull() && p[i] == esc) {
            ++i;
        } else if (p[i] == u'[') {
            const qsizetype close = p.indexOf(u']', i + 1);
            if (close < 0) kv::raiseRuntime(kInvalidPatternString);
            i = close;
        }
    }
}

// LIKE matches the pattern's blanks as written (`'AB' LIKE 'AB '` is false
// in both dialects). T-SQL leaves the trailing blanks of the text out when
// the text does not match with them (`'AB ' LIKE 'AB'` is true); Jet keeps
// them (false).
void fn_like(sqlite3_context* ctx, int n, sqlite3_value** a) {
    // like(pattern, text [, escape])
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(ctx);
    const bool dropBlanks = session(ctx)->dialect == Dialect::TSql;
    QChar esc;
    if (n > 2) {
        QString e = argText(a[2]);
        if (e.size() != 1) return sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
        esc = e[0];
    }
    if (!sqlite3_get_auxdata(ctx, 0)) checkPattern(argText(a[0]), esc);
    const unsigned char* text = sqlite3_value_text(a[1]);
    const int textLen = sqlite3_value_bytes(a[1]);
    if (esc.unicode() < 0x80 && isAscii(text, textLen)) {
        // One pattern per statement as a rule: compiled once, kept beside it.
        auto* compiled = static_cast<AsciiLike*>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled || compiled->escape != esc) {
            compiled = new AsciiLike(compileAsciiLike(sqlite3_value_text(a[0]), sqlite3_value_bytes(a[0]), esc));
            sqlite3_set_auxdata(ctx, 0, compiled, [](void* p) { delete static_cast<AsciiLike*>(p); });
            compiled = static_cast<AsciiLike*>(sqlite3_get_auxdata(ctx, 0));  // null when out of memory
        }
        if (compiled && compiled->ascii) {
            bool match = asciiLikeMatch(*compiled, text, textLen);
            if (!match && dropBlanks && textLen > 0 && text[textLen - 1] == ' ') {
                int trimmed = textLen;
                while (trimmed > 0 && text[trimmed - 1] == ' ') --trimmed;
                match = asciiLikeMatch(*compiled, text, trimmed);
            }
            return sqlite3_result_int(ctx, match ? 1 : 0);
        }
    }
    const QString pattern = argText(a[0]);
    QString value = argText(a[1]);
    bool match = likeMatch(pattern, value, esc);
    if (!match && dropBlanks && value.endsWith(u' ')) {
        qsizetype trimmed = value.size();
        while (trimmed > 0 && value[trimmed - 1] == u' ') --trimmed;
        value.truncate(trimmed);
        match = likeMatch(pattern, value, esc);
    }
    sqlite3_result_int(ctx, match ? 1 : 0);
}

int collateNoCase(void*, int alen, const void* a, int blen, const void* b) {
    return compareNoCase(static_cast<const char*>(a), alen, static_cast<const char*>(b), blen);
}

// One pattern item at pi against the character c; `next` is set past the item.
bool itemMatches(QStringView p, int pi, QChar c, QChar esc, int& next) {
    const QChar pc = p[pi];
    if (!esc.isNull() && pc == esc && pi + 1 < p.size()) {
        next = pi + 2;
        return c.toCaseFolded() == p[pi + 1].toCaseFolded();
    }
    next = pi + 1;
    if (pc == u'_') return true;
    if (pc == u'[') {
        const int close = int(p.indexOf(u']', pi + 1));
        if (close > pi + 1) {
            QStringView set = p.mid(pi + 1, close - pi - 1);
            const bool negate = set.startsWith(u'^') || set.startsWith(u'!');
            if (negate) set = set.mid(1);
            const QChar ch = c.toCaseFolded();
            bool in = false;
            for (int k = 0; k < set.size(); ++k) {
                if (k + 2 < set.size() && set[k + 1] == u'-') {
                    // a range goes by the text collation, as >= and <= do ("Ä" lies in [A-F])
                    const QString one(c);
                    if (compareText(one, QString(set[k])) >= 0 && compareText(one, QString(set[k + 2])) <= 0)
                        in = true;
                    k += 2;
                } else if (set[k].toCaseFolded() == ch) {
                    in = true;
                }
            }
            next = close + 1;
            return in != negate;
        }
    }
    return pc.toCaseFolded() == c.toCaseFolded();
}

// Without recursion: the last "%" is the only point to come back to (a
// later "%" covers whatever an earlier one would have taken).
bool matchFrom(QStringView p, QStringView s, QChar esc) {
    int pi = 0, si = 0;
    int starP = -1, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == u'%' && !(esc == u'%')) {
            while (pi < p.size() && p[pi] == u'%') ++pi;
            if (pi == p.size()) return true;
            starP = pi;
            starS = si;
            continue;
        }
        int next = pi;
        if (pi < p.size() && itemMatches(p, pi, s[si], esc, next)) {
            pi = next;
            ++si;
            continue;
        }
        if (starP < 0) return false;
        pi = starP;
        si = ++starS;
    }
    while (pi < p.size() && p[pi] == u'%') ++pi;
    return pi == p.size();
}

}  // namespace

bool likeMatch(QStringView pattern, QStringView text, QChar escape) { return matchFrom(pattern, text, escape); }

int compareNoCase(const char* a, int alen, const char* b, int blen) { return compareText(a, alen, b, blen); }

void registerFunctions(sqlite3* db, SessionInfo* s) {
    const int flags = SQLITE_UTF8;
    const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    struct Def {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
        bool deterministic;
    };
    static const Def defs[] = {
        {"ucase", 1, safe<fn_ucase>, true},        {"lcase", 1, safe<fn_lcase>, true},
        {"upper", 1, safe<fn_upper>, true},        {"lower", 1, safe<fn_lower>, true},
        {"len", 1, safe<fn_len>, true},            {"kv_tlen", 1, safe<fn_tlen>, true},
        {"kv_datalength", 1, safe<fn_datalength>, true},
        {"kv_datalength", 2, safe<fn_datalength>, true},
        {"kv_left", 2, safe<fn_left>, true},       {"kv_right", 2, safe<fn_right>, true},
        {"mid", 2, safe<fn_mid>, true},            {"mid", 3, safe<fn_mid>, true},
        {"instr", 3, safe<fn_instr>, true},        {"instr", 4, safe<fn_instr>, true},
        {"charindex", 2, safe<fn_charindex>, true}, {"charindex", 3, safe<fn_charindex>, true},
        {"nz", 1, safe<fn_nz>, true},              {"nz", 2, safe<fn_nz>, true},
        {"kv_isnull", 1, safe<fn_isnull>, true},   {"iif", 3, safe<fn_iif>, true},
        {"now", 0, safe<fn_now>, false},           {"getdate", 0, safe<fn_getdate>, false},
        {"kv_getutcdate", 0, safe<fn_getutcdate>, false},
        {"kv_today", 0, safe<fn_today>, false},    {"kv_time", 0, safe<fn_time>, false},
        {"year", 1, safe<fn_datepart1<0>>, true},  {"month", 1, safe<fn_datepart1<1>>, true},
        {"day", 1, safe<fn_datepart1<2>>, true},   {"hour", 1, safe<fn_datepart1<3>>, true},
        {"minute", 1, safe<fn_datepart1<4>>, true}, {"second", 1, safe<fn_datepart1<5>>, true},
        {"weekday", 1, safe<fn_weekday>, true},    {"weekday", 2, safe<fn_weekday>, true},
        {"dateadd", 3, safe<fn_dateadd>, true},    {"datediff", 3, safe<fn_datediff>, true},
        {"datediff", 4, safe<fn_datediff>, true},  {"datediff", 5, safe<fn_datediff>, true},
        {"datepart", 2, safe<fn_datepart>, true},  {"datepart", 3, safe<fn_datepart>, true},
        {"datepart", 4, safe<fn_datepart>, true},  {"dateserial", 3, safe<fn_dateserial>, true},
        {"timeserial", 3, safe<fn_timeserial>, true}, {"datevalue", 1, safe<fn_datevalue>, true},
        {"timevalue", 1, safe<fn_timevalue>, true}, {"isdate", 1, safe<fn_isdate>, true},
        {"kv_date", 1, safe<fn_kvdate>, true},     {"cbyte", 1, safe<fn_cbyte>, true},
        {"ccur", 1, safe<fn_ccur>, true},          {"csng", 1, safe<fn_csng>, true},
        {"oct", 1, safe<fn_oct>, true},            {"strcomp", 2, safe<fn_strcomp>, true},
        {"strcomp", 3, safe<fn_strcomp>, true},    {"string", 2, safe<fn_string>, true},
        {"cstr", 1, safe<fn_cstr>, true},          {"clng", 1, safe<fn_clng>, true},
        {"kv_concat", -1, safe<fn_concat>, true},
        {"cint", 1, safe<fn_cint>, true},          {"cdbl", 1, safe<fn_cdbl>, true},
        {"cbool", 1, safe<fn_cbool>, true},        {"cdate", 1, safe<fn_cdate>, true},
        {"cvdate", 1, safe<fn_cdate>, true},       {"val", 1, safe<fn_val>, true},
        {"int", 1, safe<fn_int>, true},            {"fix", 1, safe<fn_fix>, true},
        {"sgn", 1, safe<fn_sgn>, true},            {"space", 1, safe<fn_space>, true},
        {"replicate", 2, safe<fn_replicate>, true}, {"chr", 1, safe<fn_chr>, true},
        {"asc", 1, safe<fn_asc>, true},            {"str", 1, safe<fn_str>, true},
        {"kv_format", 1, safe<fn_format>, true},   {"kv_format", 2, safe<fn_format>, true},
        {"kv_format", 3, safe<fn_format>, true},   {"kv_format", 4, safe<fn_format>, true},
        {"newid", 0, safe<fn_newid>, false},       {"quotename", 1, safe<fn_quotename>, true},
        {"quotename", 2, safe<fn_quotename>, true}, {"kv_servername", 0, safe<fn_servername>, false},
        {"kv_version", 0, safe<fn_version>, false}, {"kv_rowcount", 0, safe<fn_rowcount>, false},
        {"kv_error", 0, safe<fn_error>, false},    {"kv_trancount", 0, safe<fn_trancount>, false},
        {"kv_spid", 0, safe<fn_spid>, false},      {"kv_system_user", 0, safe<fn_system_user>, false},
        {"suser_sname", 0, safe<fn_system_user>, false}, {"suser_name", 0, safe<fn_system_user>, false},
        {"user_name", 0, safe<fn_user_name>, false}, {"host_name", 0, safe<fn_host_name>, false},
        {"app_name", 0, safe<fn_app_name>, false}, {"db_name", 0, safe<fn_db_name>, false},
        {"db_name", 1, safe<fn_db_name>, false},   {"db_id", 0, safe<fn_db_id>, false},
        {"db_id", 1, safe<fn_db_id>, false},
        {"databasepropertyex", 2, safe<fn_databaseproperty>, false},
        {"databaseproperty", 2, safe<fn_databaseproperty>, false},
        {"object_id", 1, safe<fn_object_id>, false}, {"object_id", 2, safe<fn_object_id>, false},
        {"object_name", 1, safe<fn_object_name>, false}, {"objectproperty", 2, safe<fn_objectproperty>, false},
        {"columnproperty", 3, safe<fn_columnproperty>, false},
        {"kv_identity", 1, safe<fn_identity>, false},
        {"kv_convert", 2, safe<fn_convert>, true}, {"kv_convert", 3, safe<fn_convert>, true},
        {"like", 2, safe<fn_like>, true},          {"like", 3, safe<fn_like>, true},
    };
    for (const Def& d : defs)
        sqlite3_create_function_v2(db, d.name, d.args, d.deterministic ? det : flags, s, d.fn, nullptr, nullptr, nullptr);
    // @@IDENTITY and SCOPE_IDENTITY()
    sqlite3_create_function_v2(db, "kv_lastidentity", 0, flags, s, safe<fn_lastidentity>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "kv_scopeidentity", 0, flags, s, safe<fn_scopeidentity>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "kv_identityvalue", 2, flags, s, safe<fn_identityvalue>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "kv_identityupdate", 2, flags, s, safe<fn_identityupdate>, nullptr, nullptr,
                               nullptr);
    // what the translator puts around a value written into a date column or a typed one, around a divisor,
    // T-SQL's "+" and SUM of an int column
    static const Def checks[] = {
        {"kv_todate", 1, safe<fn_todate>, true},         {"kv_put", 4, safe<fn_put>, true},
        {"kv_int", 1, safe<fn_intresult>, true},         {"kv_divisor", 1, safe<fn_divisor<false>>, true},
        {"kv_modulus", 1, safe<fn_divisor<true>>, true}, {"kv_divide", 2, safe<fn_divide<false>>, true},
        {"kv_modulo", 2, safe<fn_divide<true>>, true},   {"kv_add", 2, safe<fn_add>, true},
        {"kv_exact", 2, safe<fn_exact>, true},           {"kv_guidtext", 1, safe<fn_guidtext>, true}};
    for (const Def& d : checks) sqlite3_create_function_v2(db, d.name, d.args, det, s, d.fn, nullptr, nullptr, nullptr);
    // Jet's Hex, Round and math functions are the runtime's, T-SQL's math functions the server's.
    if (s->dialect == Dialect::Jet) {
        static const Def jet[] = {{"hex", 1, safe<fn_hex>, true},
                                  {"round", 1, safe<fn_round>, true},
                                  {"round", 2, safe<fn_round>, true},
                                  // the runtime's math functions, Log to base e
                                  {"sqr", 1, safe<fn_float<sqrtChecked>>, true},
                                  {"log", 1, safe<fn_float<logChecked>>, true},
                                  {"exp", 1, safe<fn_float<exponential>>, true},
                                  {"atn", 1, safe<fn_float<arcTangent>>, true},
                                  {"sin", 1, safe<fn_float<sine>>, true},
                                  {"cos", 1, safe<fn_float<cosine>>, true},
                                  {"tan", 1, safe<fn_float<tangent>>, true}};
        for (const Def& d : jet)
            sqlite3_create_function_v2(db, d.name, d.args, det, s, d.fn, nullptr, nullptr, nullptr);
    } else {
        static const Def tsql[] = {{"str", 2, safe<fn_str>, true},
                                   {"str", 3, safe<fn_str>, true},
                                   // the text functions as the server has them
                                   {"substring", 3, safe<fn_substring>, true},
                                   {"stuff", 4, safe<fn_stuff>, true},
                                   {"reverse", 1, safe<fn_reverse>, true},
                                   {"patindex", 2, safe<fn_patindex>, true},
                                   {"replace", 3, safe<fn_replace>, true},
                                   {"nullif", 2, safe<fn_nullif>, true},
                                   {"char", 1, safe<fn_char>, true},
                                   {"ascii", 1, safe<fn_ascii>, true},
                                   {"soundex", 1, safe<fn_soundex>, true},
                                   {"difference", 2, safe<fn_difference>, true}};
        for (const Def& d : tsql)
            sqlite3_create_function_v2(db, d.name, d.args, det, s, d.fn, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db, "nchar", 1, det, s, safe<fn_nchar>, nullptr, nullptr, nullptr);
        static const Def math[] = {{"log", 1, safe<fn_float<logChecked>>, true},
                                   {"log10", 1, safe<fn_float<log10Checked>>, true},
                                   {"exp", 1, safe<fn_float<exponential>>, true},
                                   {"sqrt", 1, safe<fn_float<sqrtChecked>>, true},
                                   {"square", 1, safe<fn_float<square>>, true},
                                   {"sin", 1, safe<fn_float<sine>>, true},
                                   {"cos", 1, safe<fn_float<cosine>>, true},
                                   {"tan", 1, safe<fn_float<tangent>>, true},
                                   {"cot", 1, safe<fn_float<cotangent>>, true},
                                   {"asin", 1, safe<fn_float<arcSine>>, true},
                                   {"acos", 1, safe<fn_float<arcCosine>>, true},
                                   {"atan", 1, safe<fn_float<arcTangent>>, true},
                                   {"atn2", 2, safe<fn_atn2>, true},
                                   {"power", 2, safe<fn_power>, true},
                                   {"degrees", 1, safe<fn_angle<true>>, true},
                                   {"radians", 1, safe<fn_angle<false>>, true},
                                   {"round", 2, safe<fn_tsqlround>, true},
                                   {"round", 3, safe<fn_tsqlround>, true}};
        for (const Def& d : math)
            sqlite3_create_function_v2(db, d.name, d.args, det, s, d.fn, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db, "avg", 1, det, s, nullptr, avgStep, avgFinal, nullptr);
    }
    // SUM and AVG of money, exactly
    sqlite3_create_function_v2(db, "kv_msum", 1, det, s, nullptr, moneyStep<false>, moneyFinal<false>, nullptr);
    sqlite3_create_function_v2(db, "kv_mavg", 1, det, s, nullptr, moneyStep<true>, moneyFinal<true>, nullptr);
    sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, nullptr, collateNoCase, nullptr);
    sqlite3_update_hook(db, noteInsert, s);
}

void InsertedRows::note(const char* schema, const char* table, qint64 rowid) {
    // the table inserted into last again: most rows come so
    if (!m_rows.empty() && m_rows.back().table == table && m_rows.back().schema == schema) {
        m_rows.back().rowid = rowid;
        m_rows.back().numbered.reset();
        return;
    }
    const auto same = std::find_if(m_rows.begin(), m_rows.end(),
                                   [&](const InsertedRow& r) { return r.table == table && r.schema == schema; });
    if (same != m_rows.end()) m_rows.erase(same);
    m_rows.push_back(InsertedRow{schema, table, rowid, std::nullopt});
}

}  // namespace sql
