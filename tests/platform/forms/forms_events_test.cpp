// The runtime's event rules as one table of sequences: on a form of
// intrinsic controls, handlers that behave as a row says and a user's
// action of real key and mouse events give these events in this order and
// leave the focus on this control. The rules, as the runtime documents them:
//
//  - Validate runs on the control that is left, before the focus moves to a
//    control whose CausesValidation is True; Cancel = True keeps the focus
//    where it was, and the action that asked for the move does nothing else
//    (a click on a button raises no Click, a check box keeps its value).
//  - LostFocus of the control left comes before GotFocus of the control
//    entered.
//  - A control that takes no focus (a Label) raises Click without any focus
//    event.
//  - Enter clicks the Default button, after the control left is validated.
//  - Handlers that move the focus again leave each control's LostFocus
//    after its GotFocus, and the last GotFocus names the control that has
//    the focus.
//  - A user control is one control to its form: the active control, and
//    the CausesValidation that counts, are its own, not its parts'.
//  - A list whose chosen row the keys move, or code sets, clicks.
//  - In a multi-line text box Enter is the Default button's while the form
//    has one; Ctrl+Enter makes the line, which reads as CR LF.
//  - The script host's click moves the focus as the user's does.
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/forms/ScriptHost.h"
#include "platform/forms/UserControl.h"
#include "platform/object/Object.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTest>
#include "FormsTestSupport.h"

#include <cctype>
#include <functional>
#include <ostream>
#include <type_traits>

#include <gtest/gtest.h>

namespace {

// A user control of one text box, whose name is the host form's text box's.
class OneBox : public VB::UserControl {
public:
    explicit OneBox(QWidget* parent = nullptr) : VB::UserControl(parent), part(new VB::TextBox(this)) {
        part->setObjectName("Text1");
        part->setGeometry(0, 0, 160, 26);
        setFocusProxy(part);
    }
    VB::TextBox* part;
};

// A form with one control of each kind, every event logged as "Name Event".
// Handlers and statements are written as in a form's code:
//   "Text1_Validate: Cancel"          the handler sets Cancel = True
//   "Text1_LostFocus: Text2.SetFocus" the handler runs a statement
//   "Command1.Default = True"         a statement run before the action
class EventForm {
public:
    EventForm() {
        add<VB::TextBox>("Text1", 10);
        add<VB::TextBox>("Text2", 40);
        add<VB::CommandButton>("Command1", 70)->setCaption("OK");
        add<VB::CheckBox>("Check1", 110)->setCaption("Check1");
        add<VB::OptionButton>("Option1", 140)->setCaption("Option1");
        add<VB::OptionButton>("Option2", 170)->setCaption("Option2");
        add<VB::Label>("Label1", 200)->setCaption("Label1");
        add<OneBox>("User1", 230);
        form.resize(240, 270);
    }

    template <class T>
    T* add(const QString& name, int top) {
        auto* c = form.create<T>(name);
        c->setGeometry(10, top, 160, 26);
        QObject::connect(c, &T::GotFocus, [this, name] { raised(name, "GotFocus"); });
        QObject::connect(c, &T::LostFocus, [this, name] { raised(name, "LostFocus"); });
        QObject::connect(c, &T::Validate, [this, name](bool& cancel) { cancel = raised(name, "Validate"); });
        QObject::connect(c, &T::Click, [this, name] { raised(name, "Click"); });
        return c;
    }
    // "new ListBox List1 Anna Berta Carl", "new ComboBox Combo1 Anna Berta",
    // "new MultiLine Memo1": a control the form of every row does not have,
    // placed below the others and last in the tab order.
    void addControl(const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(words.size(), 3) << line.toStdString();
        const QString& kind = words[1];
        const QString& name = words[2];
        const QStringList items = words.mid(3);
        const int top = 260 + 30 * extra++;
        form.resize(240, top + 40);
        if (kind == QLatin1String("ListBox")) {
            auto* list = add<VB::ListBox>(name, top);
            for (const QString& item : items) list->AddItem(item);
        } else if (kind == QLatin1String("ComboBox")) {
            auto* combo = add<VB::ComboBox>(name, top);
            for (const QString& item : items) combo->AddItem(item);
        } else if (kind == QLatin1String("MultiLine")) {
            add<VB::TextBox>(name, top)->setMultiLine(true);
        } else {
            ADD_FAILURE() << line.toStdString();
            return;
        }
        control(name)->show();  // the form is shown already
    }

    QWidget* control(const QString& name) const {
        QWidget* c = form.control(name);
        EXPECT_TRUE(c) << name.toStdString();
        return c;
    }
    // The widget that takes the control's keys and mouse.
    QWidget* widget(const QString& name) const {
        QWidget* c = control(name);
        return c->focusProxy() ? c->focusProxy() : c;
    }
    void setFocus(const QString& name) const { kv::callMethod(control(name), QStringLiteral("SetFocus")); }

