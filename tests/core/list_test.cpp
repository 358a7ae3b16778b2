// KVListBox on the runtime's list box (row moves, search, selection, the
// row under the mouse, right-button dragging) and KVLightWeight's clipboard.
#include "core/KVLightWeight.h"
#include "core/KVListBox.h"
#include "core/ResourceCursor.h"
#include "platform/controls/IntrinsicControls.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <functional>

using KVHCore::KVListBox;
using kv::ListBox;
using kv::Variant;

namespace {

// SetUp attaches the helper to the fixture's list. The fake screen's scale is what the twip
// positions below are computed from.
class KVListBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::ObjectRef ref = kv::borrow(&list);
        helper.setListBox(ref);
    }
    // Row i gets item data 100 + i, so after a move the data shows which row it came from.
    void fill(const QStringList& rows) {
        list.Clear();
        for (int i = 0; i < rows.size(); ++i) {
            list.AddItem(rows[i]);
            list.setItemData(i, 100 + i);
        }
    }
    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < list.ListCount(); ++i) out << list.List(i);
        return out;
    }

    kv::ServiceScope<kv::FakeScreen> screen;  // 15 twips per pixel
    ListBox list;
    KVListBox helper;
};

// Moving 0 to 3 in A..E takes A out and inserts it at index 3, giving B C D A E. The item data 100
// + from must land at to, and only that row may stay selected. Equal indices change nothing.
TEST_F(KVListBoxTest, ListRowMoveCarriesTextItemDataAndSelection) {
    struct Case {
        short from, to;
        QStringList expected;
    } cases[] = {
        {0, 3, {"B", "C", "D", "A", "E"}},
        {3, 0, {"D", "A", "B", "C", "E"}},
        {2, 2, {"A", "B", "C", "D", "E"}},
        {4, 0, {"E", "A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        fill({"A", "B", "C", "D", "E"});
        list.setMultiSelect(2);
        list.setSelected(c.from, true);
        helper.ListRowMove(c.from, c.to);
        EXPECT_EQ(rows(), c.expected) << c.from << "->" << c.to;
        EXPECT_EQ(list.ItemData(c.to), 100 + c.from);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(list.Selected(i), i == c.to) << i;
    }
}

// Row 3 in a three-row list and row -1 both raise 381, and the rows are unchanged, so both rows
// are checked before anything is removed.
TEST_F(KVListBoxTest, ListRowMoveChecksBothRowsBeforeChangingAnything) {
    fill({"A", "B", "C"});
    EXPECT_COM_ERROR(helper.ListRowMove(0, 3), 381);
    EXPECT_COM_ERROR(helper.ListRowMove(-1, 1), 381);
    EXPECT_EQ(rows(), (QStringList{"A", "B", "C"}));
}

// Matching ignores case and takes the first equal row: "MAYER" finds "mayer" at 1 before "Mayer"
// at 2. Delete likewise removes only that first row, so the later "Mayer" stays.
TEST_F(KVListBoxTest, FindSelectAndDeleteIgnoreCase) {
    fill({"Maier", "mayer", "Mayer"});
    EXPECT_EQ(helper.Find(QStringLiteral("MAYER")), 1);  // the first equal row
    EXPECT_EQ(helper.Find(QStringLiteral("Meier")), -1);
    helper.SelectValue(QStringLiteral("maier"));
    EXPECT_TRUE(list.Selected(0));
    helper.SelectValue(QStringLiteral("nobody"));  // no error
    helper.Delete(QStringLiteral("Mayer"));
    EXPECT_EQ(rows(), (QStringList{"Maier", "Mayer"}));
    helper.Delete(QStringLiteral("nobody"));
    EXPECT_EQ(list.ListCount(), 2);
}

// MultiSelect 1 lets SelectAll mark all three rows.
TEST_F(KVListBoxTest, SelectAllAndClearSelection) {
    fill({"A", "B", "C"});
    list.setMultiSelect(1);
    helper.SelectAll();
    EXPECT_EQ(list.SelCount(), 3);
    helper.ClearSelection();
    EXPECT_EQ(list.SelCount(), 0);
}

// In a single-select list the selected row is the ListIndex row, whose
// text Text reads.
TEST_F(KVListBoxTest, SelectingInASingleSelectListMakesTheRowTheListIndexRow) {
    // The steps run in order on one list, each starting from the state the last one left. In
    // single-select mode SelectAll ends on the last row (2), and ClearSelection gives -1 and empty
    // Text. Deselecting a row that is not selected leaves row 0 as it was.
    fill({"Maier", "Mayer", "Meier"});
    const struct Step {
        const char* what;
        std::function<void()> act;
        int listIndex;
        QString text;
    } steps[] = {
        {"SelectValue", [&] { helper.SelectValue(QStringLiteral("mayer")); }, 1, "Mayer"},
        {"SelectValue of no row", [&] { helper.SelectValue(QStringLiteral("nobody")); }, 1, "Mayer"},
        {"SelectAll", [&] { helper.SelectAll(); }, 2, "Meier"},
        {"ClearSelection", [&] { helper.ClearSelection(); }, -1, ""},
        {"Selected(0) = True", [&] { list.setSelected(0, true); }, 0, "Maier"},
        {"Selected of another row = False", [&] { list.setSelected(2, false); }, 0, "Maier"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(list.ListIndex(), s.listIndex) << s.what;
        EXPECT_EQ(list.Text(), s.text) << s.what;
        for (int i = 0; i < list.ListCount(); ++i)
            EXPECT_EQ(list.Selected(i), i == s.listIndex) << s.what << " row " << i;
        EXPECT_EQ(list.SelCount(), s.listIndex >= 0 ? 1 : 0) << s.what;
    }
}

// With TopIndex 5, y = 0 and half a row both give 5, and two rows plus one twip gives 7. Far below
// the last row clamps to 29, while a negative y counts upward to 4.
TEST_F(KVListBoxTest, ListIndexByPosCountsFromTheTopRow) {
    QStringList many;
    for (int i = 0; i < 30; ++i) many << QStringLiteral("Zeile %1").arg(i);
    fill(many);
    list.resize(200, 120);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.setTopIndex(5);
    ASSERT_EQ(list.TopIndex(), 5);
    // ItemHeight is in pixels; multiplying by the fake screen's 15 twips per pixel gives the twips
    // that ListIndexByPos takes.
    const float row = float(list.ItemHeight() * 15);  // one row in twips
    EXPECT_EQ(helper.ListIndexByPos(0), 5);
    EXPECT_EQ(helper.ListIndexByPos(row / 2), 5);
    EXPECT_EQ(helper.ListIndexByPos(row * 2 + 1), 7);
    EXPECT_EQ(helper.ListIndexByPos(row * 100), 29);  // below the last row: the last row
    EXPECT_EQ(helper.ListIndexByPos(-row), 4);        // no lower bound

    list.Clear();
    // On an empty list the result is expected to be at most -1.
    EXPECT_LE(helper.ListIndexByPos(0), -1);
}

// The cursor provider is swapped for one that records the cursor ids it is asked for.
// setCursorProvider returns the previous provider, which is put back at the end.
TEST_F(KVListBoxTest, RightButtonDragMovesTheRowWhereItIsDropped) {
    QVector<int> asked;
    auto previous = KVHCore::setCursorProvider([&asked](int id) {
        asked << id;
        return QCursor(Qt::ClosedHandCursor);
    });
    fill({"A", "B", "C", "D", "E"});
    list.resize(200, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QWidget* vp = list.viewport();
    const QPoint rowB = list.visualItemRect(list.item(1)).center();
    const QPoint belowLast = list.visualItemRect(list.item(4)).center() + QPoint(0, 5 * list.ItemHeight());

    // Without EnableDragDrop, and with the left button, nothing moves.
    QTest::mousePress(vp, Qt::RightButton, {}, rowB);
    QTest::mouseRelease(vp, Qt::RightButton, {}, belowLast);
    helper.setEnableDragDrop(true);
    QTest::mousePress(vp, Qt::LeftButton, {}, rowB);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, belowLast);
    // Neither the right-button drag made before EnableDragDrop nor the left-button drag made after
    // it moved a row.
    EXPECT_EQ(rows(), (QStringList{"A", "B", "C", "D", "E"}));

    // A right press on row B starts a drag from row 1 with the provider's cursor for IDC_DRAGMOVE.
    // The release below the last row moves B to the end.
    QTest::mousePress(vp, Qt::RightButton, {}, rowB);
    EXPECT_TRUE(list.isDragging());
    EXPECT_EQ(helper.dragStartRow(), 1);
    EXPECT_EQ(list.dragIcon().shape(), Qt::ClosedHandCursor);
    QTest::mouseRelease(vp, Qt::RightButton, {}, belowLast);
    EXPECT_FALSE(list.isDragging());
    EXPECT_EQ(rows(), (QStringList{"A", "C", "D", "E", "B"}));
    EXPECT_EQ(asked, QVector<int>{KVHCore::IDC_DRAGMOVE});
    KVHCore::setCursorProvider(previous);
}

// The list is on the heap so it can be deleted mid-drag. The helper must then drop both the
// override cursor that the drag set and its reference to the list.
TEST_F(KVListBoxTest, AListClosedDuringADragTakesTheDragCursorWithIt) {
    auto* other = new ListBox;
    other->AddItem(QStringLiteral("A"));
    kv::ObjectRef ref = kv::borrow(other);
    helper.setListBox(ref);
    helper.setEnableDragDrop(true);
    other->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
    // Checked first so the cursor seen during the drag is known to come from it.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::mousePress(other->viewport(), Qt::RightButton, {}, other->visualItemRect(other->item(0)).center());
    ASSERT_TRUE(other->isDragging());
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    delete other;  // the form goes while the row is being dragged
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(helper.listBox(), nullptr);
}

// A ComboBox is refused with TypeMismatch.
TEST_F(KVListBoxTest, AttachingAnotherControlIsATypeMismatch) {
    kv::ComboBox combo;
    kv::ObjectRef ref = kv::borrow(&combo);
    EXPECT_COM_ERROR(helper.setListBox(ref), kv::rt::TypeMismatch);
}

// A windowless control: only SelText.
class LightControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString SelText READ SelText WRITE setSelText)
public:
    // The selection is start 2, length 3 over "xxabcyy", so SelText reads "abc".
    QString text = QStringLiteral("xxabcyy");
    int selStart = 2, selLength = 3;
    QString SelText() const { return text.mid(selStart, selLength); }
    // Writing replaces the selection and then covers the new text: pasting "Müller" into an empty
    // selection at 2 leaves "Müller" selected.
    void setSelText(const QString& t) {
        text.replace(selStart, selLength, t);
        selLength = int(t.size());
    }
};

// Cut copies "abc" and writes an empty SelText, leaving "xxyy" with an empty selection at 2, where
// Paste inserts "Müller". Copy changes no text.
TEST(LightWeightTest, CutCopyAndPasteGoThroughSelText) {
    KVHCore::KVLightWeight lw;
    LightControl c;
    lw.LWCut(&c);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("abc"));
    EXPECT_EQ(c.text, QStringLiteral("xxyy"));

    QApplication::clipboard()->setText(QStringLiteral("Müller"));
    lw.LWPaste(&c);
    EXPECT_EQ(c.text, QStringLiteral("xxMülleryy"));
    c.selStart = 0;
    c.selLength = 2;
    lw.LWCopy(&c);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("xx"));
    EXPECT_EQ(c.text, QStringLiteral("xxMülleryy"));

    QObject noSelText;
    // An object without SelText gives MemberNotSupported; a null pointer gives
    // ObjectVariableNotSet.
    EXPECT_COM_ERROR(lw.LWCopy(&noSelText), kv::rt::MemberNotSupported);
    EXPECT_COM_ERROR(lw.LWCopy(nullptr), kv::rt::ObjectVariableNotSet);
}

}  // namespace

#include "list_test.moc"
