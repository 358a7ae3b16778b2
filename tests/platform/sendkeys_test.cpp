// SendKeys: the key string syntax and the key events it produces.
#include "platform/object/ComError.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Builds an expected stroke whose modifiers default to none and whose text defaults to empty,
// which is what the table below expects for keys that type nothing, such as Backtab, Delete,
// PageDown and the F keys.
KeyStroke stroke(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const char* text = "") {
    return KeyStroke{key, mods, QString::fromUtf8(text)};
}

// Prints each stroke as its key code and modifier flags in hex plus its text, so a failed
// comparison shows exactly what the parser returned.
std::string describe(const QVector<KeyStroke>& strokes) {
    std::string out;
    for (const KeyStroke& s : strokes)
        out += QStringLiteral("[%1 %2 '%3'] ").arg(s.key, 0, 16).arg(int(s.modifiers), 0, 16).arg(s.text).toStdString();
    return out;
}

// A form with three text boxes and a button with a mnemonic.
class Form : public ::testing::Test {
protected:
    // Waits until the window is active and the first edit holds focus, because the key events sent
    // later go to the focused widget; if the platform never activates the window, the asserts end
    // the test here.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        for (QLineEdit*& e : edits) {
            e = new QLineEdit(&window);
            layout->addWidget(e);
        }
        // The "&" makes S the button's mnemonic, so Alt+S ("%s") is expected to click it.
        button = new QPushButton(QStringLiteral("&Speichern"), &window);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edits[0]->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), edits[0]);
    }

    QWidget window;
    // Filled by SetUp; the widgets are children of window, which deletes them.
    QLineEdit* edits[3] = {};
    QPushButton* button = nullptr;
    int clicks = 0;
};

}  // namespace

// Each string must give exactly the listed strokes. "+{TAB}" is one Backtab with Shift and no
// text, "~" is a second Return, "+(ab)c" applies Shift to a and b but not to c, "{x 3}" repeats x
// three times, and braces escape the special characters { } + %.
TEST(SendKeysSyntax, ParsesTheRuntimeNotation) {
    struct Case {
        const char* keys;
        QVector<KeyStroke> expected;
    };
    const Case cases[] = {
        {"{Tab}", {stroke(Qt::Key_Tab, {}, "\t")}},
        {"+{TAB}", {stroke(Qt::Key_Backtab, Qt::ShiftModifier)}},
        {"^{F6}", {stroke(Qt::Key_F6, Qt::ControlModifier)}},
        {"{ENTER}~", {stroke(Qt::Key_Return, {}, "\r"), stroke(Qt::Key_Return, {}, "\r")}},
        {"%x", {stroke(Qt::Key_X, Qt::AltModifier)}},
        {"aB1", {stroke(Qt::Key_A, {}, "a"), stroke(Qt::Key_B, Qt::ShiftModifier, "B"), stroke(Qt::Key_1, {}, "1")}},
        {"{{}{}}{+}{%}", {stroke('{', {}, "{"), stroke('}', {}, "}"), stroke('+', {}, "+"), stroke('%', {}, "%")}},
        {"+(ab)c", {stroke(Qt::Key_A, Qt::ShiftModifier, "A"), stroke(Qt::Key_B, Qt::ShiftModifier, "B"),
                    stroke(Qt::Key_C, {}, "c")}},
        {"{x 3}", {stroke(Qt::Key_X, {}, "x"), stroke(Qt::Key_X, {}, "x"), stroke(Qt::Key_X, {}, "x")}},
        {"{bs}{del}{pgdn}", {stroke(Qt::Key_Backspace, {}, "\b"), stroke(Qt::Key_Delete), stroke(Qt::Key_PageDown)}},
        {"ä ", {stroke(Qt::Key_Adiaeresis, {}, "ä"), stroke(Qt::Key_Space, {}, " ")}},
        {"^+{F16}", {stroke(Qt::Key_F16, Qt::ControlModifier | Qt::ShiftModifier)}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const QVector<KeyStroke> got = parseSendKeys(QString::fromUtf8(c.keys));
        EXPECT_EQ(got, c.expected) << c.keys << ": " << describe(got);
    }
    // Unknown names, unbalanced braces or parentheses, a modifier with nothing after it, F keys
    // past F16, empty braces and a negative count must all raise invalid procedure call.
    for (const char* bad : {"{Nope}", "{Tab", "}", "+", "(ab", "ab)", "{F17}", "{}", "{x -1}"})
        EXPECT_COM_ERROR(parseSendKeys(QString::fromUtf8(bad)), rt::InvalidProcedureCall);
}

// With wait true, the text must be in place when SendKeys returns, with no further event
// processing. Trace: "ab" goes to edit 0, Tab, "Cd" goes to edit 1, Tab, "x" goes to edit 2, then
// Shift+Tab returns to edit 1.
TEST_F(Form, KeysWithWaitArriveBeforeTheCallReturns) {
    SendKeys(QStringLiteral("ab{Tab}Cd{TAB}x+{TAB}y"), true);
    EXPECT_EQ(edits[0]->text(), QStringLiteral("ab"));
    // Tabbing into a text box selects its content, so "y" replaces "Cd".
    EXPECT_EQ(edits[1]->text(), QStringLiteral("y"));
    EXPECT_EQ(edits[2]->text(), QStringLiteral("x"));
    EXPECT_EQ(QApplication::focusWidget(), edits[1]);
}

// With wait false, neither call types anything before returning. The two strings are then
// delivered in call order as the event loop runs, so "34" reaches edit 1 only after "12{Tab}" has
// filled edit 0 and moved focus.
TEST_F(Form, KeysWithoutWaitArriveInOrderWhenEventsRun) {
    SendKeys(QStringLiteral("12{Tab}"), false);
    SendKeys(QStringLiteral("34"), false);
    EXPECT_EQ(edits[0]->text(), QString());  // nothing yet
    // Polls while running the event loop, for at most 2000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(edits[1]->text(), QStringLiteral("34"), 2000);
    EXPECT_EQ(edits[0]->text(), QStringLiteral("12"));
}

// The synthesized Ctrl+F6 must reach a window-level QShortcut before SendKeys returns. The
// mnemonic click is polled because it may be delivered later, and Alt+S must leave the focused
// edit unchanged.
TEST_F(Form, ShortcutsAndMnemonicsFire) {
    int shortcuts = 0;
    QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_F6), &window);
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++shortcuts; });
    SendKeys(QStringLiteral("^{F6}"), true);
    EXPECT_EQ(shortcuts, 1);
    SendKeys(QStringLiteral("%s"), true);
    QTRY_COMPARE_WITH_TIMEOUT(clicks, 1, 2000);
    EXPECT_EQ(edits[0]->text(), QString());  // Alt keys type nothing
}

