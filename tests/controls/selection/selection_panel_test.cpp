// The selection fields panel on the demo database: build, group states,
// record operations, the snapshot around a rebuild, scrolling and the keys.
#include "SelectionFixture.h"

#include "platform/Services.h"
#include "platform/TestDoubles.h"
#include "platform/controls/grids/FlexGrid.h"
#include "platform/forms/IntrinsicControls.h"
#include "standins/HostDialogs.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

using namespace kvBasCtl;
using kv::Variant;
using seltest::DemoDb;

namespace {

QStringList texts(SelectionFields* p) {
    QStringList out;
    for (int i = 0; i < p->FieldCount(); ++i) out << p->valueBox(i)->text();
    return out;
}

// The value stored for a customer, as text.
QString stored(DemoDb* t, ADODB::Connection& conn, const char* column, const char* key) {
    (void)t;
    auto rs = conn.Execute(QStringLiteral("SELECT %1 FROM SelectionValuesKUN WHERE ReferenceID = '%2'")
                               .arg(QLatin1String(column), QLatin1String(key)));
    if (rs->isEOF()) return QStringLiteral("<no row>");
    const Variant v = rs->value(0);
    return v.isNull() ? QStringLiteral("<null>") : v.toString();
}

// The key "ä" of a German keyboard.
void typeUmlaut(QWidget* w) { QTest::sendKeyEvent(QTest::Click, w, Qt::Key_Adiaeresis, QStringLiteral("ä"), Qt::NoModifier); }

}  // namespace

class Panel : public DemoDb {
protected:
    // The customers' value table gone, and back with the demo rows.
    void dropValues() { conn->Execute("DROP TABLE SelectionValuesKUN"); }
    void restoreValues() {
        conn->Execute(server() ? "CREATE TABLE SelectionValuesKUN (ReferenceID nvarchar(20) NOT NULL, Selection0 nvarchar(255), "
                                 "Selection1 nvarchar(255), Selection2 nvarchar(255), Selection64 float, "
                                 "CONSTRAINT PK_SelectionValuesKUN PRIMARY KEY (ReferenceID))"
                               : "CREATE TABLE SelectionValuesKUN (ReferenceID TEXT(20) NOT NULL, Selection0 TEXT(255), "
                                 "Selection1 TEXT(255), Selection2 TEXT(255), Selection64 DOUBLE, "
                                 "CONSTRAINT PK_SelectionValuesKUN PRIMARY KEY (ReferenceID))");
        conn->Execute("INSERT INTO SelectionValuesKUN (ReferenceID, Selection0, Selection1, Selection64, Selection2) "
                      "VALUES ('10001', 'Bauunternehmen', '20150301', 125000.5, 'ja')");
        conn->Execute("INSERT INTO SelectionValuesKUN (ReferenceID, Selection0, Selection64) VALUES ('10002', 'Privatkunde', 0)");
    }
};

