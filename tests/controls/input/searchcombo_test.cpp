// The search combo on a shown form over the demo database, on both
// providers: rows, typed search (the poll and commit timers driven by hand),
// taking results by key and mouse, LimitToList, Del, the detail dialog and
// the stored properties.
#include "controls/common/CommitTimer.h"
#include "controls/common/ListGrid_p.h"
#include "controls/input/SearchComboTesting.h"

#include "controls/common/DemoDatabase.h"
#include "platform/ado/Connection.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "standins/HostDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kvBasCtl;
using Peek = kvSearchComboTesting;

namespace {

class SearchComboTest : public ::testing::TestWithParam<kvdemo::Dialect> {
protected:
    void SetUp() override {
        form.resize(500, 300);
        combo = form.create<kvSearchCombo>(QStringLiteral("cboGruppe"));
        combo->initNew();
        combo->setGeometry(10, 10, VB::pixelsX(3000), VB::pixelsY(315));
        other = form.create<VB::TextBox>(QStringLiteral("Other"));
        other->setGeometry(10, 250, 100, 24);
        form.Show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        combo->setRowSourceType(kvSearchComboCRMKategorien);
        combo->setConnection(kv::Variant(kv::ObjectRef(db.connection)));
        QObject::connect(combo, &kvSearchCombo::DataChanged, combo, [this] { events << QStringLiteral("DataChanged"); });
        QObject::connect(combo, &kvSearchCombo::AfterUpdate, combo, [this] { events << QStringLiteral("AfterUpdate"); });
        QObject::connect(combo, &kvSearchCombo::F2Click, combo, [this] { events << QStringLiteral("F2Click"); });
    }
    void TearDown() override { form.unloadForm(); }

    QLineEdit* edit() const { return Peek::Text1(*combo)->findChild<QLineEdit*>(); }
    QTableView* view(ListGrid* grid) const { return grid->findChild<QTableView*>(); }
    void focusText() {
        Peek::Text1(*combo)->SetFocus();
        QApplication::processEvents();
    }
    // Types, then lets more than half a second pass and the poll tick.
    void typeAndPause(const char* text) {
        QTest::keyClicks(edit(), QString::fromUtf8(text));
        clock->advanceSeconds(0.6);
        ASSERT_NE(Peek::pollTimer(*combo), 0);
        timers->fire(Peek::pollTimer(*combo));
    }
    // Moves the focus out of the control and lets the commit timer tick.
    void leave() {
        other->SetFocus();
        QApplication::processEvents();
        commitTick();
    }
    void commitTick() { Peek::commitTimer(*combo).tick(); }
    QStringList resultTexts() const {
        QStringList texts;
        for (int r = 0; r < Peek::Box2(*combo)->Rows(); ++r) texts << Peek::Box2(*combo)->TextMatrix(r, 1);
        return texts;
    }
    // Test rows, quotes doubled by hand.
    void insertGroup(QString key, QString text, int history) {
        key.replace(QLatin1Char('\''), QStringLiteral("''"));
        text.replace(QLatin1Char('\''), QStringLiteral("''"));
        db.connection->Execute(QStringLiteral("INSERT INTO Kontaktgruppen (Kontaktgruppe, Bezeichnung, Historie) "
                                              "VALUES ('%1', '%2', %3)").arg(key, text).arg(history));
    }

    kvtest::DemoDatabase db{GetParam()};
    kv::ServiceScope<kv::FixedClock> clock{QDateTime(QDate(2026, 12, 12), QTime(10, 0))};
    kv::ServiceScope<kv::ManualTimerService> timers;
    kv::ServiceScope<kv::ScriptedMessageBox> messages;
    kv::ServiceScope<kv::RecordingKeySender> keys;
    VB::Form form;
    kvSearchCombo* combo = nullptr;
    VB::TextBox* other = nullptr;
    QStringList events;
};

}  // namespace

