/*
 * Tests the pure date rules that complete typed text into day, month or week values, convert
 * between stored and shown forms, count ISO weeks and step months and weeks. Every function under
 * test takes the current date as an argument, so each case fixes that date and the expected
 * results stay stable. The completers share one signature, so a single helper runs a table of
 * cases through any of them.
 */
#include "controls/input/DateRules.h"

#include <gtest/gtest.h>

using namespace kvBasCtl;

namespace {

// Two fixed current dates. Results that depend on the current year differ between them, for
// example where a two-digit year falls into the window.
const QDate k2024(2024, 6, 15);
const QDate k2026(2026, 12, 12);

// One completion case: the typed text, the current date passed to the completer and the exact text
// it must return.
struct Case {
    const char* typed;
    QDate today;
    const char* expected;
};

// Runs every case through the given completer and compares the returned text. The message names
// the typed text and the current year, so a failing row can be found in the table.
void expectAll(QString (*complete)(const QString&, const QDate&), std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(complete(QString::fromUtf8(c.typed), c.today), QString::fromUtf8(c.expected))
            << "typed '" << c.typed << "' in " << c.today.year();
}

}  // namespace

TEST(DateRules, CompleteDateSplitsBoundsAndFillsTheYear) {
    // Day and month are raised to at least 1 and then bounded. Months above 12 become 12, and days
    // above the month's length become its last day, so "29.2.23" gives 28.02.2023. Text without
    // dots is cut into two-digit parts, with the rest taken as the year: "121299" gives 12, 12 and
    // 99. Only a leading number counts ("7a" is 7). A year part that does not start with a digit
    // falls back to the current year. Two-digit years up to ten above the current two-digit year
    // stay in this century: with 2024, 34 gives 2034 and 35 gives 1935.
    expectAll(&CompleteDate, {
        // abbreviations
        {"1.3.", k2024, "01.03.2024"},
        {"1.3", k2024, "01.03.2024"},
        {"1.3.", k2026, "01.03.2026"},
        {"13", k2024, "13.01.2024"},
        {"", k2026, "01.01.2026"},
        {"0.0.0", k2024, "01.01.2020"},
        {"0.0.0", k2026, "01.01.2020"},
        // parts without dots: two digits each, the rest is the year
        {"010324", k2026, "01.03.2024"},
        {"123", k2024, "12.03.2024"},
        {"121299", k2024, "12.12.1999"},
        {"1234567", k2024, "12.12.2567"},
        {"1.3.24.7", k2026, "01.03.2024"},
        // month and day bounds, leap years
        {"29.2.23", k2024, "28.02.2023"},
        {"29.2.24", k2026, "29.02.2024"},
        {"31.4.2024", k2024, "30.04.2024"},
        {"31.12.99", k2024, "31.12.1999"},
        {"31.02.23", k2024, "28.02.2023"},
        {"29.2.1900", k2024, "28.02.1900"},
        {"29.2.2000", k2024, "29.02.2000"},
        {"5.13.24", k2024, "05.12.2024"},
        // numbers of parts: leading number, absolute value
        {"-5.3.", k2024, "05.03.2024"},
        {"7a.3.", k2024, "07.03.2024"},
        {"x.y.", k2024, "01.01.2024"},
        {"1/2/24", k2024, "01.02.2024"},
        // year rules: the two-digit window moves with the current year
        {"1.1.34", k2024, "01.01.2034"},
        {"1.1.35", k2024, "01.01.1935"},
        {"1.1.36", k2026, "01.01.2036"},
        {"1.1.37", k2026, "01.01.1937"},
        {"1.1.5", k2024, "01.01.2025"},
        {"1.1.98", k2024, "01.01.1998"},
        {"1.1.123", k2024, "01.01.2123"},
        {"1.1.-3", k2024, "01.01.2024"},
        {"1.1.24x", k2026, "01.01.2026"},
        {"1.1.+5", k2024, "01.01.2024"},
        {"1.1. 5", k2024, "01.01.2024"},
        // four-digit years below 100 stay dates of the right shape
        {"29.2.0000", k2024, "29.02.0000"},
        {"31.2.0050", k2024, "28.02.0050"},
    });
}

