// The runtime's Format function, for the patterns the components use.
#include "platform/object/ComError.h"
#include "platform/object/Regional.h"
#include "platform/object/Runtime.h"
#include "platform/object/Variant.h"

#include <QHash>
#include <QStringList>

#include <cmath>

namespace kv {

namespace {

[[noreturn]] void cannotFormat() { raiseRuntime(rt::InvalidProcedureCall); }

bool isDateToken(QChar c) {
    switch (c.toLower().unicode()) {
    case 'd':
    case 'm':
    case 'y':
    case 'h':
    case 'n':
    case 's':
    case 'w':
    case 'q':
    case 'c':
    case 't': return true;
    default: return false;
    }
}

bool startsWithCi(const QString& p, int at, QLatin1StringView word) {
    return p.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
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

// What a pattern formats, by its unquoted characters: digit placeholders
// make a number pattern, "@" and "&" (or only "<", ">", "!") a text
// pattern, date letters a date pattern.
enum class PatternKind { Number, Date, Text };

PatternKind kindOf(const QString& p) {
    bool quoted = false;
    bool date = false, textPlaceholder = false, textFlag = false;
    for (int i = 0; i < p.size(); ++i) {
        QChar c = p.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) return PatternKind::Number;
        if (c == QLatin1Char('@') || c == QLatin1Char('&')) textPlaceholder = true;
        else if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('!')) textFlag = true;
        else if (isDateToken(c)) date = true;
    }
    if (textPlaceholder) return PatternKind::Text;
    if (date) return PatternKind::Date;
    if (textFlag) return PatternKind::Text;
    return PatternKind::Number;
}

// Names as the regional settings abbreviate them, without CLDR's dots:
// the first three letters of the month ("Feb", "Mär", "Okt") and the
// short day name ("Mi", "Sun").
QString shortMonthName(int month) { return regionalLocale().monthName(month, QLocale::LongFormat).left(3); }
QString shortDayName(int dayOfWeek) {
    QString name = regionalLocale().dayName(dayOfWeek, QLocale::ShortFormat);
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    return name;
}

// True when the regional time format counts hours from 1 to 12.
bool regionalTwelveHour() {
    const QString f = regionalLocale().timeFormat(QLocale::ShortFormat);
    return f.contains(QLatin1Char('A')) || f.contains(QLatin1Char('a'));
}

// Weeks as "w" and "ww" count them: first day of the week, first week of the year.
struct WeekRule {
    int firstDayOfWeek = 1;
    int firstWeekOfYear = 1;
};

QString formatDate(double day, const QString& p, WeekRule week = {});

// The regional short date with a four-digit year.
QString shortDate(const QDate& d) {
    const QLocale& loc = regionalLocale();
    QString f = loc.dateFormat(QLocale::ShortFormat);
    if (!f.contains(QLatin1String("yyyy"))) f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return loc.toString(d, f);
}
QString longDate(const QDate& d) { return regionalLocale().toString(d, QLocale::LongFormat); }
QString longTime(double day) {
    return formatDate(day, regionalTwelveHour() ? QStringLiteral("h:nn:ss AMPM") : QStringLiteral("hh:nn:ss"));
}

QString formatDate(double day, const QString& p, WeekRule week) {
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
            if (startsWithCi(p, k, QLatin1StringView("AM/PM")) || startsWithCi(p, k, QLatin1StringView("A/P")) ||
                startsWithCi(p, k, QLatin1StringView("AMPM")))
                twelveHour = true;
        }
    }
    int i = 0;
    auto run = [&](QChar ch) {
        int n = 0;
        while (i + n < p.size() && p.at(i + n).toLower() == ch) ++n;
        return n;
    };
    auto twoDigits = [](int v, bool pad) {
        return pad ? QString::number(v).rightJustified(2, QLatin1Char('0')) : QString::number(v);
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
        if (startsWithCi(p, i, QLatin1StringView("AM/PM"))) {
            // Written as in the pattern: "AM/PM" upper case, "am/pm" lower.
            const QString ampm = t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            out += p.at(i).isLower() ? ampm.toLower() : ampm;
            i += 5;
            continue;
        }
        if (startsWithCi(p, i, QLatin1StringView("A/P"))) {
            const QChar ap = t.hour() < 12 ? QLatin1Char('A') : QLatin1Char('P');
            out += p.at(i).isLower() ? ap.toLower() : ap;
            i += 3;
            continue;
        }
        if (startsWithCi(p, i, QLatin1StringView("AMPM"))) {
            // The regional settings' own designators.
            out += t.hour() < 12 ? loc.amText() : loc.pmText();
            i += 4;
            continue;
        }
        int n = 1;
        switch (lc.unicode()) {
        case 'c': out += Variant::date(day).toString(); break;
        case 'd':
            n = run(lc);
            if (n >= 6) out += longDate(d);
            else if (n == 5) out += shortDate(d);
            else if (n == 4) out += loc.dayName(d.dayOfWeek(), QLocale::LongFormat);
            else if (n == 3) out += shortDayName(d.dayOfWeek());
            else out += twoDigits(d.day(), n == 2);
            afterHour = false;
            break;
        case 'm':
            n = run(lc);
            if (afterHour && n <= 2) out += twoDigits(t.minute(), n == 2);
            else if (n >= 4) out += loc.monthName(d.month(), QLocale::LongFormat);
            else if (n == 3) out += shortMonthName(d.month());
            else out += twoDigits(d.month(), n == 2);
            afterHour = false;
            break;
        case 'y':
            n = run(lc);
            if (n >= 3) out += QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
            else if (n == 2) out += QString::number(d.year() % 100).rightJustified(2, QLatin1Char('0'));
            else out += QString::number(d.dayOfYear());
            afterHour = false;
            break;
        case 'h': {
            n = run(lc);
            int hour = t.hour();
            if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
            out += twoDigits(hour, n >= 2);
            afterHour = true;
            break;
        }
        case 'n':
            n = run(lc);
            out += twoDigits(t.minute(), n >= 2);
            afterHour = false;
            break;
        case 's':
            n = run(lc);
            out += twoDigits(t.second(), n >= 2);
            afterHour = false;
            break;
        case 't':
            n = run(lc);
            if (n != 5) cannotFormat();
            out += longTime(day);
            break;
        case 'w':
            n = run(lc);
            // By default weeks begin on Sunday and week 1 is the one holding 1 January.
            if (n >= 2) out += QString::number(weekOfYear(d, week.firstDayOfWeek, week.firstWeekOfYear));
            else out += QString::number(dayOfWeek(d, week.firstDayOfWeek));
            afterHour = false;
            break;
        case 'q': out += QString::number((d.month() - 1) / 3 + 1); break;
        case '/':
            out += loc.dateFormat(QLocale::ShortFormat).contains(QLatin1Char('.')) ? QStringLiteral(".")
                                                                                   : QStringLiteral("/");
            break;
        case ':': out += QLatin1Char(':'); break;
        default:
            // A letter that is no date or time token (an era, a localised
            // calendar, a misspelt named format) would print as wrong text.
            if (c.isLetter()) cannotFormat();
            out += c;
            break;
        }
        i += n;
    }
    return out;
}