TEST_P(Panel, BuildsRowsOfEverySourceWithDefaults) {
    struct Case {
        int source;
        int filter;
        QStringList captions;
        QStringList defaults;
    };
    const Case cases[] = {
        {kvSelFldsSourceKunde, 0, {"Branche", "Kunde seit", "Jahresumsatz", "Wartungsvertrag"}, {"", "", "0,00", "nein"}},
        {kvSelFldsSourceKunde, 2, {"Branche", "Kunde seit", "Wartungsvertrag"}, {"", "", "nein"}},
        {kvSelFldsSourceInteressent, 0, {}, {}},
        {kvSelFldsSourceLieferant, 0, {"Lieferantengruppe"}, {""}},
        {kvSelFldsSourceArtikel, 0, {"Holzart"}, {""}},
        {7, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SelectionFields* p = panel(c.source, c.filter);
        QStringList captions;
        for (int i = 0; i < p->FieldCount(); ++i) captions << p->captionLabel(i)->text().section(QStringLiteral(" . "), 0, 0);
        EXPECT_EQ(captions, c.captions) << c.source << "/" << c.filter;
        EXPECT_EQ(texts(p), c.defaults) << c.source << "/" << c.filter;
        EXPECT_EQ(p->Reference(), QString());
        EXPECT_FALSE(p->IsDirty());
        delete p;
    }
    SelectionFields* p = panel();
    EXPECT_TRUE(p->valueBox(0)->isReadOnly());   // list only
    EXPECT_FALSE(p->valueBox(1)->isReadOnly());
    EXPECT_EQ(p->titleLabel(0)->text(), QStringLiteral("Allgemein"));
    EXPECT_EQ(p->titleLabel(1)->text(), QString());
    EXPECT_EQ(p->groupKey(1), QStringLiteral("ALLGEMEIN"));
    EXPECT_EQ(p->groupKey(2), QStringLiteral("VERTRIEB"));
    EXPECT_TRUE(p->captionLabel(0)->text().endsWith(QStringLiteral(" . . . . ")));
}

TEST_P(Panel, HoldBuildsOnceAndLoadDataBuildsWhatIsPending) {
    auto* p = form.create<SelectionFields>(QStringLiteral("P"));
    p->setConnection(conn);
    p->setSelFldsSource(kvSelFldsSourceArtikel);
    EXPECT_EQ(p->buildCount(), 2);
    p->Hold(true);
    p->setSelFldsSource(kvSelFldsSourceKunde);
    p->setFilter(1);
    p->setUsername(QStringLiteral("anna"));
    EXPECT_EQ(p->buildCount(), 2);
    p->LoadData(Variant(QStringLiteral("10002")));
    EXPECT_EQ(p->buildCount(), 3);
    EXPECT_EQ(p->FieldCount(), 3);
    p->Hold(false);
    EXPECT_EQ(p->buildCount(), 3);
    EXPECT_EQ(texts(p), (QStringList{"Privatkunde", "", "0,00"}));
}

TEST_P(Panel, LoadEditSaveRoundTrip) {
    SelectionFields* p = panel();
    showForm();
    p->LoadData(Variant(QStringLiteral("10001")));
    EXPECT_EQ(texts(p), (QStringList{"Bauunternehmen", "01.03.2015", "125.000,50", "ja"}));
    EXPECT_EQ(p->Reference(), QStringLiteral("10001"));
    EXPECT_FALSE(p->IsDirty());

    // A typed date is completed when it is saved, even without leaving the box.
    QLineEdit* date = p->valueBox(1);
    date->setFocus();
    date->selectAll();
    QTest::keyClicks(date, QStringLiteral("5.6.20"));
    EXPECT_TRUE(p->IsDirty());
    QLineEdit* number = p->valueBox(2);
    number->setText(QStringLiteral("1.234,5"));
    p->SaveData();
    EXPECT_FALSE(p->IsDirty());
    EXPECT_EQ(stored(this, *conn, "Selection1", "10001"), QStringLiteral("20200605"));
    EXPECT_DOUBLE_EQ(scalar("SELECT Selection64 FROM SelectionValuesKUN WHERE ReferenceID = '10001'").toDouble(), 1234.5);

    // A key without a row shows the defaults; saving adds its row.
    p->setReference(QStringLiteral("20001"));
    EXPECT_EQ(texts(p), (QStringList{"", "", "0,00", "nein"}));
    EXPECT_EQ(p->Reference(), QStringLiteral("20001"));
    p->valueBox(3)->setText(QStringLiteral("  ja  "));
    p->SaveData();
    EXPECT_EQ(stored(this, *conn, "Selection2", "20001"), QStringLiteral("ja"));
    EXPECT_EQ(stored(this, *conn, "Selection0", "20001"), QStringLiteral("<null>"));
    EXPECT_DOUBLE_EQ(scalar("SELECT Selection64 FROM SelectionValuesKUN WHERE ReferenceID = '20001'").toDouble(), 0);

    // Without a record nothing is written and IsDirty stays.
    p->InitData();
    p->valueBox(0)->setText(QStringLiteral("Privatkunde"));
    p->SaveData();
    EXPECT_TRUE(p->IsDirty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SelectionValuesKUN").toLong(), 3);
}

// A key found in another spelling binds the row's own key, so that a save
// writes the stored key back unchanged.
TEST_P(Panel, ReferenceIsTheRowsOwnKey) {
    conn->Execute("INSERT INTO SelectionValuesKUN (ReferenceID, Selection0) VALUES ('HO-1001', 'Handel')");
    SelectionFields* p = panel();
    p->LoadData(Variant(QStringLiteral("ho-1001")));
    if (p->valueBox(0)->text() == QStringLiteral("Handel")) {  // found without regard to case
        EXPECT_EQ(p->Reference(), QStringLiteral("HO-1001"));
        p->valueBox(0)->setText(QStringLiteral("Großhandel"));
        p->SaveData();
        EXPECT_EQ(scalar("SELECT ReferenceID FROM SelectionValuesKUN WHERE Selection0 = 'Großhandel'").toString(),
                  QStringLiteral("HO-1001"));
    } else {
        EXPECT_EQ(p->Reference(), QStringLiteral("ho-1001"));
    }
    if (!server()) {  // Jet compares texts without case
        EXPECT_EQ(p->Reference(), QStringLiteral("HO-1001"));
    }
}

// A source the control does not know reads as a record without a row.
TEST_P(Panel, AnUnknownSourceLoadsTheDefaults) {
    SelectionFields* p = panel(7);
    EXPECT_NO_THROW(p->LoadData(Variant(QStringLiteral("10001"))));
    EXPECT_EQ(p->Reference(), QStringLiteral("10001"));
    EXPECT_FALSE(p->IsDirty());
}

TEST_P(Panel, FilteredPanelKeepsTheColumnsItHides) {
    SelectionFields* p = panel(kvSelFldsSourceKunde, 2);
    p->LoadData(Variant(QStringLiteral("10001")));
    p->valueBox(2)->setText(QStringLiteral("nein"));
    p->SaveData();
    EXPECT_EQ(stored(this, *conn, "Selection2", "10001"), QStringLiteral("nein"));
    EXPECT_DOUBLE_EQ(scalar("SELECT Selection64 FROM SelectionValuesKUN WHERE ReferenceID = '10001'").toDouble(), 125000.5);
}

TEST_P(Panel, AnUnreadableRecordIsNeverOverwrittenWithDefaults) {
    SelectionFields* p = panel();
    dropValues();
    EXPECT_THROW(p->LoadData(Variant(QStringLiteral("10001"))), kv::ComError);
    EXPECT_EQ(p->Reference(), QString());
    restoreValues();
    // Bound to the key, this save would have replaced the real values.
    p->SaveData();
    EXPECT_EQ(stored(this, *conn, "Selection0", "10001"), QStringLiteral("Bauunternehmen"));
    EXPECT_EQ(stored(this, *conn, "Selection2", "10001"), QStringLiteral("ja"));
}

TEST_P(Panel, AFailedSaveKeepsTheEditsAndReportsTheError) {
    SelectionFields* p = panel();
    p->LoadData(Variant(QStringLiteral("10002")));
    p->valueBox(0)->setText(QStringLiteral("Bauunternehmen"));
    dropValues();
    EXPECT_THROW(p->SaveData(), kv::ComError);
    EXPECT_TRUE(p->IsDirty());
    restoreValues();
    p->SaveData();
    EXPECT_FALSE(p->IsDirty());
    EXPECT_EQ(stored(this, *conn, "Selection0", "10002"), QStringLiteral("Bauunternehmen"));
}

TEST_P(Panel, GroupStatesPerUserThroughTheSettingsStore) {
    // The default user's row collapses "Vertrieb"; anna's own row wins once she toggles.
    {
        kv::ObjectRef s = kv::createObject(QStringLiteral("KVBSetting.KVSettings"));
        kv::callMethod(s.get(), QStringLiteral("Init"), {Variant(int32_t(0)), Variant(kv::ObjectRef(conn))});
        QVector<Variant> args{Variant(QStringLiteral("SelectionFieldsKUN_0")), Variant(QStringLiteral("Group_VERTRIEB")),
                              Variant(QStringLiteral("0")), Variant(QStringLiteral("Standard"))};
        kv::invoke(s.get(), QStringLiteral("SaveSetting"), kv::vbMethod, args);
    }
    SelectionFields* p = panel(kvSelFldsSourceKunde, 0, QStringLiteral("anna"));
    showForm();
    EXPECT_FALSE(p->groupExpanded(QStringLiteral("VERTRIEB")));
    EXPECT_TRUE(p->groupExpanded(QStringLiteral("ALLGEMEIN")));
    EXPECT_FALSE(p->valueBox(2)->isVisible());
    EXPECT_TRUE(p->titleLabel(2)->isVisible());
    // A click on the image expands the group and stores anna's state.
    QTest::mouseClick(p->groupImage(2), Qt::LeftButton);
    EXPECT_TRUE(p->groupExpanded(QStringLiteral("VERTRIEB")));
    EXPECT_TRUE(p->valueBox(2)->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), p->valueBox(2));
    p->BuildFieldList();
    EXPECT_TRUE(p->groupExpanded(QStringLiteral("VERTRIEB")));
    // Collapsing the group with the focus moves the focus below it.
    QTest::mouseClick(p->groupImage(2), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), p->valueBox(3));
    delete p;

    // Without a user nothing is read: every group is expanded.
    p = panel(kvSelFldsSourceKunde, 0, QString());
    EXPECT_TRUE(p->groupExpanded(QStringLiteral("VERTRIEB")));
    delete p;
    // A store that fails shows every group expanded too.
    conn->Execute("DROP TABLE Optionswerte");
    p = panel(kvSelFldsSourceKunde, 0, QStringLiteral("anna"));
    EXPECT_TRUE(p->groupExpanded(QStringLiteral("VERTRIEB")));
    EXPECT_EQ(p->FieldCount(), 4);
}

