// The up/down buttons and the numeric up/down box, with real mouse and key
// events on a shown form.
#include "controls/input/UpDown.h"
#include "controls/input/UpDownBox.h"

#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/Object.h"
#include "platform/services/TestDoubles.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace kvBasCtl;

namespace {

// Collects event names in the order they are raised; take() hands back the log and leaves it
// empty, so each check sees only what happened since the previous take().
struct Events {
    QStringList log;
    QStringList take() { return std::exchange(log, {}); }
};

// A shown form with a free UpDown, an UpDownBox and a text box that exists only to take the focus
// away from the box.
class UpDownOnForm : public ::testing::Test {
protected:
    void SetUp() override {
        form.resize(300, 120);
        spin = form.create<UpDown>(QStringLiteral("UpDown1"));
        spin->initNew();
        spin->move(10, 10);
        box = form.create<UpDownBox>(QStringLiteral("UpDownBox1"));
        box->initNew();
        // The width is given in twips and converted to pixels; the height of 21 is already in
        // pixels.
        box->setGeometry(60, 10, VB::pixelsX(1200), 21);
        other = form.create<VB::TextBox>(QStringLiteral("Text2"));
        other->setGeometry(60, 60, 80, 22);
        QObject::connect(spin, &UpDown::UpClick, [this] { events.log << "UpClick"; });
        QObject::connect(spin, &UpDown::DownClick, [this] { events.log << "DownClick"; });
        QObject::connect(spin, &UpDown::UpDblClick, [this] { events.log << "UpDblClick"; });
        QObject::connect(spin, &UpDown::DownDblClick, [this] { events.log << "DownDblClick"; });
        QObject::connect(box, &UpDownBox::DataChanged, [this] { events.log << "DataChanged"; });
        QObject::connect(box, &UpDownBox::AfterUpdate, [this] { events.log << "AfterUpdate"; });
        // Focus and real mouse events need an active window, so the form is shown and activated
        // first; the ASSERT in SetUp stops the test if activation never happens.
        form.Show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    void TearDown() override { form.unloadForm(); }

    // The line edit inside the box's text part, which is where typed keys and the selection live.
    QLineEdit* edit() const { return box->textPart()->findChild<QLineEdit*>(); }
    void click(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QApplication::processEvents();
    }
    void doubleClick(QWidget* w) {
        // A double click: press and release, then the second press as a double click.
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QTest::mouseDClick(w, Qt::LeftButton, {}, w->rect().center());
        QApplication::processEvents();
    }
    // Moving the focus to the other text box is what makes the box read and normalise its text and
    // raise AfterUpdate, as the later tests check.
    void leaveBox() {
        other->SetFocus();
        QApplication::processEvents();
    }
    // selectAll makes the typed text replace the old text; for an empty text, keyClicks would send
    // nothing, so Backspace deletes the selection instead.
    void type(const QString& text) {
        box->textPart()->SetFocus();
        QApplication::processEvents();
        edit()->selectAll();
        if (text.isEmpty()) QTest::keyClick(edit(), Qt::Key_Backspace);
        QTest::keyClicks(edit(), text);
        QApplication::processEvents();
    }

    VB::Form form;
    UpDown* spin = nullptr;
    UpDownBox* box = nullptr;
    VB::TextBox* other = nullptr;
    Events events;
};

}  // namespace

// The buttons keep a fixed 15 x 16 pixel size, and while disabled neither clicks nor double clicks
// raise any event.
TEST_F(UpDownOnForm, ClicksAndDoubleClicksRaiseTheirEventsOnlyWhileEnabled) {
    EXPECT_EQ(spin->size(), QSize(15, 16));
    click(spin->upButton());
    click(spin->downButton());
    EXPECT_EQ(events.take(), (QStringList{"UpClick", "DownClick"}));
    doubleClick(spin->upButton());
    EXPECT_EQ(events.take(), (QStringList{"UpClick", "UpDblClick"}));
    doubleClick(spin->downButton());
    EXPECT_EQ(events.take(), (QStringList{"DownClick", "DownDblClick"}));

    spin->setControlEnabled(false);
    EXPECT_FALSE(spin->ControlEnabled());
    click(spin->upButton());
    doubleClick(spin->downButton());
    EXPECT_TRUE(events.take().isEmpty());
    // The disabled picture is grabbed so the test can check that enabling again changes what is
    // drawn.
    const QImage disabled = spin->upButton()->grab().toImage();
    spin->setControlEnabled(true);
    EXPECT_NE(spin->upButton()->grab().toImage(), disabled);  // the enabled picture again
    click(spin->upButton());
    EXPECT_EQ(events.take(), QStringList{"UpClick"});
}

// A click on a button raises the container's mouse events of each control
// it passes through once, besides the click event.
TEST_F(UpDownOnForm, AClickRaisesEachControlsMouseEventsOnce) {
    // Logs each control's MouseDown and MouseUp under the given name, so a click can be traced
    // through nested controls.
    const auto watch = [this](VB::Control* control, const QString& who) {
        QObject::connect(control, &VB::Control::MouseDown,
                         [this, who](short, short, float, float) { events.log << who + " MouseDown"; });
        QObject::connect(control, &VB::Control::MouseUp,
                         [this, who](short, short, float, float) { events.log << who + " MouseUp"; });
    };
    watch(spin, "UpDown1");
    watch(box, "UpDownBox1");
    // The box's own UpDown is watched as well, so a click on the box's button is expected to raise
    // mouse events on both it and the box.
    watch(box->buttons(), "UpDownBox1.UpDown1");
    box->setFieldValue(5);
    const struct Case {
        const char* what;
        QWidget* button;
        QStringList expected;
    } cases[] = {
        {"UpDown up", spin->upButton(), {"UpDown1 MouseDown", "UpDown1 MouseUp", "UpClick"}},
        {"UpDown down", spin->downButton(), {"UpDown1 MouseDown", "UpDown1 MouseUp", "DownClick"}},
        {"UpDownBox up",
         box->buttons()->upButton(),
         {"UpDownBox1.UpDown1 MouseDown", "UpDownBox1 MouseDown", "UpDownBox1.UpDown1 MouseUp", "UpDownBox1 MouseUp",
          "DataChanged"}},
    };
    for (const Case& c : cases) {
        events.take();
        click(c.button);
        // Both lists are sorted, so the check ignores the order and only requires each event
        // exactly once.
        QStringList got = events.take(), expected = c.expected;
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected) << c.what;
    }
    // The box was set to 5; only the third case clicks its button, one step up, giving 6.
    EXPECT_EQ(box->FieldValue(), 6);  // one step
}