    // "Name_Event: statement", "new ..." or a statement.
    void setUp(const QString& line) {
        if (line.startsWith(QLatin1String("new "))) return addControl(line);
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) return run(line);
        handlers.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    // "click Name", "double-click Name", "Tab", "Shift+Tab", "Enter",
    // "Ctrl+Enter", "Up", "Down", "Right", "type text" (keys typed into the
    // control that has the focus),
    // "code: statement" (a statement of the form's code),
    // "program click Name" (the runtime's click helper of script hosts),
    // "accept" (Validate handlers stop setting Cancel).
    void act(const QString& action) {
        const QString target = action.section(QLatin1Char(' '), 1);
        if (action.startsWith(QLatin1String("click "))) {
            QTest::mouseClick(widget(target), Qt::LeftButton);
        } else if (action.startsWith(QLatin1String("program click "))) {
            VB::click(control(action.section(QLatin1Char(' '), 2)));
        } else if (action.startsWith(QLatin1String("type "))) {
            QTest::keyClicks(QApplication::focusWidget(), target);
        } else if (action.startsWith(QLatin1String("code: "))) {
            run(action.mid(6));
        } else if (action.startsWith(QLatin1String("double-click "))) {
            QWidget* w = widget(target);
            QTest::mouseClick(w, Qt::LeftButton);
            QTest::mouseDClick(w, Qt::LeftButton);
            QTest::mouseRelease(w, Qt::LeftButton);
        } else if (action == QLatin1String("accept")) {
            accepting = true;
        } else {
            static const QHash<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> keys{
                {"Tab", {Qt::Key_Tab, Qt::NoModifier}},
                {"Shift+Tab", {Qt::Key_Backtab, Qt::ShiftModifier}},
                {"Enter", {Qt::Key_Return, Qt::NoModifier}},
                {"Down", {Qt::Key_Down, Qt::NoModifier}},
                {"Up", {Qt::Key_Up, Qt::NoModifier}},
                {"Right", {Qt::Key_Right, Qt::NoModifier}},
                {"Ctrl+Enter", {Qt::Key_Return, Qt::ControlModifier}},
            };
            ASSERT_TRUE(keys.contains(action)) << action.toStdString();
            QTest::keyClick(QApplication::focusWidget(), keys[action].first, keys[action].second);
        }
    }

    QString focusName() const {
        QObject* c = form.ActiveControl();
        return c ? c->objectName() : QString();
    }
    // "Name.Property" read late-bound, as CStr.
    QString read(const QString& expression) const {
        return kv::getProperty(control(expression.section(QLatin1Char('.'), 0, 0)),
                               expression.section(QLatin1Char('.'), 1))
            .toString();
    }

