// The lookup combo: row sources on the demo database (both providers),
// values, columns, persistence, and the list, keys, commit and details with
// real key and mouse events on a shown host form.
#include "controls/common/ListGrid_p.h"
#include "controls/input/LookupComboTesting.h"
#include "controls/input/LookupCombo_p.h"

#include "controls/common/DemoDatabase.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "standins/HostDialogs.h"

#include <QApplication>

#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <functional>

#include <gtest/gtest.h>

using namespace kvBasCtl;
using Peek = kvComboTesting;
using kv::Variant;

namespace {

QStringList keysOf(const kvCombo& combo) {
    QStringList keys;
    for (int i = 0; i < Peek::rowCount(combo); ++i) keys << Peek::rowKey(combo, i);
    return keys;
}

QStringList textsOf(const kvCombo& combo) {
    QStringList texts;
    for (int i = 0; i < Peek::rowCount(combo); ++i) texts << Peek::rowText(combo, i);
    return texts;
}

// The events a combo raises, in order.
struct EventLog {
    explicit EventLog(kvCombo& combo) {
        QObject::connect(&combo, &kvCombo::DataChanged, [this] { events << QStringLiteral("DataChanged"); });
        QObject::connect(&combo, &kvCombo::AfterUpdate, [this] { events << QStringLiteral("AfterUpdate"); });
        QObject::connect(&combo, &kvCombo::F2Click, [this] { events << QStringLiteral("F2Click"); });
    }
    QStringList take() { return std::exchange(events, {}); }
    QStringList events;
};

QString value(const Variant& v) { return v.isNull() ? QStringLiteral("<Null>") : v.isEmpty() ? QStringLiteral("<Empty>") : v.toString(); }

}  // namespace

TEST(LookupComboRows, QueriesAndDialogsOfTheRowSourceTypes) {
    EXPECT_EQ(rowSourceQuery(kvComboVertriebsStati).sql,
              QStringLiteral("SELECT Status, Bezeichnung, Gewichtung FROM Vertriebsstati WHERE Status<>'-' ORDER BY Status"));
    EXPECT_EQ(rowSourceQuery(kvComboZahlungsbedingungen).sql,
              QStringLiteral("SELECT Zahlungsbedingungen.ZahlbedSchl, Case WHEN Zahlungsbedingungen.Kurztext Is Null Then "
                             "'Schlüssel ' + ZahlbedSchl ELSE Kurztext END As Text From Zahlungsbedingungen ORDER BY "
                             "Zahlungsbedingungen.ZahlbedSchl"));
    const int dialogs[15] = {0, 0, 21, 22, 23, 24, 0, 3, 0, 16, 1, 2, 32, 33, 37};
    for (int type = 0; type < 15; ++type) EXPECT_EQ(rowSourceQuery(type).dialogNumber, dialogs[type]) << type;
    EXPECT_TRUE(rowSourceQuery(0).sql.isEmpty());
    EXPECT_TRUE(rowSourceQuery(1).sql.isEmpty());
    EXPECT_TRUE(rowSourceQuery(99).sql.isEmpty());
}

TEST(LookupComboRows, ValueListsSplitIntoKeyAndText) {
    using Rows = QVector<QPair<QString, QString>>;
    EXPECT_EQ(valueListRows(QStringLiteral("A;Alpha;B;Beta")), (Rows{{"A", "Alpha"}, {"B", "Beta"}}));
    EXPECT_EQ(valueListRows(QStringLiteral("A;Alpha;B")), (Rows{{"A", "Alpha"}, {"B", ""}}));
    EXPECT_EQ(valueListRows(QStringLiteral("A;Alpha;")), (Rows{{"A", "Alpha"}, {"", ""}}));
}

class ComboOnDemo : public ::testing::TestWithParam<kvdemo::Dialect> {
protected:
    kv::ServiceScope<kv::FakeScreen> screen;
    kvtest::DemoDatabase db{GetParam()};
    kvCombo combo;
};