TEST_P(SearchComboTest, RowsOfEachSourceKind) {
    struct Case {
        int type;
        bool allowNone;
        QStringList texts;
        int picture;
        bool details;
    };
    const Case cases[] = {
        {kvSearchComboCRMKategorien, false, {"Architekten", "Bauherren", "Kunden", "Lieferanten"}, 46, true},
        {kvSearchComboCRMKategorienMitHistorie, true, {"", "Bauherren", "Kunden", "Lieferanten"}, 46, true},
        {kvSearchComboCRMKategorienOhneHistorie, false, {"Architekten"}, 46, true},
        {0, true, {""}, 45, false},
    };
    for (const Case& c : cases) {
        combo->setRowSourceType(c.type);
        combo->setAllowNone(c.allowNone);
        combo->setFieldValue(kv::Variant::null());
        QStringList texts;
        for (int r = 0; r < Peek::Box(*combo)->Rows(); ++r) texts << Peek::Box(*combo)->TextMatrix(r, 1);
        EXPECT_EQ(texts, c.texts) << c.type;
        EXPECT_EQ(Peek::shownPicture(*combo), c.picture) << c.type;
        EXPECT_EQ(Peek::btnShowDetails(*combo)->Visible(), c.details) << c.type;
        const double tpp = kv::services().screen().twipsPerPixelY();
        EXPECT_NEAR(Peek::Box(*combo)->Height(), tpp * (int(c.texts.size()) * 16 + 2), tpp) << c.type;
    }
}

TEST_P(SearchComboTest, FieldValueFindsTheRowWhateverTheCase) {
    combo->setFieldValue(QStringLiteral("kun"));
    EXPECT_EQ(Peek::Text1(*combo)->Text(), QStringLiteral("Kunden"));
    EXPECT_EQ(combo->FieldValue().toString(), QStringLiteral("KUN"));
    EXPECT_EQ(combo->TextValue().toString(), QStringLiteral("Kunden"));
    EXPECT_EQ(Peek::shownPicture(*combo), 47);
    // A key no row has takes row 0 and stays pending for the next commit.
    events.clear();
    combo->setFieldValue(QStringLiteral("XYZ"));
    EXPECT_EQ(Peek::Text1(*combo)->Text(), QStringLiteral("Architekten"));
    EXPECT_EQ(events, QStringList{QStringLiteral("DataChanged")});
    EXPECT_TRUE(Peek::changePending(*combo));
}

TEST_P(SearchComboTest, TypingSearchesAfterThePauseAndTakesAResultByEnter) {
    combo->setAllowNone(true);
    combo->setFieldValue(kv::Variant::null());
    focusText();
    QTest::keyClicks(edit(), QStringLiteral("er"));
    EXPECT_TRUE(Peek::textTyped(*combo));
    EXPECT_TRUE(combo->FieldValue().isNull());
    // Within half a second nothing is searched.
    clock->advanceSeconds(0.4);
    timers->fire(Peek::pollTimer(*combo));
    EXPECT_EQ(Peek::searchCount(*combo), 0);
    clock->advanceSeconds(0.2);
    timers->fire(Peek::pollTimer(*combo));
    EXPECT_EQ(Peek::searchCount(*combo), 1);
    EXPECT_TRUE(Peek::Box2(*combo)->Visible());
    EXPECT_EQ(resultTexts(), (QStringList{"Bauherren", "Lieferanten"}));
    const double tpp = kv::services().screen().twipsPerPixelY();
    EXPECT_NEAR(Peek::Box2(*combo)->Height(), tpp * 34, tpp);
    // A trailing blank leaves the trimmed text as it was: no new search.
    typeAndPause(" ");
    EXPECT_EQ(Peek::searchCount(*combo), 1);

    events.clear();
    QTest::keyClick(edit(), Qt::Key_Down);
    EXPECT_TRUE(view(Peek::Box2(*combo))->hasFocus());
    EXPECT_EQ(Peek::Text1(*combo)->Text(), QStringLiteral("Bauherren"));
    QTest::keyClick(view(Peek::Box2(*combo)), Qt::Key_Down);
    EXPECT_EQ(Peek::Text1(*combo)->Text(), QStringLiteral("Lieferanten"));
    EXPECT_EQ(Peek::shownPicture(*combo), 47);
    QTest::keyClick(view(Peek::Box2(*combo)), Qt::Key_Return);
    EXPECT_FALSE(Peek::Box2(*combo)->Visible());
    ASSERT_EQ(keys->sent().size(), 1);
    EXPECT_EQ(keys->sent()[0].keys, QStringLiteral("{Tab}"));
    EXPECT_EQ(combo->FieldValue().toString(), QStringLiteral("LIE"));
    EXPECT_FALSE(Peek::textTyped(*combo));
    leave();
    EXPECT_EQ(events, (QStringList{"DataChanged", "DataChanged", "DataChanged", "AfterUpdate"}));
}