TEST_P(Panel, TypedValuesSurviveARebuildByFieldId) {
    SelectionFields* p = panel();
    p->LoadData(Variant(QStringLiteral("10002")));
    p->valueBox(3)->setText(QStringLiteral("ja"));  // Wartungsvertrag, FieldID 2
    p->SaveFieldValues();
    kvBasCtl::saveOrder(*conn, QStringLiteral("KUN"), {2, 64, 0, 1});
    conn->Execute("INSERT INTO SelectionFields (ReferenceType, FieldID, FieldType, FieldAlias, DefaultValue, TabIndex) "
                  "VALUES ('KUN', 7, 0, 'Neu', 'vorbelegt', 9)");
    p->BuildFieldList();
    EXPECT_EQ(p->Reference(), QString());
    p->RestoreFieldValues();
    EXPECT_EQ(texts(p), (QStringList{"ja", "0,00", "Privatkunde", "", "vorbelegt"}));
    EXPECT_EQ(p->Reference(), QStringLiteral("10002"));
    EXPECT_TRUE(p->IsDirty());
}

TEST_P(Panel, ARebuildAskedForDuringABuildRunsOnceAfterIt) {
    SelectionFields* p = panel();
    const int before = p->buildCount();
    int nested = 0;
    // A handler that asks for a rebuild while the build fills the boxes.
    QObject::connect(p->valueBox(3), &QLineEdit::textChanged, p, [&] {
        if (nested++ == 0) p->BuildFieldList();
    });
    p->BuildFieldList();
    EXPECT_EQ(p->buildCount(), before + 2);
    EXPECT_FALSE(p->rebuildPending());
    EXPECT_EQ(p->FieldCount(), 4);
    EXPECT_EQ(texts(p), (QStringList{"", "", "0,00", "nein"}));
}

