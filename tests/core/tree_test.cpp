// KVSftTree driving the tree-list control: item data in one call, subtree
// moves, leaf paths, cloning, selection; the control's own view.
#include "core/KVSftTree.h"
#include "platform/controls/TreeListControl.h"
#include "support/TestSupport.h"

#include <QTest>
#include <QTreeWidget>

using KVHCore::KVSftTree;
using kv::TreeListControl;
using kv::Variant;

namespace {

struct Row {
    const char* text;
    short level;
};

// A control whose block move always fails (a control may refuse a move).
class RefusingTree : public TreeListControl {
    Q_OBJECT
public:
    Q_INVOKABLE void MoveItems(int, int, int) { kv::raise(5, QStringLiteral("TreeList"), QStringLiteral("refused")); }
};

class SftTreeTest : public ::testing::Test {
protected:
    void SetUp() override { attach(&tree); }

    void attach(QObject* control) {
        kv::ObjectRef ref = kv::borrow(control);
        driver.setTree(ref);
    }
    void fill(TreeListControl& t, std::initializer_list<Row> rows) {
        for (const Row& r : rows) {
            const int i = t.AddItem(QString::fromUtf8(r.text));
            t.setItemLevel(i, r.level);
        }
    }
    static QStringList dump(TreeListControl& t) {
        QStringList out;
        for (int i = 0; i < t.ListCount(); ++i) out << t.CellText(i, 0) + QLatin1Char(':') + QString::number(t.ItemLevel(i));
        return out;
    }

    TreeListControl tree;
    KVSftTree driver;
};

TEST_F(SftTreeTest, AddItemStoresAllDataAndGetItemAtReadsItBackTyped) {
    const int i = driver.AddItem(QStringLiteral("Kunde"), 0, Variant("K-1"), Variant(int32_t(42)), Variant(1.5),
                                 Variant("extra"));
    const int j = driver.AddItem(QStringLiteral("Auftrag"), 1, Variant(7), Variant("13"), Variant("2,25"));
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, 1);

    int index = 1;
    QString item;
    Variant s, l, f, v, level;
    EXPECT_EQ(driver.GetItemAt(index, item, s, l, f, v, level), 1);
    EXPECT_EQ(item, QStringLiteral("Auftrag"));
    EXPECT_EQ(s, Variant("7"));                       // converted to text
    EXPECT_EQ(l, Variant(int32_t(13)));               // to Long
    EXPECT_EQ(f, Variant(2.25F));                     // to Single, German decimal comma
    EXPECT_EQ(level, Variant(int16_t(1)));            // Integer
    EXPECT_TRUE(v.isEmpty());                         // not passed: the control's Empty

    index = 0;
    driver.GetItemAt(index, item, s, l, f, v, level);
    EXPECT_EQ(v, Variant("extra"));
    EXPECT_EQ(l, Variant(int32_t(42)));
}

TEST_F(SftTreeTest, SetItemAtChangesOnlyThePassedData) {
    driver.AddItem(QStringLiteral("A"), 0, Variant("s"), Variant(int32_t(1)), Variant(1.0F), Variant("v"));
    driver.SetItemAt(0, QStringLiteral("B"), Variant::missing(), Variant(int32_t(9)));
    EXPECT_EQ(tree.CellText(0, 0), QStringLiteral("B"));
    EXPECT_EQ(tree.ItemDataString(0), QStringLiteral("s"));
    EXPECT_EQ(tree.ItemData(0), 9);
    EXPECT_EQ(tree.ItemDataVariant(0), Variant("v"));
    driver.SetItemAt(-1, QStringLiteral("ignored"));  // a negative index does nothing
    EXPECT_EQ(tree.ListCount(), 1);
}

TEST_F(SftTreeTest, NegativeIndexSetsLevelMinusOneAndLeavesTheRest) {
    int index = -1;
    QString item = QStringLiteral("keep");
    Variant s("s0"), l(int32_t(5)), f, v("v0"), level;
    EXPECT_EQ(driver.GetItemAt(index, item, s, l, f, v, level), -1);
    EXPECT_EQ(level, Variant(int16_t(-1)));
    EXPECT_EQ(item, QStringLiteral("keep"));
    EXPECT_EQ(s, Variant("s0"));
    EXPECT_EQ(l, Variant(int32_t(5)));
    EXPECT_EQ(v, Variant("v0"));
}

