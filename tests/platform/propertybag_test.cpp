// The property bag of controls: defaults, types and the saved text.
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {
QString u(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TEST(PropertyBag, AValueEqualToItsDefaultIsNotStored) {
    PropertyBag bag;
    // The search combo's keys with their defaults.
    bag.WriteProperty(u("ComboWidth"), Variant(u("")), Variant(u("")));
    bag.WriteProperty(u("AllowNone"), Variant(true), Variant(true));
    bag.WriteProperty(u("AllowEdit"), Variant(true), Variant(false));
    bag.WriteProperty(u("MaxRows"), Variant(int32_t(7)), Variant(int32_t(7)));
    bag.WriteProperty(u("RowSourceType"), Variant(int32_t(8)), Variant(int32_t(0)));
    bag.WriteProperty(u("EmptyText"), Variant(u("(keine)")), Variant(u("")));
    EXPECT_EQ(bag.names(), (QStringList{u("AllowEdit"), u("RowSourceType"), u("EmptyText")}));

    EXPECT_EQ(bag.ReadProperty(u("MaxRows"), Variant(int32_t(7))), Variant(int32_t(7)));
    EXPECT_EQ(bag.ReadProperty(u("allowedit"), Variant(false)), Variant(true));
    EXPECT_EQ(bag.ReadProperty(u("RowSourceType"), Variant(int32_t(0))), Variant(int32_t(8)));

    // Writing the default again drops what was stored.
    bag.WriteProperty(u("ALLOWEDIT"), Variant(false), Variant(false));
    EXPECT_FALSE(bag.contains(u("AllowEdit")));
    EXPECT_EQ(bag.ReadProperty(u("AllowEdit"), Variant(false)), Variant(false));
    // Without a default everything is stored.
    bag.WriteProperty(u("Title"), Variant(u("")));
    EXPECT_TRUE(bag.contains(u("Title")));
    // Values of other types than the default never count as the default.
    bag.WriteProperty(u("Adresse"), Variant(u("abc")), Variant(int32_t(0)));
    EXPECT_EQ(bag.ReadProperty(u("Adresse"), Variant(int32_t(0))), Variant(u("abc")));

    EXPECT_COM_ERROR(bag.ReadProperty(u("Missing")), 327);
    EXPECT_COM_ERROR(bag.WriteProperty(u("Obj"), Variant(ObjectRef(std::make_shared<QObject>()))), 330);
}

TEST(PropertyBag, ContentsRoundTripEveryStoredType) {
    PropertyBag bag;
    QVector<QPair<QString, Variant>> values = {
        {u("Integer"), Variant(int16_t(-7))},
        {u("Long"), Variant(int32_t(2147483647))},
        {u("Single"), Variant(1.25f)},
        {u("Double"), Variant(0.1 + 0.2)},
        {u("Currency"), Variant(Currency{-123456789})},
        {u("Date"), Variant::fromDateTime(QDateTime(QDate(2003, 5, 7), QTime(13, 14, 15)))},
        {u("Boolean"), Variant(false)},
        {u("Byte"), Variant(uint8_t(255))},
        {u("Text"), Variant(u("Zeile 1\r\n\"Zitat\" \\ Tab\t € Ω 😀 \x01"))},
        {u("Empty"), Variant()},
        {u("Null"), Variant::null()},
        {u("Bytes"), Variant::array({Variant(uint8_t(0)), Variant(uint8_t(0xAB))}, 0, vbByte)},
        {u("Name with = and \""), Variant(u("x"))},
    };
    for (const auto& [name, value] : values) bag.WriteProperty(name, value);
    const QByteArray text = bag.contents();
    EXPECT_TRUE(text.startsWith("KVPropertyBag 1\n\"Integer\" = Integer:-7\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Currency\" = Currency:-12345.6789\n")) << text.toStdString();

    const auto copy = PropertyBag::fromContents(text);
    EXPECT_EQ(copy->names(), bag.names());
    for (const auto& [name, value] : values) {
        const Variant read = copy->ReadProperty(name);
        if (value.isArray()) {
            ASSERT_TRUE(read.isArray());
            EXPECT_EQ(read.varType(), value.varType());
            EXPECT_EQ(read.arrayData()->items, value.arrayData()->items);
        } else {
            EXPECT_EQ(read, value) << name.toStdString();
        }
    }
    EXPECT_EQ(copy->contents(), text);  // stable
}

TEST(PropertyBag, MalformedContentsAreRefusedAndChangeNothing) {
    PropertyBag bag;
    bag.WriteProperty(u("Keep"), Variant(int32_t(1)));
    for (const char* bad : {"", "Other 1\n", "KVPropertyBag 1\n\"A\" = Long:x\n", "KVPropertyBag 1\nA = Long:1\n",
                            "KVPropertyBag 1\n\"A\" = Unknown:1\n", "KVPropertyBag 1\n\"A\" = String:\"open\n",
                            "KVPropertyBag 1\n\"A\" = Byte:256\n", "KVPropertyBag 1\n\"A\" = Bytes:0G\n"})
        EXPECT_COM_ERROR(bag.setContents(QByteArray(bad)), rt::InvalidProcedureCall);
    EXPECT_EQ(bag.names(), QStringList{u("Keep")});
    // Line ends of another system and blank lines are fine.
    bag.setContents("KVPropertyBag 1\r\n\"Title\" = String:\"Adresse\"\r\n\r\n");
    EXPECT_EQ(bag.ReadProperty(u("Title")), Variant(u("Adresse")));
    EXPECT_FALSE(bag.contains(u("Keep")));
}

TEST(PropertyBag, LateBoundLikeTheFormsRuntimeBag) {
    auto bag = std::make_shared<PropertyBag>();
    callMethod(bag.get(), u("WriteProperty"), {Variant(u("Flat")), Variant(true), Variant(false)});
    EXPECT_EQ(callMethod(bag.get(), u("ReadProperty"), {Variant(u("Flat")), Variant(false)}), Variant(true));
    EXPECT_EQ(callMethod(bag.get(), u("ReadProperty"), {Variant(u("Enabled")), Variant(true)}), Variant(true));
}
