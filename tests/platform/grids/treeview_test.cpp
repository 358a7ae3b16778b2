// The tree view: adding by relationship, unique keys, navigation, pictures
// from the image list, and the Expand/Collapse/NodeClick events from real
// clicks; collapsing over the selection selects the collapsed node.
#include "platform/controls/grids/TreeView.h"
#include "platform/forms/Form.h"
#include "platform/forms/Picture.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QTreeWidget>

using namespace MSComctlLib;

namespace {

kv::Variant V(const char* s) { return kv::Variant(QString::fromUtf8(s)); }
kv::Variant V(int i) { return kv::Variant(int32_t(i)); }
const kv::Variant M = kv::Variant::missing();
Node* N(const kv::Variant& v) { return v.as<Node>(); }

QPixmap square(Qt::GlobalColor c) {
    QPixmap pm(16, 16);
    pm.fill(c);
    return pm;
}

class TreeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree = form.create<TreeView>("TreeView1");
        tree->setGeometry(0, 0, 200, 300);
        form.resize(220, 320);
        images.images().Add(M, V("Mappe"), VB::pictureOf(square(Qt::blue)));
        images.images().Add(M, V("Belege"), VB::pictureOf(square(Qt::green)));
        images.images().Add(M, V("Offen"), VB::pictureOf(square(Qt::yellow)));
        tree->setImageList(kv::Variant(kv::ObjectRef(&images, [](QObject*) {})));
        Nodes& n = tree->nodes();
        n.Add(M, M, V("Mappe"), V("Mappe"), V("Mappe"));
        n.Add(V("Mappe"), V(tvwChild), V("Belege"), V("Belege"), V("Belege"), V("Offen"));
        n.Add(V("Mappe"), V(tvwChild), V("Historie"), V("Historie"), V(1));
        n.Add(V("Belege"), V(tvwChild), V("Belege_AN"), V("Angebote"));
        n.Add(V("Historie"), V(tvwPrevious), V("Preise"), V("Preise"));
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    VB::Form form;
    TreeView* tree = nullptr;
    ImageList images;
};

TEST_F(TreeViewTest, RelationshipsNavigationAndKeys) {
    Nodes& n = tree->nodes();
    EXPECT_EQ(n.Count(), 5);
    Node* root = n.node(V("Mappe"));
    EXPECT_EQ(root->Children(), 3);
    EXPECT_EQ(N(root->Child())->Key(), "Belege");
    EXPECT_EQ(N(N(root->Child())->Next())->Key(), "Preise");  // tvwPrevious put it before Historie
    EXPECT_EQ(N(N(root->Child())->LastSibling())->Key(), "Historie");
    Node* an = n.node(V("Belege_AN"));
    EXPECT_EQ(N(an->Parent())->Key(), "Belege");
    EXPECT_EQ(N(an->Root())->Key(), "Mappe");
    EXPECT_TRUE(root->Parent().isNothing());
    EXPECT_TRUE(an->Child().isNothing());
    EXPECT_EQ(an->FullPath(), "Mappe\\Belege\\Angebote");
    EXPECT_EQ(n.node(V(4))->Text(), "Angebote");
    EXPECT_EQ(N(n.Item(V("belege_an")))->Index(), 4);  // keys without regard to case

    struct Bad { const char* what; std::function<void()> call; int error; };
    const std::vector<Bad> bad = {
        {"duplicate key", [&] { n.Add(M, M, V("Mappe"), V("x")); }, 35602},
        {"duplicate key other case", [&] { n.Add(V("Mappe"), V(tvwChild), V("HISTORIE"), V("x")); }, 35602},
        {"renaming onto a key", [&] { an->setKey("Preise"); }, 35602},
        {"unknown relative", [&] { n.Add(V("Nix"), V(tvwChild), V("a"), V("a")); }, 35601},
        {"index past the end", [&] { n.Item(V(9)); }, 35601},
    };
    for (const Bad& b : bad) {
        try {
            b.call();
            ADD_FAILURE() << b.what;
        } catch (const kv::ComError& e) {
            EXPECT_EQ(e.number(), b.error) << b.what;
        }
    }
    EXPECT_EQ(n.Count(), 5);

    n.Remove(V("Belege"));  // with its child
    EXPECT_EQ(n.Count(), 3);
    EXPECT_FALSE(n.hasKey("Belege_AN"));
    n.Add(V("Mappe"), V(tvwChild), V("Belege"), V("Belege"));  // the key is free again
    EXPECT_EQ(n.Count(), 4);
}

