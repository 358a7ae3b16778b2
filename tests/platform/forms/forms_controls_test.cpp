// The intrinsic controls: keys with by-reference arguments, the Timer
// control on the manual timer, values of check and option buttons, the
// text box's selection, drawing, and user-control persistence.
#include "platform/controls/ControlSupport.h"
#include "platform/forms/Font.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/forms/UserControl.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include "FormsTestSupport.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

class KeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        text = form.create<VB::TextBox>("Text1");
        text->setGeometry(10, 10, 120, 24);
        form.Show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        text->SetFocus();
    }
    void type(const QString& keys) { QTest::keyClicks(QApplication::focusWidget(), keys); }
    VB::Form form;
    VB::TextBox* text = nullptr;
};

TEST_F(KeyTest, KeyAsciiZeroSwallowsAndAnotherCharacterReplaces) {
    QObject::connect(text, &VB::Control::KeyPress, [](short& ascii) {
        if (ascii >= '0' && ascii <= '9') ascii = 0;          // digits are refused
        else if (ascii >= 'a' && ascii <= 'z') ascii -= 32;  // letters typed upper case
    });
    type("ab1c2-");
    EXPECT_EQ(text->Text(), "ABC-");
}

TEST_F(KeyTest, KeyDownCodeZeroSwallowsTheKeyAndKeyUpFollows) {
    QStringList events;
    QObject::connect(text, &VB::Control::KeyDown, [&](short& code, short shift) {
        events << QStringLiteral("KeyDown %1 %2").arg(code).arg(shift);
        if (code == 0x41) code = 0;  // "A"
    });
    QObject::connect(text, &VB::Control::KeyPress, [&](short& ascii) { events << QStringLiteral("KeyPress %1").arg(ascii); });
    QObject::connect(text, &VB::Control::KeyUp, [&](short& code, short) { events << QStringLiteral("KeyUp %1").arg(code); });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(text->Text(), "b");
    EXPECT_EQ(events, (QStringList{"KeyDown 65 0", "KeyUp 65", "KeyDown 66 0", "KeyPress 98", "KeyUp 66",
                                   "KeyDown 17 2", "KeyDown 37 2", "KeyUp 37", "KeyUp 17"}));
}

TEST_F(KeyTest, KeyPreviewLetsTheFormSeeAndSwallowFirst) {
    QStringList events;
    QObject::connect(&form, &VB::Form::KeyPress, [&](short& ascii) {
        events << "Form";
        if (ascii == 'x') ascii = 0;
    });
    QObject::connect(text, &VB::Control::KeyPress, [&](short&) { events << "Text1"; });
    type("x");
    EXPECT_EQ(events, QStringList{"Text1"});  // no preview yet
    EXPECT_EQ(text->Text(), "x");
    events.clear();
    form.setKeyPreview(true);
    type("xy");
    EXPECT_EQ(events, (QStringList{"Form", "Form", "Text1"}));
    EXPECT_EQ(text->Text(), "xy");
}

// A key the focused control leaves alone (F-keys, Escape without a cancel
// button) reaches the form once: through the preview before the control,
// never again when it travels up to the form; no KeyDown of the form at all
// without the preview.
TEST_F(KeyTest, FormSeesEachIgnoredKeyOnce) {
    QStringList events;
    QObject::connect(&form, &VB::Form::KeyDown, [&](short& code, short) { events << QStringLiteral("Form %1").arg(code); });
    QObject::connect(text, &VB::Control::KeyDown, [&](short& code, short) { events << QStringLiteral("Text1 %1").arg(code); });
    for (bool preview : {true, false}) {
        form.setKeyPreview(preview);
        events.clear();
        for (Qt::Key key : {Qt::Key_F6, Qt::Key_F9, Qt::Key_Escape}) QTest::keyClick(QApplication::focusWidget(), key);
        const QStringList expected = preview ? QStringList{"Form 117", "Text1 117", "Form 120", "Text1 120", "Form 27", "Text1 27"}
                                             : QStringList{"Text1 117", "Text1 120", "Text1 27"};
        EXPECT_EQ(events, expected) << preview;
    }
}

