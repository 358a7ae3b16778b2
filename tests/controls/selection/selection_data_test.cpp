// Selection field storage: the value readings and conversions, and the
// definition, value, order and delete statements on both providers.
#include "SelectionFixture.h"

#include "controls/selection/SelectionData.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"

using namespace kvBasCtl;
using kv::Variant;
using seltest::DemoDb;

namespace {
FieldDefinition field(int id, int type) {
    FieldDefinition f;
    f.fieldId = id;
    f.type = type;
    return f;
}
}  // namespace

TEST(SelectionValues, Val2ReadsGermanNumbers) {
    struct Case {
        Variant in;
        double out;
    };
    const Case cases[] = {
        {Variant(QStringLiteral("1.234,56")), 1234.56}, {Variant(QStringLiteral("-0,5")), -0.5},
        {Variant::null(), 0},                           {Variant(QStringLiteral("abc")), 0},
        {Variant(QStringLiteral("1,234.56")), 1.23456}, {Variant(QStringLiteral(" 12 EUR")), 12},
        {Variant(QStringLiteral("1,5E3")), 1500},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(val2(c.in).toDouble(), c.out) << c.in.toString().toStdString();
}

TEST(SelectionValues, ShownAndStoredFormsByType) {
    FieldDefinition text = field(0, FieldTypeText);
    FieldDefinition number = field(64, FieldTypeNumeric);
    number.numberFormat = Variant(QStringLiteral("#,##0.00"));
    FieldDefinition plain = field(65, FieldTypeNumeric);
    plain.numberFormat = Variant::null();
    FieldDefinition date = field(1, FieldTypeDate);

    EXPECT_EQ(shownText(number, Variant::null()), QStringLiteral("0,00"));
    EXPECT_EQ(shownText(number, Variant(1234567.891)), QStringLiteral("1.234.567,89"));
    EXPECT_EQ(shownText(plain, Variant(2.5)), QStringLiteral("2,5"));
    EXPECT_EQ(shownText(date, Variant(QStringLiteral("20240131"))), QStringLiteral("31.01.2024"));
    EXPECT_EQ(shownText(date, Variant::null()), QString());
    EXPECT_EQ(shownText(text, Variant::null()), QString());

    EXPECT_DOUBLE_EQ(storedValue(number, QString()).toDouble(), 0);
    EXPECT_FALSE(storedValue(number, QString()).isNull());
    EXPECT_DOUBLE_EQ(storedValue(number, QStringLiteral("1.234,5")).toDouble(), 1234.5);
    EXPECT_EQ(storedValue(date, QStringLiteral("31.01.2024")).toString(), QStringLiteral("20240131"));
    EXPECT_TRUE(storedValue(date, QStringLiteral("  ")).isNull());
    EXPECT_EQ(storedValue(text, QStringLiteral("  Holz  ")).toString(), QStringLiteral("Holz"));
    EXPECT_TRUE(storedValue(text, QStringLiteral("   ")).isNull());
}

TEST(SelectionValues, TypedDatesAreCompletedBeforeTheyAreStored) {
    kv::ServiceScope<kv::FixedClock> clock(QDateTime(QDate(2024, 5, 7), QTime(10, 0)));
    FieldDefinition date = field(1, FieldTypeDate);
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {{"1.3.", "20240301"}, {"010324", "20240301"}, {"31.02.23", "20230228"},
                          {"15", "20240115"},   {"5.6.98", "19980605"},  {"7.8.34", "20340807"}};
    for (const Case& c : cases)
        EXPECT_EQ(storedValue(date, QString::fromLatin1(c.typed)).toString(), QString::fromLatin1(c.stored)) << c.typed;
}

TEST(SelectionValues, StoredDefaultsReadInBothNotations) {
    struct Case {
        Variant in;
        double out;
    };
    const Case cases[] = {{Variant(QStringLiteral("1234.5")), 1234.5}, {Variant(QStringLiteral("1234,5")), 1234.5},
                          {Variant(QStringLiteral("1.234,5")), 1234.5}, {Variant(2.25), 2.25},
                          {Variant::null(), 0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(readStoredNumber(c.in), c.out) << c.in.toString().toStdString();
    // What is stored now reads back through val2, as other readers of the
    // definitions read it.
    for (double n : {-1234.5, 1.5, 0.25, 1e20, 3.0}) {
        EXPECT_DOUBLE_EQ(val2(Variant(storedNumberText(n))).toDouble(), n) << n;
        EXPECT_DOUBLE_EQ(readStoredNumber(Variant(storedNumberText(n))), n) << n;
    }
}

TEST(SelectionValues, GroupKeysFormatsAndCaptions) {
    EXPECT_EQ(makeGroupKey(QStringLiteral("Größe & Farbe")), QStringLiteral("GROESSE___FARBE"));
    EXPECT_EQ(makeGroupKey(QStringLiteral("Größe")), makeGroupKey(QStringLiteral("GROESSE")));
    EXPECT_EQ(makeGroupKey(QStringLiteral("---")), QStringLiteral("___"));
    EXPECT_EQ(makeGroupKey(QString()), QString());
    EXPECT_EQ(swapSeparators(QStringLiteral("#.##0,00 EUR")), QStringLiteral("#,##0.00 EUR"));
    EXPECT_EQ(swapSeparators(swapSeparators(QStringLiteral("0,000"))), QStringLiteral("0,000"));
    EXPECT_EQ(defaultCaption(70, FieldTypeNumeric), QStringLiteral("Zahl7"));
    EXPECT_EQ(defaultCaption(0, FieldTypeDate), QStringLiteral("Datum1"));
    EXPECT_EQ(defaultCaption(5, FieldTypeText), QStringLiteral("Text6"));
    EXPECT_EQ(correctedType(10, FieldTypeNumeric), FieldTypeText);
    EXPECT_EQ(correctedType(70, FieldTypeText), FieldTypeNumeric);
    EXPECT_EQ(correctedType(3, FieldTypeDate), FieldTypeDate);
    EXPECT_EQ(sourceCode(7), QString());
    EXPECT_COM_ERROR(valueTable(QStringLiteral("KUN; DROP TABLE SelectionFields")), 5);
}

// ---------------------------------------------------------------- database

TEST_P(DemoDb, DefinitionsOfEverySourceInStoredOrderAndByFilter) {
    struct Case {
        const char* code;
        int filter;
        QVector<int> ids;
    };
    const Case cases[] = {{"KUN", 0, {0, 1, 64, 2}}, {"KUN", 1, {0, 1, 64}}, {"KUN", 2, {0, 1, 2}},
                          {"INT", 0, {}},           {"LIF", 0, {0}},        {"ART", 0, {0}}};
    for (const Case& c : cases) {
        QVector<int> ids;
        for (const FieldDefinition& f : readDefinitions(*conn, QString::fromLatin1(c.code), c.filter)) ids << f.fieldId;
        EXPECT_EQ(ids, c.ids) << c.code << " " << c.filter;
    }
    const auto kun = readDefinitions(*conn, QStringLiteral("KUN"));
    EXPECT_TRUE(kun[0].limitToList);
    EXPECT_EQ(kun[0].groupTitle, QStringLiteral("Allgemein"));
    EXPECT_EQ(kun[1].type, FieldTypeDate);
    EXPECT_EQ(kun[2].numberFormat.toString(), QStringLiteral("#,##0.00"));
    EXPECT_EQ(readListValues(*conn, QStringLiteral("KUN"), 2), (QStringList{"ja", "nein"}));
}

TEST_P(DemoDb, ValuesRoundTripWithKeysThatLookLikeSql) {
    const QVector<int> ids{0, 1, 64};
    const QString key = QStringLiteral("O'Brien' OR '1'='1");
    EXPECT_FALSE(readValues(*conn, QStringLiteral("KUN"), key, ids).has_value());
    writeValues(*conn, QStringLiteral("KUN"), key, ids,
                {Variant(QStringLiteral("Privatkunde")), Variant(QStringLiteral("20240131")), Variant(12.5)});
    const auto back = readValues(*conn, QStringLiteral("KUN"), key, ids);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->reference, key);
    EXPECT_EQ(back->values[0].toString(), QStringLiteral("Privatkunde"));
    EXPECT_EQ(back->values[1].toString(), QStringLiteral("20240131"));
    EXPECT_DOUBLE_EQ(back->values[2].toDouble(), 12.5);
    // The other records are untouched.
    EXPECT_EQ(scalar("SELECT Selection0 FROM SelectionValuesKUN WHERE ReferenceID = '10001'").toString(),
              QStringLiteral("Bauunternehmen"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SelectionValuesKUN").toLong(), 3);
}

TEST_P(DemoDb, NewNumericFieldTakesItsColumnInOneStep) {
    DefinitionChange c;
    c.code = QStringLiteral("KUN");
    c.fieldId = 65;
    c.isNew = true;
    c.type = FieldTypeNumeric;
    c.alias = QStringLiteral(" Rabatt ");
    c.numberFormat = Variant(QStringLiteral("0.0"));
    c.defaultValue = Variant(storedNumberText(2.5));
    c.groupTitle = Variant::null();
    saveDefinition(*conn, c);
    EXPECT_EQ(scalar("SELECT TabIndex FROM SelectionFields WHERE ReferenceType = 'KUN' AND FieldID = 65").toLong(), 5);
    EXPECT_EQ(scalar("SELECT FieldAlias FROM SelectionFields WHERE ReferenceType = 'KUN' AND FieldID = 65").toString(),
              QStringLiteral(" Rabatt "));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SelectionValuesKUN WHERE Selection65 = 0").toLong(), 2);
    const auto def = readDefinition(*conn, QStringLiteral("KUN"), 65);
    ASSERT_TRUE(def);
    EXPECT_EQ(shownDefault(*def), QStringLiteral("2,5"));

    // The same column again is refused and changes nothing.
    conn->Execute("UPDATE SelectionValuesKUN SET Selection65 = 7");
    EXPECT_COM_ERROR(saveDefinition(*conn, c), kv::componentError(4300));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SelectionValuesKUN WHERE Selection65 = 7").toLong(), 2);

    // A first field of a source gets position 0.
    c.code = QStringLiteral("INT");
    c.fieldId = 3;
    c.type = FieldTypeText;
    c.defaultValue = Variant::null();
    saveDefinition(*conn, c);
    EXPECT_EQ(scalar("SELECT TabIndex FROM SelectionFields WHERE ReferenceType = 'INT' AND FieldID = 3").toLong(), 0);
}

TEST_P(DemoDb, AFailedColumnResetLeavesNoDefinitionBehind) {
    conn->Execute("DROP TABLE SelectionValuesLIF");
    DefinitionChange c;
    c.code = QStringLiteral("LIF");
    c.fieldId = 4;
    c.isNew = true;
    c.alias = QStringLiteral("Zertifikat");
    c.defaultValue = Variant::null();
    c.numberFormat = Variant::null();
    c.groupTitle = Variant::null();
    EXPECT_THROW(saveDefinition(*conn, c), kv::ComError);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SelectionFields WHERE ReferenceType = 'LIF'").toLong(), 1);
}

TEST_P(DemoDb, EditingKeepsKeyColumnsAndPosition) {
    DefinitionChange c;
    c.code = QStringLiteral("KUN");
    c.fieldId = 1;
    c.type = FieldTypeNumeric;  // ignored for an existing row
    c.alias = QStringLiteral("Kunde ab");
    c.defaultValue = Variant(QStringLiteral("20240131"));
    c.numberFormat = Variant::null();
    c.beginGroup = true;
    c.groupTitle = Variant(QStringLiteral("Historie"));
    c.filter = 1;
    saveDefinition(*conn, c);
    const auto def = readDefinition(*conn, QStringLiteral("KUN"), 1);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->type, FieldTypeDate);
    EXPECT_EQ(def->tabIndex, 2);
    EXPECT_EQ(def->alias, QStringLiteral("Kunde ab"));
    EXPECT_EQ(def->groupTitle, QStringLiteral("Historie"));
    EXPECT_EQ(def->filter, 1);
    EXPECT_EQ(shownDefault(*def), QStringLiteral("31.01.2024"));
    // The values of the column stay.
    EXPECT_EQ(scalar("SELECT Selection1 FROM SelectionValuesKUN WHERE ReferenceID = '10001'").toString(),
              QStringLiteral("20150301"));
}

TEST_P(DemoDb, DeleteRemovesListValuesColumnAndDefinitionTogether) {
    deleteDefinition(*conn, QStringLiteral("KUN"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SelectionListValues WHERE ReferenceType = 'KUN' AND FieldID = 2").toLong(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SelectionValuesKUN WHERE Selection2 IS NOT NULL").toLong(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SelectionFields WHERE ReferenceType = 'KUN' AND FieldID = 2").toLong(), 0);
    // The list values of the other field stay.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SelectionListValues WHERE ReferenceType = 'KUN'").toLong(), 3);
}

TEST_P(DemoDb, OrderIsStoredForEveryFieldOfTheSource) {
    saveOrder(*conn, QStringLiteral("KUN"), {2, 64, 0, 1});
    QVector<int> ids;
    for (const FieldDefinition& f : readDefinitions(*conn, QStringLiteral("KUN"))) ids << f.fieldId;
    EXPECT_EQ(ids, (QVector<int>{2, 64, 0, 1}));
    EXPECT_EQ(scalar("SELECT TabIndex FROM SelectionFields WHERE ReferenceType = 'ART'").toLong(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothProviders, DemoDb, ::testing::Values(false, true), seltest::providerName);