TEST_P(Panel, NinetySixFieldsScrollAndFollowTheFocus) {
    // 8 groups of 12 fields: 64 text and date fields, 32 numeric.
    for (int id = 0; id <= 95; ++id) {
        const int type = id >= 64 ? 1 : (id % 2 ? 2 : 0);
        const bool begins = id % 12 == 0;
        conn->Execute(QStringLiteral("INSERT INTO SelectionFields (ReferenceType, FieldID, FieldType, FieldAlias, BeginGroup, "
                                     "GroupTitle, Filter, TabIndex) VALUES ('INT', %1, %2, 'Feld %1', %3, %4, 0, %1)")
                          .arg(id)
                          .arg(type)
                          .arg(begins ? 1 : 0)
                          .arg(begins ? QStringLiteral("'Gruppe %1'").arg(id / 12) : QStringLiteral("NULL")));
    }
    SelectionFields* p = panel(kvSelFldsSourceInteressent);
    showForm();
    ASSERT_EQ(p->FieldCount(), 96);
    const int pitch = int(VB::twipsY(1));
    const int content = 96 * 17 * pitch + 8 * 16 * pitch + 7 * 8 * pitch;
    EXPECT_EQ(p->contentHeight(), content);
    EXPECT_TRUE(p->scrollBar()->isVisible());
    EXPECT_EQ(p->scrollBar()->maximum(), content - int(p->Height()));
    EXPECT_EQ(p->scrollBar()->singleStep(), 17 * pitch);
    EXPECT_EQ(p->topOffset(), 0);

    // Focus into the last row puts its frame's lower edge at the bottom.
    p->valueBox(95)->setFocus();
    QFrame* last = p->fieldBorder(95);
    EXPECT_EQ(last->y() + last->height(), p->height());
    EXPECT_EQ(p->scrollBar()->value(), -p->topOffset());
    // Scrolling to the top moves the focus to the first row in view.
    p->scrollBar()->setValue(0);
    EXPECT_EQ(p->topOffset(), 0);
    EXPECT_EQ(QApplication::focusWidget(), p->valueBox(0));
    // Collapsing every group shrinks the content to the titles.
    for (int g = 0; g < 8; ++g) p->toggleGroup(g * 12);
    EXPECT_EQ(p->contentHeight(), 8 * 16 * pitch + 7 * 8 * pitch);
    EXPECT_FALSE(p->scrollBar()->isVisible());
}

