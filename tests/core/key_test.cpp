// Key routing: the state machine that turns the form's key events into one
// clean KeyDown/KeyPress/KeyUp per stroke, the classic bar, the ribbon's
// shortcuts and the MDI form, with real key events from a host form.
#include "core/KVKeyHandler.h"
#include "core/KVKeyHandlerRibbon.h"
#include "core/KeyHandlerTesting.h"
#include "platform/controls/ActiveBar.h"
#include "platform/controls/CommandBars.h"
#include "platform/controls/ControlSupport.h"
#include "platform/controls/ControlsTesting.h"
#include "support/TestSupport.h"

#include <vector>
#include <QKeyEvent>
#include <QTest>

using namespace KVHCore;
using kv::Variant;

namespace {

// Records the handler's events as "D65/0", "P97", "U65/0".
struct Recorder {
    // Filled in emission order, so each test checks both which events were raised and how many,
    // with every short formatted as it stood when the signal fired.
    QStringList events;
    // The handler is the connection context, so the slots go when the handler is destroyed; each
    // lambda captures this, so the Recorder must outlive every event the handler raises while
    // connected.
    explicit Recorder(KeyHandlerBase& h) {
        QObject::connect(&h, &KeyHandlerBase::KeyDown, &h,
                         [this](short& k, short& s) { events << QStringLiteral("D%1/%2").arg(k).arg(s); });
        QObject::connect(&h, &KeyHandlerBase::KeyPress, &h,
                         [this](short& a) { events << QStringLiteral("P%1").arg(a); });
        QObject::connect(&h, &KeyHandlerBase::KeyUp, &h,
                         [this](short& k, short& s) { events << QStringLiteral("U%1/%2").arg(k).arg(s); });
    }
};

// Feeds a script of form events: "d65" key-down, "d65/2" with shift 2,
// "p97" key-press, "u65" key-up, "8*d37" eight key-downs.
void feed(KeyHandlerBase& h, const QString& script) {
    // Steps are split on spaces, and SkipEmptyParts lets a script carry doubled or trailing
    // spaces.
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        int times = 1;
        QString s = step;
        // "8*d37" gives times = 8 and s = "d37"; a step without '*' runs once.
        if (s.contains(QLatin1Char('*'))) {
            times = s.section(QLatin1Char('*'), 0, 0).toInt();
            s = s.section(QLatin1Char('*'), 1);
        }
        // Only 'd' and 'u' are tested, so any other letter, such as 'p', is sent as a key-press.
        const QChar kind = s[0];
        // "d65/2" splits into ["65", "2"]; "p97" yields only ["97"], and the shift then defaults
        // to "0" below.
        const QStringList parts = s.mid(1).split(QLatin1Char('/'));
        for (int i = 0; i < times; ++i) {
            // Fresh locals are made for each repetition because the handler takes its arguments by
            // reference and may rewrite them, as the carriage-return test shows.
            short code = short(parts[0].toInt());
            short shift = short(parts.value(1, QStringLiteral("0")).toInt());
            if (kind == QLatin1Char('d')) h.OnKeyDown(code, shift);
            else if (kind == QLatin1Char('u')) h.OnKeyUp(code, shift);
            else h.OnKeyPress(code);
        }
    }
}