    VB::Form form;
    QHash<QString, QString> handlers;
    QStringList lines;
    bool accepting = false;
    int extra = 0;  // controls added by a row

private:
    // Logs the event and runs its handler; true when the handler cancels.
    bool raised(const QString& name, const char* event) {
        const QString key = name + QLatin1Char('_') + QLatin1String(event);
        lines << name + QLatin1Char(' ') + QLatin1String(event);
        const QString statement = handlers.value(key);
        if (statement == QLatin1String("Cancel")) return !accepting;
        if (!statement.isEmpty()) run(statement);
        return false;
    }
    // "Name.Method" or "Name.Property = value" (True, False or a number).
    void run(const QString& statement) {
        const int eq = statement.indexOf(QLatin1Char('='));
        const QString target = (eq < 0 ? statement : statement.left(eq)).trimmed();
        QObject* c = control(target.section(QLatin1Char('.'), 0, 0));
        const QString member = target.section(QLatin1Char('.'), 1);
        ASSERT_TRUE(c) << statement.toStdString();
        if (eq < 0) {
            kv::callMethod(c, member);
            return;
        }
        const QString value = statement.mid(eq + 1).trimmed();
        if (value == QLatin1String("True") || value == QLatin1String("False"))
            kv::setProperty(c, member, kv::Variant(value == QLatin1String("True")));
        else kv::setProperty(c, member, kv::Variant(int32_t(value.toInt())));
    }
};

struct Sequence {
    const char* rule;
    const char* start;    // the control that has the focus first
    QStringList setUp;    // handlers and statements
    QStringList actions;  // what the user does
    QStringList events;   // raised, in this order
    const char* focus;    // the control that has the focus after
    QStringList state{};  // "Name.Property = value" read after
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.rule; }

const Sequence sequences[] = {
    // Validate, CausesValidation, Cancel and the click that asked for the move.
    {"A click on a button moves the focus, then clicks",
     "Text1",
     {},
     {"click Command1"},
     {"Text1 Validate", "Text1 LostFocus", "Command1 GotFocus", "Command1 Click"},
     "Command1"},
    {"Cancel keeps the focus and the button is not clicked",
     "Text1",
     {"Text1_Validate: Cancel"},
     {"click Command1"},
     {"Text1 Validate"},
     "Text1"},
    {"Cancel keeps a clicked check box as it was",
     "Text1",
     {"Text1_Validate: Cancel"},
     {"click Check1"},
     {"Text1 Validate"},
     "Text1",
     {"Check1.Value = 0"}},
    {"Cancel keeps a clicked option button as it was",
     "Text1",
     {"Text1_Validate: Cancel"},
     {"click Option1"},
     {"Text1 Validate"},
     "Text1",
     {"Option1.Value = False"}},
    {"Cancel keeps the focus from a clicked text box",
     "Text1",
     {"Text1_Validate: Cancel"},
     {"click Text2"},
     {"Text1 Validate"},
     "Text1"},
    {"A double click while Cancel stays clicks nothing",
     "Text1",
     {"Text1_Validate: Cancel"},
     {"double-click Command1"},
     {"Text1 Validate", "Text1 Validate"},
     "Text1"},
    {"After a refused click the next accepted click clicks once",
     "Text1",
     {"Text1_Validate: Cancel"},
     {"click Command1", "accept", "click Command1"},
     {"Text1 Validate", "Text1 Validate", "Text1 LostFocus", "Command1 GotFocus", "Command1 Click"},
     "Command1"},
    {"A refused Tab leaves the next click on the focused control its Click",
     "Text1",
     {"Text1_Validate: Cancel"},
     {"Tab", "click Text1"},
     {"Text1 Validate", "Text1 Click"},
     "Text1"},
    {"A target without CausesValidation is entered without Validate",
     "Text1",
     {"Text1_Validate: Cancel", "Command1.CausesValidation = False"},
     {"click Command1"},
     {"Text1 LostFocus", "Command1 GotFocus", "Command1 Click"},
     "Command1"},
    {"A Label takes no focus: Click only, no Validate",
     "Text1",
     {"Text1_Validate: Cancel"},
     {"click Label1"},
     {"Label1 Click"},
     "Text1"},
    {"Enter clicks the Default button after Validate",
     "Text1",
     {"Command1.Default = True"},
     {"Enter"},
     {"Text1 Validate", "Text1 LostFocus", "Command1 GotFocus", "Command1 Click"},
     "Command1"},
    {"Enter with Cancel keeps the focus and clicks no Default button",
     "Text1",
     {"Command1.Default = True", "Text1_Validate: Cancel"},
     {"Enter"},
     {"Text1 Validate"},
     "Text1"},
    // Handlers that move the focus.
    {"A LostFocus handler that takes the focus back",
     "Text1",
     {"Text1_LostFocus: Text1.SetFocus"},
     {"Tab"},
     {"Text1 Validate", "Text1 LostFocus", "Text1 GotFocus"},
     "Text1"},
    {"A Validate handler that hides the target",
     "Text1",
     {"Text1_Validate: Text2.Visible = False"},
     {"Tab"},
     {"Text1 Validate", "Text1 LostFocus", "Command1 GotFocus"},
     "Command1"},
    {"A Validate handler that sets the focus elsewhere",
     "Text1",
     {"Text1_Validate: Check1.SetFocus"},
     {"Tab"},
     {"Text1 Validate", "Text1 LostFocus", "Check1 GotFocus"},
     "Check1"},
    {"A GotFocus handler that moves the focus on",
     "Text1",
     {"Text2_GotFocus: Command1.SetFocus"},
     {"Tab"},
     {"Text1 Validate", "Text1 LostFocus", "Text2 GotFocus", "Text2 Validate", "Text2 LostFocus", "Command1 GotFocus"},
     "Command1"},
    // User controls.
    {"A user control is the active control, not its part",
     "Text1",
     {},
     {"click User1"},
     {"Text1 Validate", "Text1 LostFocus", "User1 GotFocus"},
     "User1"},
    {"A user control without CausesValidation is entered without Validate",
     "Text1",
     {"Text1_Validate: Cancel", "User1.CausesValidation = False"},
     {"click User1"},
     {"Text1 LostFocus", "User1 GotFocus"},
     "User1"},
    {"A user control that is left is validated and keeps the focus on Cancel",
     "User1",
     {"User1_Validate: Cancel"},
     {"click Text2"},
     {"User1 Validate"},
     "User1"},
    // Tab order: TabIndex numbers the controls 0 to n - 1, TabStop, option groups.
    {"Setting TabIndex renumbers the others",
     "Text1",
     {"Check1.TabIndex = 0"},
     {"Shift+Tab"},
     {"Text1 Validate", "Text1 LostFocus", "Check1 GotFocus"},
     "Check1",
     {"Check1.TabIndex = 0", "Text1.TabIndex = 1", "Text2.TabIndex = 2", "Command1.TabIndex = 3",
      "Option1.TabIndex = 4"}},
    {"A TabIndex past the last control is the last one",
     "Text1",
     {"Text1.TabIndex = 99"},
     {"Tab"},
     {"Text1 Validate", "Text1 LostFocus", "Text2 GotFocus"},
     "Text2",
     {"Text1.TabIndex = 7", "Text2.TabIndex = 0", "User1.TabIndex = 6"}},
    {"Tab passes a control whose TabStop is False",
     "Text1",
     {"Text2.TabStop = False"},
     {"Tab"},
     {"Text1 Validate", "Text1 LostFocus", "Command1 GotFocus"},
     "Command1"},
    {"Tab enters an option group at its selected option",
     "Check1",
     {"Option2.Value = True"},
     {"Tab"},
     {"Check1 Validate", "Check1 LostFocus", "Option2 GotFocus"},
     "Option2"},
    {"Tab enters an option group without a selection at its first option",
     "Check1",
     {},
     {"Tab"},
     {"Check1 Validate", "Check1 LostFocus", "Option1 GotFocus"},
     "Option1"},
    {"Tab leaves an option group at once",
     "Option1",
     {"Option1.Value = True"},
     {"Tab"},
     {"Option1 Validate", "Option1 LostFocus", "User1 GotFocus"},
     "User1"},
    {"Down selects the next option and clicks it",
     "Option1",
     {"Option1.Value = True"},
     {"Down"},
     {"Option1 Validate", "Option1 LostFocus", "Option2 GotFocus", "Option2 Click"},
     "Option2",
     {"Option1.Value = False", "Option2.Value = True"}},
    {"Right past the last option goes round to the first",
     "Option2",
     {"Option2.Value = True"},
     {"Right"},
     {"Option2 Validate", "Option2 LostFocus", "Option1 GotFocus", "Option1 Click"},
     "Option1",
     {"Option1.Value = True", "Option2.Value = False"}},
    {"An arrow whose move Validate refuses selects nothing",
     "Option1",
     {"Option1.Value = True", "Option1_Validate: Cancel"},
     {"Up"},
     {"Option1 Validate"},
     "Option1",
     {"Option1.Value = True", "Option2.Value = False"}},
    {"Shift+Tab from the first stop goes round to the last",
     "Text1",
     {},
     {"Shift+Tab"},
     {"Text1 Validate", "Text1 LostFocus", "User1 GotFocus"},
     "User1"},
    {"Tab passes a disabled control",
     "Text1",
     {"Text2.Enabled = False"},
     {"Tab"},
     {"Text1 Validate", "Text1 LostFocus", "Command1 GotFocus"},
     "Command1"},
    {"Tab passes a hidden control",
     "Text1",
     {"Text2.Visible = False"},
     {"Tab"},
     {"Text1 Validate", "Text1 LostFocus", "Command1 GotFocus"},
     "Command1"},
    // Lists: a selection the user changes by keys, or code sets, clicks.
    {"Down in a list selects the next row and clicks",
     "List1",
     {"new ListBox List1 Anna Berta Carl", "List1.ListIndex = 0"},
     {"Down"},
     {"List1 Click"},
     "List1",
     {"List1.ListIndex = 1", "List1.Text = Berta"}},
    {"Up on a list's first row changes nothing and clicks nothing",
     "List1",
     {"new ListBox List1 Anna Berta Carl", "List1.ListIndex = 0"},
     {"Up"},
     {},
     "List1",
     {"List1.ListIndex = 0"}},
    {"A typed letter selects the row it begins and clicks",
     "List1",
     {"new ListBox List1 Anna Berta Carl", "List1.ListIndex = 0"},
     {"type c"},
     {"List1 Click"},
     "List1",
     {"List1.ListIndex = 2", "List1.Text = Carl"}},
    {"A list's ListIndex set in code clicks",
     "Text1",
     {"new ListBox List1 Anna Berta Carl"},
     {"code: List1.ListIndex = 1"},
     {"List1 Click"},
     "Text1",
     {"List1.ListIndex = 1"}},
    {"A combo box's ListIndex set in code clicks",
     "Text1",
     {"new ComboBox Combo1 Anna Berta Carl"},
     {"code: Combo1.ListIndex = 1"},
     {"Combo1 Click"},
     "Text1",
     {"Combo1.ListIndex = 1", "Combo1.Text = Berta"}},
    {"Down in a combo box selects the next entry and clicks",
     "Combo1",
     {"new ComboBox Combo1 Anna Berta Carl", "Combo1.ListIndex = 0"},
     {"Down"},
     {"Combo1 Click"},
     "Combo1",
     {"Combo1.ListIndex = 1", "Combo1.Text = Berta"}},
    // A multi-line text box: Enter is the Default button's, Ctrl+Enter makes
    // the line; a line break reads as carriage return and line feed.
    {"Enter in a multi-line text box clicks the Default button",
     "Memo1",
     {"new MultiLine Memo1", "Command1.Default = True"},
     {"type ab", "Enter"},
     {"Memo1 Validate", "Memo1 LostFocus", "Command1 GotFocus", "Command1 Click"},
     "Command1",
     {"Memo1.Text = ab"}},
    {"Ctrl+Enter in a multi-line text box makes a line though there is a Default button",
     "Memo1",
     {"new MultiLine Memo1", "Command1.Default = True"},
     {"type a", "Ctrl+Enter", "type b"},
     {},
     "Memo1",
     {"Memo1.Text = a\r\nb", "Memo1.SelStart = 4"}},
    {"Enter in a multi-line text box without a Default button makes a line",
     "Memo1",
     {"new MultiLine Memo1"},
     {"type a", "Enter", "type b"},
     {},
     "Memo1",
     {"Memo1.Text = a\r\nb", "Memo1.SelStart = 4"}},
    {"Enter in a single-line text box without a Default button does nothing",
     "Text1",
     {},
     {"type a", "Enter", "type b"},
     {},
     "Text1",
     {"Text1.Text = ab"}},
    // The runtime's click helper of script hosts clicks as the user does.
    {"A program's click moves the focus, then clicks",
     "Text1",
     {},
     {"program click Command1"},
     {"Text1 Validate", "Text1 LostFocus", "Command1 GotFocus", "Command1 Click"},
     "Command1"},
    {"A program's click that Validate refuses clicks nothing",
     "Text1",
     {"Text1_Validate: Cancel"},
     {"program click Check1"},
     {"Text1 Validate"},
     "Text1",
     {"Check1.Value = 0"}},
    {"A program's click on a text box moves the focus",
     "Text1",
     {},
     {"program click Text2"},
     {"Text1 Validate", "Text1 LostFocus", "Text2 GotFocus", "Text2 Click"},
     "Text2"},
};

class EventRules : public ::testing::TestWithParam<Sequence> {};

TEST_P(EventRules, RaiseTheirEventsInOrder) {
    const Sequence& s = GetParam();
    EventForm f;
    f.form.Show();
    f.form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.form));
    for (const QString& line : s.setUp)
        if (line.startsWith(QLatin1String("new "))) f.setUp(line);
    f.setFocus(s.start);
    for (const QString& line : s.setUp)
        if (!line.startsWith(QLatin1String("new "))) f.setUp(line);
    f.lines.clear();
    for (const QString& action : s.actions) f.act(action);
    EXPECT_EQ(f.lines, s.events);
    EXPECT_EQ(f.focusName(), QString::fromLatin1(s.focus));
    QWidget* focused = f.control(s.focus);
    EXPECT_TRUE(focused == QApplication::focusWidget() || focused->isAncestorOf(QApplication::focusWidget()));
    for (const QString& expected : s.state)
        EXPECT_EQ(f.read(expected.section(QLatin1Char('='), 0, 0).trimmed()),
                  expected.section(QLatin1Char('='), 1).trimmed())
            << expected.toStdString();
}