// A text box on a shown form whose key events and Change are written down
// with the text and the caret a handler reads at that moment.
struct TypingCase {
    const char* what;
    const char* keys;
    const char* textBefore = "";
    int selStart = 0, selLength = 0;
    int maxLength = 0;
    bool locked = false;
    // KeyPress swallows "1" and types "X" for "b"; Change makes "ab" "AB";
    // KeyDown swallows Q; the form's preview swallows "x".
    bool replace = false, upperOnChange = false, swallowQ = false, preview = false;
    bool multiLine = false;
};

class Typist {
public:
    explicit Typist(const TypingCase& c) {
        text = form.create<VB::TextBox>("Text1");
        text->setGeometry(10, 10, 160, 24);
        text->setMultiLine(c.multiLine);
        text->setMaxLength(c.maxLength);
        text->setText(QString::fromUtf8(c.textBefore));
        text->setLocked(c.locked);
        form.setKeyPreview(c.preview);
        const auto note = [this](const QString& event) {
            log << QStringLiteral("%1 [%2|%3]").arg(event, text->Text()).arg(text->SelStart());
        };
        QObject::connect(text, &VB::Control::KeyDown, [=, this](short& code, short shift) {
            note(QStringLiteral("KeyDown %1 %2").arg(code).arg(shift));
            if (c.swallowQ && code == 'Q') code = 0;
        });
        QObject::connect(text, &VB::Control::KeyPress, [=](short& ascii) {
            note(QStringLiteral("KeyPress %1").arg(ascii));
            if (c.replace && ascii == '1') ascii = 0;
            if (c.replace && ascii == 'b') ascii = 'X';
        });
        QObject::connect(text, &VB::Control::KeyUp,
                         [=](short& code, short) { note(QStringLiteral("KeyUp %1").arg(code)); });
        QObject::connect(text, &VB::TextBox::Change, [=, this] {
            note(QStringLiteral("Change"));
            if (c.upperOnChange && text->Text() == "ab") text->setText("AB");
        });
        QObject::connect(&form, &VB::Form::KeyPress, [=](short& ascii) {
            note(QStringLiteral("Form KeyPress %1").arg(ascii));
            if (ascii == 'x') ascii = 0;
        });
        form.Show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        text->SetFocus();
        text->setSelStart(c.selStart);
        text->setSelLength(c.selLength);
        log.clear();
    }
    VB::Form form;
    VB::TextBox* text = nullptr;
    QStringList log;
};

const TypingCase kTypingCases[] = {
    {.what = "plain characters", .keys = "abc"},
    {.what = "into the middle", .keys = "ab", .textBefore = "Hallo", .selStart = 2},
    {.what = "over a selection", .keys = "xy", .textBefore = "Hallo", .selStart = 1, .selLength = 3},
    {.what = "up to MaxLength", .keys = "abcde", .maxLength = 3},
    {.what = "into a locked box", .keys = "ab", .locked = true},
    {.what = "KeyPress swallows and replaces", .keys = "ab1c", .replace = true},
    {.what = "Change sets the text", .keys = "abc", .upperOnChange = true},
    {.what = "KeyDown swallows", .keys = "aqQb", .swallowQ = true},
    {.what = "the form's preview swallows", .keys = "axb", .preview = true},
    {.what = "keys that do more than type", .keys = "ab{LEFT}c{BS}d{HOME}e+{END}f"},
    {.what = "multi-line", .keys = "ab{ENTER}cd{UP}e+{END}f", .textBefore = "x", .selStart = 1, .multiLine = true},
    {.what = "multi-line up to MaxLength", .keys = "abc{ENTER}de", .maxLength = 5, .multiLine = true},
    {.what = "multi-line Change sets the text", .keys = "abc", .upperOnChange = true, .multiLine = true},
};