// The expected lists show repeated arrow key-downs thinned to every other one (8 give 4, 9 give
// 5), while a held character key keeps each key-down. A key-up with no key-down of its own, as in
// "u66" or after a leading press, reports shift -1.
TEST(KeyRoutingTest, StateMachineRaisesOneCleanSetPerStroke) {
    struct Case {
        const char* what;
        const char* script;
        QStringList expected;
    } cases[] = {
        {"a plain stroke", "d65 p97 u65", {"D65/0", "P97", "U65/0"}},
        {"a key without character", "d37 u37", {"D37/0", "U37/0"}},
        {"KeyUp carries the shift of the key-down", "d65/2 p1 u65/0", {"D65/2", "P1", "U65/2"}},
        {"an arrow held for 8 key-downs", "8*d37 u37", {"D37/0", "D37/0", "D37/0", "D37/0", "U37/0"}},
        {"an arrow held for 9 key-downs", "9*d37 u37",
         {"D37/0", "D37/0", "D37/0", "D37/0", "D37/0", "U37/0"}},
        {"a held character key", "d65 p97 d65 p97 d65 p97 u65", {"D65/0", "P97", "D65/0", "P97", "D65/0", "P97", "U65/0"}},
        {"a second key-press is dropped", "d65 p97 p97 u65", {"D65/0", "P97", "U65/0"}},
        {"a key-press after a key-up waits for the next key-up", "d65 p97 u65 p98 u66",
         {"D65/0", "P97", "U65/0", "P98", "U66/-1"}},
        {"a key-up after a key-up is dropped", "d65 u65 u65", {"D65/0", "U65/0"}},
        {"a key-press first", "p97 u65", {"P97", "U65/-1"}},
    };
    // A fresh handler for each case keeps one script's state out of the next.
    for (const Case& c : cases) {
        KVKeyHandlerRibbon handler;  // no command bar: nothing is taken away
        Recorder rec(handler);
        feed(handler, QString::fromUtf8(c.script));
        EXPECT_EQ(rec.events, c.expected) << c.what;
        // Every script ends on a key-up, and each case must leave the handler at state value 3,
        // whatever path it took to get there.
        EXPECT_EQ(KeyHandlerTesting::state(handler), 3) << c.what;
    }
}

// The case is a second key-press of 13 after a key-down of 13. With NoCR set and shift 0 the
// handler zeroes the caller's variable. With NoCR off, or with shift 1, the variable stays 13.
// KeyPress is never raised for that second press.
TEST(KeyRoutingTest, AStrayCarriageReturnIsSwallowedOnlyWithNoCR) {
    struct Case {
        bool noCR;
        short shift;
        short expected;
    } cases[] = {{true, 0, 0}, {false, 0, 13}, {true, 1, 13}};
    for (const Case& c : cases) {
        KVKeyHandler handler;
        handler.setNoCR(c.noCR);
        Recorder rec(handler);
        short code = 13, shift = c.shift, first = 13, second = 13;
        handler.OnKeyDown(code, shift);
        handler.OnKeyPress(first);
        // Clearing after the first press means only the second, stray press can add events.
        rec.events.clear();
        handler.OnKeyPress(second);
        EXPECT_EQ(second, c.expected) << c.noCR << " " << c.shift;
        EXPECT_TRUE(rec.events.isEmpty());
    }
}

TEST(KeyRoutingTest, HandlersAnswerThroughTheirArguments) {
    KVKeyHandler handler;
    // The slot upper-cases through the reference: 97 becomes 65, and the caller's own ascii
    // variable must carry that back.
    QObject::connect(&handler, &KeyHandlerBase::KeyPress, &handler, [](short& a) { a = short(QChar(a).toUpper().unicode()); });
    short code = 65, shift = 0, ascii = 97;
    handler.OnKeyDown(code, shift);
    handler.OnKeyPress(ascii);
    EXPECT_EQ(ascii, 65);  // the form's own variable
    // A fresh KVKeyHandler is expected to have NoCR on, and DebugString returns an empty string
    // for this argument.
    EXPECT_TRUE(handler.NoCR());
    EXPECT_EQ(handler.DebugString(QStringLiteral("egal")), QString());
}