TEST_F(TreeViewTest, PicturesFollowTheImageListAndTheSelection) {
    Node* belege = tree->nodes().node(V("Belege"));
    auto iconColour = [&] { return belege->item()->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8); };
    EXPECT_EQ(iconColour(), QColor(Qt::green));
    tree->setSelectedItem(V("Belege"));
    EXPECT_EQ(iconColour(), QColor(Qt::yellow));  // SelectedImage
    EXPECT_EQ(N(tree->SelectedItem())->Key(), "Belege");
    EXPECT_EQ(tree->nodes().node(V("Historie"))->item()->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8),
              QColor(Qt::blue));  // image by index
}

// With an image list a node without a picture keeps the picture's room:
// the captions of one level begin in one column.
TEST_F(TreeViewTest, CaptionsOfALevelStandInLineWithAndWithoutPicture) {
    tree->nodes().node(V("Mappe"))->setExpanded(true);
    QTreeWidget* view = tree->tree();
    QApplication::processEvents();
    const QImage shot = view->viewport()->grab().toImage();
    // The first pixel of the caption: dark and grey, as text is drawn.
    const auto captionStart = [&](const char* key) {
        const QRect row = view->visualItemRect(tree->nodes().node(V(key))->item());
        for (int x = row.left(); x <= row.right(); ++x)
            for (int y = row.top(); y <= row.bottom(); ++y) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() < 110 && std::abs(c.red() - c.blue()) < 30 && std::abs(c.red() - c.green()) < 30) return x;
            }
        return -1;
    };
    const int withPicture = captionStart("Historie");
    const int without = captionStart("Preise");
    ASSERT_GT(withPicture, 0);
    EXPECT_NEAR(without, withPicture, 2);
}

TEST_F(TreeViewTest, UserEventsAndCollapseOverTheSelection) {
    QStringList events;
    QObject::connect(tree, &TreeView::Expand, [&](QObject* n) { events << "Expand " + static_cast<Node*>(n)->Key(); });
    QObject::connect(tree, &TreeView::Collapse, [&](QObject* n) { events << "Collapse " + static_cast<Node*>(n)->Key(); });
    QObject::connect(tree, &TreeView::NodeClick, [&](QObject* n) { events << "NodeClick " + static_cast<Node*>(n)->Key(); });
    Node* root = tree->nodes().node(V("Mappe"));
    root->setExpanded(true);
    Node* an = tree->nodes().node(V("Belege_AN"));
    EXPECT_TRUE(an->EnsureVisible());
    EXPECT_TRUE(tree->nodes().node(V("Belege"))->Expanded());
    QTreeWidget* w = tree->tree();
    const QRect r = w->visualItemRect(an->item());
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(N(tree->SelectedItem())->Key(), "Belege_AN");
    // Collapsing the root hides the selected node: the root takes the selection.
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Left);  // to "Belege"
    root->setExpanded(false);
    EXPECT_EQ(N(tree->SelectedItem())->Key(), "Mappe");
    EXPECT_EQ(events, (QStringList{"Expand Mappe", "Expand Belege", "NodeClick Belege_AN", "Collapse Mappe"}));
    EXPECT_EQ(N(tree->HitTest(10, 10))->Key(), "Mappe");
}

TEST(TreeViewProgId, ControlsAddAndLateBoundNodes) {
    VB::Form form;
    QObject* t = static_cast<VB::ControlsCollection*>(form.Controls())->Add("MSComctlLib.TreeView", "T1");
    ASSERT_NE(qobject_cast<TreeView*>(t), nullptr);
    kv::ObjectRef list = kv::createObject("MSComctlLib.ImageList");
    ASSERT_NE(qobject_cast<ImageList*>(list.get()), nullptr);
    QObject* nodes = kv::getProperty(t, "Nodes").qobject();
    kv::Variant node = kv::invoke(nodes, "Add", kv::vbMethod, {M, M, V("k"), V("Text")});
    EXPECT_EQ(kv::getProperty(node.qobject(), "Text").toString(), "Text");
    EXPECT_EQ(kv::getProperty(nodes, "Count").toLong(), 1);
}

}  // namespace