TEST_F(SftTreeTest, SelectedAndHighlightedWithoutItemChangeNothing) {
    fill(tree, {{"A", 0}});
    EXPECT_TRUE(driver.SetSelectedItem(QStringLiteral("X"), Variant("s")).isEmpty());
    EXPECT_TRUE(driver.SetHighlightedItem(QStringLiteral("X")).isEmpty());
    EXPECT_EQ(tree.CellText(0, 0), QStringLiteral("A"));
    EXPECT_EQ(tree.ItemDataString(0), QString());
    EXPECT_EQ(driver.GetSelectedDependentCount(), 0);

    tree.setSelected(0, true);
    driver.SetSelectedItem(QStringLiteral("X"), Variant("s"));
    EXPECT_EQ(tree.CellText(0, 0), QStringLiteral("X"));
    EXPECT_EQ(tree.ItemDataString(0), QStringLiteral("s"));
}

TEST_F(SftTreeTest, ParentsAndDependentCounts) {
    fill(tree, {{"A", 0}, {"B", 1}, {"C", 2}, {"D", 1}, {"E", 0}});
    QString item;
    Variant level;
    Variant unused;
    EXPECT_EQ(driver.GetParentAt(2, item, unused, unused, unused, unused, level), 1);
    EXPECT_EQ(item, QStringLiteral("B"));
    EXPECT_EQ(level, Variant(int16_t(1)));

    item = QStringLiteral("untouched");
    EXPECT_EQ(driver.GetParentAt(4, item, unused, unused, unused, unused, level), -1);  // top level
    EXPECT_EQ(level, Variant(int16_t(-1)));
    EXPECT_EQ(item, QStringLiteral("untouched"));

    tree.setSelected(0, true);
    EXPECT_EQ(driver.GetSelectedDependentCount(), 3);
    tree.setHighlightedIndex(1);
    EXPECT_EQ(driver.GetHighlightedDependentCount(), 1);
    EXPECT_EQ(driver.GetHighlightedParent(item), 0);
    EXPECT_EQ(item, QStringLiteral("A"));
}

TEST_F(SftTreeTest, SiblingNamesCompareExactlyIncludingTheItemItself) {
    fill(tree, {{"A", 0}, {"x", 1}, {"Y", 1}, {"Z", 2}, {"B", 0}});
    struct Case {
        int index;
        const char* name;
        bool expected;
    } cases[] = {
        {1, "x", true},   // the item's own text
        {1, "X", false},  // upper and lower case differ
        {1, "Y", true},   // a later sibling
        {2, "x", true},   // an earlier sibling
        {1, "Z", false},  // a dependent is no sibling
        {0, "B", true},   // top level
        {3, "Y", false},  // the parent is no sibling
    };
    for (const Case& c : cases)
        EXPECT_EQ(driver.SiblingWithSameNameExists(c.index, QString::fromUtf8(c.name)), c.expected)
            << c.index << " " << c.name;
}

struct MoveCase {
    const char* what;
    int source;
    int dest;
    QStringList expected;
    int selected;
};

TEST_F(SftTreeTest, MoveSubTreeMovesBlocksWithLevels) {
    const MoveCase cases[] = {
        {"onto a later top-level item", 0, 5,
         {"B:0", "C:0", "D:0", "A:1", "a1:2", "a2:2", "d1:1"}, 3},
        {"to the top with -1", 6, -1,
         {"d1:0", "A:0", "a1:1", "a2:1", "B:0", "C:0", "D:0"}, 0},
        {"onto the last item: to the end", 0, 6,
         {"B:0", "C:0", "D:0", "d1:1", "A:2", "a1:3", "a2:3"}, 4},
        {"onto an earlier item", 5, 3,
         {"A:0", "a1:1", "a2:1", "B:0", "D:1", "d1:2", "C:0"}, 4},
        {"a dependent onto another top-level item", 2, 4,
         {"A:0", "a1:1", "B:0", "C:0", "a2:1", "D:0", "d1:1"}, 4},
    };
    for (const MoveCase& c : cases) {
        tree.Clear();
        fill(tree, {{"A", 0}, {"a1", 1}, {"a2", 1}, {"B", 0}, {"C", 0}, {"D", 0}, {"d1", 1}});
        driver.MoveSubTree(c.source, c.dest);
        EXPECT_EQ(dump(tree), c.expected) << c.what;
        EXPECT_EQ(tree.SelectedIndex(), c.selected) << c.what;
    }
}

