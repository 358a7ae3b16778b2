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
            out += t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += 5;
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
            out += n >= 2 ? QString::number(t.hour()).rightJustified(2, QLatin1Char('0')) : QString::number(t.hour());
            afterHour = true;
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
            if (n >= 2) out += QString::number(d.weekNumber());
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

QString formatNumber(double value, QString p, bool negativeSection) {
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
    if (percent) value *= 100;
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
    double scaled = std::fabs(value) * std::pow(10.0, decimals);
    double rounded = std::floor(scaled + 0.5 + 1e-9 * scaled);  // half away from zero
    QString digits = QString::number(rounded, 'f', 0);
    while (digits.size() <= decimals) digits.prepend(QLatin1Char('0'));
    QString intDigits = digits.left(digits.size() - decimals);
    QString decDigits = digits.right(decimals);
    // Optional trailing decimals vanish when zero.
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
    const bool negative = value < 0 && !negativeSection && rounded != 0;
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
            if (!decDigits.isEmpty()) out += loc.decimalPoint() + decDigits;
        }
    }
    return out;
}

}  // namespace

QString Format(const Variant& v, const QString& pattern) {
    if (v.isNull() || v.isEmpty()) {
        QStringList s = sections(pattern);
        if (v.isNull() && s.size() >= 4) return formatNumber(0, s[3], false);
        if (v.isEmpty() && s.size() >= 3 && !pattern.isEmpty()) return formatNumber(0, s[2], false);
        if (v.isNull() || pattern.isEmpty()) return QString();
    }
    if (pattern.isEmpty()) return v.toString();
    const QString named = pattern.toLower();
    const QLocale& loc = regionalLocale();
    if (named == QLatin1String("general date")) return Variant::date(v.toDate()).toString();
    if (named == QLatin1String("short date")) return formatDate(v.toDate(), QStringLiteral("dd/mm/yyyy"));
    if (named == QLatin1String("long date")) return loc.toString(v.toDateTime().date(), QLocale::LongFormat);
    if (named == QLatin1String("short time")) return formatDate(v.toDate(), QStringLiteral("hh:nn"));
    if (named == QLatin1String("long time")) return formatDate(v.toDate(), QStringLiteral("hh:nn:ss"));
    if (named == QLatin1String("general number")) return Variant(v.toDouble()).toString();
    if (named == QLatin1String("fixed")) return formatNumber(v.toDouble(), QStringLiteral("0.00"), false);
    if (named == QLatin1String("standard")) return formatNumber(v.toDouble(), QStringLiteral("#,##0.00"), false);
    if (named == QLatin1String("percent")) return formatNumber(v.toDouble(), QStringLiteral("0.00%"), false);

    if (looksLikeDatePattern(pattern)) {
        if (v.varType() == vbString && !v.isDate() && !v.isNumeric()) return v.rawString();
        return formatDate(v.toDate(), pattern);
    }
    if (v.varType() == vbString && !v.isNumeric()) return v.rawString();
    const double d = v.toDouble();
    QStringList s = sections(pattern);
    if (d < 0 && s.size() >= 2 && !s[1].isEmpty()) return formatNumber(-d, s[1], true);
    if (d == 0 && s.size() >= 3 && !s[2].isEmpty()) return formatNumber(d, s[2], false);
    return formatNumber(d, s[0], false);
}

}  // namespace kv