// A row's text as a test name: its words run together, each capitalised.
std::string testName(const char* text) {
    std::string name;
    bool upper = true;
    for (const char* p = text; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

std::string rowName(const ::testing::TestParamInfo<Sequence>& info) { return testName(info.param.rule); }

INSTANTIATE_TEST_SUITE_P(Sequences, EventRules, ::testing::ValuesIn(sequences), rowName);

// A multi-line text box's text reads back as code set it, line breaks of
// every kind included; a line break typed or kept is carriage return and
// line feed, and the selection counts both characters.
TEST(MultiLineText, ReadsBackAsSetAndCountsALineBreakAsTwo) {
    const struct {
        const char* set;
        const char* typed;  // typed at the end afterwards
        const char* text;   // Text read back
        int selStart;       // set, then read back
        int selLength;
        const char* selText;
    } cases[] = {
        {"Zeile 1\r\nZeile 2", "", "Zeile 1\r\nZeile 2", 7, 2, "\r\n"},
        {"a\r\nb", "c", "a\r\nbc", 3, 2, "bc"},
        {"a\nb", "", "a\nb", 0, 3, "a\nb"},
        {"a\nb", "c", "a\r\nbc", 0, 4, "a\r\nb"},
        {"a\r\n\r\nb", "", "a\r\n\r\nb", 3, 3, "\r\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        VB::Form form;
        auto* memo = form.create<VB::TextBox>("Memo1");
        memo->setGeometry(10, 10, 200, 100);
        memo->setMultiLine(true);
        form.Show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        memo->SetFocus();
        memo->setText(QString::fromUtf8(c.set));
        if (*c.typed) {
            memo->setSelStart(int(memo->Text().size()));
            QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(c.typed));
        }
        EXPECT_EQ(memo->Text(), QString::fromUtf8(c.text));
        memo->setSelStart(c.selStart);
        memo->setSelLength(c.selLength);
        EXPECT_EQ(memo->SelStart(), c.selStart);
        EXPECT_EQ(memo->SelLength(), c.selLength);
        EXPECT_EQ(memo->SelText(), QString::fromUtf8(c.selText));
    }
}

TEST(ActiveControl, IsTheUserControlOnFormAndScreen) {
    EventForm f;
    f.form.Show();
    f.form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.form));
    QWidget* user = f.control("User1");
    QTest::mouseClick(f.widget("User1"), Qt::LeftButton);
    EXPECT_EQ(f.form.ActiveControl(), user);
    EXPECT_EQ(VB::screen().ActiveControl(), user);
    EXPECT_EQ(VB::activeControlOf(&f.form), static_cast<OneBox*>(user)->part);  // the part, for the control's code
}

}  // namespace

