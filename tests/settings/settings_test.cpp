// KVSettings on both dialects: the fallback of GetSetting, saving, deleting,
// the list of a section, and the connection and command handling.

#include "settings/SettingsFixture.h"

#include "platform/ado/Recordset.h"

using namespace settingstest;
using KVBSetting::KVSettings;

namespace {

struct Row {
    QString user;
    QString value;
    bool isNull = false;
};

struct GetCase {
    const char* name;
    QVector<Row> rows;  // inserted in this order (section "Sec", key "Key")
    QString section;
    QString key;
    QString user;
    QString defaultUser;
    QString defaultText;
    QString expectValue;
    QString expectDesc;
};

const QString kDesc = QStringLiteral("Beschreibung");

const GetCase kGetCases[] = {
    {"no row gives the default", {}, "Sec", "Key", "anna", "Standard", "1", "1", ""},
    {"only the default user's value", {{"Standard", "std"}}, "Sec", "Key", "anna", "Standard", "1", "std", kDesc},
    {"own value first", {{"anna", "own"}, {"Standard", "std"}}, "Sec", "Key", "anna", "Standard", "", "own", kDesc},
    {"own value second", {{"Standard", "std"}, {"anna", "own"}}, "Sec", "Key", "anna", "Standard", "", "own", kDesc},
    // "zoe" sorts after "Standard" in whichever order the database returns rows
    {"own value sorting last", {{"zoe", "own"}, {"Standard", "std"}}, "Sec", "Key", "zoe", "Standard", "", "own",
     kDesc},
    {"own value sorting last, inserted last", {{"Standard", "std"}, {"zoe", "own"}}, "Sec", "Key", "zoe",
     "Standard", "", "own", kDesc},
    {"user name without regard to case", {{"Standard", "std"}, {"anna", "own"}}, "Sec", "Key", "ANNA", "Standard",
     "", "own", kDesc},
    {"default user without regard to case", {{"STANDARD", "std"}}, "Sec", "Key", "anna", "standard", "", "std",
     kDesc},
    {"section and key without regard to case", {{"anna", "own"}}, "sEC", "kEY", "anna", "Standard", "", "own",
     kDesc},
    {"another user's value is not used", {{"bert", "other"}}, "Sec", "Key", "anna", "Standard", "dflt", "dflt", ""},
    {"stored Null reads as empty text", {{"Standard", "std"}, {"anna", "", true}}, "Sec", "Key", "anna",
     "Standard", "x", "", kDesc},
    {"user equal to the default user", {{"Standard", "std"}}, "Sec", "Key", "Standard", "Standard", "", "std",
     kDesc},
    // An empty default user matches no row, not even one of a user named "NULL".
    {"empty default user matches nothing", {{"NULL", "null-user"}}, "Sec", "Key", "anna", "", "dflt", "dflt", ""},
    {"empty default user, own value", {{"NULL", "null-user"}, {"anna", "own"}}, "Sec", "Key", "anna", "", "dflt",
     "own", kDesc},
    // a name is matched as the database matches it: trailing blanks do not
    // count, the own row wins in either order; leading blanks count
    {"user name with a trailing blank, own row second", {{"Standard", "std"}, {"anna", "own"}}, "Sec", "Key", "anna ",
     "Standard", "", "own", kDesc},
    {"user name with a trailing blank, own row first", {{"anna", "own"}, {"Standard", "std"}}, "Sec", "Key", "ANNA  ",
     "Standard", "", "own", kDesc},
    {"user name with a trailing blank sorting last", {{"Standard", "std"}, {"zoe", "own"}}, "Sec", "Key", "zoe ",
     "Standard", "", "own", kDesc},
    {"default user with a trailing blank", {{"anna", "own"}, {"Standard", "std"}}, "Sec", "Key", "anna", "Standard ",
     "", "own", kDesc},
    {"user name with a leading blank", {{"Standard", "std"}, {"anna", "own"}}, "Sec", "Key", " anna", "Standard", "",
     "std", kDesc},
};

}  // namespace

class GetSettingTest : public SettingsFixture {};

TEST_P(GetSettingTest, FallsBackFromUserToDefaultUserToDefaultText) {
    for (const GetCase& c : kGetCases) {
        SCOPED_TRACE(c.name);
        m_conn->Execute("DELETE FROM Optionswerte");
        m_conn->Execute("DELETE FROM Optionen");
        for (const Row& r : c.rows) put(QStringLiteral("Sec"), QStringLiteral("Key"), r.user, r.value, kDesc, r.isNull);
        auto s = settings();
        QString value = QStringLiteral("before");
        QString desc = QStringLiteral("before");
        s->GetSetting(c.section, c.key, value, c.user, c.defaultUser, c.defaultText, desc);
        EXPECT_EQ(value, c.expectValue);
        EXPECT_EQ(desc, c.expectDesc);
        EXPECT_EQ(s->Errors()->Count(), 0);
    }
}

