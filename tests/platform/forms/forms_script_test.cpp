// Menus, popup menus, and what a scripting host uses: controls placed on the
// host form, clicks, picking popup items, and event tracing.
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/forms/ScriptHost.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include "FormsTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptHost, TracesATextBoxThatReceivesKeys) {
    kv::ObjectRef object = VB::createAndPlace("VB.TextBox");
    auto* text = qobject_cast<VB::TextBox*>(object.get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Name(), "TextBox1");
    EXPECT_EQ(text->parentWidget()->window(), &VB::hostForm());
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->size(), text->defaultSize());
    QStringList trace;
    new VB::EventTracer(text, [&](const QString& line) { trace << line; });
    VB::hostForm().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&VB::hostForm()));
    text->SetFocus();
    kv::SendKeys("a{BS}B", true);
    EXPECT_EQ(text->Text(), "B");
    EXPECT_EQ(trace, (QStringList{
                         "TextBox1 GotFocus",
                         "TextBox1 KeyDown KeyCode=65 Shift=0",
                         "TextBox1 KeyPress KeyAscii=97",
                         "TextBox1 Change",
                         "TextBox1 KeyUp KeyCode=65 Shift=0",
                         "TextBox1 KeyDown KeyCode=8 Shift=0",
                         "TextBox1 KeyPress KeyAscii=8",
                         "TextBox1 Change",
                         "TextBox1 KeyUp KeyCode=8 Shift=0",
                         "TextBox1 KeyDown KeyCode=66 Shift=1",
                         "TextBox1 KeyPress KeyAscii=66",
                         "TextBox1 Change",
                         "TextBox1 KeyUp KeyCode=66 Shift=1",
                     }));
    EXPECT_TRUE(VB::EventTracer::eventNames(text).contains("Validate"));
    EXPECT_FALSE(VB::EventTracer::eventNames(text).contains("destroyed"));
    delete text;
}

TEST(ScriptHost, AnUnknownProgIdIsAnErrorTheScriptCanGoPast) {
    kv::Err().Clear();
    const int before = VB::hostForm().controls().size();
    EXPECT_FALSE(kv::resumeNext([] { VB::createAndPlace("VB.NoSuchControl"); }));
    EXPECT_EQ(kv::Err().Number, 429);
    EXPECT_EQ(kv::Err().Description, "ActiveX component can't create object");
    EXPECT_EQ(VB::hostForm().controls().size(), before);
}

TEST(ScriptHost, ClicksReachTheControls) {
    auto button = VB::createAndPlace("VB.CommandButton");
    auto check = VB::createAndPlace("VB.CheckBox");
    auto* b = qobject_cast<VB::CommandButton*>(button.get());
    auto* c = qobject_cast<VB::CheckBox*>(check.get());
    QStringList events;
    QObject::connect(b, &VB::Control::Click, [&] { events << "Click"; });
    QObject::connect(b, &VB::Control::MouseDown, [&](short button, short, float x, float y) {
        events << QStringLiteral("MouseDown %1 %2 %3").arg(button).arg(x).arg(y);
    });
    VB::click(b, QPoint(2, 3));
    VB::rightClick(b);
    EXPECT_EQ(events, (QStringList{"MouseDown 1 30 45", "Click", "MouseDown 2 735 210"}));
    VB::click(c);
    EXPECT_EQ(c->Value(), 1);
    VB::doubleClick(c);
    EXPECT_EQ(c->Value(), 1);  // twice more: off and on again
    c->setVisible_(false);
    EXPECT_COM_ERROR(VB::click(c), 5);
    delete b;
    delete c;
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        edit = form.addMenu("mnuEdit", "&Bearbeiten");
        copy = edit->addItem("mnuCopy", "&Kopieren");
        paste = edit->addItem("mnuPaste", "&Einfügen");
        edit->addItem("mnuSep", "-");
        more = edit->addItem("mnuMore", "Weitere");
        deep = more->addItem("mnuDeep", "Tief");
        for (VB::Menu* m : {copy, paste, deep})
            QObject::connect(m, &VB::Menu::Click, [this, m] { clicks << m->Name(); });
        form.Show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    void TearDown() override { VB::setPopupMenusWait(true); }
    VB::Form form;
    VB::Menu *edit, *copy, *paste, *more, *deep;
    QStringList clicks;
};

TEST_F(MenuTest, MenuBarItemsWithStates) {
    ASSERT_TRUE(form.menuBar());
    EXPECT_EQ(form.menuBar()->actions().size(), 1);
    paste->setEnabled(false);
    copy->setChecked(true);
    EXPECT_TRUE(copy->action()->isChecked());
    EXPECT_EQ(edit->items().size(), 4);
    EXPECT_EQ(edit->items()[2]->Caption(), "-");
    copy->action()->trigger();
    EXPECT_EQ(clicks, QStringList{"mnuCopy"});
    EXPECT_EQ(copy->ParentForm(), &form);
}

TEST_F(MenuTest, PopupMenuWaitsShowsTheDefaultBoldAndRaisesClick) {
    bool wasBold = false;
    QTimer::singleShot(20, [&] {
        QMenu* open = VB::openPopupMenu();
        ASSERT_TRUE(open);
        wasBold = open->defaultAction() == paste->action() && paste->action()->font().bold();
        EXPECT_FALSE(VB::pickPopupMenuItem("Ausschneiden"));  // no such item
        EXPECT_TRUE(VB::pickPopupMenuItem("einfügen"));
    });
    form.PopupMenu(edit, kv::Variant(), kv::Variant(300.0), kv::Variant(300.0), kv::Variant(kv::borrow(paste)));
    EXPECT_TRUE(wasBold);
    EXPECT_EQ(clicks, QStringList{"mnuPaste"});  // before PopupMenu returned
    QApplication::processEvents();
    EXPECT_FALSE(paste->action()->font().bold());  // bold only while it is the popup's default
}

TEST_F(MenuTest, ScriptHostPicksFromAMenuLeftOpen) {
    VB::setPopupMenusWait(false);
    form.PopupMenu(edit);
    ASSERT_TRUE(VB::openPopupMenu());
    paste->setVisible(false);
    EXPECT_FALSE(VB::pickPopupMenuItem("Einfügen"));  // hidden
    EXPECT_TRUE(VB::pickPopupMenuItem("Tief"));       // in a sub-menu
    EXPECT_EQ(clicks, QStringList{"mnuDeep"});
    QApplication::processEvents();
    EXPECT_FALSE(VB::openPopupMenu());
    EXPECT_COM_ERROR(form.PopupMenu(copy), 490);  // no items to show
}

}  // namespace