TEST_P(Panel, LayoutByWidthAndGroups) {
    struct Case {
        int width;
        int label;
    };
    const Case cases[] = {{9000, 2400}, {6300, 2400}, {5400, 1800}};
    SelectionFields* p = panel();
    showForm();
    for (const Case& c : cases) {
        p->resize(VB::pixelsX(c.width), p->height());
        EXPECT_EQ(p->captionLabel(1)->width(), VB::pixelsX(c.label)) << c.width;
        EXPECT_EQ(p->captionLabel(1)->x(), VB::pixelsX(200));  // indented: the panel has groups
    }
    // Row 0 begins a titled group: title 1 pixel below the top, frame 16 below.
    EXPECT_EQ(p->titleLabel(0)->y(), 1);
    EXPECT_EQ(p->fieldBorder(0)->y(), 16);
    EXPECT_EQ(p->fieldBorder(1)->y(), 16 + 17);
    // Row 2 begins "Vertrieb": 8 pixels gap and 16 for its title.
    EXPECT_EQ(p->fieldBorder(2)->y(), 16 + 17 + 17 + 8 + 16);
}

TEST_P(Panel, ValueListKeys) {
    SelectionFields* p = panel();
    showForm();
    p->LoadData(Variant(QStringLiteral("10001")));
    QLineEdit* box = p->valueBox(0);  // Branche: Bauunternehmen, Öffentliche Hand, Privatkunde (German order)
    box->setFocus();
    EXPECT_EQ(p->currentField(), 0);
    EXPECT_FALSE(p->openButton()->pixmap().isNull());
    // F4 opens and closes without changing the text.
    QTest::keyClick(box, Qt::Key_F4);
    EXPECT_TRUE(p->valueList()->isVisible());
    EXPECT_EQ(p->valueList()->Rows(), 3);
    EXPECT_EQ(p->valueList()->y(), p->fieldBorder(0)->y() + p->fieldBorder(0)->height());
    QTest::keyClick(box, Qt::Key_F4);
    EXPECT_FALSE(p->valueList()->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Bauunternehmen"));
    // Down on the closed list opens it and steps to the next value.
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_TRUE(p->valueList()->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Öffentliche Hand"));
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->text(), QStringLiteral("Privatkunde"));
    EXPECT_TRUE(p->IsDirty());
    // Esc restores the text of the moment the list opened.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_FALSE(p->valueList()->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Bauunternehmen"));
    // Enter with the list open only closes it.
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(p->valueList()->isVisible());
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(p->valueList()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), box);
    // A click on a row takes its text.
    QTest::keyClick(box, Qt::Key_F4);
    MSFlexGridLib::MSFlexGrid* list = p->valueList();
    list->setRow(1);
    list->setRowSel(1);
    emit list->Click();
    EXPECT_EQ(box->text(), QStringLiteral("Öffentliche Hand"));
    EXPECT_FALSE(list->isVisible());
    // The up key on a list without a chosen row only chooses row 0.
    box->setText(QStringLiteral("unbekannt"));
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), QStringLiteral("Bauunternehmen"));
    EXPECT_EQ(p->listMarker(), 0);
}