TEST_P(GetSettingTest, OmittedOptionalArgumentsReadAsEmptyText) {
    put("Sec", "Key", "Standard", "std");
    auto s = settings();
    QString value = QStringLiteral("before");
    // No default user and no default text: nothing matches, the value is "".
    s->GetSetting("Sec", "Key", value, "anna");
    EXPECT_EQ(value, "");
    s->GetSetting("Sec", "Key", value, "anna", kv::Variant::missing(), "dflt");
    EXPECT_EQ(value, "dflt");
}

TEST_P(GetSettingTest, OpensAClosedConnectionAndLeavesItOpen) {
    put("Sec", "Key", "anna", "own");
    m_conn->Close();
    auto s = settings();
    QString value;
    s->GetSetting("Sec", "Key", value, "anna", "Standard", "");
    EXPECT_EQ(value, "own");
    EXPECT_EQ(m_conn->State(), ADODB::adStateOpen);
}

TEST_P(GetSettingTest, OtherCallsExpectAnOpenConnection) {
    m_conn->Close();
    auto s = settings();
    EXPECT_COM_ERROR(s->GetAllSettings("Sec", "anna"), KVBSetting::KVSettingsErrFind);
    EXPECT_COM_ERROR(s->DeleteSetting("Sec", "Key", "anna"), KVBSetting::KVSettingsErrDelete);
    EXPECT_COM_ERROR(s->DeleteSettings("Sec", "anna"), KVBSetting::KVSettingsErrDelete);
    EXPECT_EQ(m_conn->State(), ADODB::adStateClosed);
}

TEST_P(GetSettingTest, AFailedSetUpIsTriedAgainOnTheNextCall) {
    // The connection cannot be opened at first: the failure is reported, and
    // once the connection can be opened the same object works.
    put("Sec", "Key", "anna", "own");
    m_conn->Close();
    const QString good = m_conn->ConnectionString();
    m_conn->setConnectionString(isJet() ? kvtest::jetConnectString(m_dbs.folder() + "/missing/none.mdb")
                                        : QString(good).replace("Initial Catalog=Settings", "Initial Catalog=None"));
    auto s = settings();
    QString value = QStringLiteral("before");
    EXPECT_COM_ERROR(s->GetSetting("Sec", "Key", value, "anna", "Standard", "dflt"), KVBSetting::KVSettingsErrFind);
    EXPECT_EQ(value, "before");
    m_conn->setConnectionString(good);
    s->GetSetting("Sec", "Key", value, "anna", "Standard", "dflt");
    EXPECT_EQ(value, "own");
}

TEST_P(GetSettingTest, InitWithAnotherConnectionUsesIt) {
    put("Sec", "Key", "anna", "first");
    const Db second = m_dbs.create(dialect(), QStringLiteral("Second"));
    auto other = openConnection(second.connectString);
    other->Execute("INSERT INTO Optionen (Bereich, Schluessel, Beschreibung) VALUES ('Sec', 'Key', '')");
    other->Execute("INSERT INTO Optionswerte (id, Wert, Benutzer) SELECT id, 'second', 'anna' FROM Optionen");

    auto s = settings();
    QString value;
    s->GetSetting("Sec", "Key", value, "anna", "Standard", "");
    EXPECT_EQ(value, "first");
    s->Init(0, other);
    s->GetSetting("Sec", "Key", value, "anna", "Standard", "");
    EXPECT_EQ(value, "second");
    s->SaveSetting("Sec", "Key", "saved", "anna");
    s->DeleteSettings("Sec", "nobody");
    EXPECT_EQ(scalar(*other, "SELECT Wert FROM Optionswerte"), "saved");
    EXPECT_EQ(scalar(*m_conn, "SELECT Wert FROM Optionswerte"), "first");
}

