// VB conversions and Format under German regional settings.
#include "platform/ComError.h"
#include "platform/Variant.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using kv::Variant;

TEST(Variant, TypesStayApart) {
    EXPECT_EQ(Variant().varType(), kv::vbEmpty);
    EXPECT_EQ(Variant::null().varType(), kv::vbNull);
    EXPECT_EQ(Variant(int16_t(1)).varType(), kv::vbInteger);
    EXPECT_EQ(Variant(int32_t(1)).varType(), kv::vbLong);
    EXPECT_EQ(Variant(1.0f).varType(), kv::vbSingle);
    EXPECT_EQ(Variant(1.0).varType(), kv::vbDouble);
    EXPECT_EQ(Variant(kv::Currency{10000}).varType(), kv::vbCurrency);
    EXPECT_EQ(Variant::date(1).varType(), kv::vbDate);
    EXPECT_EQ(Variant("x").varType(), kv::vbString);
    EXPECT_EQ(Variant(true).varType(), kv::vbBoolean);
    EXPECT_EQ(Variant(kv::ObjectRef()).varType(), kv::vbObject);
    EXPECT_EQ(Variant::missing().varType(), kv::vbError);
    EXPECT_TRUE(Variant::missing().isMissing());
    EXPECT_EQ(int(Variant::array({Variant(1)}).varType()), kv::vbArray | kv::vbVariant);
    EXPECT_NE(Variant(int16_t(1)), Variant(int32_t(1)));
    EXPECT_TRUE(Variant(int16_t(1)).equals(Variant(1.0)));
}

TEST(Variant, CStrFollowsTheRegionalSettings) {
    struct Case {
        Variant v;
        const char* text;
    };
    const Case cases[] = {
        {Variant(), ""},
        {Variant(int32_t(-12)), "-12"},
        {Variant(1.5), "1,5"},
        {Variant(0.1 + 0.2), "0,3"},
        {Variant(1e20), "1E+20"},
        {Variant(1.5e-7), "1,5E-07"},
        {Variant(123456789012345.0), "123456789012345"},
        {Variant(2.5f), "2,5"},
        {Variant(kv::Currency{123450}), "12,345"},
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant::fromDate(QDate(2003, 5, 7)), "07.05.2003"},
        {Variant::fromDateTime(QDateTime(QDate(2003, 5, 7), QTime(14, 5, 9))), "07.05.2003 14:05:09"},
        {Variant::date(0.5), "12:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.toString(), QString::fromUtf8(c.text));
    EXPECT_COM_ERROR(Variant::null().toString(), kv::rt::InvalidUseOfNull);
}

TEST(Variant, IntegerConversionsRoundHalfToEven) {
    struct Case {
        double in;
        int out;
    };
    for (auto c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{-0.5, 0}, Case{-1.5, -2}, Case{2.4999, 2}})
        EXPECT_EQ(kv::CLng(Variant(c.in)), c.out) << c.in;
    EXPECT_EQ(kv::CInt(Variant("2,5")), 2);
    EXPECT_EQ(kv::CInt(Variant("3,5")), 4);
    EXPECT_EQ(kv::CLng(Variant("&HFF")), 255);
    EXPECT_EQ(kv::CLng(Variant(true)), -1);
    EXPECT_EQ(kv::CLng(Variant()), 0);
    EXPECT_COM_ERROR(kv::CInt(Variant(32767.5)), kv::rt::Overflow);
    EXPECT_COM_ERROR(kv::CLng(Variant(3e9)), kv::rt::Overflow);
    EXPECT_COM_ERROR(kv::CLng(Variant("zwölf")), kv::rt::TypeMismatch);
    EXPECT_COM_ERROR(kv::CLng(Variant::null()), kv::rt::InvalidUseOfNull);
}