TEST(DateRules, CompleteMonthAndWeek) {
    // A month above 12 becomes 12. "324" splits into 32 and 4, which gives 12.2024, while a year
    // of "5" with the 2024 date gives 2025.
    expectAll(&CompleteMonth, {
        {"3", k2024, "03.2024"},
        {"13.5", k2024, "12.2025"},
        {"0", k2026, "01.2026"},
        {"3.24", k2026, "03.2024"},
        {"324", k2026, "12.2024"},
        {"3.24.99", k2026, "03.2024"},
        {"", k2026, "01.2026"},
    });
    // Week 53 survives only in years that have 53 ISO weeks, and otherwise becomes 52. A bare "53"
    // takes the current year, so 2026 keeps it and 2024 does not. Week 0 becomes 1.
    expectAll(&CompleteWeek, {
        {"0.2024", k2024, "01.2024"},
        {"60.24", k2024, "52.2024"},
        {"53.2026", k2024, "53.2026"},
        {"53.2021", k2024, "52.2021"},
        {"53.2020", k2024, "53.2020"},
        {"53", k2026, "53.2026"},
        {"53", k2024, "52.2024"},
        {"5.2024", k2026, "05.2024"},
    });
}

TEST(DateRules, WeeksInYearFollowIsoWeeks) {
    // A year has 53 ISO weeks when it starts on a Thursday, or is a leap year starting on a
    // Wednesday. 2026 starts on a Thursday, and 2020 is a leap year starting on a Wednesday. Text
    // that is not a number gives 0.
    const std::pair<const char*, int> cases[] = {
        {"2020", 53}, {"2021", 52}, {"2026", 53}, {"2027", 52}, {"2015", 53},
        {"2004", 53}, {"2000", 52}, {"1998", 53}, {"9999", 52}, {"abc", 0}, {"", 0},
    };
    for (const auto& [year, weeks] : cases) EXPECT_EQ(WeeksInYear(QString::fromLatin1(year)), weeks) << year;
}

TEST(DateRules, LastDayOfMonth) {
    // The text is parsed as day.month.year. An impossible day such as 31.2 makes the whole value
    // invalid instead of being bounded. 1900 is not a leap year by the century rule.
    const std::pair<const char*, QDate> cases[] = {
        {"01.2.2024", QDate(2024, 2, 29)}, {"01.2.2023", QDate(2023, 2, 28)},
        {"01.12.2024", QDate(2024, 12, 31)}, {"01.4.2026", QDate(2026, 4, 30)},
        {"01.2.1900", QDate(1900, 2, 28)},
    };
    for (const auto& [text, last] : cases) EXPECT_EQ(LastDayOfMonth(QString::fromLatin1(text)), last) << text;
    EXPECT_FALSE(LastDayOfMonth(QStringLiteral("kein Datum")).isValid());
    EXPECT_FALSE(LastDayOfMonth(QStringLiteral("31.2.2024")).isValid());
}