namespace {

// Key codes and the keys that raise no key event, seen by a text box and by
// the form's KeyPreview: "-" "." "," "+" and the digits have codes of their
// own on the number pad, characters of the main keyboard give the code of
// their key (the German layout), and the Tab that moves the focus raises
// nothing.
struct KeyCase {
    const char* what;
    Qt::Key key;
    const char* text;
    Qt::KeyboardModifiers modifiers;
    QStringList events;
};

const KeyCase keyCases[] = {
    {"minus on the main keyboard",
     Qt::Key_Minus,
     "-",
     Qt::NoModifier,
     {"Form KeyDown 189 0", "Text1 KeyDown 189 0", "Form KeyPress 45", "Text1 KeyPress 45", "Form KeyUp 189",
      "Text1 KeyUp 189"}},
    {"minus on the number pad",
     Qt::Key_Minus,
     "-",
     Qt::KeypadModifier,
     {"Form KeyDown 109 0", "Text1 KeyDown 109 0", "Form KeyPress 45", "Text1 KeyPress 45", "Form KeyUp 109",
      "Text1 KeyUp 109"}},
    {"full stop on the main keyboard",
     Qt::Key_Period,
     ".",
     Qt::NoModifier,
     {"Form KeyDown 190 0", "Text1 KeyDown 190 0", "Form KeyPress 46", "Text1 KeyPress 46", "Form KeyUp 190",
      "Text1 KeyUp 190"}},
    {"comma",
     Qt::Key_Comma,
     ",",
     Qt::NoModifier,
     {"Form KeyDown 188 0", "Text1 KeyDown 188 0", "Form KeyPress 44", "Text1 KeyPress 44", "Form KeyUp 188",
      "Text1 KeyUp 188"}},
    {"the pad's decimal key",
     Qt::Key_Comma,
     ",",
     Qt::KeypadModifier,
     {"Form KeyDown 110 0", "Text1 KeyDown 110 0", "Form KeyPress 44", "Text1 KeyPress 44", "Form KeyUp 110",
      "Text1 KeyUp 110"}},
    {"a umlaut",
     Qt::Key_Adiaeresis,
     "\u00e4",
     Qt::NoModifier,
     {"Form KeyDown 222 0", "Text1 KeyDown 222 0", "Form KeyPress 228", "Text1 KeyPress 228", "Form KeyUp 222",
      "Text1 KeyUp 222"}},
    {"plus on the main keyboard",
     Qt::Key_Plus,
     "+",
     Qt::NoModifier,
     {"Form KeyDown 187 0", "Text1 KeyDown 187 0", "Form KeyPress 43", "Text1 KeyPress 43", "Form KeyUp 187",
      "Text1 KeyUp 187"}},
    {"five on the number pad",
     Qt::Key_5,
     "5",
     Qt::KeypadModifier,
     {"Form KeyDown 101 0", "Text1 KeyDown 101 0", "Form KeyPress 53", "Text1 KeyPress 53", "Form KeyUp 101",
      "Text1 KeyUp 101"}},
    {"five on the main keyboard",
     Qt::Key_5,
     "5",
     Qt::NoModifier,
     {"Form KeyDown 53 0", "Text1 KeyDown 53 0", "Form KeyPress 53", "Text1 KeyPress 53", "Form KeyUp 53",
      "Text1 KeyUp 53"}},
    {"an exclamation mark is Shift and 1",
     Qt::Key_Exclam,
     "!",
     Qt::ShiftModifier,
     {"Form KeyDown 16 1", "Text1 KeyDown 16 1", "Form KeyDown 49 1", "Text1 KeyDown 49 1", "Form KeyPress 33",
      "Text1 KeyPress 33", "Form KeyUp 49", "Text1 KeyUp 49", "Form KeyUp 16", "Text1 KeyUp 16"}},
    {"Tab moves the focus and raises no key event", Qt::Key_Tab, "\t", Qt::NoModifier, {}},
};

class KeyRules : public ::testing::TestWithParam<KeyCase> {};

void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.what; }