TEST_P(SearchComboTest, ClickingAResultTakesIt) {
    focusText();
    typeAndPause("kun");
    ASSERT_EQ(resultTexts(), QStringList{"Kunden"});
    QTableView* results = view(Peek::Box2(*combo));
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualRect(results->model()->index(0, 1)).center());
    EXPECT_FALSE(Peek::Box2(*combo)->Visible());
    EXPECT_EQ(combo->FieldValue().toString(), QStringLiteral("KUN"));
    EXPECT_EQ(Peek::Text1(*combo)->Text(), QStringLiteral("Kunden"));
}

// Taking a row or leaving a list, by key or mouse, leaves the focus in the
// text box: the focus never left the control, so nothing is committed. Only
// Enter on a search result sends Tab on, which moves the focus out.
TEST_P(SearchComboTest, ClosingAListKeepsTheFocusInTheControl) {
    const auto clickRow = [](int row) {
        return [row](QTableView* v) {
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(row, 1)).center());
        };
    };
    const auto key = [](Qt::Key k) { return [k](QTableView* v) { QTest::keyClick(v, k); }; };
    struct Case {
        const char* name;
        bool results;  // the result list of a typed search, else the full list
        std::function<void(QTableView*)> close;
        QString text;  // the text box afterwards
        QStringList keysSent;
    };
    const Case cases[] = {
        {"Enter in the full list", false, key(Qt::Key_Return), "Bauherren", {}},
        {"a click in the full list", false, clickRow(2), "Kunden", {}},
        {"Esc in the full list", false, key(Qt::Key_Escape), "Bauherren", {}},
        {"Tab in the full list", false, key(Qt::Key_Tab), "Bauherren", {}},
        {"F4 in the full list", false, key(Qt::Key_F4), "Bauherren", {}},
        {"a click in the result list", true, clickRow(0), "Kunden", {}},
        {"Esc in the result list", true, key(Qt::Key_Escape), "Kunden", {}},
        {"Enter in the result list", true, key(Qt::Key_Return), "Kunden", {"{Tab}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        leave();
        combo->setFieldValue(QStringLiteral("BAU"));
        keys->clear();
        focusText();  // selects the whole text, which typing replaces
        ListGrid* list = c.results ? Peek::Box2(*combo) : Peek::Box(*combo);
        if (c.results) {
            typeAndPause("kun");
            QTest::keyClick(edit(), Qt::Key_Down);
        } else {
            QTest::keyClick(edit(), Qt::Key_F4);
        }
        ASSERT_TRUE(list->Visible());
        ASSERT_TRUE(view(list)->hasFocus());
        events.clear();
        c.close(view(list));
        QApplication::processEvents();
        EXPECT_FALSE(list->Visible());
        EXPECT_TRUE(edit()->hasFocus());
        EXPECT_EQ(Peek::Text1(*combo)->Text(), c.text);
        EXPECT_EQ(keys->strings(), c.keysSent);
        commitTick();
        EXPECT_FALSE(events.contains(QStringLiteral("AfterUpdate"))) << events.join(u' ').toStdString();
    }
}

TEST_P(SearchComboTest, AResultMissingFromTheListReloadsItOnce) {
    combo->setFieldValue(QStringLiteral("KUN"));
    // A row added after the list was read: found by the search, taken after
    // the list is read again.
    insertGroup(QStringLiteral("NEU"), QStringLiteral("Neubauten"), 1);
    focusText();
    edit()->selectAll();
    typeAndPause("neub");
    ASSERT_EQ(resultTexts(), QStringList{"Neubauten"});
    QTest::keyClick(edit(), Qt::Key_Down);
    EXPECT_EQ(combo->FieldValue().toString(), QStringLiteral("NEU"));
    EXPECT_EQ(Peek::Text1(*combo)->Text(), QStringLiteral("Neubauten"));

    // A row that came and went between the reading of the list and the
    // taking of the result: the list is read again, and nothing is taken.
    insertGroup(QStringLiteral("ZIM"), QStringLiteral("Zimmerei"), 1);
    focusText();
    edit()->selectAll();
    typeAndPause("zimm");
    ASSERT_EQ(resultTexts(), QStringList{"Zimmerei"});
    db.connection->Execute(QStringLiteral("DELETE FROM Kontaktgruppen WHERE Kontaktgruppe = 'ZIM'"));
    events.clear();
    QTest::keyClick(edit(), Qt::Key_Down);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(combo->FieldValue().isNull());
    EXPECT_TRUE(Peek::textTyped(*combo));
    EXPECT_EQ(Peek::Text1(*combo)->Text(), QStringLiteral("zimm"));
}

TEST_P(SearchComboTest, WordsMatchInOrderAndQuotesStayValues) {
    insertGroup(QStringLiteral("OB"), QStringLiteral("O'Brien & Söhne"), 1);
    insertGroup(QStringLiteral("X'"), QStringLiteral("Schlüssel mit Hochkomma"), 1);
    const std::pair<const char*, QStringList> cases[] = {
        {"bau her", {"Bauherren"}},
        {"her bau", {}},
        {"o'brien", {"O'Brien & Söhne"}},
        {"X'", {"Schlüssel mit Hochkomma"}},
        {"' OR 1=1 --", {}},
        {"%", {"Architekten", "Bauherren", "Kunden", "Lieferanten", "O'Brien & Söhne", "Schlüssel mit Hochkomma"}},
    };
    for (const auto& [typed, expected] : cases) {
        focusText();
        edit()->clear();
        typeAndPause(typed);
        EXPECT_EQ(Peek::Box2(*combo)->Visible() ? resultTexts() : QStringList(), expected) << typed;
    }
}

TEST_P(SearchComboTest, LimitToListMatchesTheTypedTextOrRefusesIt) {
    combo->setLimitToList(true);
    struct Case {
        const char* typed;
        const char* key;  // nullptr: refused
    };
    const Case cases[] = {{"li", "LIE"}, {"Bauh", "BAU"}, {"zz", nullptr}};
    for (const Case& c : cases) {
        combo->setFieldValue(QStringLiteral("ARC"));
        focusText();
        edit()->selectAll();
        QTest::keyClicks(edit(), QString::fromLatin1(c.typed));
        messages->clear();
        leave();
        if (c.key) {
            EXPECT_EQ(combo->FieldValue().toString(), QString::fromLatin1(c.key)) << c.typed;
            EXPECT_TRUE(messages->shown().isEmpty());
        } else {
            ASSERT_EQ(messages->shown().size(), 1);
            EXPECT_EQ(messages->shown()[0].title, QStringLiteral("ungültige Eingabe"));
            EXPECT_EQ(messages->shown()[0].style, kv::vbExclamation);
            EXPECT_TRUE(combo->FieldValue().isNull());
            EXPECT_TRUE(edit()->hasFocus());
        }
    }
}

TEST_P(SearchComboTest, UnmatchedTextWithoutLimitToListIsCommittedAsText) {
    focusText();
    QTest::keyClicks(edit(), QStringLiteral("Neu"));
    events.clear();
    leave();
    EXPECT_EQ(events, (QStringList{"DataChanged", "AfterUpdate"}));
    EXPECT_TRUE(combo->FieldValue().isNull());
    EXPECT_EQ(combo->TextValue().toString(), QStringLiteral("Neu"));
}

TEST_P(SearchComboTest, DelClearsTheValueOnlyWithAllowNone) {
    for (bool allowNone : {false, true}) {
        combo->setAllowNone(allowNone);
        combo->setFieldValue(QStringLiteral("KUN"));
        focusText();
        // The caret at the end: the text box itself has nothing to delete.
        edit()->end(false);
        events.clear();
        QTest::keyClick(edit(), Qt::Key_Delete);
        if (allowNone) {
            EXPECT_EQ(events, QStringList{"DataChanged"});
            EXPECT_TRUE(combo->FieldValue().isNull());
            EXPECT_EQ(Peek::Text1(*combo)->Text(), QString());
            EXPECT_EQ(Peek::shownPicture(*combo), 46);
            events.clear();
            QTest::keyClick(edit(), Qt::Key_Delete);
            EXPECT_TRUE(events.isEmpty());
        } else {
            EXPECT_EQ(combo->FieldValue().toString(), QStringLiteral("KUN"));
        }
    }
}

TEST_P(SearchComboTest, TheOpenListByButtonKeysAndInitials) {
    combo->setFieldValue(QStringLiteral("BAU"));
    QTest::mouseClick(Peek::btnOpen(*combo)->button(), Qt::LeftButton);
    EXPECT_TRUE(Peek::Box(*combo)->Visible());
    EXPECT_TRUE(view(Peek::Box(*combo))->hasFocus());
    EXPECT_GE(combo->height(), Peek::Box(*combo)->y() + Peek::Box(*combo)->height());
    // A second click closes it again.
    QTest::mouseClick(Peek::btnOpen(*combo)->button(), Qt::LeftButton);
    EXPECT_FALSE(Peek::Box(*combo)->Visible());
    EXPECT_TRUE(edit()->hasFocus());
    // Initials step through the rows with that letter and wrap.
    insertGroup(QStringLiteral("BAN"), QStringLiteral("Bank"), 1);
    insertGroup(QStringLiteral("BET"), QStringLiteral("Beton"), 1);
    combo->setAllowNone(false);  // reloads at the next use
    combo->setFieldValue(QStringLiteral("BAU"));
    QTest::mouseClick(Peek::btnOpen(*combo)->button(), Qt::LeftButton);
    events.clear();
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(view(Peek::Box(*combo)), Qt::Key_B);
        seen << Peek::Text1(*combo)->Text();
    }
    EXPECT_EQ(seen, (QStringList{"Beton", "Bank", "Bauherren"}));
    EXPECT_EQ(events.count(QStringLiteral("DataChanged")), 3);
    // A plain Down closes the open list as F4 does, and moves nothing.
    events.clear();
    QTest::keyClick(view(Peek::Box(*combo)), Qt::Key_Down);
    EXPECT_FALSE(Peek::Box(*combo)->Visible());
    EXPECT_EQ(Peek::Text1(*combo)->Text(), QStringLiteral("Bauherren"));
    EXPECT_TRUE(events.isEmpty()) << events.join(u' ').toStdString();
    // Enter takes the row and closes the list.
    QTest::mouseClick(Peek::btnOpen(*combo)->button(), Qt::LeftButton);
    ASSERT_TRUE(Peek::Box(*combo)->Visible());
    QTest::keyClick(view(Peek::Box(*combo)), Qt::Key_K);
    QTest::keyClick(view(Peek::Box(*combo)), Qt::Key_Return);
    EXPECT_FALSE(Peek::Box(*combo)->Visible());
    EXPECT_EQ(combo->FieldValue().toString(), QStringLiteral("KUN"));
    // F4 in the text box opens it, Esc closes it and goes back to the text box.
    focusText();
    QTest::keyClick(edit(), Qt::Key_F4);
    EXPECT_TRUE(Peek::Box(*combo)->Visible());
    QTest::keyClick(view(Peek::Box(*combo)), Qt::Key_Escape);
    EXPECT_FALSE(Peek::Box(*combo)->Visible());
    EXPECT_TRUE(edit()->hasFocus());
    EXPECT_EQ(combo->height(), Peek::FrmBack(*combo)->height());
}

