#include "controls/common/Common_p.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTimer>

using kv::Variant;

TEST(BlankToNull, BlankTextsBecomeNullOthersStayAsTheyAre) {
    struct Case {
        Variant in;
        bool null;
    };
    const Case cases[] = {
        {Variant::null(), true},
        {Variant(), true},
        {Variant(QString()), true},
        {Variant(QStringLiteral("   ")), true},
        {Variant(QStringLiteral(" x ")), false},
        {Variant(0), false},
        {Variant::fromDate(QDate(2026, 12, 12)), false},
    };
    for (const Case& c : cases) {
        const Variant out = kvBasCtl::BlankToNull(c.in);
        EXPECT_EQ(out.isNull(), c.null) << c.in.toString().toStdString();
        if (!c.null) {
            EXPECT_EQ(out.varType(), c.in.varType());
            EXPECT_EQ(out.toString(), c.in.toString());  // untrimmed
        }
    }
}

TEST(PumpEvents, RunsWaitingTimersAndEvents) {
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    kvBasCtl::PumpEvents();
    EXPECT_TRUE(fired);
}