TEST_F(SftTreeTest, MoveSubTreeOntoItselfOrIntoItsOwnBlockChangesNothing) {
    fill(tree, {{"A", 0}, {"a1", 1}, {"a2", 1}, {"B", 0}});
    const QStringList before = dump(tree);
    driver.MoveSubTree(1, 1);
    EXPECT_EQ(dump(tree), before);
    EXPECT_EQ(tree.SelectedIndex(), -1);
    try {
        driver.MoveSubTree(0, 2);
        ADD_FAILURE() << "expected the move to be refused";
    } catch (const kv::ComError& e) {
        EXPECT_EQ(e.number(), kv::componentError(4));
        EXPECT_EQ(e.description(), QStringLiteral("Diese Verschiebung ist nicht möglich"));
    }
    EXPECT_EQ(dump(tree), before);
}

TEST_F(SftTreeTest, FailingMoveRestoresTheLevels) {
    RefusingTree refusing;
    attach(&refusing);
    fill(refusing, {{"A", 0}, {"a1", 1}, {"B", 0}, {"b1", 1}});
    EXPECT_COM_ERROR(driver.MoveSubTree(0, 3), kv::componentError(4));
    EXPECT_EQ(dump(refusing), (QStringList{"A:0", "a1:1", "B:0", "b1:1"}));
    EXPECT_EQ(refusing.SelectedIndex(), -1);
}

TEST_F(SftTreeTest, BuildLeafPathsClimbsToTheTop) {
    struct Case {
        std::initializer_list<Row> rows;
        QStringList expected;
    };
    const Case cases[] = {
        {{{"A", 0}, {"B", 1}, {"C", 2}, {"D", 1}, {"E", 0}}, {"\\A\\B\\C", "\\A\\D", "\\E"}},
        {{{"X", 0}, {"Y", 0}}, {"\\X", "\\Y"}},
    };
    for (const Case& c : cases) {
        tree.Clear();
        fill(tree, c.rows);
        auto paths = driver.leafPaths(QStringLiteral("\\"));
        EXPECT_EQ(paths->items(), c.expected);
    }
    // Late-bound, the collection belongs to the caller.
    const Variant v = kv::invoke(&driver, QStringLiteral("BuildLeafPaths"), kv::vbMethod, {Variant("/")});
    EXPECT_EQ(kv::invoke(v.qobject(), QString(), kv::vbGet, {Variant(int32_t(1))}), Variant("/X"));
}

TEST_F(SftTreeTest, RemoveSelectedSubTree) {
    fill(tree, {{"A", 0}, {"a1", 1}, {"a11", 2}, {"B", 0}});
    driver.RemoveSelectedSubTree();  // nothing selected
    EXPECT_EQ(tree.ListCount(), 4);
    tree.setSelected(0, true);
    driver.RemoveSelectedSubTree();
    EXPECT_EQ(dump(tree), QStringList{"B:0"});
}

TEST_F(SftTreeTest, CloneCopiesEverythingButVariantData) {
    // Into another control (its old items go), and into the attached control
    // itself, which keeps its items.
    TreeListControl copy;
    for (TreeListControl* target : {&copy, &tree}) {
        tree.Clear();
        copy.Clear();
        fill(copy, {{"old", 0}});
        driver.AddItem(QStringLiteral("A"), 0, Variant("sa"), Variant(int32_t(1)), Variant(0.5F), Variant("va"));
        driver.AddItem(QStringLiteral("B"), 1, Variant("sb"), Variant(int32_t(2)), Variant(1.5F), Variant("vb"));
        kv::ObjectRef ref = kv::borrow(target);
        driver.Clone(ref);
        EXPECT_EQ(dump(*target), (QStringList{"A:0", "B:1"}));
        EXPECT_EQ(target->ItemDataString(1), QStringLiteral("sb"));
        EXPECT_EQ(target->ItemData(1), 2);
        EXPECT_EQ(target->ItemDataSingle(1), 1.5F);
        EXPECT_TRUE(target->ItemDataVariant(0).isEmpty());
        EXPECT_TRUE(target->ItemDataVariant(1).isEmpty());
    }
}

TEST_F(SftTreeTest, ParentReadersWithoutSelectionAnswerMinusOne) {
    fill(tree, {{"A", 0}, {"a1", 1}});
    QString item = QStringLiteral("untouched");
    Variant unused, level;
    EXPECT_EQ(driver.GetSelectedParent(item, unused, unused, unused, unused, level), -1);
    EXPECT_EQ(level, Variant(int16_t(-1)));
    EXPECT_EQ(driver.GetHighlightedParent(item), -1);
    EXPECT_EQ(item, QStringLiteral("untouched"));
}

TEST_F(SftTreeTest, OtherObjectsAreATypeMismatch) {
    QObject other;
    kv::ObjectRef ref = kv::borrow(&other);
    EXPECT_COM_ERROR(driver.setTree(ref), kv::rt::TypeMismatch);
    EXPECT_COM_ERROR(driver.Clone(ref), kv::rt::TypeMismatch);
    EXPECT_EQ(driver.tree(), &tree);  // still attached
}