TEST_P(ComboOnDemo, EachRowSourceTypeLoadsItsMasterTable) {
    struct Case {
        int type;
        QStringList keys;
        QStringList texts;
    };
    const Case cases[] = {
        {2, {"A", "B", "C", "D"}, {"Anfrage", "Angebot abgegeben", "Verhandlung", "Auftrag erteilt"}},
        {3, {"BM", "HW", "ZK"}, {"Baumarkt Mayer", "Handwerk Weber & Söhne", "Zimmerei Krüger"}},
        {4, {"EMP", "MES", "WEB", "ZEI"}, {"Empfehlung", "Messe", "Internetseite", "Zeitungsanzeige"}},
        {6, {"1", "2", "5"}, {"Kundentermin", "Baustellenbesprechung", "Allgemein"}},
        {8, {"5", "4", "3"}, {"Allgemein", "Angebot nachfassen", "Rückruf"}},
        {9, {"2024", "STD", "WV"}, {"Preisliste 2024", "Standardpreisliste", "Wiederverkäufer"}},
        {10, {"BAR", "LS", "UEB"}, {"Barzahlung", "Lastschrift", "Überweisung"}},
        {11, {"SCH", "UEB"}, {"Scheck", "Überweisung"}},
        {12, {"01", "02", "04"}, {"Preis zu hoch", "Zu lange Lieferzeit", "Umzug des Kunden"}},
        {13, {"03", "04"}, {"Vertrag ausgelaufen", "Umzug des Kunden"}},
        {14, {"ANR", "BES", "REK"}, {"Anruf des Kunden", "Besuch vor Ort", "Reklamation"}},
    };
    combo.setConnection(db.connection);
    for (const Case& c : cases) {
        combo.setRowSourceType(c.type);
        EXPECT_EQ(keysOf(combo), c.keys) << c.type;
        EXPECT_EQ(textsOf(combo), c.texts) << c.type;
        EXPECT_EQ(Peek::detailsButton(combo)->Visible(), rowSourceQuery(c.type).dialogNumber != 0) << c.type;
    }
    // Payment terms: a term without text is named by its key (the query's CASE).
    combo.setRowSourceType(kvComboZahlungsbedingungen);
    EXPECT_EQ(keysOf(combo), (QStringList{"01", "02", "03"}));
    EXPECT_EQ(Peek::rowText(combo, 1), QStringLiteral("Sofort ohne Abzug"));
    EXPECT_EQ(Peek::rowText(combo, 2), QStringLiteral("Schlüssel 03"));
    // Country names: sorted by name; the collation of Ö is the database's.
    combo.setRowSourceType(kvComboLaendernamen);
    QStringList countries = keysOf(combo);
    countries.sort();
    EXPECT_EQ(countries, (QStringList{"A", "CH", "D", "NL"}));
    EXPECT_EQ(Peek::rowText(combo, 0), QStringLiteral("Deutschland"));
}

TEST_P(ComboOnDemo, FieldValueSelectsTheRowAndItsColumns) {
    EventLog log(combo);
    combo.setConnection(db.connection);
    combo.setRowSourceType(kvComboVertriebsStati);
    log.take();

    combo.setFieldValue(QStringLiteral("C"));
    EXPECT_EQ(value(combo.FieldValue()), QStringLiteral("C"));
    EXPECT_EQ(value(combo.TextValue()), QStringLiteral("Verhandlung"));
    EXPECT_EQ(Peek::textPart(combo)->Text(), QStringLiteral("Verhandlung"));
    EXPECT_EQ(value(combo.Column(0)), QStringLiteral("C"));
    EXPECT_EQ(value(combo.Column(1)), QStringLiteral("Verhandlung"));
    EXPECT_EQ(value(combo.Column(2)), QStringLiteral("70"));
    for (int col : {3, 9, 10, -1}) EXPECT_TRUE(combo.Column(col).isNull()) << col;
    EXPECT_TRUE(log.take().isEmpty());  // a key in the list raises nothing

    // Keys compare as exact text: lower case matches nothing, row 0 is taken.
    combo.setFieldValue(QStringLiteral("c"));
    EXPECT_EQ(value(combo.FieldValue()), QStringLiteral("A"));
    EXPECT_EQ(log.take(), QStringList{"DataChanged"});
    EXPECT_FALSE(Peek::changed(combo));  // no commit follows a value set by code

    // With the none row an unknown key empties the value.
    combo.setAllowNone(true);
    combo.setEmptyText(QStringLiteral("(kein Status)"));
    combo.setFieldValue(QStringLiteral("Z"));
    EXPECT_TRUE(combo.FieldValue().isNull());
    EXPECT_TRUE(combo.TextValue().isNull());
    EXPECT_EQ(Peek::rowText(combo, 0), QStringLiteral("(kein Status)"));

    // A number matches the key with the same text.
    combo.setRowSourceType(kvComboTerminKategorien);
    combo.setFieldValue(int32_t(5));
    EXPECT_EQ(value(combo.TextValue()), QStringLiteral("Allgemein"));
    EXPECT_EQ(value(combo.Column(1)), value(combo.TextValue()));
}

TEST_P(ComboOnDemo, KeyStoredBeforeTheConnectionIsSelectedByTheLoad) {
    combo.setRowSourceType(kvComboZahlungsarten);
    combo.setFieldValue(QStringLiteral("LS"));
    EXPECT_EQ(Peek::rowCount(combo), 0);
    combo.setConnection(db.connection);
    EXPECT_EQ(value(combo.FieldValue()), QStringLiteral("LS"));
    EXPECT_EQ(value(combo.TextValue()), QStringLiteral("Lastschrift"));
}