TEST_P(KeyRules, RaiseTheirCodes) {
    const KeyCase& k = GetParam();
    VB::Form form;
    auto* text = form.create<VB::TextBox>("Text1");
    auto* other = form.create<VB::TextBox>("Text2");
    text->setGeometry(10, 10, 120, 24);
    other->setGeometry(10, 40, 120, 24);
    form.setKeyPreview(true);
    QStringList events;
    const auto watch = [&events](auto* sender, const QString& who) {
        QObject::connect(sender, &std::remove_pointer_t<decltype(sender)>::KeyDown, [&events, who](short& c, short s) {
            events << QStringLiteral("%1 KeyDown %2 %3").arg(who).arg(c).arg(s);
        });
        QObject::connect(sender, &std::remove_pointer_t<decltype(sender)>::KeyPress,
                         [&events, who](short& a) { events << QStringLiteral("%1 KeyPress %2").arg(who).arg(a); });
        QObject::connect(sender, &std::remove_pointer_t<decltype(sender)>::KeyUp,
                         [&events, who](short& c, short) { events << QStringLiteral("%1 KeyUp %2").arg(who).arg(c); });
    };
    watch(&form, "Form");
    watch(static_cast<VB::Control*>(text), "Text1");
    watch(static_cast<VB::Control*>(other), "Text2");
    form.Show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    text->SetFocus();
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), k.key, QString::fromUtf8(k.text), k.modifiers);
    EXPECT_EQ(events, k.events);
}

std::string keyName(const ::testing::TestParamInfo<KeyCase>& info) { return testName(info.param.what); }

INSTANTIATE_TEST_SUITE_P(Keys, KeyRules, ::testing::ValuesIn(keyCases), keyName);