// SendKeys raises for every key what the same keys typed one by one raise,
// in the same order, and a handler reads the text as typed so far.
TEST(TextBoxTyping, SendKeysRaisesWhatTypingKeyByKeyRaises) {
    for (const TypingCase& c : kTypingCases) {
        SCOPED_TRACE(c.what);
        Typist byKeys(c);
        for (const kv::KeyStroke& s : kv::parseSendKeys(QString::fromUtf8(c.keys))) {
            QTest::simulateEvent(QApplication::focusWidget(), true, s.key, s.modifiers, s.text, false);
            QTest::simulateEvent(QApplication::focusWidget(), false, s.key, s.modifiers, s.text, false);
        }
        Typist sent(c);
        kv::SendKeys(QString::fromUtf8(c.keys), true);
        EXPECT_EQ(sent.log, byKeys.log);
        EXPECT_EQ(sent.text->Text(), byKeys.text->Text());
        EXPECT_EQ(sent.text->SelStart(), byKeys.text->SelStart());
        EXPECT_FALSE(byKeys.log.isEmpty());
    }
}

TEST(TextBoxTyping, EachKeyRaisesKeyDownKeyPressChangeKeyUp) {
    Typist sent(kTypingCases[0]);
    kv::SendKeys("aB", true);
    EXPECT_EQ(sent.log, (QStringList{"KeyDown 65 0 [|0]", "KeyPress 97 [|0]", "Change [a|1]", "KeyUp 65 [a|1]",
                                     "KeyDown 66 1 [a|1]", "KeyPress 66 [a|1]", "Change [aB|2]", "KeyUp 66 [aB|2]"}));
}

// A run of typed characters reaches the editor in one edit, so that a long
// text does not lay the paragraph out once per key.
TEST(TextBoxTyping, ARunOfTypedCharactersIsOneEditOfTheText) {
    for (const bool multiLine : {false, true}) {
        SCOPED_TRACE(multiLine ? "multi-line" : "single line");
        TypingCase plain = kTypingCases[0];
        plain.multiLine = multiLine;
        Typist sent(plain);
        int edits = 0;
        if (auto* line = sent.form.findChild<QLineEdit*>())
            QObject::connect(line, &QLineEdit::textChanged, [&] { ++edits; });
        else if (auto* editor = sent.form.findChild<QPlainTextEdit*>())
            QObject::connect(editor, &QPlainTextEdit::textChanged, [&] { ++edits; });
        kv::SendKeys("abcdef{LEFT}gh", true);
        EXPECT_EQ(sent.text->Text(), "abcdeghf");
        EXPECT_EQ(edits, 2);
        EXPECT_EQ(sent.log.count(QStringLiteral("Change [abcdef|6]")), 1);
        EXPECT_EQ(sent.log.filter(QStringLiteral("Change")).size(), 8);
    }
}

TEST(TimerControl, RunsOnTheManualTimer) {
    kv::ServiceScope<kv::ManualTimerService> timers;
    VB::TimerControl timer;
    int ticks = 0;
    QObject::connect(&timer, &VB::TimerControl::Timer, [&] { ++ticks; });
    EXPECT_FALSE(timer.isRunning());  // Interval 0
    timer.setInterval(100);
    EXPECT_TRUE(timer.isRunning());
    timers->advance(350);
    EXPECT_EQ(ticks, 3);
    timer.setTimerEnabled(false);
    timers->advance(500);
    EXPECT_EQ(ticks, 3);
    timer.setTimerEnabled(true);
    timers->advance(100);
    EXPECT_EQ(ticks, 4);
    timer.setInterval(0);
    EXPECT_EQ(timers->activeCount(), 0);
    EXPECT_COM_ERROR(timer.setInterval(70000), 380);
    timer.setInterval(50);
    // A handler may stop its own timer.
    QObject::connect(&timer, &VB::TimerControl::Timer, [&] { timer.setInterval(0); });
    timers->advance(200);
    EXPECT_EQ(ticks, 5);
    EXPECT_FALSE(timer.isRunning());
}

