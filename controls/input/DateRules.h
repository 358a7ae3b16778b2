#pragma once
// Date texts of the date input: what a user typed into a day, month or week
// field is completed to dd.mm.yyyy, mm.yyyy or ww.yyyy (ISO weeks), and
// converted between that text and the stored form (yyyymmdd000000, yyyymm,
// yyyyww). Pure functions: the current date comes in as an argument (the
// controls pass the clock service's date), none of them fails.
//
// Typed text is split into parts from the left: "." ends a part, and a part
// that already holds its limit (2 characters for day, month and week, 4 for
// the year) passes the next character on to the following part; characters
// beyond the last part are dropped. Day, month and week parts count by the
// number they start with (absolute value, 0 when none); a year part of 1 to
// 4 digits replaces as many rightmost digits of the current year, a
// two-digit year more than ten years ahead counts in the previous century,
// and anything else (blank, signs, letters) leaves the current year.
// Calendar arithmetic is proleptic Gregorian for every year 0..9999.

#include <QDate>
#include <QString>

namespace kvBasCtl {

enum kvDateTypeConstants : int {
    kvDateTypeDate = 0,
    kvDateTypeMonth = 1,
    kvDatetypeWeek = 2,
};

enum kvDateUpDownConstants : int {
    kvDateDown = 0,
    kvDateup = 1,
};

// The date the controls take as today (the clock service's date).
QDate clockToday();

QString CompleteDate(const QString& typed, const QDate& today);
QString CompleteMonth(const QString& typed, const QDate& today);
QString CompleteWeek(const QString& typed, const QDate& today);
// The completion of the kind; other kinds leave the text as it is.
QString completeFor(int dateType, const QString& typed, const QDate& today);

// The last day of the month of a day text "d.m.yyyy" (read day first): the
// day plus 31 days, moved to the 1st, less one day. Invalid when the text is
// no date.
QDate LastDayOfMonth(const QString& dayText);
// 52 or 53 (ISO weeks); 0 when the text is no year.
int WeeksInYear(const QString& year);
int weeksInYear(int year);
int daysInMonth(int year, int month);

// The shown text of a stored form; empty for an empty stored form. Other
// kinds give `unchanged`.
QString ShowValue(const QString& stored, int dateType, const QDate& today, const QString& unchanged = {});
// The stored form of a shown text (the day kind with "000000"); empty for
// an empty text. Other kinds give `unchanged`.
QString storedForm(const QString& shown, int dateType, const QDate& today, const QString& unchanged = {});
// The form an edit is committed with: the day kind without the time
// (yyyymmdd), month and week as storedForm.
QString committedForm(const QString& shown, int dateType, const QDate& today, const QString& unchanged = {});

// Today as the kind shows it: dd.mm.yyyy, mm.yyyy, or the ISO week and the
// year that week belongs to (other kinds: the day).
QString todayText(int dateType, const QDate& today);

// One spin step of a completed month text: the next or previous month.
// Steps beyond 12.9999 or before 01.0100 leave the text as it is.
QString stepMonth(const QString& monthText, int direction);
// One spin step of a completed week text, over year ends.
QString stepWeek(const QString& weekText, int direction, const QDate& today);

}  // namespace kvBasCtl