// A text pattern: "@" a character or a blank, "&" a character or nothing,
// "<" lower case, ">" upper case, "!" fills from the left (by default the
// placeholders take the text's last characters, surplus characters stand
// in front).
QString formatText(const QString& text, const QString& p) {
    struct Tok {
        bool placeholder;
        QChar ch;
        QString literal;
    };
    QVector<Tok> toks;
    bool lower = false, upper = false, leftToRight = false;
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p.at(i);
        if (c == QLatin1Char('"')) {
            int j = p.indexOf(QLatin1Char('"'), i + 1);
            if (j < 0) j = int(p.size());
            toks.push_back({false, {}, p.mid(i + 1, j - i - 1)});
            i = j;
        } else if (c == QLatin1Char('\\') && i + 1 < p.size()) {
            toks.push_back({false, {}, QString(p.at(++i))});
        } else if (c == QLatin1Char('@') || c == QLatin1Char('&')) {
            toks.push_back({true, c, {}});
        } else if (c == QLatin1Char('<')) {
            lower = true;
            upper = false;
        } else if (c == QLatin1Char('>')) {
            upper = true;
            lower = false;
        } else if (c == QLatin1Char('!')) {
            leftToRight = true;
        } else {
            toks.push_back({false, {}, QString(c)});
        }
    }
    const QString value = lower ? text.toLower() : upper ? text.toUpper() : text;
    qsizetype placeholders = 0;
    for (const Tok& t : toks) placeholders += t.placeholder ? 1 : 0;
    if (placeholders == 0) {
        QString out = value;
        for (const Tok& t : toks) out += t.literal;
        return out;
    }
    // Index in `value` of the first placeholder's character (may be < 0).
    qsizetype next = leftToRight ? 0 : value.size() - placeholders;
    QString out;
    qsizetype seen = 0;
    for (const Tok& t : toks) {
        if (!t.placeholder) {
            out += t.literal;
            continue;
        }
        if (seen == 0 && !leftToRight && next > 0) {
            out += value.left(next);  // surplus characters stand in front
        }
        if (next >= 0 && next < value.size()) out += value.at(next);
        else if (t.ch == QLatin1Char('@')) out += QLatin1Char(' ');
        ++next;
        if (++seen == placeholders && leftToRight && next < value.size()) out += value.mid(next);
    }
    return out;
}