TEST_F(Form, VirtualKeyCombinations) {
    // Starts in the second edit so Shift+Tab has a widget to move back to.
    edits[1]->setFocus();
    QApplication::processEvents();
    services().keys().sendVirtualKeys(16, 9, 0);  // Shift+Tab
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(edits[0]), 2000);
    // With only the first code set, the call moves focus forward again, as Tab does.
    services().keys().sendVirtualKeys(9, 0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(edits[1]), 2000);
    // The mapping is expected to turn 117 into F6 and 0 into no key.
    EXPECT_EQ(qtKeyFromVirtualKey(117), int(Qt::Key_F6));
    EXPECT_EQ(qtKeyFromVirtualKey(0), 0);
}

// With RecordingKeySender installed, SendKeys hands the string and the wait flag to the double and
// produces no events. The second call passes no flag and is recorded with wait false. A malformed
// string is still rejected before it reaches the double, so only two sends are recorded.
TEST(SendKeysDouble, RecordsAndStillRejectsBadStrings) {
    ServiceScope<RecordingKeySender> keys;
    SendKeys(QStringLiteral("{Tab}"), true);
    SendKeys(QStringLiteral("+{TAB}"));
    services().keys().sendVirtualKeys(16, 9, 0);
    EXPECT_EQ(keys->strings(), (QStringList{QStringLiteral("{Tab}"), QStringLiteral("+{TAB}")}));
    EXPECT_TRUE(keys->sent()[0].wait);
    EXPECT_FALSE(keys->sent()[1].wait);
    EXPECT_EQ(keys->virtualKeys(), (QVector<QVector<int>>{{16, 9, 0}}));
    EXPECT_COM_ERROR(SendKeys(QStringLiteral("{Tabb}")), rt::InvalidProcedureCall);
    EXPECT_EQ(keys->sent().size(), 2);
}
