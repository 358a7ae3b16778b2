#include "host/HostCall.h"
#include "platform/ComError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using kv::Variant;

TEST(HostLiterals, ParsesEveryLiteralKind) {
    struct Case {
        const char* text;
        Variant expected;
    };
    const Case cases[] = {
        {"\"text\"", Variant("text")},
        {"\"say \"\"hi\"\"\"", Variant("say \"hi\"")},
        {"12", Variant(int32_t(12))},
        {"-7", Variant(int32_t(-7))},
        {"12%", Variant(int16_t(12))},
        {"1.5", Variant(1.5)},
        {"True", Variant(true)},
        {"false", Variant(false)},
        {"Null", Variant::null()},
        {"Empty", Variant()},
        {"-", Variant::missing()},
        {"#2003-05-07#", Variant::fromDate(QDate(2003, 5, 7))},
        {"Name", Variant("Name")},
        {"3000000000", Variant(3000000000.0)},
    };
    for (const auto& c : cases) EXPECT_EQ(kvhost::parseLiteral(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(HostLiterals, IntegerOverflowRaises) { EXPECT_COM_ERROR(kvhost::parseLiteral("40000%"), kv::rt::Overflow); }

TEST(HostCall, CallsARegisteredClassInAnyLetterCase) {
    EXPECT_EQ(kvhost::callMember("scripting.DICTIONARY", "Count", {}), "0");
    EXPECT_EQ(kvhost::callMember("Scripting.Dictionary", "Exists", {"\"a\""}), "False");
}

TEST(HostCall, UnknownClassAndMemberRaise) {
    EXPECT_COM_ERROR(kvhost::callMember("No.Such", "X", {}), kv::rt::CantCreateObject);
    EXPECT_COM_ERROR(kvhost::callMember("Scripting.Dictionary", "NoSuchMember", {}), kv::rt::MemberNotSupported);
}