// "ß" is an initial of its own: upper-casing keeps it one character.
TEST_P(SearchComboTest, SharpSJumpsToItsRow) {
    insertGroup(QStringLiteral("SZ"), QStringLiteral("ßonderfall"), 1);
    combo->setAllowNone(false);
    combo->setFieldValue(QStringLiteral("BAU"));
    QTest::mouseClick(Peek::btnOpen(*combo)->button(), Qt::LeftButton);
    ASSERT_TRUE(Peek::Box(*combo)->Visible());
    QTest::keyClicks(view(Peek::Box(*combo)), QStringLiteral("ß"));
    EXPECT_EQ(Peek::Text1(*combo)->Text(), QStringLiteral("ßonderfall"));
}

TEST_P(SearchComboTest, DetailDialogChangesTheValue) {
    combo->setFieldValue(QStringLiteral("KUN"));
    int asked = 0;
    const auto previous = kvtcomdlg::setRowPicker([&](const kvtcomdlg::RowPick& pick) -> std::optional<QString> {
        ++asked;
        EXPECT_EQ(pick.currentKey, QStringLiteral("KUN"));
        return QStringLiteral("LIE");
    });
    events.clear();
    focusText();
    QTest::keyClick(edit(), Qt::Key_F2);
    kvtcomdlg::setRowPicker(previous);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(combo->FieldValue().toString(), QStringLiteral("LIE"));
    EXPECT_EQ(Peek::Text1(*combo)->Text(), QStringLiteral("Lieferanten"));
    // The host hears of the new value as of a pick in the list; leaving
    // commits it.
    EXPECT_EQ(events, QStringList{QStringLiteral("DataChanged")});
    events.clear();
    leave();
    EXPECT_EQ(events, (QStringList{QStringLiteral("DataChanged"), QStringLiteral("AfterUpdate")}));

    // Without a detail dialog F2 is the host's.
    combo->setRowSourceType(0);
    combo->setFieldValue(kv::Variant::null());
    focusText();
    QTest::keyClick(edit(), Qt::Key_F2);
    EXPECT_EQ(events.count(QStringLiteral("F2Click")), 1);
}