TEST_P(Panel, TypeAheadAutocompleteCyclingAndLeaving) {
    kv::ServiceScope<kv::FixedClock> clock(QDateTime(QDate(2024, 5, 7), QTime(10, 0)));
    conn->Execute("INSERT INTO SelectionListValues (ReferenceType, FieldID, ListValue) VALUES ('KUN', 0, 'Bäckerei')");
    conn->Execute("INSERT INTO SelectionListValues (ReferenceType, FieldID, ListValue) VALUES ('KUN', 1, 'unused')");
    conn->Execute("UPDATE SelectionFields SET LimitToList = 0 WHERE ReferenceType = 'KUN' AND FieldID = 2");
    conn->Execute("INSERT INTO SelectionListValues (ReferenceType, FieldID, ListValue) VALUES ('KUN', 2, 'jährlich')");
    SelectionFields* p = panel();
    showForm();
    // Type-ahead in the list-only row: b gives the first B value (German
    // order: Bäckerei, Bauunternehmen), later b steps on.
    QLineEdit* branche = p->valueBox(0);
    branche->setFocus();
    QTest::keyClicks(branche, QStringLiteral("b"));
    EXPECT_EQ(branche->text(), QStringLiteral("Bäckerei"));
    clock->advanceSeconds(0.6);
    QTest::keyClicks(branche, QStringLiteral("b"));
    EXPECT_EQ(branche->text(), QStringLiteral("Bauunternehmen"));
    clock->advanceSeconds(0.6);
    QTest::keyClicks(branche, QStringLiteral("b"));
    EXPECT_EQ(branche->text(), QStringLiteral("Bäckerei"));  // wraps
    // Within half a second the prefix grows.
    clock->advanceSeconds(0.6);
    QTest::keyClicks(branche, QStringLiteral("p"));
    clock->advanceSeconds(0.5);
    QTest::keyClicks(branche, QStringLiteral("r"));
    EXPECT_EQ(branche->text(), QStringLiteral("Privatkunde"));
    // A double click steps to the next value and wraps.
    QTest::mouseDClick(branche, Qt::LeftButton);
    EXPECT_EQ(branche->text(), QStringLiteral("Öffentliche Hand"));

    // Autocomplete in a free row selects the completed tail.
    QLineEdit* vertrag = p->valueBox(3);
    vertrag->setFocus();
    vertrag->clear();
    QTest::keyClicks(vertrag, QStringLiteral("j"));
    typeUmlaut(vertrag);
    QTest::keyClicks(vertrag, QStringLiteral("h"));
    EXPECT_EQ(vertrag->text(), QStringLiteral("jährlich"));
    EXPECT_EQ(vertrag->selectedText(), QStringLiteral("rlich"));
    // An umlaut key never completes.
    vertrag->clear();
    QTest::keyClicks(vertrag, QStringLiteral("j"));
    typeUmlaut(vertrag);
    EXPECT_EQ(vertrag->text(), QStringLiteral("jä"));

    // Leaving a number formats it, leaving a date completes it.
    QLineEdit* number = p->valueBox(2);
    number->setFocus();
    number->setText(QStringLiteral("1.234,5"));
    QLineEdit* date = p->valueBox(1);
    date->setFocus();
    EXPECT_EQ(number->text(), QStringLiteral("1.234,50"));
    date->setText(QStringLiteral("31.2.23"));
    branche->setFocus();
    EXPECT_EQ(date->text(), QStringLiteral("28.02.2023"));
    date->setFocus();
    date->setText(QStringLiteral("   "));
    branche->setFocus();
    EXPECT_EQ(date->text(), QString());
}