// A connection still reading a forward-only recordset reads what another
// object saved on another connection a moment ago: each call sees the
// commits made before it.
TEST_P(GetSettingTest, ReadsWhatAnotherConnectionSavedWhileARecordsetIsStillReading) {
    put("Sec", "Key", "anna", "alt");
    put("Sec", "Other", "anna", "x");
    auto reader = settings();
    QString value;
    reader->GetSetting("Sec", "Key", value, "anna", "Standard", "");
    EXPECT_EQ(value, "alt");
    auto reading = m_conn->Execute("SELECT Schluessel FROM Optionen ORDER BY Schluessel");
    ASSERT_FALSE(reading->isEOF());
    auto other = openConnection(m_db.connectString);
    settings(other)->SaveSetting("Sec", "Key", "neu", "anna");
    reader->GetSetting("Sec", "Key", value, "anna", "Standard", "");
    EXPECT_EQ(value, "neu");
    // the reading recordset goes on with its rows
    EXPECT_EQ(reading->value(0).toString(), "Key");
    reading->MoveNext();
    EXPECT_EQ(reading->value(0).toString(), "Other");
}

INSTANTIATE_TEST_SUITE_P(Dialects, GetSettingTest, ::testing::Values(Dialect::Jet, Dialect::Server), paramName);

// ---------------------------------------------------------------------------

class SaveSettingTest : public SettingsFixture {};

TEST_P(SaveSettingTest, NewKeyGetsKeyRowWithDescriptionAndValueRow) {
    auto s = settings();
    s->SaveSetting("Fenster", "Breite", "800", "anna", "Breite des Fensters");
    s->SaveSetting("Fenster", "Höhe", "600", "anna");
    EXPECT_EQ(keyRows(), QStringList({"Fenster|Breite|Breite des Fensters", "Fenster|Höhe|"}));
    EXPECT_EQ(valueRows(), QStringList({"Fenster|Breite|anna|800", "Fenster|Höhe|anna|600"}));
    EXPECT_EQ(s->Errors()->Count(), 0);
}