// SetFocus where the focus cannot go raises 5 and the focus stays.
TEST(SetFocus, WhereTheFocusCannotGoRaisesFive) {
    const struct {
        const char* what;
        std::function<void(VB::Form&, VB::Frame*)> arrange;
        bool shown;
        int error;
    } cases[] = {
        {"in a hidden frame", [](VB::Form&, VB::Frame* frame) { frame->setVisible_(false); }, true, 5},
        {"in a disabled frame", [](VB::Form&, VB::Frame* frame) { frame->setEnabled(false); }, true, 5},
        {"on a form not shown yet (Form_Load)", [](VB::Form&, VB::Frame*) {}, false, 5},
        {"on a hidden form", [](VB::Form& form, VB::Frame*) { form.Hide(); }, true, 5},
        {"in a shown frame", [](VB::Form&, VB::Frame*) {}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VB::Form form;
        auto* first = form.create<VB::TextBox>("Text1");
        auto* frame = form.create<VB::Frame>("Frame1");
        frame->setGeometry(10, 40, 200, 100);
        auto* inside = form.create<VB::TextBox>("Text2", frame->area());
        inside->setGeometry(10, 20, 100, 24);
        if (c.shown) {
            form.Show();
            form.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
            first->SetFocus();
        }
        c.arrange(form, frame);
        if (c.error) {
            EXPECT_COM_ERROR(inside->SetFocus(), c.error);
            EXPECT_NE(form.ActiveControl(), inside);
        } else {
            inside->SetFocus();
            EXPECT_EQ(form.ActiveControl(), inside);
        }
    }
}

// Command buttons and check boxes have no DblClick: the second press of a
// double click presses them again. An option button has one.
TEST(DoubleClick, OfButtonsAndCheckBoxesIsTwoClicks) {
    VB::Form form;
    auto* button = form.create<VB::CommandButton>("Command1");
    auto* check = form.create<VB::CheckBox>("Check1");
    auto* option = form.create<VB::OptionButton>("Option1");
    button->setGeometry(10, 10, 100, 26);
    check->setGeometry(10, 40, 100, 26);
    option->setGeometry(10, 70, 100, 26);
    QStringList events;
    for (VB::Control* c :
         {static_cast<VB::Control*>(button), static_cast<VB::Control*>(check), static_cast<VB::Control*>(option)}) {
        const QString n = c->Name();
        QObject::connect(c, &VB::Control::MouseDown,
                         [&events, n](short, short, float, float) { events << n + " MouseDown"; });
        QObject::connect(c, &VB::Control::MouseUp,
                         [&events, n](short, short, float, float) { events << n + " MouseUp"; });
        QObject::connect(c, &VB::Control::Click, [&events, n] { events << n + " Click"; });
        QObject::connect(c, &VB::Control::DblClick, [&events, n] { events << n + " DblClick"; });
    }
    form.Show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const auto doubleClick = [](VB::Control* c) {
        QWidget* w = c->focusProxy();
        QTest::mouseClick(w, Qt::LeftButton);
        QTest::mouseDClick(w, Qt::LeftButton);
        QTest::mouseRelease(w, Qt::LeftButton);
    };
    doubleClick(button);
    EXPECT_EQ(events, (QStringList{"Command1 MouseDown", "Command1 MouseUp", "Command1 Click", "Command1 MouseDown",
                                   "Command1 MouseUp", "Command1 Click"}));
    events.clear();
    doubleClick(check);
    EXPECT_EQ(events, (QStringList{"Check1 MouseDown", "Check1 MouseUp", "Check1 Click", "Check1 MouseDown",
                                   "Check1 MouseUp", "Check1 Click"}));
    EXPECT_EQ(check->Value(), VB::vbUnchecked);
    events.clear();
    doubleClick(option);
    EXPECT_EQ(events.mid(0, 5), (QStringList{"Option1 MouseDown", "Option1 MouseUp", "Option1 Click",
                                             "Option1 DblClick", "Option1 MouseUp"}));
    EXPECT_EQ(events.count("Option1 MouseDown"), 1);
}

// Unloading the active form raises no Deactivate; hiding it does.
TEST(Deactivate, IsNotRaisedByUnload) {
    for (bool unload : {true, false}) {
        VB::Form form;
        form.create<VB::TextBox>("Text1");
        QStringList events;
        QObject::connect(&form, &VB::Form::Deactivate, [&events] { events << "Deactivate"; });
        QObject::connect(&form, &VB::Form::Unload, [&events](short&) { events << "Unload"; });
        form.Show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        if (unload) VB::Unload(form);
        else form.Hide();
        EXPECT_EQ(events, unload ? QStringList{"Unload"} : QStringList{"Deactivate"}) << unload;
    }
}

}  // namespace