// A number as exact decimal digits without its sign: what the runtime
// formats. A Double counts with 15 significant digits and a Single with 7,
// as the runtime converts them; Currency and the integer types are exact.
struct Digits {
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

Digits decimalOfDouble(double value, int significant) {
    Digits out;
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

Digits decimalOf(const Variant& v) {
    Digits out;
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
    case vbDecimal: {
        const QString text = v.rawDecimal().toText(QLatin1Char('.'));
        out.negative = text.startsWith(QLatin1Char('-'));
        const QStringView digits = QStringView(text).mid(out.negative ? 1 : 0);
        const qsizetype point = digits.indexOf(QLatin1Char('.'));
        out.intDigits = (point < 0 ? digits : digits.left(point)).toString();
        if (point >= 0) out.fracDigits = digits.mid(point + 1).toString();
        return out;
    }
    case vbSingle: return decimalOfDouble(double(v.rawSingle()), 7);
    default: return decimalOfDouble(v.toDouble(), 15);
    }
}

// Rounds the fraction to `decimals` digits, half away from zero.
void roundDecimal(Digits& d, int decimals) {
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

// Moves the decimal point `places` to the left (thousands scaling) or, with
// a negative count, to the right (percent).
void shiftPoint(Digits& d, int places) {
    if (places > 0) {
        QString i = d.intDigits.rightJustified(places + 1, QLatin1Char('0'));
        d.fracDigits = i.right(places) + d.fracDigits;
        d.intDigits = i.left(i.size() - places);
    } else if (places < 0) {
        const QString f = d.fracDigits.leftJustified(-places, QLatin1Char('0'));
        d.intDigits += f.left(-places);
        d.fracDigits = f.mid(-places);
    }
    while (d.intDigits.size() > 1 && d.intDigits.startsWith(QLatin1Char('0'))) d.intDigits.remove(0, 1);
}

// Scientific notation: `intPlaces` digits before the point, the exponent
// of ten that the shift took. Zero has exponent 0.
int toScientific(Digits& d, int intPlaces, int decimals) {
    if (d.isZero()) {
        roundDecimal(d, decimals);
        return 0;
    }
    const QString all = d.intDigits + d.fracDigits;
    qsizetype lead = 0;
    while (lead < all.size() && all.at(lead) == QLatin1Char('0')) ++lead;
    // The first significant digit moves to the position of the first place.
    int exponent = int(d.intDigits.size() - lead) - intPlaces;
    shiftPoint(d, exponent);
    roundDecimal(d, decimals);
    if (d.intDigits.size() > intPlaces && d.intDigits != QLatin1String("0")) {  // 9.995 rounded to 10.00
        shiftPoint(d, 1);
        ++exponent;
        roundDecimal(d, decimals);
    }
    return exponent;
}

QString formatNumber(Digits number, QString p, bool negativeSection) {
    const QLocale& loc = regionalLocale();
    // Literal segments and placeholders.
    struct Tok {
        enum Kind { Lit, Zero, Hash, Dot, Comma, Percent, Exp } kind;
        QString text;
    };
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
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < p.size() &&
                   (p.at(i + 1) == QLatin1Char('+') || p.at(i + 1) == QLatin1Char('-'))) {
            toks.push_back({Tok::Exp, p.mid(i, 2)});
            ++i;
        } else if (c == QLatin1Char('0')) toks.push_back({Tok::Zero, {}});
        else if (c == QLatin1Char('#')) toks.push_back({Tok::Hash, {}});
        else if (c == QLatin1Char('.')) toks.push_back({Tok::Dot, {}});
        else if (c == QLatin1Char(',')) toks.push_back({Tok::Comma, {}});
        else if (c == QLatin1Char('%')) toks.push_back({Tok::Percent, {}});
        else toks.push_back({Tok::Lit, QString(c)});
    }
    int expPos = -1;
    for (int i = 0; i < toks.size(); ++i)
        if (toks[i].kind == Tok::Exp && expPos < 0) expPos = i;
    // The mantissa's tokens end at the exponent.
    const int mantissaEnd = expPos < 0 ? int(toks.size()) : expPos;
    int dotPos = -1, firstPh = -1;
    bool percent = false;
    for (int i = 0; i < mantissaEnd; ++i) {
        auto k = toks[i].kind;
        if ((k == Tok::Zero || k == Tok::Hash) && firstPh < 0) firstPh = i;
        if (k == Tok::Dot && dotPos < 0) dotPos = i;
        if (k == Tok::Percent) percent = true;
    }
    if (firstPh < 0 && dotPos < 0) {
        // No placeholders: the pattern is literal text.
        QString out;
        for (auto& t : toks)
            out += t.kind == Tok::Lit || t.kind == Tok::Exp ? t.text
                   : t.kind == Tok::Percent                 ? QStringLiteral("%")
                                                            : QString();
        return out;
    }
    if (percent) shiftPoint(number, -2);
    const int intEnd = dotPos >= 0 ? dotPos : mantissaEnd;
    int intZeros = 0, intPlaces = 0, decZeros = 0, decHashes = 0, scale = 0;
    bool group = false;
    for (int i = 0; i < mantissaEnd; ++i) {
        auto k = toks[i].kind;
        const bool inDec = dotPos >= 0 && i > dotPos;
        if (k == Tok::Zero) (inDec ? decZeros : intZeros)++;
        if ((k == Tok::Zero || k == Tok::Hash) && !inDec) ++intPlaces;
        if (k == Tok::Hash && inDec) decHashes++;
        if (k == Tok::Comma && !inDec && i > firstPh && i < intEnd) {
            // A separator between digit places groups thousands; one after
            // the last digit place of the integer part divides by 1000.
            bool placeFollows = false;
            for (int j = i + 1; j < intEnd; ++j)
                if (toks[j].kind == Tok::Zero || toks[j].kind == Tok::Hash) placeFollows = true;
            if (placeFollows) group = true;
            else ++scale;
        }
    }
    if (scale > 0) shiftPoint(number, 3 * scale);
    const int decimals = decZeros + decHashes;
    int exponent = 0;
    if (expPos >= 0) exponent = toScientific(number, std::max(intPlaces, 1), decimals);
    else roundDecimal(number, decimals);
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
        if (i >= mantissaEnd) {
            if (i == expPos) {
                // "E+" always shows the exponent's sign, "E-" only a minus.
                out += t.text.at(0);
                if (exponent < 0) out += QLatin1Char('-');
                else if (t.text.at(1) == QLatin1Char('+')) out += QLatin1Char('+');
                int expZeros = 0;
                int j = i + 1;
                for (; j < toks.size() && (toks[j].kind == Tok::Zero || toks[j].kind == Tok::Hash); ++j)
                    expZeros += toks[j].kind == Tok::Zero ? 1 : 0;
                const QString digits = QString::number(std::abs(exponent));
                out += exponent == 0 && expZeros == 0 ? QString() : digits.rightJustified(expZeros, QLatin1Char('0'));
                for (; j < toks.size(); ++j) out += toks[j].kind == Tok::Percent ? QStringLiteral("%") : toks[j].text;
                break;
            }
            continue;
        }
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
Digits numberOf(const Variant& v) {
    if (!std::isfinite(v.toDouble())) raiseRuntime(rt::Overflow);
    return decimalOf(v);
}

// The regional currency format: grouped, two decimals, the symbol where
// the regional settings put it.
QString currencyText(const Variant& v) {
    const QLocale& loc = regionalLocale();
    const QString amount = formatNumber(numberOf(v), QStringLiteral("#,##0.00"), false);
    const QString symbol = loc.currencySymbol(QLocale::CurrencySymbol);
    if (loc.toCurrencyString(1.0).startsWith(symbol)) {
        if (amount.startsWith(QLatin1Char('-'))) return QLatin1Char('-') + symbol + amount.mid(1);
        return symbol + amount;
    }
    return amount + QLatin1Char(' ') + symbol;
}

enum class Named {
    None,
    GeneralNumber,
    Currency,
    Fixed,
    Standard,
    Percent,
    Scientific,
    YesNo,
    TrueFalse,
    OnOff,
    GeneralDate,
    LongDate,
    MediumDate,
    ShortDate,
    LongTime,
    MediumTime,
    ShortTime
};

Named namedFormat(const QString& pattern) {
    static const QHash<QString, Named> names = {
        {QStringLiteral("general number"), Named::GeneralNumber},
        {QStringLiteral("currency"), Named::Currency},
        {QStringLiteral("fixed"), Named::Fixed},
        {QStringLiteral("standard"), Named::Standard},
        {QStringLiteral("percent"), Named::Percent},
        {QStringLiteral("scientific"), Named::Scientific},
        {QStringLiteral("yes/no"), Named::YesNo},
        {QStringLiteral("true/false"), Named::TrueFalse},
        {QStringLiteral("on/off"), Named::OnOff},
        {QStringLiteral("general date"), Named::GeneralDate},
        {QStringLiteral("long date"), Named::LongDate},
        {QStringLiteral("medium date"), Named::MediumDate},
        {QStringLiteral("short date"), Named::ShortDate},
        {QStringLiteral("long time"), Named::LongTime},
        {QStringLiteral("medium time"), Named::MediumTime},
        {QStringLiteral("short time"), Named::ShortTime},
    };
    return names.value(pattern.trimmed().toLower(), Named::None);
}

QString formatNamed(const Variant& v, Named named) {
    const auto flag = [&](const char* yes, const char* no) {
        return QString::fromLatin1(v.toDouble() != 0 ? yes : no);
    };
    switch (named) {
    case Named::GeneralNumber:
        // a Single with its own seven digits, as CStr shows it
        if (v.varType() == vbCurrency || v.varType() == vbDecimal || v.varType() == vbSingle) return v.toString();
        return Variant(v.toDouble()).toString();
    case Named::Currency: return currencyText(v);
    case Named::Fixed: return formatNumber(numberOf(v), QStringLiteral("0.00"), false);
    case Named::Standard: return formatNumber(numberOf(v), QStringLiteral("#,##0.00"), false);
    case Named::Percent: return formatNumber(numberOf(v), QStringLiteral("0.00%"), false);
    case Named::Scientific: return formatNumber(numberOf(v), QStringLiteral("0.00E+00"), false);
    case Named::YesNo: return flag("Yes", "No");
    case Named::TrueFalse: return flag("True", "False");
    case Named::OnOff: return flag("On", "Off");
    case Named::GeneralDate: return Variant::date(v.toDate()).toString();
    case Named::LongDate: return longDate(v.toDateTime().date());
    case Named::MediumDate: return formatDate(v.toDate(), QStringLiteral("dd-mmm-yy"));
    case Named::ShortDate: return shortDate(v.toDateTime().date());
    case Named::LongTime: return longTime(v.toDate());
    case Named::MediumTime: return formatDate(v.toDate(), QStringLiteral("hh:nn AM/PM"));
    case Named::ShortTime: return formatDate(v.toDate(), QStringLiteral("hh:nn"));
    case Named::None: break;
    }
    return QString();
}

}  // namespace