TEST(ButtonControls, CheckBoxValuesAndOptionGroups) {
    VB::Form form;
    auto* check = form.create<VB::CheckBox>("Check1");
    int clicks = 0;
    QObject::connect(check, &VB::Control::Click, [&] { ++clicks; });
    for (int v : {1, 2, 0}) {
        check->setValue(v);
        EXPECT_EQ(check->Value(), v);
    }
    EXPECT_EQ(clicks, 3);
    EXPECT_COM_ERROR(check->setValue(3), 380);

    auto* frame = form.create<VB::Frame>("Frame1");
    auto* a = form.create<VB::OptionButton>("Option1", nullptr, 0);
    auto* b = form.create<VB::OptionButton>("Option1", nullptr, 1);
    auto* inFrame = form.create<VB::OptionButton>("Option2", frame->area());
    inFrame->setValue(true);
    a->setValue(true);
    b->setValue(true);
    EXPECT_FALSE(a->Value());
    EXPECT_TRUE(b->Value());
    EXPECT_TRUE(inFrame->Value());  // another container
}

TEST(TextBoxControl, SelectionMaxLengthAndChange) {
    VB::TextBox text;
    int changes = 0;
    QObject::connect(&text, &VB::TextBox::Change, [&] { ++changes; });
    text.setText("Hallo Welt");
    text.setText("Hallo Welt");
    EXPECT_EQ(changes, 1);
    text.setSelStart(6);
    text.setSelLength(4);
    EXPECT_EQ(text.SelText(), "Welt");
    text.setSelText("Leute");
    EXPECT_EQ(text.Text(), "Hallo Leute");
    text.setSelStart(99);  // past the end: at the end
    EXPECT_EQ(text.SelStart(), 11);
    text.setMaxLength(5);
    text.setText("abcdefgh");
    EXPECT_EQ(text.Text(), "abcde");
    text.setMultiLine(true);
    EXPECT_EQ(text.Text(), "abcde");
    text.setText("Zeile 1\nZeile 2");
    EXPECT_EQ(text.Text(), "Zeile");  // MaxLength holds for multi-line text too
}

// A combo box whose text is no longer its chosen entry's has no entry
// chosen (ListIndex -1), whether the text was typed or set.
TEST(ComboBoxControl, ATextOfNoChosenEntryLeavesListIndexMinusOne) {
    VB::Form form;
    auto* cb = form.create<VB::ComboBox>("Combo1");
    cb->setGeometry(10, 10, 120, 24);
    cb->AddItem("Apfel");
    cb->AddItem("Birne");
    form.Show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    cb->setFocus();
    const struct Case {
        const char* what;
        int chosen;
        std::function<void()> act;
        int listIndex;
        QString text;
        int selStart;
    } cases[] = {
        {"Text set to no entry", 0, [&] { cb->setText("y"); }, -1, "y", 1},
        {"Text set late-bound", 0, [&] { kv::setProperty(cb, "Text", kv::Variant("y")); }, -1, "y", 1},
        {"Text set to the chosen entry's", 1, [&] { cb->setText("Birne"); }, 1, "Birne", 5},
        {"a key typed after the entry", 0,
         [&] {
             cb->setSelStart(5);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
         },
         -1, "Apfelx", 6},
        {"SelText over the first letter", 1,
         [&] {
             cb->setSelStart(0);
             cb->setSelLength(1);
             cb->setSelText("F");
         },
         -1, "Firne", 1},
    };
    for (const Case& c : cases) {
        cb->setListIndex(c.chosen);
        c.act();
        EXPECT_EQ(cb->ListIndex(), c.listIndex) << c.what;
        EXPECT_EQ(cb->Text(), c.text) << c.what;
        EXPECT_EQ(cb->SelStart(), c.selStart) << c.what;
    }
}