TEST_F(UpDownOnForm, HoldingTheButtonDoesNotRepeat) {
    QWidget* up = spin->upButton();
    QTest::mousePress(up, Qt::LeftButton, {}, up->rect().center());
    // The button is held for 600 ms and then released, and exactly one UpClick is expected.
    QTest::qWait(600);  // longer than any auto-repeat delay
    QTest::mouseRelease(up, Qt::LeftButton, {}, up->rect().center());
    QApplication::processEvents();
    EXPECT_EQ(events.take(), QStringList{"UpClick"});
}

// A resize to 100 x 100 is undone back to 15 x 16, with the down button starting at y = 8, half
// the height; Enabled is not stored while it has its default.
TEST_F(UpDownOnForm, KeepsTheSizeOfItsPicturesAndPersistsItsState) {
    spin->resize(100, 100);
    EXPECT_EQ(spin->size(), QSize(15, 16));
    EXPECT_EQ(spin->downButton()->pos(), QPoint(0, 8));
    EXPECT_FALSE(spin->saveProperties().contains("Enabled"));
    spin->setControlEnabled(false);
    UpDown copy;
    copy.loadProperties(spin->saveProperties());
    EXPECT_FALSE(copy.ControlEnabled());
}

TEST_F(UpDownOnForm, BoxStepsWithinItsBounds) {
    struct Case {
        const char* start;
        int min, max;
        bool up;
        int clicks;
        const char* text;
        int fieldValue;
    };
    const Case cases[] = {
        {"5", 0, 99, true, 1, "6", 6},    {"99", 0, 99, true, 1, "99", 99},  // the top stays
        {"3", 10, 99, true, 1, "4", 10},  // below the bound: stepping up never checks it
        {"0", 0, 99, false, 1, "0", 0},   {"50", 0, 20, false, 1, "49", 20},
        {"2.5", 0, 99, true, 1, "3.5", 4},
    };
    for (const Case& c : cases) {
        // The minimum is first lowered to -1000 so that setting the maximum below the previous
        // case's minimum is not refused (see BoundsAndValuesSetByCode), and only then is the
        // case's minimum set.
        box->setMinValue(-1000);
        box->setMaxValue(c.max);
        box->setMinValue(c.min);
        // Text set directly bypasses the bounds: "3" with a minimum of 10 steps up to text "4",
        // while FieldValue reports 10; "2.5" steps to "3.5" and FieldValue 4.
        box->textPart()->setText(QString::fromLatin1(c.start));  // as if typed
        events.take();
        for (int i = 0; i < c.clicks; ++i) click(c.up ? box->buttons()->upButton() : box->buttons()->downButton());
        EXPECT_EQ(box->textPart()->Text(), QString::fromLatin1(c.text)) << c.start;
        EXPECT_EQ(box->FieldValue(), c.fieldValue) << c.start;
        // After a click the focus stays in the text part, with its whole text selected.
        EXPECT_TRUE(box->textPart()->isAncestorOf(QApplication::focusWidget())) << c.start;
        EXPECT_EQ(edit()->selectedText(), box->textPart()->Text()) << c.start;
        EXPECT_EQ(events.take(), QStringList{"DataChanged"}) << c.start;
    }
}