TEST_P(SaveSettingTest, SavingAgainReplacesOnlyThatUsersValue) {
    auto s = settings();
    s->SaveSetting("Sec", "Key", "a1", "anna", "erste Beschreibung");
    s->SaveSetting("Sec", "Key", "b1", "bert");
    s->SaveSetting("Sec", "Key", "a2", "anna", "andere Beschreibung");
    // The user name compares without regard to case: still one row for anna.
    s->SaveSetting("Sec", "Key", "a3", "ANNA");
    EXPECT_EQ(keyRows(), QStringList({"Sec|Key|erste Beschreibung"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Optionswerte"), 2);
    QString value;
    s->GetSetting("Sec", "Key", value, "anna", "Standard", "");
    EXPECT_EQ(value, "a3");
    s->GetSetting("Sec", "Key", value, "bert", "Standard", "");
    EXPECT_EQ(value, "b1");
    s->SaveSetting("sec", "KEY", "a4", "anna");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Optionen"), 1);
}

TEST_P(SaveSettingTest, TextsRoundTripWhole) {
    const QString texts[] = {QString(), QStringLiteral("O'Brien; \"quoted\" -- not a comment"),
                             QStringLiteral("Ä Ö Ü ß € äöü"), QString(300, u'x') + QStringLiteral("Ende"),
                             QString(9000, u'y') + QStringLiteral("Ende"),
                             QStringLiteral("  leading and trailing  ")};
    auto s = settings();
    int i = 0;
    for (const QString& text : texts) {
        const QString key = QStringLiteral("K%1").arg(i++);
        s->SaveSetting("Sec", key, text, "anna");
        QString value = QStringLiteral("before");
        s->GetSetting("Sec", key, value, "anna", "Standard", "dflt");
        EXPECT_EQ(value, text);
    }
}

TEST_P(SaveSettingTest, EmptyNamesAreOrdinaryTexts) {
    auto s = settings();
    s->SaveSetting("", "", "leer", "");
    s->SaveSetting("", "", "anna", "anna");
    QString value;
    s->GetSetting("", "", value, "", "Standard", "dflt");
    EXPECT_EQ(value, "leer");
    s->DeleteSetting("", "", "");
    s->GetSetting("", "", value, "", "Standard", "dflt");
    EXPECT_EQ(value, "dflt");
    s->GetSetting("", "", value, "anna", "Standard", "dflt");
    EXPECT_EQ(value, "anna");
}

TEST_P(SaveSettingTest, ConnectionIsNotLeftInATransaction) {
    auto s = settings();
    s->SaveSetting("Sec", "Key", "v", "anna");
    s->SaveSetting("Sec", "Key", "w", "anna");
    EXPECT_EQ(m_conn->transactionLevel(), 0);
    // A host transaction around the call stays the host's.
    m_conn->BeginTrans();
    s->SaveSetting("Sec", "Key", "x", "anna");
    m_conn->RollbackTrans();
    QString value;
    s->GetSetting("Sec", "Key", value, "anna", "Standard", "");
    EXPECT_EQ(value, "w");
}

INSTANTIATE_TEST_SUITE_P(Dialects, SaveSettingTest, ::testing::Values(Dialect::Jet, Dialect::Server), paramName);

// ---------------------------------------------------------------------------

class DeleteSettingTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        put("A", "k1", "anna", "a-k1");
        put("A", "k1", "bert", "b-k1");
        put("A", "k2", "anna", "a-k2");
        put("B", "k1", "anna", "B-a-k1");
    }
};

TEST_P(DeleteSettingTest, DeleteSettingRemovesOneValueOfOneUser) {
    auto s = settings();
    s->DeleteSetting("a", "K1", "ANNA");
    EXPECT_EQ(valueRows(), QStringList({"A|k1|bert|b-k1", "A|k2|anna|a-k2", "B|k1|anna|B-a-k1"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Optionen"), 3);  // key rows stay
    s->DeleteSetting("A", "nope", "anna");                  // nothing to delete is no error
    EXPECT_EQ(s->Errors()->Count(), 0);
}

TEST_P(DeleteSettingTest, DeleteSettingsRemovesTheUsersValuesOfOneSection) {
    auto s = settings();
    s->DeleteSettings("A", "anna");
    EXPECT_EQ(valueRows(), QStringList({"A|k1|bert|b-k1", "B|k1|anna|B-a-k1"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Optionen"), 3);
}

INSTANTIATE_TEST_SUITE_P(Dialects, DeleteSettingTest, ::testing::Values(Dialect::Jet, Dialect::Server), paramName);

// ---------------------------------------------------------------------------

class GetAllSettingsTest : public SettingsFixture {};

TEST_P(GetAllSettingsTest, ReturnsTheUsersOwnValuesDisconnected) {
    const QString longValue = QString(700, u'w') + QStringLiteral("!");
    put("Sec", "k1", "anna", "v1");
    put("Sec", "k2", "Standard", "std");  // no default-user fallback here
    put("Sec", "k3", "ANNA", longValue);
    put("Sec", "k4", "anna", "", QStringLiteral("d"), true);
    put("Other", "k1", "anna", "other");

    auto s = settings();
    auto rs = std::dynamic_pointer_cast<ADODB::Recordset>(s->GetAllSettings("sec", "anna"));
    ASSERT_TRUE(rs);
    EXPECT_FALSE(rs->ActiveConnection());
    ASSERT_EQ(rs->fieldCount(), 2);
    EXPECT_EQ(rs->field(0)->Name(), "Schluessel");
    EXPECT_EQ(rs->field(1)->Name(), "Wert");
    EXPECT_EQ(rs->field(0)->Type(), ADODB::adVarChar);
    QStringList got;
    for (; !rs->isEOF(); rs->MoveNext()) {
        const kv::Variant v = rs->value("Wert");
        got << rs->value("Schluessel").toString() + u'=' + (v.isNull() ? QStringLiteral("<null>") : v.toString());
    }
    got.sort();
    EXPECT_EQ(got, QStringList({"k1=v1", "k3=" + longValue, "k4=<null>"}));
}

TEST_P(GetAllSettingsTest, EmptySectionGivesAnOpenEmptyRecordset) {
    auto s = settings();
    auto rs = std::dynamic_pointer_cast<ADODB::Recordset>(s->GetAllSettings("Leer", "anna"));
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->State(), ADODB::adStateOpen);
    EXPECT_TRUE(rs->isEOF());
    EXPECT_EQ(rs->fieldCount(), 2);
    EXPECT_EQ(s->Errors()->Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dialects, GetAllSettingsTest, ::testing::Values(Dialect::Jet, Dialect::Server),
                         paramName);

// ---------------------------------------------------------------------------

TEST(SettingsDialects, InitCanSwitchBetweenJetAndServer) {
    Databases dbs;
    const Db jet = dbs.create(Dialect::Jet);
    const Db server = dbs.create(Dialect::Server);
    auto jetConn = openConnection(jet.connectString);
    auto serverConn = openConnection(server.connectString);

    auto s = std::make_shared<KVSettings>();
    s->Init(0, jetConn);
    s->SaveSetting("Sec", "Key", "jet", "anna");
    s->Init(0, serverConn);
    s->SaveSetting("Sec", "Key", "server", "anna");
    QString value;
    s->GetSetting("Sec", "Key", value, "anna", "Standard", "");
    EXPECT_EQ(value, "server");
    s->Init(0, jetConn);
    s->GetSetting("Sec", "Key", value, "anna", "Standard", "");
    EXPECT_EQ(value, "jet");
}
