// The runtime's Format function, for the patterns the components use.
#include "platform/ComError.h"
#include "platform/Regional.h"
#include "platform/Variant.h"

#include <QStringList>

#include <cmath>

namespace kv {

namespace {

bool isDateToken(QChar c) {
    switch (c.toLower().unicode()) {
    case 'd': case 'm': case 'y': case 'h': case 'n': case 's': case 'w': case 'q': return true;
    default: return false;
    }
}

// Splits a pattern at unquoted ";" into its sections.
QStringList sections(const QString& pattern) {
    QStringList out;
    QString cur;
    bool quoted = false;
    for (int i = 0; i < pattern.size(); ++i) {
        QChar c = pattern.at(i);
        if (c == QLatin1Char('"')) quoted = !quoted;
        if (!quoted && c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            cur += c;
            cur += pattern.at(++i);
            continue;
        }
        if (!quoted && c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

bool looksLikeDatePattern(const QString& p) {
    bool quoted = false;
    bool date = false;
    for (int i = 0; i < p.size(); ++i) {
        QChar c = p.at(i);
        if (c == QLatin1Char('"')) { quoted = !quoted; continue; }
        if (quoted) continue;
        if (c == QLatin1Char('\\')) { ++i; continue; }
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) return false;
        if (isDateToken(c)) date = true;
    }
    return date;
}

QString formatDate(double day, const QString& p) {
    const QDateTime dt = dateTimeOf(day);
    const QDate d = dt.date();
    const QTime t = dt.time();
    const QLocale& loc = regionalLocale();
    QString out;
    bool afterHour = false;
    // With an AM/PM marker the hours count from 1 to 12.
    bool twelveHour = false;
    {
        bool quoted = false;
        for (int k = 0; k < p.size(); ++k) {
            if (p.at(k) == QLatin1Char('"')) quoted = !quoted;
            if (quoted) continue;
            if (p.at(k) == QLatin1Char('\\')) {
                ++k;
                continue;
            }
            if (p.mid(k, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0 ||
                p.mid(k, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0)
                twelveHour = true;
        }
    }
    int i = 0;
    auto run = [&](QChar ch) {
        int n = 0;
        while (i + n < p.size() && p.at(i + n).toLower() == ch) ++n;
        return n;
    };
    while (i < p.size()) {
        QChar c = p.at(i);
        QChar lc = c.toLower();
        if (c == QLatin1Char('"')) {
            int j = p.indexOf(QLatin1Char('"'), i + 1);
            if (j < 0) j = int(p.size());
            out += p.mid(i + 1, j - i - 1);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('\\') && i + 1 < p.size()) {
            out += p.at(i + 1);
            i += 2;
            continue;
        }
        if (p.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            // Written as in the pattern: "AM/PM" upper case, "am/pm" lower.
            const QString ampm = t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            out += p.at(i).isLower() ? ampm.toLower() : ampm;
            i += 5;
            continue;
        }
        if (p.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            const QChar ap = t.hour() < 12 ? QLatin1Char('A') : QLatin1Char('P');
            out += p.at(i).isLower() ? ap.toLower() : ap;
            i += 3;
            continue;
        }
        int n = 1;
        switch (lc.unicode()) {
        case 'd':
            n = run(lc);
            if (n >= 5) { out += loc.toString(d, QLocale::ShortFormat); }
            else if (n == 4) out += loc.dayName(d.dayOfWeek(), QLocale::LongFormat);
            else if (n == 3) out += loc.dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else if (n == 2) out += QString::number(d.day()).rightJustified(2, QLatin1Char('0'));
            else out += QString::number(d.day());
            afterHour = false;
            break;
        case 'm':
            n = run(lc);
            if (afterHour && n <= 2) {
                out += n == 2 ? QString::number(t.minute()).rightJustified(2, QLatin1Char('0')) : QString::number(t.minute());
            } else if (n >= 4) out += loc.monthName(d.month(), QLocale::LongFormat);
            else if (n == 3) out += loc.monthName(d.month(), QLocale::ShortFormat);
            else if (n == 2) out += QString::number(d.month()).rightJustified(2, QLatin1Char('0'));
            else out += QString::number(d.month());
            afterHour = false;
            break;
        case 'y':
            n = run(lc);
            if (n >= 3) out += QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
            else if (n == 2) out += QString::number(d.year() % 100).rightJustified(2, QLatin1Char('0'));
            else out += QString::number(d.dayOfYear());
            afterHour = false;
            break;
        case 'h':
            n = run(lc);
        {
            int hour = t.hour();
            if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
            out += n >= 2 ? QString::number(hour).rightJustified(2, QLatin1Char('0')) : QString::number(hour);
            afterHour = true;
        }
            break;
        case 'n':
            n = run(lc);
            out += n >= 2 ? QString::number(t.minute()).rightJustified(2, QLatin1Char('0')) : QString::number(t.minute());
            afterHour = false;
            break;
        case 's':
            n = run(lc);
            out += n >= 2 ? QString::number(t.second()).rightJustified(2, QLatin1Char('0')) : QString::number(t.second());
            afterHour = false;
            break;
        case 'w':
            n = run(lc);
            // The runtime's default week: weeks begin on Sunday and week 1
            // is the one holding 1 January.
            if (n >= 2) out += QString::number((d.dayOfYear() - 1 + QDate(d.year(), 1, 1).dayOfWeek() % 7) / 7 + 1);
            else out += QString::number(d.dayOfWeek() % 7 + 1);  // Sunday is 1
            afterHour = false;
            break;
        case 'q':
            out += QString::number((d.month() - 1) / 3 + 1);
            break;
        case '/':
            out += loc.dateFormat(QLocale::ShortFormat).contains(QLatin1Char('.')) ? QStringLiteral(".") : QStringLiteral("/");
            break;
        case ':':
            out += QLatin1Char(':');
            break;
        default:
            out += c;
            break;
        }
        i += n;
    }
    return out;
}

// A number as exact decimal digits without its sign: what the runtime
// formats. A Double counts with 15 significant digits and a Single with 7,
// as the runtime converts them; Currency and the integer types are exact.
struct Decimal {
    QString intDigits = QStringLiteral("0");  // no leading zeros (but "0")
    QString fracDigits;                       // may end in zeros
    bool negative = false;

    bool isZero() const {
        for (QChar c : intDigits)
            if (c != QLatin1Char('0')) return false;
        for (QChar c : fracDigits)
            if (c != QLatin1Char('0')) return false;
        return true;
    }
};

Decimal decimalOfDouble(double value, int significant) {
    Decimal out;
    out.negative = value < 0;
    // "d.ddd...e+XX": the significant digits and the decimal exponent.
    const QString e = QString::number(std::fabs(value), 'e', significant - 1);
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    QString digits = e.left(ePos);
    digits.remove(QLatin1Char('.'));
    const int point = e.mid(ePos + 1).toInt() + 1;  // digits before the decimal point
    if (point <= 0) {
        out.intDigits = QStringLiteral("0");
        out.fracDigits = QString(-point, QLatin1Char('0')) + digits;
    } else if (point >= digits.size()) {
        out.intDigits = digits + QString(point - digits.size(), QLatin1Char('0'));
    } else {
        out.intDigits = digits.left(point);
        out.fracDigits = digits.mid(point);
    }
    while (out.intDigits.size() > 1 && out.intDigits.startsWith(QLatin1Char('0'))) out.intDigits.remove(0, 1);
    return out;
}

Decimal decimalOf(const Variant& v) {
    Decimal out;
    switch (v.varType()) {
    case vbCurrency: {
        const int64_t scaled = v.rawCurrency().scaled;
        out.negative = scaled < 0;
        const uint64_t a = out.negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
        out.intDigits = QString::number(a / 10000);
        out.fracDigits = QStringLiteral("%1").arg(a % 10000, 4, 10, QLatin1Char('0'));
        return out;
    }
    case vbInteger:
    case vbLong:
    case vbByte:
    case vbBoolean: {
        const int64_t n = v.toLong();
        out.negative = n < 0;
        out.intDigits = QString::number(n < 0 ? -n : n);
        return out;
    }
    case vbSingle: return decimalOfDouble(double(v.rawSingle()), 7);
    default: return decimalOfDouble(v.toDouble(), 15);
    }
}

// Rounds the fraction to `decimals` digits, half away from zero.
void roundDecimal(Decimal& d, int decimals) {
    if (d.fracDigits.size() <= decimals) {
        d.fracDigits = d.fracDigits.leftJustified(decimals, QLatin1Char('0'));
        return;
    }
    const bool up = d.fracDigits.at(decimals) >= QLatin1Char('5');
    QString all = d.intDigits + d.fracDigits.left(decimals);
    if (up) {
        qsizetype i = all.size() - 1;
        for (; i >= 0; --i) {
            if (all.at(i) == QLatin1Char('9')) {
                all[i] = QLatin1Char('0');
                continue;
            }
            all[i] = QChar(all.at(i).unicode() + 1);
            break;
        }
        if (i < 0) all.prepend(QLatin1Char('1'));
    }
    d.intDigits = all.left(all.size() - decimals);
    d.fracDigits = all.right(decimals);
    while (d.intDigits.size() > 1 && d.intDigits.startsWith(QLatin1Char('0'))) d.intDigits.remove(0, 1);
    if (d.intDigits.isEmpty()) d.intDigits = QStringLiteral("0");
}

QString formatNumber(Decimal number, QString p, bool negativeSection) {
    const QLocale& loc = regionalLocale();
    // Literal segments and placeholders.
    struct Tok { enum Kind { Lit, Zero, Hash, Dot, Comma, Percent } kind; QString text; };
    QVector<Tok> toks;
    for (int i = 0; i < p.size(); ++i) {
        QChar c = p.at(i);
        if (c == QLatin1Char('"')) {
            int j = p.indexOf(QLatin1Char('"'), i + 1);
            if (j < 0) j = int(p.size());
            toks.push_back({Tok::Lit, p.mid(i + 1, j - i - 1)});
            i = j;
        } else if (c == QLatin1Char('\\') && i + 1 < p.size()) {
            toks.push_back({Tok::Lit, QString(p.at(++i))});
        } else if (c == QLatin1Char('0')) toks.push_back({Tok::Zero, {}});
        else if (c == QLatin1Char('#')) toks.push_back({Tok::Hash, {}});
        else if (c == QLatin1Char('.')) toks.push_back({Tok::Dot, {}});
        else if (c == QLatin1Char(',')) toks.push_back({Tok::Comma, {}});
        else if (c == QLatin1Char('%')) toks.push_back({Tok::Percent, {}});
        else toks.push_back({Tok::Lit, QString(c)});
    }
    int dotPos = -1, firstPh = -1, lastPh = -1;
    bool percent = false;
    for (int i = 0; i < toks.size(); ++i) {
        auto k = toks[i].kind;
        if (k == Tok::Zero || k == Tok::Hash) {
            if (firstPh < 0) firstPh = i;
            lastPh = i;
        }
        if (k == Tok::Dot && dotPos < 0) dotPos = i;
        if (k == Tok::Percent) percent = true;
    }
    if (firstPh < 0 && dotPos < 0) {
        // No placeholders: the pattern is literal text.
        QString out;
        for (auto& t : toks) out += t.kind == Tok::Lit ? t.text : t.kind == Tok::Percent ? QStringLiteral("%") : QString();
        return out;
    }
    if (percent) {
        // Times 100: the decimal point moves two places to the right.
        QString frac = number.fracDigits.leftJustified(2, QLatin1Char('0'));
        number.intDigits += frac.left(2);
        number.fracDigits = frac.mid(2);
        while (number.intDigits.size() > 1 && number.intDigits.startsWith(QLatin1Char('0')))
            number.intDigits.remove(0, 1);
    }
    int intZeros = 0, decZeros = 0, decHashes = 0;
    bool group = false;
    for (int i = 0; i < toks.size(); ++i) {
        auto k = toks[i].kind;
        bool inDec = dotPos >= 0 && i > dotPos;
        if (k == Tok::Zero) (inDec ? decZeros : intZeros)++;
        if (k == Tok::Hash && inDec) decHashes++;
        if (k == Tok::Comma && !inDec && i > firstPh && i < (dotPos >= 0 ? dotPos : lastPh + 1)) group = true;
    }
    const int decimals = decZeros + decHashes;
    roundDecimal(number, decimals);
    const bool nonZero = !number.isZero();
    QString intDigits = number.intDigits;
    QString decDigits = number.fracDigits;
    // Optional trailing decimals vanish when zero; the decimal sign stays.
    while (decDigits.size() > decZeros && decDigits.endsWith(QLatin1Char('0'))) decDigits.chop(1);
    if (intDigits == QLatin1String("0") && intZeros == 0) intDigits.clear();
    while (intDigits.size() < intZeros) intDigits.prepend(QLatin1Char('0'));
    if (group) {
        QString g;
        int cnt = 0;
        for (int i = int(intDigits.size()) - 1; i >= 0; --i) {
            g.prepend(intDigits.at(i));
            if (++cnt % 3 == 0 && i > 0) g.prepend(loc.groupSeparator());
        }
        intDigits = g;
    }
    const bool negative = number.negative && !negativeSection && nonZero;
    // The number stands where its first placeholder (or the decimal point)
    // stands; literal text keeps its place before and after it.
    const int numberAt = firstPh < 0 ? dotPos : dotPos < 0 ? firstPh : std::min(firstPh, dotPos);
    QString out;
    for (int i = 0; i < toks.size(); ++i) {
        const auto& t = toks[i];
        if (t.kind == Tok::Lit) out += t.text;
        else if (t.kind == Tok::Percent) out += QLatin1Char('%');
        else if (i == numberAt) {
            if (negative) out += QLatin1Char('-');
            out += intDigits;
            if (dotPos >= 0) out += loc.decimalPoint() + decDigits;
        }
    }
    return out;
}

// The number a named format shows (a non-number raises 13).
Decimal numberOf(const Variant& v) {
    if (!std::isfinite(v.toDouble())) raiseRuntime(rt::Overflow);
    return decimalOf(v);
}

}  // namespace

QString Format(const Variant& v, const QString& pattern) {
    if (v.isNull() || v.isEmpty()) {
        QStringList s = sections(pattern);
        if (v.isNull() && s.size() >= 4) return formatNumber(Decimal(), s[3], false);
        if (v.isEmpty() && s.size() >= 3 && !pattern.isEmpty()) return formatNumber(Decimal(), s[2], false);
        if (v.isNull() || pattern.isEmpty()) return QString();
    }
    if (pattern.isEmpty()) return v.toString();
    const QString named = pattern.toLower();
    const QLocale& loc = regionalLocale();
    // A text that is neither a date nor a number shows as it is.
    const bool plainText = v.varType() == vbString && !v.isDate() && !v.isNumeric();
    static const QStringList namedFormats = {
        QStringLiteral("general date"), QStringLiteral("short date"), QStringLiteral("long date"),
        QStringLiteral("short time"),   QStringLiteral("long time"),  QStringLiteral("general number"),
        QStringLiteral("fixed"),        QStringLiteral("standard"),   QStringLiteral("percent")};
    if (plainText && namedFormats.contains(named)) return v.rawString();
    if (named == QLatin1String("general date")) return Variant::date(v.toDate()).toString();
    if (named == QLatin1String("short date")) return formatDate(v.toDate(), QStringLiteral("dd/mm/yyyy"));
    if (named == QLatin1String("long date")) return loc.toString(v.toDateTime().date(), QLocale::LongFormat);
    if (named == QLatin1String("short time")) return formatDate(v.toDate(), QStringLiteral("hh:nn"));
    if (named == QLatin1String("long time")) return formatDate(v.toDate(), QStringLiteral("hh:nn:ss"));
    if (named == QLatin1String("general number")) return Variant(v.toDouble()).toString();
    if (named == QLatin1String("fixed")) return formatNumber(numberOf(v), QStringLiteral("0.00"), false);
    if (named == QLatin1String("standard")) return formatNumber(numberOf(v), QStringLiteral("#,##0.00"), false);
    if (named == QLatin1String("percent")) return formatNumber(numberOf(v), QStringLiteral("0.00%"), false);

    if (looksLikeDatePattern(pattern)) {
        if (v.varType() == vbString && !v.isDate() && !v.isNumeric()) return v.rawString();
        return formatDate(v.toDate(), pattern);
    }
    if (v.varType() == vbString && !v.isNumeric()) return v.rawString();
    if (const double d = v.toDouble(); !std::isfinite(d)) return Variant(d).toString();
    const Decimal number = decimalOf(v);
    QStringList s = sections(pattern);
    if (number.negative && s.size() >= 2 && !s[1].isEmpty()) return formatNumber(number, s[1], true);
    if (number.isZero() && s.size() >= 3 && !s[2].isEmpty()) return formatNumber(number, s[2], false);
    return formatNumber(number, s[0], false);
}

}  // namespace kv
