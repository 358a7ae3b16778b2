// The literals of a statement as SQLite reads them: numbers, Jet's #dates#.
#include "platform/sql/SqlWriter.h"
#include "platform/sql/TokenCursor.h"
#include "platform/sql/Translator.h"

#include "platform/object/Variant.h"

#include <QDate>
#include <QStringList>

#include <cstdint>

namespace sql {

QString numberLiteral(double v) {
    char buf[32];
    const QLatin1StringView whole = wholeNumberText(v, buf);
    if (!whole.isEmpty()) return QString(whole);
    return QString::number(v, 'g', 17);
}

namespace {
// Days since 1 Mar 0000 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr int64_t civilDays(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return int64_t(era) * 146097 + doe;
}

// m/d/yyyy [h:nn[:ss]] (four-digit years) without allocation; false when the
// text has another form, which the general parser then reads.
bool fastJetDate(QStringView s, double& out) {
    int v[6] = {0, 0, 0, 0, 0, 0};
    int part = 0, digits = 0, i = 0;
    const int n = int(s.size());
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c >= '0' && c <= '9') {
            v[part] = v[part] * 10 + (c - '0');
            if (++digits > 4) return false;
        } else if ((c == '/' && part < 2) || (c == ':' && part >= 3 && part < 5) || (c == ' ' && part == 2)) {
            if (!digits) return false;
            ++part;
            digits = 0;
        } else {
            return false;
        }
    }
    // two-digit years (with or without a time) are the general parser's
    if (!digits || part < 2 || part == 3 || v[2] < 100) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = v[2], m = v[0], d = v[1];
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leap)) return false;
    if (v[3] > 23 || v[4] > 59 || v[5] > 59) return false;
    static constexpr int64_t epoch = civilDays(1899, 12, 30);
    const double day = double(civilDays(y, m, d) - epoch);
    const double frac = (v[3] * 3600 + v[4] * 60 + v[5]) / 86400.0;
    // before the epoch the time counts away from it, as in the general parser
    out = day < 0 ? day - frac : day + frac;
    return true;
}

// Digits with "/" and perhaps a time with AM or PM: no month name.
bool monthFirstNumbers(const QString& s) {
    if (!s.contains(u'/')) return false;
    QString rest = s.toUpper();
    if (rest.endsWith(QLatin1String("AM")) || rest.endsWith(QLatin1String("PM"))) rest.chop(2);
    for (const QChar c : rest)
        if (c.isLetter()) return false;
    return true;
}
}  // namespace

double parseJetDate(QStringView text) {
    double fast = 0;
    if (fastJetDate(text.trimmed(), fast)) return fast;
    QString s = text.trimmed().toString();
    // Numbers written with "/" are month first in every Jet literal, whatever
    // the regional settings say: those are read below. Other texts (month
    // names as in "February 12, 1969", "1.2.03") are the runtime's date texts.
    if (!monthFirstNumbers(s))
        if (const kv::Variant v(s); v.isDate()) return v.toDate();
    // date part
    static const QStringList dateFormats = {QStringLiteral("M/d/yyyy"), QStringLiteral("M/d/yy"),
                                            QStringLiteral("yyyy-M-d"), QStringLiteral("yyyy/M/d"),
                                            QStringLiteral("d.M.yyyy")};
    QString datePart = s, timePart;
    const int sp = s.indexOf(u' ');
    if (sp > 0) {
        datePart = s.left(sp);
        timePart = s.mid(sp + 1).trimmed();
    } else if (s.contains(u':')) {
        datePart.clear();
        timePart = s;
    }
    double day = 0;
    if (!datePart.isEmpty()) {
        QDate d;
        for (const QString& f : dateFormats) {
            d = QDate::fromString(datePart, f);
            if (d.isValid()) break;
        }
        if (d.isValid() && datePart.count(u'/') == 2 && datePart.section(u'/', 2).size() == 2) {
            // two-digit years: 00-29 -> 2000s, 30-99 -> 1900s
            const int yy = d.year() % 100;
            d = QDate(yy < 30 ? 2000 + yy : 1900 + yy, d.month(), d.day());
        }
        if (!d.isValid()) statementError(QStringLiteral("Syntax error in date in query expression '#%1#'.").arg(s));
        day = kv::dayNumber(d);
    }
    if (!timePart.isEmpty()) {
        QString tp = timePart.toUpper();
        bool pm = tp.endsWith(QLatin1String("PM")), am = tp.endsWith(QLatin1String("AM"));
        if (pm || am) tp = tp.left(tp.size() - 2).trimmed();
        const QStringList parts = tp.split(u':');
        bool ok1 = false, ok2 = true, ok3 = true;
        int h = parts.value(0).toInt(&ok1);
        int m = parts.size() > 1 ? parts[1].toInt(&ok2) : 0;
        int sec = parts.size() > 2 ? parts[2].toInt(&ok3) : 0;
        if (pm && h < 12) h += 12;
        if (am && h == 12) h = 0;
        if (!ok1 || !ok2 || !ok3 || parts.size() > 3 || h > 23 || m > 59 || sec > 59)
            statementError(QStringLiteral("Syntax error in date in query expression '#%1#'.").arg(s));
        const double frac = (h * 3600 + m * 60 + sec) / 86400.0;
        day = day < 0 ? day - frac : day + frac;
    }
    return day;
}

}  // namespace sql