// A change made before the details button or by its dialog is committed
// when the focus leaves the control, from the details button too; a dialog
// that hands back the value it was given changes nothing.
TEST_P(SearchComboTest, TheDetailsButtonKeepsAChangeUntilTheFocusLeaves) {
    struct Case {
        const char* name;
        bool deleteFirst;      // Del clears the value before the button
        const char* pick;      // the dialog's answer; nullptr: closed without a pick
        QStringList atButton;  // raised up to the dialog's end
        QStringList atLeave;   // raised when the focus leaves from the button
    };
    const QStringList changed{QStringLiteral("DataChanged")};
    const QStringList committed{QStringLiteral("DataChanged"), QStringLiteral("AfterUpdate")};
    const Case cases[] = {
        {"Del, then the button closed without a pick", true, nullptr, changed, committed},
        {"the button's dialog picks another key", false, "LIE", changed, committed},
        {"the button's dialog hands back the same key", false, "KUN", {}, {}},
        {"the button closed without a pick", false, nullptr, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        combo->setAllowNone(true);
        combo->setFieldValue(QStringLiteral("KUN"));
        const auto previous = kvtcomdlg::setRowPicker([&](const kvtcomdlg::RowPick&) -> std::optional<QString> {
            if (!c.pick) return std::nullopt;
            return QString::fromLatin1(c.pick);
        });
        focusText();
        events.clear();
        if (c.deleteFirst) QTest::keyClick(edit(), Qt::Key_Delete);
        QTest::mouseClick(Peek::btnShowDetails(*combo)->button(), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(events, c.atButton);
        events.clear();
        commitTick();  // the button is the active part: nothing yet
        EXPECT_TRUE(events.isEmpty());
        QTest::mouseClick(other->findChild<QWidget*>(), Qt::LeftButton);
        QApplication::processEvents();
        commitTick();
        EXPECT_EQ(events, c.atLeave);
        kvtcomdlg::setRowPicker(previous);
    }
}

// Tab and Shift+Tab from the text part move on to the form's next (or
// previous) control at once, whichever end of the tab order the combo is
// at; a key typed then reaches that control.
TEST_P(SearchComboTest, TabMovesOnFromEitherEndOfTheTabOrder) {
    struct Case {
        const char* name;
        int comboTabIndex;  // the other control takes the other place
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"Tab from the last control", 1, Qt::NoModifier},
        {"Shift+Tab from the first control", 0, Qt::ShiftModifier},
        {"Tab from the first control", 0, Qt::NoModifier},
        {"Shift+Tab from the last control", 1, Qt::ShiftModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::setProperty(combo, QStringLiteral("TabIndex"), int32_t(c.comboTabIndex));
        other->setText(QString());
        focusText();
        QTest::keyClick(edit(), Qt::Key_Tab, c.modifiers);
        QApplication::processEvents();
        EXPECT_TRUE(other->isAncestorOf(QApplication::focusWidget()) || other->hasFocus())
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
        EXPECT_EQ(other->Text(), QStringLiteral("x"));
    }
}

TEST_P(SearchComboTest, StoredProperties) {
    kv::PropertyBag empty;
    kvSearchCombo restored;
    restored.readFrom(empty);
    EXPECT_TRUE(restored.AllowNone());
    EXPECT_FALSE(restored.AllowEdit());
    EXPECT_EQ(restored.MaxRows(), 7);
    EXPECT_EQ(restored.RowSourceType(), 0);
    EXPECT_FALSE(restored.Flat());
    EXPECT_EQ(restored.ComboWidth().toString(), QString());

    combo->setComboWidth(4000);
    combo->setFlat(true);
    combo->setLimitToList(true);
    combo->setTransparentControl(true);
    combo->setMaxRows(3);
    kv::PropertyBag bag;
    combo->writeTo(bag);
    kvSearchCombo again;
    again.readFrom(bag);
    EXPECT_EQ(again.ComboWidth().toLong(), 4000);
    EXPECT_TRUE(again.Flat());
    EXPECT_TRUE(again.LimitToList());
    EXPECT_FALSE(again.TransparentControl());
    EXPECT_EQ(again.MaxRows(), 3);
    EXPECT_EQ(again.RowSourceType(), kvSearchComboCRMKategorien);
    EXPECT_FALSE(again.AllowNone());
    EXPECT_TRUE(again.AllowEdit());
    EXPECT_NEAR(Peek::Box(again)->Width(), 4000, 15);
}

KV_BOTH_DIALECTS(SearchComboTest);

// Early-bound callers know the control by its class and interface ids.
TEST(SearchComboIds, ClassDefaultAndEventInterfaces) {
    const QMetaObject& mo = kvSearchCombo::staticMetaObject;
    auto info = [&](const char* name) {
        const int i = mo.indexOfClassInfo(name);
        return i < 0 ? QString() : QString::fromLatin1(mo.classInfo(i).value());
    };
    EXPECT_EQ(info("InterfaceId"), QStringLiteral("{00BFE7CE-F443-4F04-98B8-B44C7C48A58E}"));
    EXPECT_EQ(info("EventInterfaceId"), QStringLiteral("{6B94C9D8-45E4-4E35-937D-49FDD8481170}"));
    kv::ObjectRef byId = kv::createObject(QStringLiteral("{69C2F4DA-FBD9-49F4-8DC9-90AACC62C3BA}"));
    ASSERT_TRUE(byId);
    EXPECT_EQ(QString::fromLatin1(byId->metaObject()->className()), QStringLiteral("kvBasCtl::kvSearchCombo"));
}
