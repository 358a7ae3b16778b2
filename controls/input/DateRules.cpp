#include "controls/input/DateRules.h"

#include "platform/services/Services.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace kvBasCtl {

namespace {

// Day number of a Gregorian date (proleptic, any year; 1970-01-01 is 0).
int64_t dayNumber(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year;
    int month;
    int day;
};

Civil civilOf(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

// ISO week and the year it belongs to.
struct IsoWeek {
    int64_t year;
    int week;
};

IsoWeek isoWeekOf(int64_t day) {
    const int64_t weekday = ((day + 3) % 7 + 7) % 7;  // Monday 0 (1970-01-01 was a Thursday)
    const int64_t thursday = day - weekday + 3;
    const int64_t year = civilOf(thursday).year;
    return {year, int((thursday - dayNumber(year, 1, 1)) / 7 + 1)};
}

QString twoDigits(int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
QString fourDigits(int64_t n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }

// Splits typed text into `count` parts with the limits of the kind.
QStringList splitParts(const QString& typed, int count) {
    QStringList parts(count);
    int part = 1;
    int taken = 0;
    for (const QChar ch : typed) {
        ++taken;
        if (ch == QLatin1Char('.')) {
            ++part;
            taken = 0;
            continue;
        }
        const int limit = part == count ? 4 : 2;
        if (taken > limit) {
            ++part;
            taken = 1;
        }
        if (part <= count) parts[part - 1].append(ch);
    }
    return parts;
}

// The absolute value of the number a day, month or week part starts with.
int partNumber(const QString& part) {
    int i = 0;
    while (i < part.size() && part[i] == QLatin1Char(' ')) ++i;
    if (i < part.size() && (part[i] == QLatin1Char('-') || part[i] == QLatin1Char('+'))) ++i;
    int value = 0;
    for (; i < part.size() && part[i].isDigit() && part[i].unicode() < 128; ++i)
        value = value * 10 + part[i].digitValue();
    return value;
}

bool allDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar ch : text)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
    return true;
}

// The year of a typed year part. Only plain digits count: a part with a
// sign, blanks or letters would put those characters into the year, so it
// counts as absent.
int completeYear(const QString& part, int currentYear) {
    if (!allDigits(part)) return currentYear;
    int base = currentYear;
    if (part.size() == 2 && part.toInt() > currentYear % 100 + 10) base -= 100;
    QString year = fourDigits(base);
    year.replace(year.size() - part.size(), part.size(), part);
    return year.toInt();
}

int bounded(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

// Reads "d.m.y" (numbers only).
bool readDayText(const QString& text, int& d, int& m, int& y) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 3) return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    d = parts[0].toInt(&ok1);
    m = parts[1].toInt(&ok2);
    y = parts[2].toInt(&ok3);
    return ok1 && ok2 && ok3 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

}  // namespace

QDate clockToday() { return kv::services().clock().currentDateTime().date(); }

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return days[bounded(month, 1, 12) - 1];
}

int weeksInYear(int year) {
    const int64_t last = dayNumber(year, 12, 31);
    for (int i = 0; i <= 7; ++i) {
        const int week = isoWeekOf(last - i).week;
        if (week > 50) return week;
    }
    return 0;
}

int WeeksInYear(const QString& year) {
    const QString text = year.trimmed();
    if (!allDigits(text) || text.size() > 4) return 0;
    return weeksInYear(text.toInt());
}

QDate LastDayOfMonth(const QString& dayText) {
    int d = 0, m = 0, y = 0;
    if (!readDayText(dayText, d, m, y)) return {};
    const Civil next = civilOf(dayNumber(y, m, d) + 31);
    const Civil last = civilOf(dayNumber(next.year, next.month, 1) - 1);
    return QDate(int(last.year), last.month, last.day);
}

QString CompleteDate(const QString& typed, const QDate& today) {
    const QStringList parts = splitParts(typed, 3);
    const int year = completeYear(parts[2], today.year());
    const int month = bounded(partNumber(parts[1]), 1, 12);
    const int day = bounded(partNumber(parts[0]), 1, daysInMonth(year, month));
    return twoDigits(day) + QLatin1Char('.') + twoDigits(month) + QLatin1Char('.') + fourDigits(year);
}