namespace {

// A user control of two text boxes, the first taking its focus.
class TwoBoxes : public VB::UserControl {
public:
    explicit TwoBoxes(QWidget* parent = nullptr)
        : VB::UserControl(parent), first(new VB::TextBox(this)), second(new VB::TextBox(this)) {
        first->setGeometry(0, 0, 80, 24);
        second->setGeometry(0, 30, 80, 24);
        setFocusProxy(first);
    }
    VB::TextBox* first;
    VB::TextBox* second;
};

// Tab passes a user control's parts in their order before it goes on, also
// when the user control is the form's last stop; from there it goes round.
TEST(TabOrder, PassesAUserControlsPartsBeforeGoingRound) {
    VB::Form form;
    auto* text = form.create<VB::TextBox>("Text1");
    text->setGeometry(10, 10, 100, 24);
    auto* pair = form.create<TwoBoxes>("Pair1");
    pair->setGeometry(10, 40, 90, 60);
    form.Show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    text->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(pair->first->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(pair->second->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(text->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(form.ActiveControl(), text);
}

}  // namespace

namespace {

// An unloaded form's timer fires no more; loading the form again starts it.
TEST(Unload, StopsTheFormsTimers) {
    kv::ServiceScope<kv::ManualTimerService> timers;
    VB::Form form;
    auto* timer = form.create<VB::TimerControl>("Timer1");
    timer->setInterval(100);
    timer->setTimerEnabled(true);
    int ticks = 0;
    QObject::connect(timer, &VB::TimerControl::Timer, [&ticks] { ++ticks; });
    form.Show();
    timers->advance(250);
    EXPECT_EQ(ticks, 2);
    VB::Unload(form);
    timers->advance(500);
    EXPECT_EQ(ticks, 2);
    form.Show();
    timers->advance(100);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(timer->TimerEnabled());
}

// Unloading ends the controls; the next load shows them with the values they
// had before the first Load, whatever code or the user changed before the
// unload, and raises no event for it. Each row: a property set before the
// first Load, changed while loaded, read after the form is shown again.
TEST(Unload, ShowsTheControlsWithTheirDesignValuesAgain) {
    const struct {
        const char* control;
        const char* property;
        kv::Variant design;
        kv::Variant changed;
    } rows[] = {
        {"Text1", "Text", kv::Variant(QStringLiteral("design")), kv::Variant(QStringLiteral("typed"))},
        {"Check1", "Value", kv::Variant(int32_t(0)), kv::Variant(int32_t(1))},
        {"Label1", "Caption", kv::Variant(QStringLiteral("Name:")), kv::Variant(QStringLiteral("Changed"))},
        {"Text2", "Visible", kv::Variant(true), kv::Variant(false)},
        {"Text2", "Enabled", kv::Variant(false), kv::Variant(true)},
        {"Text2", "Tag", kv::Variant(QStringLiteral("t")), kv::Variant(QStringLiteral("u"))},
        {"Combo1", "Text", kv::Variant(QStringLiteral("Anna")), kv::Variant(QStringLiteral("Zora"))},
        {"Text1", "TabIndex", kv::Variant(int32_t(0)), kv::Variant(int32_t(3))},
        {"Timer1", "Interval", kv::Variant(int32_t(100)), kv::Variant(int32_t(300))},
        {"Timer1", "Enabled", kv::Variant(false), kv::Variant(true)},
    };
    kv::ServiceScope<kv::ManualTimerService> timers;
    VB::Form form;
    form.create<VB::TextBox>("Text1");
    form.create<VB::TextBox>("Text2");
    form.create<VB::CheckBox>("Check1");
    form.create<VB::Label>("Label1");
    form.create<VB::ComboBox>("Combo1");
    auto* list = form.create<VB::ListBox>("List1");
    form.create<VB::TimerControl>("Timer1");
    for (const auto& r : rows) kv::setProperty(form.control(r.control), r.property, r.design);
    // Form_Load fills the list: a second load must not find the first
    // load's rows.
    QObject::connect(&form, &VB::Form::Load, [list] {
        list->AddItem(QStringLiteral("one"));
        list->AddItem(QStringLiteral("two"));
    });
    QStringList events;
    QObject::connect(static_cast<VB::TextBox*>(form.control("Text1")), &VB::TextBox::Change,
                     [&events] { events << "Text1 Change"; });
    QObject::connect(static_cast<VB::CheckBox*>(form.control("Check1")), &VB::CheckBox::Click,
                     [&events] { events << "Check1 Click"; });
    int ticks = 0;
    QObject::connect(static_cast<VB::TimerControl*>(form.control("Timer1")), &VB::TimerControl::Timer,
                     [&ticks] { ++ticks; });
    form.Show();
    for (const auto& r : rows) kv::setProperty(form.control(r.control), r.property, r.changed);
    list->setListIndex(1);
    VB::Unload(form);
    events.clear();
    // Code that unloaded the form reads what was typed still.
    EXPECT_EQ(kv::getProperty(form.control("Text1"), "Text").toString(), QStringLiteral("typed"));
    // What code sets after the unload, before the next Show, stays.
    kv::setProperty(form.control("Text2"), "Text", kv::Variant(QStringLiteral("preset")));
    form.Show();
    EXPECT_EQ(kv::getProperty(form.control("Text2"), "Text").toString(), QStringLiteral("preset"));
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.control) + "." + r.property);
        EXPECT_EQ(kv::getProperty(form.control(r.control), r.property).toString(), r.design.toString());
    }
    EXPECT_EQ(list->ListCount(), 2);
    EXPECT_EQ(list->ListIndex(), -1);
    EXPECT_EQ(kv::getProperty(form.control("Text2"), "TabIndex").toLong(), 1);  // numbered as before
    EXPECT_EQ(events, QStringList{});
    timers->advance(500);
    EXPECT_EQ(ticks, 0);  // the timer is disabled as designed
}

// Unload Me in Form_Load: the Load or Show that loaded the form raises 364,
// the form is not shown and is no longer loaded.
TEST(Unload, InFormLoadRaises364ToTheShow) {
    const struct {
        const char* what;
        std::function<void(VB::Form&)> load;
    } cases[] = {
        {"Show", [](VB::Form& f) { f.Show(); }},
        {"Show vbModal", [](VB::Form& f) { f.Show(kv::Variant(int32_t(VB::vbModal))); }},
        {"Load", [](VB::Form& f) { VB::Load(f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VB::Form form;
        form.create<VB::TextBox>("Text1");
        QObject::connect(&form, &VB::Form::Load, [&form] { VB::Unload(form); });
        EXPECT_COM_ERROR(c.load(form), 364);
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.isLoaded());
    }
}

// Form.ValidateControls raises Validate of the active control, whatever the
// CausesValidation settings; Cancel raises 380 and the focus stays.
TEST(ValidateControls, RaisesValidateOfTheActiveControl) {
    const struct {
        const char* what;
        const char* start;   // the active control
        QStringList setUp;   // handlers and statements
        QStringList events;  // raised
        int error;           // raised by ValidateControls
    } cases[] = {
        {"a Validate that cancels raises 380", "Text1", {"Text1_Validate: Cancel"}, {"Text1 Validate"}, 380},
        {"a Validate that accepts raises nothing", "Text1", {}, {"Text1 Validate"}, 0},
        {"CausesValidation False of every control does not matter",
         "Text1",
         {"Text1_Validate: Cancel", "Text1.CausesValidation = False", "Text2.CausesValidation = False"},
         {"Text1 Validate"},
         380},
        {"a user control is validated, not its part", "User1", {"User1_Validate: Cancel"}, {"User1 Validate"}, 380},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EventForm f;
        f.form.Show();
        f.form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f.form));
        f.setFocus(c.start);
        for (const QString& line : c.setUp) f.setUp(line);
        f.lines.clear();
        if (c.error) EXPECT_COM_ERROR(kv::callMethod(&f.form, QStringLiteral("ValidateControls")), c.error);
        else kv::callMethod(&f.form, QStringLiteral("ValidateControls"));
        EXPECT_EQ(f.lines, c.events);
        EXPECT_EQ(f.focusName(), QString::fromLatin1(c.start));
    }
}

}  // namespace