TEST(PictureBoxControl, DrawsInPixelsAndClears) {
    VB::PictureBox box;
    box.resize(40, 30);
    box.setScaleMode(VB::vbPixels);
    box.Line(0, 0, 9, 0, 0x0000FF);  // red in OLE order
    box.PSet(20, 20, 0xFF0000);
    EXPECT_EQ(box.image().pixelColor(5, 0), QColor(255, 0, 0));
    EXPECT_EQ(box.image().pixelColor(20, 20), QColor(0, 0, 255));
    EXPECT_EQ(box.CurrentX(), 20.f);
    box.Cls();
    EXPECT_EQ(box.image().pixelColor(5, 0).alpha(), 0);
    EXPECT_COM_ERROR(box.setScaleMode(7), 380);
    // late bound, the colour may be left out before the box flag
    kv::callMethod(&box, "Line",
                   {kv::Variant(2.0), kv::Variant(2.0), kv::Variant(6.0), kv::Variant(6.0), kv::Variant::missing(),
                    kv::Variant(int32_t(2))});
    EXPECT_EQ(box.image().pixelColor(4, 4), kv::colorFromOle(box.ForeColor()));
    kv::callMethod(&box, "Line", {kv::Variant(0.0), kv::Variant(0.0), kv::Variant(9.0), kv::Variant(0.0)});
}

TEST(FontObject, AssignedFontsAreCopiesAndFollowChanges) {
    VB::Font font;
    font.setName("Arial");
    font.setSize(10);
    font.setBold(true);
    EXPECT_EQ(font.Weight(), 700);
    VB::Label label;
    label.setFontObject(&font);
    auto* own = qobject_cast<VB::Font*>(label.FontObject());
    EXPECT_NE(own, &font);
    EXPECT_TRUE(own->Bold());
    own->setItalic(true);
    EXPECT_TRUE(label.font().italic());
    EXPECT_FALSE(font.Italic());
    EXPECT_COM_ERROR(font.setSize(0), 380);
}

// A user control with three design-time properties.
class SampleControl : public VB::UserControl {
public:
    explicit SampleControl(QWidget* parent = nullptr) : VB::UserControl(parent) {}
    QString caption;
    int value = 0;
    bool locked = false;

protected:
    void initProperties() override {
        caption = Ambient()->property("DisplayName").toString();
        value = 0;
        locked = false;
    }
    void readProperties(kv::PropertyBag& bag) override {
        caption = bag.ReadProperty("Caption", kv::Variant(QStringLiteral("Muster"))).toString();
        value = bag.ReadProperty("Value", kv::Variant(0)).toLong();
        locked = bag.ReadProperty("Locked", kv::Variant(false)).toBool();
    }
    void writeProperties(kv::PropertyBag& bag) override {
        bag.WriteProperty("Caption", kv::Variant(caption), kv::Variant(QStringLiteral("Muster")));
        bag.WriteProperty("Value", kv::Variant(value), kv::Variant(0));
        bag.WriteProperty("Locked", kv::Variant(locked), kv::Variant(false));
    }
};

TEST(UserControlPersistence, RoundTripWritesOnlyChangedProperties) {
    SampleControl control;
    control.setName("Sample1");
    control.initNew();
    EXPECT_EQ(control.caption, "Sample1");  // from the ambient DisplayName
    control.caption = "Muster";
    control.value = 42;
    control.PropertyChanged("Value");
    EXPECT_TRUE(control.isDirty());
    const QByteArray saved = control.saveProperties();
    EXPECT_FALSE(control.isDirty());
    const auto bag = kv::PropertyBag::fromContents(saved);
    EXPECT_EQ(bag->names(), QStringList{"Value"});  // the defaults are not written

    SampleControl restored;
    restored.loadProperties(saved);
    EXPECT_EQ(restored.caption, "Muster");
    EXPECT_EQ(restored.value, 42);
    EXPECT_FALSE(restored.locked);
    EXPECT_EQ(restored.saveProperties(), saved);
}