bool formatShowsDate(const QString& pattern) {
    switch (namedFormat(pattern)) {
    case Named::None: return kindOf(sections(pattern).constFirst()) == PatternKind::Date;
    case Named::GeneralDate:
    case Named::LongDate:
    case Named::MediumDate:
    case Named::ShortDate:
    case Named::LongTime:
    case Named::MediumTime:
    case Named::ShortTime: return true;
    default: return false;
    }
}

int weekOfYear(const QDate& date, int firstDayOfWeek, int firstWeekOfYear) {
    const QLocale& loc = regionalLocale();
    if (firstDayOfWeek == 0) firstDayOfWeek = loc.firstDayOfWeek() % 7 + 1;  // the regional setting
    if (firstWeekOfYear == 0)
        firstWeekOfYear = loc.firstDayOfWeek() == Qt::Monday ? 2 : 1;  // ISO weeks where weeks begin on Monday
    if (firstDayOfWeek < 1 || firstDayOfWeek > 7 || firstWeekOfYear < 1 || firstWeekOfYear > 3) cannotFormat();
    // Days since the week's first day (0 to 6).
    const auto intoWeek = [&](const QDate& d) { return (d.dayOfWeek() % 7 + 1 - firstDayOfWeek + 7) % 7; };
    const auto firstWeekStart = [&](int year) {
        const QDate jan1(year, 1, 1);
        const int into = intoWeek(jan1);
        QDate start = jan1.addDays(-into);
        if ((firstWeekOfYear == 2 && into > 3) || (firstWeekOfYear == 3 && into > 0)) start = start.addDays(7);
        return start;
    };
    QDate start = firstWeekStart(date.year());
    if (date < start) start = firstWeekStart(date.year() - 1);
    // The last days of December can belong to week 1 of the next year (where
    // week 1 is the first with four days of the new year).
    if (firstWeekOfYear == 2 && date >= firstWeekStart(date.year() + 1)) return 1;
    return int(start.daysTo(date) / 7) + 1;
}