// A double click is a click plus a double click, each stepping once: 5 becomes 7 with two
// DataChanged.
TEST_F(UpDownOnForm, DoubleClickStepsTwice) {
    box->setFieldValue(5);
    events.take();
    doubleClick(box->buttons()->upButton());
    EXPECT_EQ(box->textPart()->Text(), QStringLiteral("7"));
    EXPECT_EQ(events.take(), (QStringList{"DataChanged", "DataChanged"}));
}

TEST_F(UpDownOnForm, TypedTextIsReadAndNormalisedOnLeaving) {
    struct Case {
        const char* typed;
        int min, max;
        int fieldValue;
        const char* afterLeaving;
    };
    // Traces: "abc" reads as 0 and the minimum 5 lifts it to 5; "150" is cut to the maximum 99;
    // "&H10" reads as 16; "2.5" gives FieldValue 2 but keeps its text, while "3.5" gives 4.
    const Case cases[] = {
        {"abc", 5, 99, 5, "5"}, {"150", 0, 99, 99, "99"}, {"007", 0, 99, 7, "7"},
        {"12abc", 0, 99, 12, "12"}, {"2.5", 0, 99, 2, "2.5"}, {"3.5", 0, 99, 4, "3.5"},
        {"&H10", 0, 99, 16, "16"}, {"", 0, 99, 0, "0"},
    };
    for (const Case& c : cases) {
        box->setMaxValue(c.max);
        box->setMinValue(c.min);
        type(QString::fromLatin1(c.typed));
        EXPECT_EQ(box->FieldValue(), c.fieldValue) << c.typed;
        events.take();
        leaveBox();
        EXPECT_EQ(box->textPart()->Text(), QString::fromLatin1(c.afterLeaving)) << c.typed;
        EXPECT_EQ(events.take(), QStringList{"AfterUpdate"}) << c.typed;
        // Leaves the minimum at 0 after each case, so the "42" typed after the loop is read
        // against the 0 to 99 range.
        box->setMinValue(0);
    }
    // Typing raises DataChanged for every change; leaving without a change raises nothing.
    type(QStringLiteral("42"));
    // "42" is typed as two keystrokes, and each change of the text raises its own DataChanged.
    EXPECT_EQ(events.take(), (QStringList{"DataChanged", "DataChanged"}));
    leaveBox();
    events.take();
    // Entering and leaving again without typing anything must raise no event.
    box->textPart()->SetFocus();
    leaveBox();
    EXPECT_TRUE(events.take().isEmpty());
}

