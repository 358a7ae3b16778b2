#include "core/KVGUID.h"

#include "platform/object/Object.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QSet>

using namespace KVHCore;

namespace {

// A text whose UTF-16 storage holds the given bytes (low byte first).
QString textOfBytes(const std::vector<uint8_t>& bytes) {
    QString s;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) s += QChar(ushort(bytes[i] | bytes[i + 1] << 8));
    return s;
}

const std::vector<uint8_t> kRecordBytes = {0x45, 0x23, 0x01, 0x00, 0xAB, 0x00, 0x0D, 0xF0,
                                           0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

}  // namespace

TEST(GuidTest, TextKeepsEveryLeadingZeroInUpperCase) {
    GuidRecord g;
    g.data1 = 0x00012345;
    g.data2 = 0x00AB;
    g.data3 = 0xF00D;
    g.data4 = {0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    EXPECT_EQ(GuidToText(g), QStringLiteral("00012345-00AB-F00D-0001-0A0B0C0D0E0F"));
    g.data2 = 0x8000;
    g.data1 = 0xFFFFFFFF;
    EXPECT_EQ(GuidToText(g), QStringLiteral("FFFFFFFF-8000-F00D-0001-0A0B0C0D0E0F"));
    EXPECT_EQ(GuidToText(GuidRecord{}), QStringLiteral("00000000-0000-0000-0000-000000000000"));
}

TEST(GuidTest, NewGuidsInTheirForms) {
    KVGUID g;
    static const QRegularExpression bare(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString plain = g.CreateGUID();
        EXPECT_TRUE(bare.match(plain).hasMatch()) << plain.toStdString();
        seen.insert(plain);
        const kv::Variant db = g.CreateDBGUID();
        ASSERT_EQ(db.varType(), kv::vbString);
        const QString text = db.toString();
        ASSERT_EQ(text.size(), 38);
        EXPECT_TRUE(text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}')));
        EXPECT_TRUE(bare.match(text.mid(1, 36)).hasMatch());
    }
    EXPECT_EQ(seen.size(), 100);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^'\\{.{36}\\}'$")).match(g.CreateSQLGUID(true)).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{guid \\{.{36}\\}\\}$")).match(g.CreateSQLGUID()).hasMatch());
}

TEST(GuidTest, SqlLiterals) {
    KVGUID g;
    EXPECT_EQ(g.MakeSQLGUID(QStringLiteral("{X}"), true), QStringLiteral("'{X}'"));
    EXPECT_EQ(g.MakeSQLGUID(QStringLiteral("{X}"), false), QStringLiteral("{guid {X}}"));
    EXPECT_EQ(g.MakeSQLGUID(QStringLiteral("{X}")), QStringLiteral("{guid {X}}"));
    // A quote in the text stays inside the SQL Server literal.
    EXPECT_EQ(g.MakeSQLGUID(QStringLiteral("x' OR '1'='1"), true), QStringLiteral("'x'' OR ''1''=''1'"));
    // Jet's literal has no escape: a "}" before the end would close it early
    // and is refused; a quote cannot leave it.
    const QString zero = QStringLiteral("{00000000-0000-0000-0000-000000000000}");
    EXPECT_COM_ERROR(g.MakeSQLGUID(zero + QStringLiteral("} OR 1=1 OR G={guid ") + zero), kv::rt::InvalidProcedureCall);
    EXPECT_COM_ERROR(g.MakeSQLGUID(QStringLiteral("{A}}")), kv::rt::InvalidProcedureCall);
    EXPECT_EQ(g.MakeSQLGUID(zero), QStringLiteral("{guid ") + zero + QLatin1Char('}'));
    EXPECT_EQ(g.MakeSQLGUID(QStringLiteral("{x' OR '1'='1}")), QStringLiteral("{guid {x' OR '1'='1}}"));
    // The same text as the server's literal stays one literal.
    EXPECT_EQ(g.MakeSQLGUID(zero + QStringLiteral("}"), true), QLatin1Char('\'') + zero + QStringLiteral("}'"));
}

TEST(GuidTest, BinaryTextToBraceForm) {
    KVGUID g;
    const QString text = textOfBytes(kRecordBytes);
    EXPECT_EQ(g.ConvertBinaryGUIDToString(text), QStringLiteral("{00012345-00AB-F00D-0001-0A0B0C0D0E0F}"));
    EXPECT_EQ(g.ConvertBinaryGUIDToString(text + QStringLiteral("tail")),
              QStringLiteral("{00012345-00AB-F00D-0001-0A0B0C0D0E0F}"));
    // Fewer than 16 bytes are refused instead of read beyond the text.
    for (int n = 0; n < 8; ++n) EXPECT_COM_ERROR(g.ConvertBinaryGUIDToString(text.left(n)), kv::rt::SubscriptOutOfRange);
}

TEST(GuidTest, GlobalInstanceLateBound) {
    kv::ObjectRef o = kv::createObject(QStringLiteral("KVHCore.KVGUID"));
    const kv::Variant v = kv::callMethod(o.get(), QStringLiteral("MakeSQLGUID"), {kv::Variant("{A}"), kv::Variant(true)});
    EXPECT_EQ(v.toString(), QStringLiteral("'{A}'"));
    EXPECT_EQ(kv::callMethod(o.get(), QStringLiteral("CreateSQLGUID")).toString().size(), 45);
    EXPECT_EQ(kv::globalInstance<KVGUID>().CreateGUID().size(), 36);
}