TEST(Variant, TextToNumberDateAndBoolean) {
    EXPECT_DOUBLE_EQ(kv::CDbl(Variant("1.234,5")), 1234.5);
    EXPECT_DOUBLE_EQ(kv::CDbl(Variant(" -3,25 ")), -3.25);
    EXPECT_TRUE(kv::CBool(Variant("True")));
    EXPECT_FALSE(kv::CBool(Variant("falsch")));
    EXPECT_TRUE(kv::CBool(Variant("-1")));
    EXPECT_COM_ERROR(kv::CBool(Variant("vielleicht")), kv::rt::TypeMismatch);
    EXPECT_EQ(kv::dateTimeOf(kv::CDate(Variant("07.05.2003"))).date(), QDate(2003, 5, 7));
    EXPECT_EQ(kv::dateTimeOf(kv::CDate(Variant("5/7/2003"))).date(), QDate(2003, 5, 7));
    EXPECT_EQ(kv::dateTimeOf(kv::CDate(Variant("2003-05-07 10:30"))), QDateTime(QDate(2003, 5, 7), QTime(10, 30)));
    EXPECT_EQ(kv::dateTimeOf(kv::CDate(Variant("1.2.99"))).date(), QDate(1999, 2, 1));
    EXPECT_COM_ERROR(kv::CDate(Variant("31.02.2003")), kv::rt::TypeMismatch);
    EXPECT_TRUE(Variant("07.05.2003").isDate());
    EXPECT_FALSE(Variant("Mai").isDate());
    EXPECT_TRUE(Variant("12,5").isNumeric());
    EXPECT_FALSE(Variant("12a").isNumeric());
}

TEST(Variant, DayNumbersMatchTheRuntime) {
    EXPECT_EQ(kv::dayNumber(QDate(1899, 12, 30)), 0);
    EXPECT_EQ(kv::dayNumber(QDate(2000, 1, 1)), 36526);
    EXPECT_EQ(kv::dateTimeOf(36526.75), QDateTime(QDate(2000, 1, 1), QTime(18, 0)));
    EXPECT_EQ(kv::dateTimeOf(-1.5), QDateTime(QDate(1899, 12, 29), QTime(12, 0)));
}

TEST(Variant, ValReadsTheLeadingNumberInvariantly) {
    EXPECT_EQ(kv::Val("12abc").toDouble(), 12);
    EXPECT_EQ(kv::Val(" 1 2.5x").toDouble(), 12.5);
    EXPECT_EQ(kv::Val("1,5").toDouble(), 1);
    EXPECT_EQ(kv::Val("&H10").toDouble(), 16);
    EXPECT_EQ(kv::Val("abc").toDouble(), 0);
}

TEST(Format, NumberAndDatePatterns) {
    const QDateTime dt(QDate(2003, 5, 7), QTime(9, 4, 3));
    struct Case {
        Variant v;
        const char* pattern;
        const char* text;
    };
    const Case cases[] = {
        {Variant(1234.567), "0.00", "1234,57"},
        {Variant(1234.567), "#,##0.00", "1.234,57"},
        {Variant(0.5), "0", "1"},
        {Variant(7), "000", "007"},
        {Variant(7), "#", "7"},
        {Variant(0), "#", ""},
        {Variant(1.5), "0.##", "1,5"},
        {Variant(2), "0.##", "2"},
        {Variant(-3.14159), "0.0", "-3,1"},
        {Variant(0.256), "0%", "26%"},
        {Variant(12), "\"Nr. \"0", "Nr. 12"},
        {Variant(-5), "0;(0)", "(5)"},
        {Variant::fromDateTime(dt), "dd.mm.yyyy", "07.05.2003"},
        {Variant::fromDateTime(dt), "yyyymmdd", "20030507"},
        {Variant::fromDateTime(dt), "yyyymmddhhnnss", "20030507090403"},
        {Variant::fromDateTime(dt), "hh:nn:ss", "09:04:03"},
        {Variant::fromDateTime(dt), "hh:mm", "09:04"},
        {Variant::fromDateTime(dt), "mm.yyyy", "05.2003"},
        {Variant::fromDateTime(dt), "d.m.yy", "7.5.03"},
        {Variant::fromDateTime(dt), "dddd, d. mmmm yyyy", "Mittwoch, 7. Mai 2003"},
        {Variant("07.05.2003"), "yyyymmdd", "20030507"},
        {Variant("Text"), "0.00", "Text"},
        {Variant(), "", ""},
        {Variant::null(), "0", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::Format(c.v, QString::fromUtf8(c.pattern)), QString::fromUtf8(c.text)) << c.pattern;
    EXPECT_EQ(kv::Format(Variant::fromDateTime(dt), "Short Date"), "07.05.2003");
    EXPECT_EQ(kv::Format(Variant(1.5)), "1,5");
}