TEST_F(UpDownOnForm, BoundsAndValuesSetByCode) {
    // A new box shows "0" and has the range 0 to 99.
    EXPECT_EQ(box->textPart()->Text(), QStringLiteral("0"));
    EXPECT_EQ(box->MinValue(), 0);
    EXPECT_EQ(box->MaxValue(), 99);
    box->setFieldValue(120);  // outside: ignored
    EXPECT_EQ(box->FieldValue(), 0);
    box->setMinValue(200);  // above MaxValue: refused
    box->setMaxValue(-1);   // below MinValue: refused
    EXPECT_EQ(box->MinValue(), 0);
    EXPECT_EQ(box->MaxValue(), 99);
    box->setFieldValue(3);
    // Raising the minimum above the current value 3 moves the value and its text up to 10, yet
    // raises no event.
    box->setMinValue(10);  // the text follows the bound without DataChanged
    EXPECT_EQ(box->textPart()->Text(), QStringLiteral("10"));
    box->setMaxValue(10);
    box->setFieldValue(10);
    EXPECT_TRUE(events.take().isEmpty());
}

// While disabled, the text part and the buttons are disabled too, and a click on up leaves the 5
// unchanged.
TEST_F(UpDownOnForm, EnabledFlatLayoutAndPersistence) {
    box->setControlEnabled(false);
    EXPECT_FALSE(box->property("Enabled").toBool());
    EXPECT_FALSE(box->textPart()->Enabled());
    EXPECT_FALSE(box->buttons()->ControlEnabled());
    box->setFieldValue(5);
    click(box->buttons()->upButton());
    EXPECT_EQ(box->textPart()->Text(), QStringLiteral("5"));
    box->setControlEnabled(true);

    // Widths are in twips: at width 1200 the box is 315 high with the text at 45; once flat and
    // resized to 1500 it is 285 high, the text sits at 15, and the buttons at about 1500 - 225 -
    // 32.
    box->setWidth(1200);
    EXPECT_EQ(box->Height(), 315);
    EXPECT_EQ(box->textPart()->Left(), 45);
    box->setFlat(true);
    EXPECT_TRUE(box->flatBorder()->Visible());
    EXPECT_FALSE(box->frame3D()->Visible());
    box->setWidth(1500);  // the flat positions follow at the next resize
    EXPECT_EQ(box->Height(), 285);
    EXPECT_EQ(box->textPart()->Left(), 15);
    EXPECT_NEAR(box->buttons()->Left(), 1500 - 225 - 32, 15);

    box->setMaxValue(50);
    box->setMinValue(-5);
    UpDownBox copy;
    // Bounds, Flat and ControlEnabled all survive a save and load into a fresh box.
    copy.loadProperties(box->saveProperties());
    EXPECT_EQ(copy.MinValue(), -5);
    EXPECT_EQ(copy.MaxValue(), 50);
    EXPECT_TRUE(copy.Flat());
    EXPECT_TRUE(copy.ControlEnabled());
}

// numberOfText skips blanks between digits (" 1 2" gives 12), reads an exponent ("-2.5e1x" gives
// -25) and stops at the first character that cannot continue the number; textOfNumber drops a zero
// fraction.
TEST(UpDownBoxNumbers, TextsReadAsTheirLeadingNumber) {
    EXPECT_EQ(numberOfText(QStringLiteral("12abc")), 12);
    EXPECT_EQ(numberOfText(QStringLiteral("abc")), 0);
    EXPECT_EQ(numberOfText(QStringLiteral(" 1 2")), 12);
    EXPECT_EQ(numberOfText(QStringLiteral("-2.5e1x")), -25);
    EXPECT_EQ(textOfNumber(7), QStringLiteral("7"));
    EXPECT_EQ(textOfNumber(2.5), QStringLiteral("2.5"));
}

// Both controls can be created by name and driven only through generic property access.
TEST(UpDownBoxNumbers, CreatedByProgId) {
    kv::ObjectRef box = kv::createObject(QStringLiteral("kvBasCtl.UpDownBox"));
    kv::setProperty(box.get(), QStringLiteral("FieldValue"), int32_t(42));
    EXPECT_EQ(kv::getProperty(box.get(), QStringLiteral("FieldValue")).toLong(), 42);
    kv::ObjectRef spin = kv::createObject(QStringLiteral("kvBasCtl.UpDown"));
    EXPECT_TRUE(kv::getProperty(spin.get(), QStringLiteral("ControlEnabled")).toBool());
}