TEST(UserControlPersistence, AmbientComesFromTheForm) {
    VB::Form form;
    form.setBackColor(0x00FF00);
    auto* control = form.create<SampleControl>("Sample1");
    auto* ambient = control->Ambient();
    EXPECT_TRUE(ambient->property("UserMode").toBool());
    EXPECT_EQ(ambient->property("BackColor").toInt(), 0x00FF00);
    EXPECT_EQ(ambient->property("DisplayName").toString(), "Sample1");
    EXPECT_EQ(ambient->property("Font").value<QObject*>(), form.FontObject());
}

// A user control of a picture, a read-only line edit of its own and a
// nested user control with a picture of its own.
class Composite : public VB::UserControl {
public:
    explicit Composite(QWidget* parent = nullptr) : VB::UserControl(parent) {
        setFocusPolicy(Qt::NoFocus);
        picture = picturePart(this, 0);
        edit = new QLineEdit(this);
        edit->setReadOnly(true);
        edit->setGeometry(30, 0, 60, 20);
        nested = new VB::UserControl(this);
        nested->setGeometry(100, 0, 30, 30);
        nestedPicture = picturePart(nested, 0);
    }
    VB::Image* picture;
    QLineEdit* edit;
    VB::UserControl* nested;
    VB::Image* nestedPicture;

private:
    static VB::Image* picturePart(QWidget* parent, int left) {
        auto* image = new VB::Image(parent);
        QPixmap pm(20, 20);
        pm.fill(Qt::darkBlue);
        image->setPicturePixmap(pm);
        image->setGeometry(left, 0, 20, 20);
        return image;
    }
};

// One click or key stroke raises each control's event once, however many of
// its widgets it travels through on its way up.
TEST(UserControlEvents, WhatAChildPassesOnIsRaisedOnceByEachControl) {
    VB::Form form;
    form.resize(200, 80);
    auto* c = form.create<Composite>("Composite1");
    c->setGeometry(10, 10, 150, 40);
    QStringList log;
    const auto watch = [&log](VB::Control* control, const QString& who) {
        QObject::connect(control, &VB::Control::MouseDown,
                         [&log, who](short, short, float, float) { log << who + " MouseDown"; });
        QObject::connect(control, &VB::Control::MouseUp,
                         [&log, who](short, short, float, float) { log << who + " MouseUp"; });
        QObject::connect(control, &VB::Control::KeyDown,
                         [&log, who](short& code, short) { log << who + QStringLiteral(" KeyDown %1").arg(code); });
        QObject::connect(control, &VB::Control::KeyPress,
                         [&log, who](short& a) { log << who + QStringLiteral(" KeyPress %1").arg(a); });
        QObject::connect(control, &VB::Control::KeyUp,
                         [&log, who](short& code, short) { log << who + QStringLiteral(" KeyUp %1").arg(code); });
        QObject::connect(control, &VB::Control::Click, [&log, who] { log << who + " Click"; });
        QObject::connect(control, &VB::Control::DblClick, [&log, who] { log << who + " DblClick"; });
    };
    watch(c, "outer");
    watch(c->nested, "nested");
    watch(c->picture, "picture");
    watch(c->nestedPicture, "nestedPicture");
    form.Show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    const auto typeInto = [&log](QWidget* w, Qt::Key key) {
        w->setFocus();
        QApplication::processEvents();
        log.clear();
        QTest::keyClick(w, key);
    };
    const struct Case {
        const char* what;
        std::function<void()> act;
        QStringList expected;  // in any order
    } cases[] = {
        {"click on a picture",
         [&] { QTest::mouseClick(c->picture, Qt::LeftButton, {}, QPoint(5, 5)); },
         {"outer MouseDown", "outer MouseUp", "picture Click", "picture MouseDown", "picture MouseUp"}},
        {"click on the nested control's picture",
         [&] { QTest::mouseClick(c->nestedPicture, Qt::LeftButton, {}, QPoint(5, 5)); },
         {"nested MouseDown", "nested MouseUp", "nestedPicture Click", "nestedPicture MouseDown",
          "nestedPicture MouseUp", "outer MouseDown", "outer MouseUp"}},
        {"click on the control's own face",
         [&] { QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(140, 35)); },
         {"outer MouseDown", "outer MouseUp"}},
        {"key in a read-only box",
         [&] { typeInto(c->edit, Qt::Key_A); },
         {"outer KeyDown 65", "outer KeyPress 97", "outer KeyUp 65"}},
        {"Enter in a read-only box",
         [&] { typeInto(c->edit, Qt::Key_Return); },
         {"outer KeyDown 13", "outer KeyPress 13", "outer KeyUp 13"}},
    };
    for (const Case& k : cases) {
        log.clear();
        k.act();
        QApplication::processEvents();
        QStringList got = log, expected = k.expected;
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected) << k.what;
    }
}

}  // namespace