TEST_P(ComboOnDemo, QueriesOfTheHostAndFailures) {
    combo.setConnection(db.connection);
    combo.setRowSource(QStringLiteral("SELECT Kontaktgruppe FROM Kontaktgruppen ORDER BY Kontaktgruppe"));
    EXPECT_EQ(keysOf(combo), (QStringList{"ARC", "BAU", "KUN", "LIE"}));
    combo.setFieldValue(QStringLiteral("BAU"));
    EXPECT_EQ(value(combo.Column(1)), value(combo.Column(0)));  // one column: the key is the text

    // Bad SQL: an empty list, no error reaches the host (Err keeps the
    // caller's pending error), value and text empty.
    combo.setAllowNone(true);
    kv::Err().set(kv::ComError(5, QStringLiteral("Aufrufer"), QStringLiteral("alt")));
    combo.setRowSource(QStringLiteral("SELECT Nothing FROM NoSuchTable"));
    EXPECT_EQ(kv::Err().Number, 5);
    EXPECT_EQ(kv::Err().Source, QStringLiteral("Aufrufer"));
    kv::Err().Clear();
    EXPECT_EQ(Peek::rowCount(combo), 1);
    EXPECT_TRUE(combo.FieldValue().isNull());
    EXPECT_EQ(Peek::textPart(combo)->Text(), QString());
    EXPECT_EQ(Peek::list(combo)->Height(), 15 * 18);

    // A closed connection reads as no rows as well.
    combo.setAllowNone(false);
    db.connection->Close();
    combo.setRowSourceType(kvComboMitbewerber);
    EXPECT_EQ(Peek::rowCount(combo), 0);
    EXPECT_EQ(Peek::list(combo)->Height(), 15 * 18);
}

KV_BOTH_DIALECTS(ComboOnDemo);

TEST(LookupCombo, BeforeAnyLoadAndWithoutConnection) {
    kv::ServiceScope<kv::FakeScreen> screen;
    kvCombo combo;
    EXPECT_COM_ERROR(combo.TextValue(), 9);
    EXPECT_TRUE(combo.FieldValue().isEmpty());
    EXPECT_TRUE(combo.Column(0).isNull());
    const float height = Peek::list(combo)->Height();
    combo.setRowSource(QStringLiteral("SELECT 1"));  // no connection: nothing loads
    EXPECT_EQ(Peek::rowCount(combo), 0);
    EXPECT_EQ(Peek::list(combo)->Height(), height);
    EXPECT_TRUE(combo.TextValue().isNull());
}

TEST(LookupCombo, ValueListRowsAndListHeights) {
    kv::ServiceScope<kv::FakeScreen> screen;
    kvCombo combo;
    combo.setAllowNone(true);
    combo.setEmptyText(QStringLiteral("(keine)"));
    combo.setRowSourceType(kvComboValueList);
    combo.setRowSource(QStringLiteral("A;Alpha;B"));
    EXPECT_EQ(keysOf(combo), (QStringList{"", "A", "B"}));
    EXPECT_EQ(textsOf(combo), (QStringList{"(keine)", "Alpha", ""}));
    EXPECT_TRUE(combo.TextValue().isNull());  // the none row has no key
    EXPECT_EQ(Peek::list(combo)->Height(), 15 * 50);
    EXPECT_EQ(Peek::list(combo)->ScrollBars(), 0);

    combo.setAllowNone(false);
    combo.setRowSource(QStringLiteral("1;a;2;b;3;c;4;d;5;e;6;f;7;g;8;h;9;i;10;j"));
    EXPECT_EQ(Peek::list(combo)->Height(), 15 * 114);
    EXPECT_EQ(Peek::list(combo)->ScrollBars(), 2);
    combo.setMaxRows(0);
    combo.setRowSource(QStringLiteral("1;a"));
    EXPECT_EQ(combo.MaxRows(), 7);

    // The same type again applies the properties but reloads nothing.
    combo.setFieldValue(QStringLiteral("1"));
    combo.setRowSource(Variant());
    EXPECT_EQ(Peek::rowCount(combo), 1);  // "" + ";" is one empty row
}

TEST(LookupCombo, PropertyBagRoundTripOfEveryPersistedProperty) {
    kv::ServiceScope<kv::FakeScreen> screen;
    kvCombo fresh;
    fresh.initNew();
    EXPECT_TRUE(fresh.AllowEdit());
    EXPECT_FALSE(fresh.AllowNone());
    EXPECT_EQ(fresh.MaxRows(), 7);
    // A new instance differs from the bag's defaults in AllowNone and AllowEdit.
    const QByteArray freshSaved = fresh.saveProperties();
    EXPECT_TRUE(freshSaved.contains("AllowNone")) << freshSaved.constData();
    EXPECT_TRUE(freshSaved.contains("AllowEdit")) << freshSaved.constData();
    EXPECT_FALSE(freshSaved.contains("MaxRows"));

    kvCombo combo;
    combo.initNew();
    combo.setComboWidth(QStringLiteral("4000"));
    combo.setAllowNone(true);
    combo.setAllowEdit(false);
    combo.setRowSourceType(kvComboValueList);
    combo.setRowSource(QStringLiteral("A;Alpha"));
    combo.setMaxRows(5);
    combo.setControlEnabled(false);
    combo.setFlat(true);
    combo.setFrameless(true);
    combo.setEmptyText(QStringLiteral("(leer)"));
    combo.setTransparentControl(true);  // not persisted

    kvCombo copy;
    copy.loadProperties(combo.saveProperties());
    EXPECT_EQ(copy.ComboWidth().toString(), QStringLiteral("4000"));
    EXPECT_TRUE(copy.AllowNone());
    EXPECT_FALSE(copy.AllowEdit());
    EXPECT_EQ(copy.RowSourceType(), kvComboValueList);
    EXPECT_EQ(copy.RowSource().toString(), QStringLiteral("A;Alpha"));
    EXPECT_EQ(copy.MaxRows(), 5);
    EXPECT_FALSE(copy.ControlEnabled());
    EXPECT_TRUE(copy.Flat());
    EXPECT_TRUE(copy.Frameless());
    EXPECT_EQ(copy.EmptyText().toString(), QStringLiteral("(leer)"));
    EXPECT_FALSE(copy.TransparentControl());
    EXPECT_EQ(Peek::rowCount(copy), 0);                // reading the bag loads no rows
    EXPECT_NEAR(Peek::list(copy)->Width(), 4000, 15);  // whole pixels
}