// "ß" steps through the list values as any initial does.
TEST_P(Panel, TypeAheadTakesSharpS) {
    conn->Execute("INSERT INTO SelectionListValues (ReferenceType, FieldID, ListValue) VALUES ('KUN', 0, 'ßonderfall')");
    SelectionFields* p = panel();
    showForm();
    QLineEdit* branche = p->valueBox(0);
    branche->setFocus();
    QTest::keyClicks(branche, QStringLiteral("ß"));
    EXPECT_EQ(branche->text(), QStringLiteral("ßonderfall"));
}

// A rebuild leaves the keyboard focus where the user has it: what is typed
// next reaches the host's control.
TEST_P(Panel, RebuildsLeaveTheFocusInTheHostsControl) {
    SelectionFields* p = panel();
    auto* host = form.create<VB::TextBox>(QStringLiteral("txtHost"));
    host->setGeometry(0, VB::pixelsY(3050), 100, 20);
    showForm();
    QLineEdit* edit = host->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    edit->setFocus();
    QApplication::processEvents();
    const std::vector<std::pair<const char*, std::function<void()>>> rebuilds = {
        {"Filter", [&] { p->setFilter(1); }},
        {"Username", [&] { p->setUsername(QStringLiteral("anna")); }},
        {"SelFldsSource", [&] { p->setSelFldsSource(kvBasCtl::kvSelFldsSourceLieferant); }},
        {"Connection", [&] { p->setConnection(conn); }},
    };
    for (const auto& [what, rebuild] : rebuilds) {
        rebuild();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), edit) << what;
    }
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    EXPECT_EQ(host->Text(), QStringLiteral("ab"));
}

TEST_P(Panel, ValueListDialogKeepsFreeTextAndReloadsTheList) {
    SelectionFields* p = panel(kvSelFldsSourceLieferant);
    p->setAllowEdit(true);
    showForm();
    QLineEdit* box = p->valueBox(0);  // free text row without list values
    box->setFocus();
    box->setText(QStringLiteral("Großhandel"));
    kvtcomdlg::RowPick seen;
    auto previous = kvtcomdlg::setRowPicker([&](const kvtcomdlg::RowPick& pick) -> std::optional<QString> {
        seen = pick;
        conn->Execute("INSERT INTO SelectionListValues (ReferenceType, FieldID, ListValue) VALUES ('LIF', 0, 'Handwerk')");
        return std::nullopt;
    });
    QTest::keyClick(box, Qt::Key_F2);
    kvtcomdlg::setRowPicker(previous);
    EXPECT_EQ(seen.title, QStringLiteral("Wertliste für Feld 'Lieferantengruppe'"));
    EXPECT_EQ(box->text(), QStringLiteral("Großhandel"));
    EXPECT_EQ(p->listValues(), QStringList{QStringLiteral("Handwerk")});

    // A list-only row takes the first list value when its text left the list.
    SelectionFields* art = panel(kvSelFldsSourceArtikel);
    art->setAllowEdit(true);
    art->valueBox(0)->setFocus();
    art->valueBox(0)->setText(QStringLiteral("Teak"));
    previous = kvtcomdlg::setRowPicker([](const kvtcomdlg::RowPick&) -> std::optional<QString> { return std::nullopt; });
    art->editValueList();
    kvtcomdlg::setRowPicker(previous);
    EXPECT_EQ(art->valueBox(0)->text(), QStringLiteral("Buche"));
}