#include "platform/services/Gallery.h"

namespace {

TEST(FormsGallery, ThePageShowsEveryIntrinsicControl) {
    const auto& pages = kv::galleryPages();
    const auto page = std::find_if(pages.begin(), pages.end(), [](const kv::GalleryPage& p) {
        return p.name == "intrinsic-controls";
    });
    ASSERT_NE(page, pages.end());
    std::unique_ptr<QWidget> widget(page->make(nullptr, kv::GalleryContext{}));
    auto* form = qobject_cast<VB::Form*>(widget.get());
    ASSERT_TRUE(form);
    QStringList types;
    for (QWidget* w : form->controls()) types << VB::typeName(w);
    types.removeDuplicates();
    types.sort();
    EXPECT_EQ(types, (QStringList{"CheckBox", "ComboBox", "CommandButton", "Frame", "Image", "Label", "Line",
                                  "ListBox", "OptionButton", "PictureBox", "Shape", "TextBox", "Timer"}));
    // KV_GALLERY_SHOT=file.png keeps a picture of the page.
    if (const QString shot = qEnvironmentVariable("KV_GALLERY_SHOT"); !shot.isEmpty()) {
        form->setAttribute(Qt::WA_DontShowOnScreen);
        form->show();
        QApplication::processEvents();
        EXPECT_TRUE(form->grab().save(shot));
    }
}

}  // namespace

// A command button's caption that does not fit on one line wraps onto the
// next, inside the button; one that fits stays one line.
TEST(CommandButtonCaption, ACaptionTooWideForOneLineWraps) {
    struct Case {
        const char* caption;
        float width, height;  // twips
        int lines;
    };
    const Case cases[] = {
        {"Alle Einträge &löschen", 1275, 555, 2},  // the login dialog's button
        {"Alle Einträge &löschen", 3000, 375, 1},
        {"OK", 1215, 375, 1},
        {"Einträge &&Daten löschen", 1275, 555, 2},
    };
    VB::Form form;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        auto* button = form.create<VB::CommandButton>(QStringLiteral("cmdCaption"));
        button->setCaption(QString::fromUtf8(c.caption));
        button->Move(0, 0, c.width, c.height);
        form.Show();
        QApplication::processEvents();
        const QImage image = button->button()->grab().toImage();
        // The ink of the caption: dark pixels inside the button's frame.
        constexpr int kFrame = 3;
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        for (int y = kFrame; y < image.height() - kFrame; ++y)
            for (int x = kFrame; x < image.width() - kFrame; ++x)
                if (qGray(image.pixel(x, y)) < 96) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, left) << "no caption drawn";
        // Nothing cut off at either side.
        EXPECT_GT(left, kFrame);
        EXPECT_LT(right, image.width() - kFrame - 1);
        const int lineHeight = button->button()->fontMetrics().height();
        const int inkRows = bottom - top + 1;
        if (c.lines == 1) EXPECT_LE(inkRows, lineHeight);
        else EXPECT_GT(inkRows, lineHeight);
        delete button;
    }
}