int dayOfWeek(const QDate& date, int firstDayOfWeek) {
    if (firstDayOfWeek == 0) firstDayOfWeek = regionalLocale().firstDayOfWeek() % 7 + 1;
    if (firstDayOfWeek < 1 || firstDayOfWeek > 7) cannotFormat();
    return (date.dayOfWeek() % 7 + 1 - firstDayOfWeek + 7) % 7 + 1;
}

QString Format(const Variant& v, const QString& pattern) { return Format(v, pattern, vbSunday, vbFirstJan1); }

QString Format(const Variant& v, const QString& pattern, int firstDayOfWeek, int firstWeekOfYear) {
    const WeekRule week{firstDayOfWeek, firstWeekOfYear};
    if (week.firstDayOfWeek < 0 || week.firstDayOfWeek > 7 || week.firstWeekOfYear < 0 || week.firstWeekOfYear > 3)
        cannotFormat();
    const QStringList s = sections(pattern);
    // A text pattern's second section shows Null and the empty text.
    if (kindOf(s[0]) == PatternKind::Text) {
        if (v.isNull() || (v.isEmpty() && !pattern.isEmpty()) || (v.varType() == vbString && v.rawString().isEmpty()))
            return s.size() >= 2 ? formatText(QString(), s[1]) : v.isNull() ? QString() : formatText(QString(), s[0]);
        return formatText(v.toString(), s[0]);
    }
    if (v.isNull() || v.isEmpty()) {
        if (v.isNull() && s.size() >= 4) return formatNumber(Digits(), s[3], false);
        if (v.isEmpty() && s.size() >= 3 && !pattern.isEmpty()) return formatNumber(Digits(), s[2], false);
        if (v.isNull() || pattern.isEmpty()) return QString();
    }
    if (pattern.isEmpty()) return v.toString();
    // A text that is neither a date nor a number shows as it is.
    const bool plainText = v.varType() == vbString && !v.isDate() && !v.isNumeric();
    if (const Named named = namedFormat(pattern); named != Named::None) {
        if (plainText) return v.rawString();
        return formatNamed(v, named);
    }
    if (kindOf(pattern) == PatternKind::Date) {
        if (plainText) return v.rawString();
        return formatDate(v.toDate(), pattern, week);
    }
    if (v.varType() == vbString && !v.isNumeric()) return v.rawString();
    if (const double d = v.toDouble(); !std::isfinite(d)) return Variant(d).toString();
    const Digits number = decimalOf(v);
    if (number.negative && s.size() >= 2 && !s[1].isEmpty()) return formatNumber(number, s[1], true);
    if (number.isZero() && s.size() >= 3 && !s[2].isEmpty()) return formatNumber(number, s[2], false);
    return formatNumber(number, s[0], false);
}

}  // namespace kv