TEST(DateRules, StoredFormsAndShownTexts) {
    struct Form {
        const char* stored;
        int kind;
        const char* shown;
    };
    // Stored values are yyyymmdd with an optional hhmmss part, yyyymm for months and yyyyww for
    // weeks. A full date shown as a month keeps only month and year. A bare year shows as 1
    // January, and an empty value stays empty.
    const Form shows[] = {
        {"20240315000000", kvDateTypeDate, "15.03.2024"},
        {"20240315", kvDateTypeDate, "15.03.2024"},
        {"202403", kvDateTypeMonth, "03.2024"},
        {"202409", kvDatetypeWeek, "09.2024"},
        {"20240315000000", kvDateTypeMonth, "03.2024"},
        {"2024", kvDateTypeDate, "01.01.2024"},
        {"", kvDateTypeDate, ""},
    };
    for (const Form& f : shows)
        EXPECT_EQ(ShowValue(QString::fromLatin1(f.stored), f.kind, k2026), QString::fromLatin1(f.shown)) << f.stored;
    // Kind 7 matches none of the kinds, so the fourth argument is returned unchanged.
    EXPECT_EQ(ShowValue(QStringLiteral("20240315"), 7, k2026, QStringLiteral("as before")), QStringLiteral("as before"));

    // The reverse direction completes the typed text first. For example, "53" as a week with the
    // 2026 date becomes 202653, and dates gain a zero time part.
    const Form stores[] = {
        {"20240301000000", kvDateTypeDate, "1.3.24"},
        {"202403", kvDateTypeMonth, "3.24"},
        {"202653", kvDatetypeWeek, "53"},
        {"", kvDateTypeDate, ""},
    };
    for (const Form& f : stores)
        EXPECT_EQ(storedForm(QString::fromLatin1(f.shown), f.kind, k2026), QString::fromLatin1(f.stored)) << f.shown;
    // Unlike the stored form, the committed form of a date has no time part.
    EXPECT_EQ(committedForm(QStringLiteral("1.3.24"), kvDateTypeDate, k2026), QStringLiteral("20240301"));
    // For an unknown kind the fallback value comes back as given.
    EXPECT_EQ(storedForm(QStringLiteral("1.3"), 7, k2026, QStringLiteral("20200101")), QStringLiteral("20200101"));
}

TEST(DateRules, TodayInEachKind) {
    struct Case {
        QDate today;
        int kind;
        const char* text;
    };
    // Week texts use the ISO week-numbering year. 30 December 2024 is week 1 of 2025, and 1
    // January 2021 is week 53 of 2020.
    const Case cases[] = {
        {QDate(2024, 12, 30), kvDatetypeWeek, "01.2025"},
        {QDate(2021, 1, 1), kvDatetypeWeek, "53.2020"},
        {QDate(2025, 12, 31), kvDatetypeWeek, "01.2026"},
        {QDate(2026, 12, 28), kvDatetypeWeek, "53.2026"},
        {QDate(2026, 12, 12), kvDateTypeMonth, "12.2026"},
        {QDate(2026, 3, 5), kvDateTypeDate, "05.03.2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(todayText(c.kind, c.today), QString::fromLatin1(c.text)) << c.today.toString(Qt::ISODate).toStdString();
}

TEST(DateRules, SpinStepsCrossYearEnds) {
    // Steps wrap across year ends, but 12.9999 and 01.0100 are the bounds, so stepping past them
    // leaves the value unchanged.
    const std::tuple<const char*, int, const char*> months[] = {
        {"03.2024", +1, "04.2024"}, {"12.2024", +1, "01.2025"}, {"03.2024", -1, "02.2024"},
        {"01.2024", -1, "12.2023"}, {"12.9999", +1, "12.9999"}, {"01.0100", -1, "01.0100"},
    };
    for (const auto& [from, dir, to] : months)
        EXPECT_EQ(stepMonth(QString::fromLatin1(from), dir), QString::fromLatin1(to)) << from << " " << dir;
    const std::tuple<const char*, int, const char*> weeks[] = {
        {"52.2021", +1, "01.2022"}, {"52.2020", +1, "53.2020"}, {"53.2020", +1, "01.2021"},
        {"01.2021", -1, "53.2020"}, {"01.2022", -1, "52.2021"}, {"10.2024", -1, "09.2024"},
        {"01.0500", -1, "53.0499"},
    };
    for (const auto& [from, dir, to] : weeks)
        EXPECT_EQ(stepWeek(QString::fromLatin1(from), dir, k2026), QString::fromLatin1(to)) << from << " " << dir;
}