TEST_F(SftTreeTest, SelectByItemDataString) {
    driver.AddItem(QStringLiteral("A"), 0, Variant("a"));
    driver.AddItem(QStringLiteral("B"), 0, Variant("b"));
    driver.SelectByItemDataString(QStringLiteral("none"));
    EXPECT_EQ(tree.SelectedIndex(), -1);
    driver.SelectByItemDataString(QStringLiteral("b"));
    EXPECT_EQ(tree.SelectedIndex(), 1);
    QString item;
    EXPECT_EQ(driver.GetSelectedItem(item), 1);
    EXPECT_EQ(item, QStringLiteral("B"));
}

TEST_F(SftTreeTest, LevelOverflowRaisesAfterTheItemWasAdded) {
    EXPECT_COM_ERROR(driver.AddItem(QStringLiteral("A"), 40000), kv::rt::Overflow);
    EXPECT_EQ(tree.ListCount(), 1);
}

TEST_F(SftTreeTest, LateBoundCallsWithLeftOutAndByReferenceArguments) {
    QVector<Variant> add{Variant("A"), Variant(int32_t(0)), Variant::missing(), Variant(int32_t(5))};
    EXPECT_EQ(kv::invoke(&driver, QStringLiteral("AddItem"), kv::vbMethod, add), Variant(int32_t(0)));
    QVector<Variant> get{Variant(int32_t(0)), Variant(), Variant(), Variant(), Variant(), Variant(), Variant()};
    kv::invoke(&driver, QStringLiteral("GetItemAt"), kv::vbMethod, get);
    EXPECT_EQ(get[1], Variant("A"));
    EXPECT_EQ(get[3], Variant(int32_t(5)));
    EXPECT_EQ(get[6], Variant(int16_t(0)));
}

TEST(CoreControlClassesTest, AreCreatableByProgId) {
    for (const char* progId : {"KVHCore.KVSftTree", "KVHCore.KVComboFind", "KVHCore.KVListBox", "KVHCore.KVLightWeight",
                               "KVHCore.KVSSSplitter", "KVHCore.KVToolTip", "KVHCore.KVMenu", "KVHCore.KVMenuRibbon",
                               "KVHCore.KVKeyHandler", "KVHCore.KVKeyHandlerRibbon"}) {
        kv::ObjectRef o = kv::createObject(QString::fromLatin1(progId));
        ASSERT_NE(o, nullptr) << progId;
        EXPECT_EQ(QString::fromLatin1(o->metaObject()->className()).section(QStringLiteral("::"), -1),
                  QString::fromLatin1(progId).section(QLatin1Char('.'), -1));
    }
    // The tree by its set-only property, late-bound.
    TreeListControl tree;
    kv::ObjectRef driver = kv::createObject(QStringLiteral("KVHCore.KVSftTree"));
    kv::invoke(driver.get(), QStringLiteral("Tree"), kv::vbSet, {Variant(kv::borrow(&tree))});
    kv::invoke(driver.get(), QStringLiteral("AddItem"), kv::vbMethod, {Variant("A"), Variant(int32_t(0))});
    EXPECT_EQ(tree.ListCount(), 1);
}

// The row the view shows for an item's text (at any level).
QTreeWidgetItem* shownRow(QTreeWidget* view, const char* text) {
    const auto rows = view->findItems(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(rows.size(), 1) << text;
    return rows.value(0);
}

TEST_F(SftTreeTest, TheViewShowsTheLevelsAndClicksSelect) {
    fill(tree, {{"A", 0}, {"a1", 1}, {"B", 0}});
    tree.resize(300, 200);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    QTreeWidget* view = tree.view();
    ASSERT_EQ(view->topLevelItemCount(), 2);
    EXPECT_EQ(view->topLevelItem(0)->childCount(), 1);

    const QRect r = view->visualItemRect(shownRow(view, "B"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(tree.SelectedIndex(), 2);
    QString item;
    EXPECT_EQ(driver.GetSelectedItem(item), 2);
    EXPECT_EQ(item, QStringLiteral("B"));

    // A move shows at once in the view, selection included.
    driver.MoveSubTree(2, 0);
    view = tree.view();
    EXPECT_EQ(view->topLevelItemCount(), 1);
    EXPECT_EQ(view->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(tree.SelectedIndex(), 1);
    EXPECT_TRUE(shownRow(view, "B")->isSelected());
}

}  // namespace

#include "tree_test.moc"