QString CompleteMonth(const QString& typed, const QDate& today) {
    const QStringList parts = splitParts(typed, 2);
    const int year = completeYear(parts[1], today.year());
    const int month = bounded(partNumber(parts[0]), 1, 12);
    return twoDigits(month) + QLatin1Char('.') + fourDigits(year);
}

QString CompleteWeek(const QString& typed, const QDate& today) {
    const QStringList parts = splitParts(typed, 2);
    const int year = completeYear(parts[1], today.year());
    const int week = bounded(partNumber(parts[0]), 1, weeksInYear(year));
    return twoDigits(week) + QLatin1Char('.') + fourDigits(year);
}

QString completeFor(int dateType, const QString& typed, const QDate& today) {
    switch (dateType) {
    case kvDateTypeDate: return CompleteDate(typed, today);
    case kvDateTypeMonth: return CompleteMonth(typed, today);
    case kvDatetypeWeek: return CompleteWeek(typed, today);
    default: return typed;
    }
}

QString ShowValue(const QString& stored, int dateType, const QDate& today, const QString& unchanged) {
    if (stored.isEmpty()) return {};
    const QString year = stored.mid(0, 4);
    const QString second = stored.mid(4, 2);
    switch (dateType) {
    case kvDateTypeDate:
        return CompleteDate(stored.mid(6, 2) + QLatin1Char('.') + second + QLatin1Char('.') + year, today);
    case kvDateTypeMonth: return CompleteMonth(second + QLatin1Char('.') + year, today);
    case kvDatetypeWeek: return CompleteWeek(second + QLatin1Char('.') + year, today);
    default: return unchanged;
    }
}

QString committedForm(const QString& shown, int dateType, const QDate& today, const QString& unchanged) {
    if (shown.isEmpty()) return {};
    if (dateType != kvDateTypeDate && dateType != kvDateTypeMonth && dateType != kvDatetypeWeek) return unchanged;
    const QString complete = completeFor(dateType, shown, today);
    if (dateType == kvDateTypeDate) return complete.mid(6, 4) + complete.mid(3, 2) + complete.mid(0, 2);
    return complete.mid(3, 4) + complete.mid(0, 2);
}

QString storedForm(const QString& shown, int dateType, const QDate& today, const QString& unchanged) {
    const QString form = committedForm(shown, dateType, today, unchanged);
    if (dateType == kvDateTypeDate && !form.isEmpty()) return form + QStringLiteral("000000");
    return form;
}

QString todayText(int dateType, const QDate& today) {
    switch (dateType) {
    case kvDateTypeMonth: return today.toString(QStringLiteral("MM.yyyy"));
    case kvDatetypeWeek: {
        const IsoWeek week = isoWeekOf(dayNumber(today.year(), today.month(), today.day()));
        return twoDigits(week.week) + QLatin1Char('.') + fourDigits(week.year);
    }
    default: return today.toString(QStringLiteral("dd.MM.yyyy"));
    }
}

QString stepMonth(const QString& monthText, int direction) {
    const int month = bounded(partNumber(monthText.left(2)), 1, 12);
    const int year = monthText.mid(3).toInt();
    const int64_t first = dayNumber(year, month, 1);
    const Civil target = civilOf(direction > 0 ? first + 31 : first - 1);
    if (target.year < 100 || target.year > 9999) return monthText;
    return twoDigits(target.month) + QLatin1Char('.') + fourDigits(target.year);
}

QString stepWeek(const QString& weekText, int direction, const QDate& today) {
    int week = partNumber(weekText.left(2));
    int year = partNumber(weekText.right(4));
    if (direction > 0) {
        if (++week > weeksInYear(year)) {
            year = year + 1 > 9999 ? 9999 : year + 1;
            week = 1;
        }
    } else if (--week < 1) {
        year = year - 1 < 0 ? 0 : year - 1;
        week = weeksInYear(year);
    }
    // Four year digits, so that a year below 1000 is read as itself and not
    // as the last digits of the current year.
    return CompleteWeek(twoDigits(week) + QLatin1Char('.') + fourDigits(year), today);
}

}  // namespace kvBasCtl