// The tool's shortcut is key 83 with shift 2. The bar consumes that stroke's key-down and key-up
// and fires one ToolClick, but the key-press 19 between them still reaches KeyPress. The plain A
// stroke that follows passes through whole.
TEST(KeyRoutingTest, TheClassicBarTakesItsKeysFirst) {
    ActiveBarLibrary::ActiveBar bar;
    auto* save = bar.tools()->Add(1, QStringLiteral("mnuSave"));
    save->setShortcutKey(83);
    save->setShortcutShift(2);
    KVKeyHandler handler;
    kv::ObjectRef ref = kv::borrow(&bar);
    handler.Init(0, ref);
    // Init attaches the handler to the bar exactly once.
    EXPECT_EQ(ActiveBarLibrary::ActiveBarTesting::keyHandlerAttachments(bar), 1);
    EXPECT_FALSE(handler.ribbonMode());
    Recorder rec(handler);
    int clicks = 0;
    QObject::connect(&bar, &ActiveBarLibrary::ActiveBar::ToolClick, &bar, [&clicks] { ++clicks; });
    feed(handler, QStringLiteral("d83/2 p19 u83/2 d65 p97 u65"));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(rec.events, (QStringList{"P19", "D65/0", "P97", "U65/0"}));

    QObject notABar;
    kv::ObjectRef wrong = kv::borrow(&notABar);
    // Init rejects an object of the wrong type with TypeMismatch in mode 0 and in mode 1.
    EXPECT_COM_ERROR(handler.Init(0, wrong), kv::rt::TypeMismatch);
    EXPECT_COM_ERROR(handler.Init(1, wrong), kv::rt::TypeMismatch);
}

// The host's MDI form: sees every key-down first and may change it.
class MdiForm : public QObject {
    Q_OBJECT
public:
    QStringList seen;
    // Q_INVOKABLE so the handler can call it through the meta-object. It records each key-down
    // before it changes anything, then rewrites 113 through the reference.
    Q_INVOKABLE bool OnKeyDownFrmMain(short& KeyCode, short& Shift) {
        seen << QStringLiteral("%1/%2").arg(KeyCode).arg(Shift);
        if (KeyCode == 113) KeyCode = 114;  // F2 becomes F3
        return true;
    }
};

// Mode 1 with a CommandBars object turns on ribbon mode. Only key-downs go to the form, and
// KeyDown carries the form's rewrite (D114). The key-up keeps the 113 that the form never saw.
TEST(KeyRoutingTest, InRibbonModeTheMdiFormSeesTheKeyAndKeyDownStillFollows) {
    XtremeCommandBars::CommandBars bars;
    MdiForm form;
    KVKeyHandler handler;
    kv::ObjectRef barRef = kv::borrow(&bars);
    kv::ObjectRef formRef = kv::borrow(&form);
    handler.Init(1, barRef, formRef);
    EXPECT_TRUE(handler.ribbonMode());
    Recorder rec(handler);
    feed(handler, QStringLiteral("d113 u113 d65/1 p65 u65"));
    EXPECT_EQ(form.seen, (QStringList{"113/0", "65/1"}));
    EXPECT_EQ(rec.events, (QStringList{"D114/0", "U113/0", "D65/1", "P65", "U65/1"}));
}

// The handler is bound to a ribbon whose single group holds these six control ids. 1084 is not
// among them, so F9 below finds no control.
class RibbonKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* ribbon = bars.AddRibbonBar();
        auto* group = ribbon->InsertTab(0, QStringLiteral("Start"), 1)->AddGroup(QStringLiteral("G"), 2);
        for (int id : {1230, 1083, 1049, 1051, 1052, 1053}) group->Add(XtremeCommandBars::xtpControlButton, id, QString::number(id));
        // Each Execute appends the control's Id, so executed lists the commands in the order they
        // fired.
        QObject::connect(&bars, &XtremeCommandBars::CommandBars::Execute, &bars, [this](QObject* c) {
            executed << static_cast<XtremeCommandBars::CommandBarControl*>(c)->Id();
        });
        kv::ObjectRef ref = kv::borrow(&bars);
        handler.Init(12345, ref);
    }
    XtremeCommandBars::CommandBars bars;
    KVKeyHandlerRibbon handler;
    QList<int> executed;
};