TEST_P(Panel, FieldMenuFollowsRightsAndRows) {
    SelectionFields* p = panel();
    showForm();
    QTest::mouseClick(p->captionLabel(1), Qt::RightButton);
    for (const char* name : {"mnuAddField", "mnuDeleteField", "mnuFieldProperties", "mnuTabindex"})
        EXPECT_FALSE(p->menuAction(QString::fromLatin1(name))->isEnabled()) << name;
    p->fieldMenu()->hide();
    p->setAllowAdmin(true);
    QTest::mouseClick(p, Qt::RightButton, {}, QPoint(2, p->height() - 2));
    EXPECT_TRUE(p->menuAction(QStringLiteral("mnuAddField"))->isEnabled());
    EXPECT_FALSE(p->menuAction(QStringLiteral("mnuDeleteField"))->isEnabled());
    EXPECT_TRUE(p->menuAction(QStringLiteral("mnuTabindex"))->isEnabled());
    p->fieldMenu()->hide();
    delete p;
    SelectionFields* one = panel(kvSelFldsSourceArtikel);
    one->setAllowAdmin(true);
    one->showFieldMenu(0, QPoint(0, 0));
    EXPECT_TRUE(one->menuAction(QStringLiteral("mnuDeleteField"))->isEnabled());
    EXPECT_FALSE(one->menuAction(QStringLiteral("mnuTabindex"))->isEnabled());
    one->fieldMenu()->hide();
}

TEST_P(Panel, DeletingAFieldAsksAndKeepsTheOtherTypedValues) {
    SelectionFields* p = panel();
    p->setAllowAdmin(true);
    p->LoadData(Variant(QStringLiteral("10002")));
    p->valueBox(1)->setText(QStringLiteral("01.01.2020"));
    {
        kv::ServiceScope<kv::ScriptedMessageBox> box(QVector<int>{kv::vbNo});
        p->showFieldMenu(3, QPoint(0, 0));
        p->menuAction(QStringLiteral("mnuDeleteField"))->trigger();
        p->fieldMenu()->hide();
        EXPECT_EQ(p->FieldCount(), 4);
    }
    kv::ServiceScope<kv::ScriptedMessageBox> box(QVector<int>{kv::vbYes});
    p->showFieldMenu(3, QPoint(0, 0));
    p->fieldMenu()->hide();
    p->menuAction(QStringLiteral("mnuDeleteField"))->trigger();
    EXPECT_EQ(box->prompts().value(0), QStringLiteral("Soll das Feld 'Wartungsvertrag' wirklich gelöscht werden?"));
    EXPECT_EQ(p->FieldCount(), 3);
    EXPECT_EQ(texts(p), (QStringList{"Privatkunde", "01.01.2020", "0,00"}));
    EXPECT_EQ(p->Reference(), QStringLiteral("10002"));
    EXPECT_TRUE(p->IsDirty());
    EXPECT_EQ(stored(this, *conn, "Selection2", "10001"), QStringLiteral("<null>"));
}

INSTANTIATE_TEST_SUITE_P(BothProviders, Panel, ::testing::Values(false, true), seltest::providerName);