TEST(LookupCombo, CreatedByProgIdAndCalledLateBound) {
    kv::ServiceScope<kv::FakeScreen> screen;
    kvtest::DemoDatabase db(kvdemo::Dialect::Jet);
    kv::ObjectRef combo = kv::createObject(QStringLiteral("kvBasCtl.kvCombo"));
    kv::setProperty(combo.get(), QStringLiteral("RowSourceType"), int32_t(kvComboAdressherkunft));
    kv::setProperty(combo.get(), QStringLiteral("Connection"), Variant(kv::ObjectRef(db.connection)));
    kv::setProperty(combo.get(), QStringLiteral("FieldValue"), QStringLiteral("WEB"));
    EXPECT_EQ(kv::getProperty(combo.get(), QStringLiteral("TextValue")).toString(), QStringLiteral("Internetseite"));
    QVector<Variant> col{int32_t(0)};
    EXPECT_EQ(kv::invoke(combo.get(), QStringLiteral("Column"), kv::vbMethod, col).toString(),
              QStringLiteral("WEB"));
    // Early-bound callers reach the members by their dispatch ids.
    QVector<Variant> none;
    EXPECT_EQ(kv::invokeDispId(combo.get(), 0x68030004, kv::vbGet, none).toString(),
              QStringLiteral("WEB"));  // FieldValue
    EXPECT_EQ(kv::invokeDispId(combo.get(), 0x68030000, kv::vbGet, col).toString(), QStringLiteral("WEB"));  // Column
    QVector<Variant> flat{true};
    kv::invokeDispId(combo.get(), 0x6803000F, kv::vbLet, flat);
    EXPECT_TRUE(kv::getProperty(combo.get(), QStringLiteral("Flat")).toBool());
}

// ---------------------------------------------------------------- on a form

