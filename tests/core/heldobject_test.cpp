// Defaults of optional by-reference arguments.
#include "core/HeldObject.h"

#include <gtest/gtest.h>

namespace {

using KVHCore::noObject;
using KVHCore::unusedString;
using KVHCore::unusedVariant;

// Writes into every argument, as a callee fills its by-reference results,
// and reports what it saw before writing.
struct Seen {
    bool distinct = false;
    bool allEmpty = false;
};
Seen fill(kv::Variant& a = unusedVariant(), kv::Variant& b = unusedVariant(), QString& text = unusedString(),
          kv::ObjectRef& object = noObject(), kv::ObjectRef& other = noObject()) {
    Seen seen;
    seen.distinct = &a != &b && &object != &other;
    seen.allEmpty = a.isEmpty() && b.isEmpty() && text.isEmpty() && !object && !other;
    a = kv::Variant(1);
    b = kv::Variant(QStringLiteral("b"));
    text = QStringLiteral("t");
    object = std::make_shared<QObject>();
    other = object;
    return seen;
}

}  // namespace

TEST(UnusedArguments, EachLeftOutArgumentIsItsOwnFreshValue) {
    const Seen first = fill();
    EXPECT_TRUE(first.distinct);
    EXPECT_TRUE(first.allEmpty);
    // What the first call wrote went nowhere.
    const Seen second = fill();
    EXPECT_TRUE(second.allEmpty);
    // Given arguments still receive the results.
    kv::Variant given;
    fill(given);
    EXPECT_EQ(given.toLong(), 1);
}