// A key in the shortcut table runs its command and raises no KeyDown, but its KeyUp still follows;
// shift 2 counts as held, as shift 1 does. A plain A outside the table also loses its KeyDown. F9,
// whose control is missing, raises both events.
TEST_F(RibbonKeysTest, FunctionKeysRunTheirCommandsAndOtherKeysRaiseNoKeyDown) {
    struct Case {
        const char* script;
        QList<int> commands;
        QStringList events;
    } cases[] = {
        {"d116 u116", {1230}, {"U116/0"}},             // F5
        {"d118/1 u118", {1049}, {"U118/1"}},           // Shift+F7
        {"d118 u118", {1051}, {"U118/0"}},             // F7
        {"d119/2 u119", {1053}, {"U119/2"}},           // Ctrl counts as held
        {"d76/2 p12 u76", {1230}, {"P12", "U76/2"}},   // Ctrl+L
        {"d65 p97 u65", {}, {"P97", "U65/0"}},         // outside the table: taken as run
        {"d120 u120", {}, {"D120/0", "U120/0"}},       // F9 without control 1084: KeyDown
    };
    // One handler serves every case, so each script ends on a key-up to leave it ready for the
    // next case.
    for (const Case& c : cases) {
        executed.clear();
        Recorder rec(handler);
        feed(handler, QString::fromUtf8(c.script));
        // compared as std::vector: Qt's operator== of two empty lists hands memcmp a null pointer
        EXPECT_EQ(std::vector<int>(executed.begin(), executed.end()),
                  std::vector<int>(c.commands.begin(), c.commands.end()))
            << c.script;
        EXPECT_EQ(rec.events, c.events) << c.script;
        // Drops this case's Recorder slots; without this, later cases would still call lambdas
        // bound to Recorders already destroyed at the end of the loop body.
        QObject::disconnect(&handler, nullptr, nullptr, nullptr);
    }
    // Rebinding the fixture's handler to a plain QObject fails with TypeMismatch.
    QObject notABar;
    kv::ObjectRef wrong = kv::borrow(&notABar);
    EXPECT_COM_ERROR(handler.Init(0, wrong), kv::rt::TypeMismatch);
}

// A host form that forwards its key events, as the help texts ask.
class HostForm : public QWidget {
public:
    // StrongFocus lets the form take keyboard focus, so QTest key events reach it.
    explicit HostForm(KeyHandlerBase& h) : m_h(h) { setFocusPolicy(Qt::StrongFocus); }

protected:
    // Each Qt key press becomes OnKeyDown, followed by OnKeyPress with the first character only
    // when the event has text. Function keys have no text, so they give no key-press.
    void keyPressEvent(QKeyEvent* e) override {
        short code = kv::virtualKeyFromQtKey(e->key()), shift = kv::shiftFromModifiers(e->modifiers());
        m_h.OnKeyDown(code, shift);
        if (!e->text().isEmpty()) {
            short ascii = short(e->text()[0].unicode());
            m_h.OnKeyPress(ascii);
        }
    }
    // Releases go through the same Qt-to-key-code and modifier conversion as presses.
    void keyReleaseEvent(QKeyEvent* e) override {
        short code = kv::virtualKeyFromQtKey(e->key()), shift = kv::shiftFromModifiers(e->modifiers());
        m_h.OnKeyUp(code, shift);
    }

private:
    // Held by reference, so the handler must outlive the form.
    KeyHandlerBase& m_h;
};

// keyClick sends a press and a release. F5 runs 1230 and raises only its key-up; F9 finds no
// control and raises both events.
TEST_F(RibbonKeysTest, RealKeyEventsFromAHostForm) {
    HostForm form(handler);
    Recorder rec(handler);
    form.show();
    form.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::keyClick(&form, Qt::Key_F5);
    QTest::keyClick(&form, Qt::Key_F9);
    EXPECT_EQ(executed, QList<int>{1230});
    EXPECT_EQ(rec.events, (QStringList{"U116/0", "D120/0", "U120/0"}));

    // A KVKeyHandler with no bar passes a whole A stroke: key code 65 and the character 'a' as 97.
    KVKeyHandler plain;
    HostForm other(plain);
    Recorder plainRec(plain);
    other.show();
    QTest::keyClick(&other, Qt::Key_A);
    EXPECT_EQ(plainRec.events, (QStringList{"D65/0", "P97", "U65/0"}));
}

}  // namespace

#include "key_test.moc"