class ComboOnForm : public ::testing::Test {
protected:
    void SetUp() override {
        form.resize(400, 260);
        combo = form.create<kvCombo>(QStringLiteral("cboStatus"));
        combo->initNew();
        combo->setGeometry(10, 10, VB::pixelsX(3000), VB::pixelsY(315));
        next = form.create<VB::TextBox>(QStringLiteral("txtNext"));
        next->setGeometry(10, 200, 100, 22);
        form.Show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    void TearDown() override { form.unloadForm(); }

    void useList(const QString& list, const QString& value) {
        combo->setRowSourceType(kvComboValueList);
        combo->setRowSource(list);
        combo->setFieldValue(value);
    }
    QWidget* textWidget() const { return Peek::textPart(*combo)->findChild<QWidget*>(); }
    QWidget* focused() const { return QApplication::focusWidget(); }
    void focusText() {
        Peek::textPart(*combo)->SetFocus();
        QApplication::processEvents();
    }
    void key(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(focused(), Qt::Key(qtKey), mods);
        QApplication::processEvents();
    }
    // A click on the details button (its Qt button when it has one).
    void clickDetails() {
        QWidget* button = Peek::detailsButton(*combo)->findChild<QWidget*>();
        QTest::mouseClick(button ? button : static_cast<QWidget*>(Peek::detailsButton(*combo)), Qt::LeftButton);
    }
    void clickRow(int row) {
        QTableView* view = Peek::list(*combo)->view();
        const QRect r = view->visualRect(view->model()->index(row, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QApplication::processEvents();
    }

    kv::ServiceScope<kv::ManualTimerService> timers;
    kv::ServiceScope<kv::RecordingKeySender> keys;
    VB::Form form;
    kvCombo* combo = nullptr;
    VB::TextBox* next = nullptr;
};

TEST_F(ComboOnForm, ListOpensAndClosesByButtonAndKeys) {
    useList(QStringLiteral("A;Anna;B;Bernd;C;Carla"), QStringLiteral("B"));
    const float closedHeight = combo->Height();
    QTest::mouseClick(Peek::openButton(*combo)->findChild<QWidget*>() ? Peek::openButton(*combo)->findChild<QWidget*>()
                                                                      : static_cast<QWidget*>(Peek::openButton(*combo)),
                      Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(Peek::listOpen(*combo));
    EXPECT_EQ(combo->Height(), Peek::list(*combo)->Top() + Peek::list(*combo)->Height());
    EXPECT_TRUE(Peek::list(*combo)->isAncestorOf(focused()) || Peek::list(*combo)->hasFocus());
    EXPECT_EQ(Peek::list(*combo)->Row(), 1);

    key(Qt::Key_F4);  // F4 in the list closes it
    EXPECT_FALSE(Peek::listOpen(*combo));
    EXPECT_EQ(combo->Height(), closedHeight);

    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
    };
    for (const Case& c : {Case{Qt::Key_F4, Qt::NoModifier}, Case{Qt::Key_Down, Qt::AltModifier},
                          Case{Qt::Key_Down, Qt::NoModifier}, Case{Qt::Key_Up, Qt::NoModifier}}) {
        focusText();
        key(c.key, c.mods);
        EXPECT_TRUE(Peek::listOpen(*combo)) << c.key;
        key(Qt::Key_Escape);  // Esc closes it and puts the focus back
        EXPECT_FALSE(Peek::listOpen(*combo)) << c.key;
        EXPECT_TRUE(Peek::textPart(*combo)->isAncestorOf(focused())) << c.key;
    }
    // Down and Alt+Down in the list close it as F4 does.
    focusText();
    key(Qt::Key_F4);
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_FALSE(Peek::listOpen(*combo));
    focusText();
    key(Qt::Key_F4);
    key(Qt::Key_Down);
    EXPECT_FALSE(Peek::listOpen(*combo));
    EXPECT_EQ(value(combo->FieldValue()), QStringLiteral("B"));
}

TEST_F(ComboOnForm, UpAndDownOnAnEmptyListDoNothing) {
    combo->setRowSource(QStringLiteral("SELECT 1"));  // no connection: no rows
    ASSERT_EQ(Peek::rowCount(*combo), 0);
    focusText();
    key(Qt::Key_Down);
    EXPECT_FALSE(Peek::listOpen(*combo));
    key(Qt::Key_F4);  // F4 opens even an empty list
    EXPECT_TRUE(Peek::listOpen(*combo));
}

TEST_F(ComboOnForm, PickWithTheMouseCommitsAHundredMillisecondsAfterLeaving) {
    EventLog log(*combo);
    useList(QStringLiteral("A;Anna;B;Bernd;C;Carla"), QStringLiteral("A"));
    log.take();
    focusText();
    key(Qt::Key_F4);
    clickRow(2);
    EXPECT_FALSE(Peek::listOpen(*combo));
    EXPECT_EQ(value(combo->FieldValue()), QStringLiteral("C"));
    EXPECT_EQ(log.take(), QStringList{"DataChanged"});

    next->SetFocus();
    QApplication::processEvents();
    EXPECT_TRUE(Peek::commitPending(*combo));
    timers->advance(99);
    EXPECT_TRUE(log.events.isEmpty());
    timers->advance(1);
    EXPECT_EQ(log.take(), (QStringList{"DataChanged", "AfterUpdate"}));
    timers->advance(500);
    EXPECT_TRUE(log.take().isEmpty());  // once
}

TEST_F(ComboOnForm, NoCommitWithoutAChangeOrWhenTheFocusGoesToAnotherWindow) {
    EventLog log(*combo);
    useList(QStringLiteral("A;Anna;B;Bernd"), QStringLiteral("A"));
    log.take();
    focusText();
    key(Qt::Key_F4);
    key(Qt::Key_Escape);  // opened and closed without moving
    next->SetFocus();
    QApplication::processEvents();
    timers->advance(200);
    EXPECT_TRUE(log.take().isEmpty());

    // A change, then another window takes the focus: the parts keep it.
    focusText();
    key(Qt::Key_B);
    EXPECT_EQ(log.take(), QStringList{"DataChanged"});
    QWidget other;
    other.resize(100, 50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(Peek::commitPending(*combo));
    timers->advance(200);
    EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(ComboOnForm, EnterTakesTheListRowAndEnterInTheTextMovesOn) {
    EventLog log(*combo);
    useList(QStringLiteral("A;Anna;B;Bernd;C;Carla"), QStringLiteral("C"));
    log.take();
    focusText();
    key(Qt::Key_F4);
    key(Qt::Key_Up);  // Up is the grid's: it moves the selection, which is taken
    EXPECT_TRUE(Peek::listOpen(*combo));
    EXPECT_EQ(value(combo->FieldValue()), QStringLiteral("B"));
    key(Qt::Key_Return);
    EXPECT_FALSE(Peek::listOpen(*combo));
    EXPECT_TRUE(keys->sent().isEmpty());

    focusText();
    key(Qt::Key_Return);
    ASSERT_EQ(keys->sent().size(), 1);
    EXPECT_EQ(keys->sent()[0].keys, QStringLiteral("{Tab}"));
    EXPECT_FALSE(Peek::listOpen(*combo));
    EXPECT_EQ(log.take(), QStringList{"DataChanged"});
}

TEST_F(ComboOnForm, TypeAheadWalksTheRowsOfTheTypedInitial) {
    EventLog log(*combo);
    useList(QStringLiteral("1;Anna;2;Bernd;3;Berta"), QStringLiteral("2"));
    log.take();
    focusText();
    struct Step {
        int key;
        const char* value;
    };
    for (const Step& s : {Step{Qt::Key_B, "3"}, Step{Qt::Key_B, "2"}, Step{Qt::Key_X, "2"}, Step{Qt::Key_A, "1"}}) {
        key(s.key);
        EXPECT_EQ(value(combo->FieldValue()), QString::fromLatin1(s.value)) << s.key;
        EXPECT_EQ(log.take(), QStringList{"DataChanged"}) << s.key;  // also when no row matched
    }
    EXPECT_EQ(Peek::textPart(*combo)->Text(), QStringLiteral("Anna"));  // nothing typed into the text
    // In the open list as well.
    key(Qt::Key_F4);
    log.take();
    key(Qt::Key_B);
    EXPECT_EQ(value(combo->FieldValue()), QStringLiteral("2"));
    EXPECT_TRUE(Peek::listOpen(*combo));
}

// "ß" is an initial of its own: upper-casing keeps it one character.
TEST_F(ComboOnForm, TypeAheadTakesSharpS) {
    useList(QStringLiteral("1;Anna;2;ßonderfall;3;Sonne"), QStringLiteral("1"));
    focusText();
    QTest::keyClicks(focused(), QStringLiteral("ß"));
    QApplication::processEvents();
    EXPECT_EQ(value(combo->FieldValue()), QStringLiteral("2"));
}

// The type-ahead walks the rows the list holds now, after a reload too.
TEST_F(ComboOnForm, TypeAheadFollowsTheRowsOfTheLastLoad) {
    useList(QStringLiteral("1;Anna;2;Bernd"), QStringLiteral("1"));
    focusText();
    key(Qt::Key_B);
    EXPECT_EQ(value(combo->FieldValue()), QStringLiteral("2"));
    useList(QStringLiteral("7;Albert;8;Boris;9;Bruno"), QStringLiteral("7"));
    focusText();
    struct Step {
        int key;
        const char* value;
    };
    for (const Step& s : {Step{Qt::Key_B, "8"}, Step{Qt::Key_B, "9"}, Step{Qt::Key_A, "7"}}) {
        key(s.key);
        EXPECT_EQ(value(combo->FieldValue()), QString::fromLatin1(s.value)) << s.key;
    }
}

TEST_F(ComboOnForm, DelClearsTheValueOnlyWithAllowNone) {
    EventLog log(*combo);
    useList(QStringLiteral("A;Anna;B;Bernd"), QStringLiteral("B"));
    log.take();
    focusText();
    key(Qt::Key_Delete);
    EXPECT_EQ(value(combo->FieldValue()), QStringLiteral("B"));
    EXPECT_TRUE(log.take().isEmpty());

    combo->setAllowNone(true);
    combo->setFieldValue(QStringLiteral("B"));
    log.take();
    key(Qt::Key_Delete);
    EXPECT_EQ(log.take(), QStringList{"DataChanged"});
    EXPECT_TRUE(combo->FieldValue().isNull());
    EXPECT_EQ(Peek::textPart(*combo)->Text(), QString());
    key(Qt::Key_Delete);  // already empty: nothing raised
    EXPECT_TRUE(log.take().isEmpty());
    next->SetFocus();
    QApplication::processEvents();
    timers->advance(100);
    EXPECT_EQ(log.take(), (QStringList{"DataChanged", "AfterUpdate"}));
}

TEST_F(ComboOnForm, F2OpensTheDetailsOrRaisesF2Click) {
    EventLog log(*combo);
    useList(QStringLiteral("A;Anna"), QStringLiteral("A"));
    focusText();
    log.take();
    key(Qt::Key_F2);  // a value list has no dialog
    EXPECT_EQ(log.take(), QStringList{"F2Click"});
    combo->setRowSourceType(kvComboLaendernamen);  // a dialog, but no connection needed to ask
    combo->setAllowEdit(false);
    focusText();
    key(Qt::Key_F2);
    EXPECT_EQ(log.take(), QStringList{"F2Click"});
}

TEST_F(ComboOnForm, DetailsDialogChangesTheKey) {
    kvtest::DemoDatabase db(kvdemo::Dialect::Jet);
    QVector<kvtcomdlg::RowPick> picks;
    QStringList answers{QStringLiteral("CH")};
    auto previous = kvtcomdlg::setRowPicker([&](const kvtcomdlg::RowPick& pick) -> std::optional<QString> {
        picks.append(pick);
        if (answers.isEmpty()) return std::nullopt;
        return answers.takeFirst();
    });
    EventLog log(*combo);
    combo->setRowSourceType(kvComboLaendernamen);
    combo->setConnection(db.connection);
    combo->setFieldValue(QStringLiteral("D"));
    log.take();
    focusText();
    clickDetails();
    QApplication::processEvents();
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks[0].currentKey, QStringLiteral("D"));
    EXPECT_EQ(value(combo->FieldValue()), QStringLiteral("CH"));
    EXPECT_EQ(value(combo->TextValue()), QStringLiteral("Schweiz"));
    EXPECT_EQ(log.take(), QStringList{"DataChanged"});
    // No commit while the details button is the active part; leaving commits.
    timers->advance(200);
    next->SetFocus();
    QApplication::processEvents();
    timers->advance(100);
    EXPECT_EQ(log.take(), (QStringList{"DataChanged", "AfterUpdate"}));

    // Closed without a pick: the value stays, nothing raised.
    combo->ShowDetails();
    EXPECT_EQ(picks.size(), 2);
    EXPECT_EQ(value(combo->FieldValue()), QStringLiteral("CH"));
    EXPECT_TRUE(log.take().isEmpty());
    kvtcomdlg::setRowPicker(std::move(previous));
}

// After the detail dialog the text part, FieldValue and TextValue name one
// row, and the host hears once of a value that changed: the dialog picked a
// key the list does not hold, the value's row went away meanwhile, or the
// dialog changed nothing. A change is committed when the focus leaves the
// control, from the details button too.
TEST_F(ComboOnForm, AfterTheDetailsDialogTheTextAndTheValueAgree) {
    struct Case {
        const char* name;
        const char* pick;     // the dialog's answer; nullptr: closed without a pick
        bool removeValueRow;  // the dialog removes the row of the value
        const char* value;    // FieldValue afterwards
        QStringList events;   // raised by the dialog's end
    };
    const Case cases[] = {
        {"a pick in the list", "CH", false, "CH", {"DataChanged"}},
        {"a pick the list's query leaves out", "-", false, "<Null>", {"DataChanged"}},
        {"the value's row removed", nullptr, true, "<Null>", {"DataChanged"}},
        {"closed without a pick", nullptr, false, "ZQ", {}},
    };
    EventLog log(*combo);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::DemoDatabase db(kvdemo::Dialect::Jet);
        db.connection->Execute(
            QStringLiteral("INSERT INTO Laendernamen (Kennung, BezeichnungDefault) VALUES ('ZQ', 'Zqland')"));
        auto previous = kvtcomdlg::setRowPicker([&](const kvtcomdlg::RowPick&) -> std::optional<QString> {
            if (c.removeValueRow)
                db.connection->Execute(QStringLiteral("DELETE FROM Laendernamen WHERE Kennung = 'ZQ'"));
            if (!c.pick) return std::nullopt;
            return QString::fromLatin1(c.pick);
        });
        combo->setAllowNone(true);
        combo->setRowSourceType(kvComboLaendernamen);
        combo->setConnection(db.connection);
        combo->setFieldValue(QStringLiteral("ZQ"));
        ASSERT_EQ(value(combo->TextValue()), QStringLiteral("Zqland"));
        log.take();
        focusText();
        clickDetails();
        QApplication::processEvents();
        EXPECT_EQ(value(combo->FieldValue()), QString::fromLatin1(c.value));
        const Variant text = combo->TextValue();
        const Variant empty = combo->EmptyText();
        EXPECT_EQ(Peek::textPart(*combo)->Text(),
                  text.isNull() ? (empty.isNull() ? QString() : empty.toString()) : text.toString());
        EXPECT_EQ(log.take(), c.events);

        // Leaving the control commits a change, whichever part held the focus.
        timers->advance(200);
        QTest::mouseClick(next->findChild<QWidget*>(), Qt::LeftButton);
        QApplication::processEvents();
        timers->advance(100);
        EXPECT_EQ(log.take(), c.events.isEmpty() ? QStringList() : (QStringList{"DataChanged", "AfterUpdate"}));
        timers->advance(500);
        EXPECT_TRUE(log.take().isEmpty());
        kvtcomdlg::setRowPicker(std::move(previous));
        combo->setConnection(nullptr);
    }
}

// A pick in the list, then the details button closed without a pick: the
// focus leaves from the details button and the pick is committed.
TEST_F(ComboOnForm, LeavingFromTheDetailsButtonCommitsAPick) {
    kvtest::DemoDatabase db(kvdemo::Dialect::Jet);
    auto previous =
        kvtcomdlg::setRowPicker([](const kvtcomdlg::RowPick&) -> std::optional<QString> { return std::nullopt; });
    EventLog log(*combo);
    combo->setRowSourceType(kvComboLaendernamen);
    combo->setConnection(db.connection);
    combo->setFieldValue(QStringLiteral("D"));
    log.take();
    focusText();
    key(Qt::Key_S);  // type-ahead: the first country beginning with S
    EXPECT_EQ(log.take(), QStringList{"DataChanged"});
    clickDetails();
    QApplication::processEvents();
    timers->advance(200);
    EXPECT_TRUE(log.take().isEmpty());
    QTest::mouseClick(next->findChild<QWidget*>(), Qt::LeftButton);
    QApplication::processEvents();
    timers->advance(100);
    EXPECT_EQ(log.take(), (QStringList{"DataChanged", "AfterUpdate"}));
    kvtcomdlg::setRowPicker(std::move(previous));
}

TEST_F(ComboOnForm, DisabledControlShowsItsBackColourAndIgnoresItsButtons) {
    useList(QStringLiteral("A;Anna;B;Bernd"), QStringLiteral("A"));
    combo->setFlat(true);
    combo->setControlEnabled(false);
    EXPECT_EQ(Peek::textPart(*combo)->BackColor(), combo->BackColor());
    EXPECT_EQ(Peek::flatBorder(*combo)->BorderColor(), int(0x80000010));
    EXPECT_FALSE(Peek::openButton(*combo)->Enabled());
    QTest::mouseClick(Peek::openButton(*combo), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(Peek::listOpen(*combo));
    combo->setControlEnabled(true);
    EXPECT_EQ(Peek::textPart(*combo)->BackColor(), 0xFFFFFF);
    EXPECT_EQ(Peek::flatBorder(*combo)->BorderColor(), 0xB99D7F);
}

TEST_F(ComboOnForm, PartsFollowTheLayoutAndTheOpenListTheFrame) {
    useList(QStringLiteral("A;Anna;B;Bernd"), QStringLiteral("A"));
    combo->setRowSourceType(kvComboLaendernamen);  // a source with a detail dialog
    combo->setWidth(3000);
    const float px = 15;
    EXPECT_TRUE(Peek::frame3D(*combo)->Visible());
    EXPECT_FALSE(Peek::flatBorder(*combo)->Visible());
    EXPECT_NEAR(Peek::detailsButton(*combo)->Left(), 2728, px);
    EXPECT_NEAR(Peek::openButton(*combo)->Left(), 2472, px);
    EXPECT_NEAR(Peek::textPart(*combo)->Left(), 80, px);  // no picture in the lookup combo
    EXPECT_NEAR(Peek::textPart(*combo)->Width(), 2472 - 80 - 32, px);
    EXPECT_NEAR(combo->Height(), 315, px);

    combo->setFrameless(true);
    EXPECT_FALSE(Peek::frame3D(*combo)->Visible());
    EXPECT_TRUE(Peek::flatBorder(*combo)->Visible());
    EXPECT_EQ(Peek::flatBorder(*combo)->BorderStyle(), 0);
    EXPECT_NEAR(Peek::frame3D(*combo)->Height(), 285, px);
    EXPECT_NEAR(Peek::openButton(*combo)->Top(), 15, px);
    combo->setFrameless(false);

    // While the list is open a resize moves no part; the list takes the
    // frame's width less 30 twips.
    Peek::dropDown(*combo);
    const float openLeft = Peek::openButton(*combo)->Left();
    combo->setWidth(4500);
    EXPECT_EQ(Peek::openButton(*combo)->Left(), openLeft);
    EXPECT_NEAR(Peek::list(*combo)->Width(), Peek::frame3D(*combo)->Width() - 30, px);
    EXPECT_EQ(Peek::list(*combo)->ColWidth(0), 0);
}

TEST_F(ComboOnForm, AValueListLoadsWhenTheControlIsShown) {
    kvCombo design;
    design.initNew();
    design.setRowSourceType(kvComboValueList);
    design.setRowSource(QStringLiteral("A;Anna;B;Bernd"));
    auto* placed = form.create<kvCombo>(QStringLiteral("cboPlaced"));
    placed->hide();
    placed->loadProperties(design.saveProperties());
    EXPECT_EQ(Peek::rowCount(*placed), 0);  // reading the bag loads nothing
    placed->setFieldValue(QStringLiteral("B"));
    placed->show();
    QApplication::processEvents();
    EXPECT_EQ(Peek::rowCount(*placed), 2);
    EXPECT_EQ(value(placed->TextValue()), QStringLiteral("Bernd"));
}

// The combos handle their own failures: a late-bound caller under On Error
// Resume Next finds Err as it left it after each call, on both providers.
TEST(ComboErr, MembersThatHandleTheirOwnErrorsLeaveErrAsTheCallerLeftIt) {
    kv::ServiceScope<kv::FakeScreen> screen;
    for (const kvdemo::Dialect dialect : {kvdemo::Dialect::Jet, kvdemo::Dialect::Server}) {
        kvtest::DemoDatabase db(dialect);
        const Variant cn(kv::ObjectRef(db.connection));
        const struct {
            const char* name;
            const char* progId;
            std::function<void(QObject*)> call;
        } cases[] = {
            {"Set kvCombo.Connection before RowSource", "kvBasCtl.kvCombo",
             [&](QObject* c) { kv::setProperty(c, QStringLiteral("Connection"), cn); }},
            {"kvSearchCombo.FieldValue = Null with RowSourceType 0", "kvBasCtl.kvSearchCombo",
             [&](QObject* c) {
                 kv::setProperty(c, QStringLiteral("Connection"), cn);
                 kv::setProperty(c, QStringLiteral("FieldValue"), Variant::null());
             }},
        };
        for (const auto& c : cases) {
            for (const int32_t pending : {0, 5}) {
                SCOPED_TRACE(std::string(c.name) + (pending ? ", an error pending" : ""));
                kv::Err().Clear();
                if (pending) kv::Err().set(kv::ComError(pending, QStringLiteral("Aufrufer"), QStringLiteral("alt")));
                const kv::ObjectRef combo = kv::createObject(QString::fromLatin1(c.progId));
                EXPECT_TRUE(kv::resumeNext([&] { c.call(combo.get()); }));
                EXPECT_EQ(kv::Err().Number, pending);
                EXPECT_EQ(kv::Err().Source, pending ? QStringLiteral("Aufrufer") : QString());
            }
        }
    }
    kv::Err().Clear();
}
