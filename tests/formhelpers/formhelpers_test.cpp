// Form helpers on real forms and controls, the double-click relay and the
// drag-and-click transfer with a recording information container.
#include "core/CoreTestDoubles.h"
#include "formhelpers/KVNotify.h"
#include "formhelpers/Module1.h"
#include "formhelpers/QDFunctions.h"
#include "formhelpers/clsDragundClick.h"
#include "platform/controls/ControlSupport.h"
#include "platform/controls/XArrayDB.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

using namespace KVHUtilities;

namespace {

// The information container as a test sees it: every call, in order.
class RecordingContainer : public QObject {
    Q_OBJECT
public:
    // The test never creates a container itself, so the record lives in a function-local static
    // that every instance appends to. Each test that checks it clears it first, because it
    // outlives the test that filled it.
    static QStringList& calls() {
        static QStringList list;
        return list;
    }
    // Static for the same reason as the call list. It is the answer `GetVonDialogVB6` gives, and
    // the test sets it before each `AktiviereForm` to choose the branch the transfer takes.
    static bool& fromVb6() {
        static bool value = false;
        return value;
    }
    Q_INVOKABLE void NewContainerAuskunf() { calls() << "NewContainerAuskunf"; }
    // The flags are recorded as 1 or 0, which is how the expected lists spell them.
    Q_INVOKABLE void AufrufVonClsDragUndDrop(bool v) { calls() << QStringLiteral("AufrufVonClsDragUndDrop %1").arg(v); }
    Q_INVOKABLE void VonDialogVB6(bool v) { calls() << QStringLiteral("VonDialogVB6 %1").arg(v); }
    Q_INVOKABLE bool GetVonDialogVB6() {
        calls() << "GetVonDialogVB6";
        return fromVb6();
    }
    Q_INVOKABLE void SchluesselObjekt() { calls() << "SchluesselObjekt"; }
    Q_INVOKABLE void fktSetzeKundennummer(QString& n) { calls() << "fktSetzeKundennummer " + n; }
    Q_INVOKABLE void isTextnummererlaubt(bool& v) { calls() << QStringLiteral("isTextnummererlaubt %1").arg(v); }
    Q_INVOKABLE void isBelegauskunfterlaubt(bool& v) { calls() << QStringLiteral("isBelegauskunfterlaubt %1").arg(v); }
};
// The test never constructs a `RecordingContainer`, so the mirrored calls reach the recorder only
// through this registration under a ProgID and class id.
KV_REGISTER_CLASS(RecordingContainer, "KVTest.InfoContainer", "{93728BD4-CF7D-39B8-8C08-9D1DC180EFC2}");

// A calling dialog that records what the transfer asks of it.
class CallingDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Visible MEMBER visible)
public:
    // Exposed as `Visible`. The mirroring test turns it off, together with the container flag,
    // before the second activation.
    bool visible = true;
    // One list per dialog, in call order, so a test can compare the whole sequence, including
    // anything that was not called.
    QStringList calls;
    Q_INVOKABLE void SetFocus() { calls << "SetFocus"; }
    Q_INVOKABLE void Doppelclick() { calls << "Doppelclick"; }
    Q_INVOKABLE void RueckgabeStarten() { calls << "RueckgabeStarten"; }
    Q_INVOKABLE void Doppelclick_Passiv() { calls << "Doppelclick_Passiv"; }
    Q_INVOKABLE void RueckgabeStartenPassiv() { calls << "RueckgabeStartenPassiv"; }
};

// Just what the relay and the MDI keys read of a form.
class FakeForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER name)
    Q_PROPERTY(int instance MEMBER instance)
    Q_PROPERTY(int hWnd MEMBER hWnd)
public:
    // Read as `Name` and `instance` by the double-click relay, which passes them on in the source
    // it hands to listeners.
    QString name;
    int instance = 0;
    // A native window handle; the MDI key handler starts from this to find the window being
    // cycled.
    int hWnd = 0;
};

// A control placed on the form, or inside `container`, at a position in twips.
QObject* add(VB::Form& form, const char* progId, const char* name, float left, float top, float width = 1000,
             float height = 300, QObject* container = nullptr) {
    // The container is appended as a third argument only when one is given; otherwise the control
    // sits directly on the form.
    QVector<kv::Variant> args{kv::Variant(QString::fromLatin1(progId)), kv::Variant(QString::fromLatin1(name))};
    if (container) args << kv::Variant(kv::borrow(container));
    // `Controls().Add` creates the control and returns it, so the caller gets the live control to
    // position and inspect.
    QObject* c = kv::callMethod(form.Controls(), QStringLiteral("Add"), args).qobject();
    kv::setProperty(c, QStringLiteral("Left"), kv::Variant(double(left)));
    kv::setProperty(c, QStringLiteral("Top"), kv::Variant(double(top)));
    kv::setProperty(c, QStringLiteral("Width"), kv::Variant(double(width)));
    // Wrapped so that a failing `Height` does not abort `add` for a combo box; the error is
    // swallowed and the combo keeps its own height.
    kv::resumeNext([&] { kv::setProperty(c, QStringLiteral("Height"), kv::Variant(double(height))); });  // read-only on combos
    kv::setProperty(c, QStringLiteral("Visible"), kv::Variant(true));
    return c;
}

}  // namespace

// Each key string must become exactly one three-code combination, padded with zeros. For example,
// "+{TAB}" gives 16 then 9; "ABCD" keeps only its first three letters; an empty string or an
// unknown token gives three zeros; token names ignore case.
TEST(KeySending, TokensBecomeOneCombination) {
    struct Case {
        const char* keys;
        QVector<int> codes;
    };
    const Case cases[] = {
        {"{TAB}", {9, 0, 0}},   {"+{TAB}", {16, 9, 0}}, {"^{F6}", {17, 117, 0}}, {"{tab}", {9, 0, 0}},
        {"ABCD", {65, 66, 67}}, {"", {0, 0, 0}},        {"{NOPE}", {0, 0, 0}},   {"%~7", {18, 13, 55}},
        {"{PRTSC}{F12}{BS}", {42, 123, 8}},
    };
    for (const Case& c : cases) {
        // A fresh recording sender per case, so the size check sees only this case's combination.
        kv::ServiceScope<kv::RecordingKeySender> keys;
        SendKeysEx(QString::fromLatin1(c.keys), false);
        ASSERT_EQ(keys->virtualKeys().size(), 1) << c.keys;
        EXPECT_EQ(keys->virtualKeys()[0], c.codes) << c.keys;
    }
}

// A non-Enter code (65) passes through unchanged and sends nothing. Enter (13) is cleared to 0 and
// sends 9, or 16 then 9 while the fake key state reports 16 as held.
TEST(FormFunctions, EnterActsAsTab) {
    kv::ServiceScope<kv::RecordingKeySender> keys;
    KVHCore::CoreServiceScope<KVHCore::FakeKeyState> state;
    QDFormFunctions f;
    short code = 65;
    f.Eingabe_Enter(code);
    EXPECT_EQ(code, 65);
    EXPECT_TRUE(keys->virtualKeys().isEmpty());
    code = 13;
    f.Eingabe_Enter(code);
    EXPECT_EQ(code, 0);
    // Held only for the third call, so the first Enter sends {9,0,0} and the second {16,9,0}.
    state->press(16);
    code = 13;
    f.Eingabe_Enter(code);
    EXPECT_EQ(keys->virtualKeys(), (QVector<QVector<int>>{{9, 0, 0}, {16, 9, 0}}));
}

TEST(FormFunctions, EnterMovesTheFocusForReal) {
    VB::Form form;
    QObject* first = add(form, "VB.TextBox", "txtA", 100, 100);
    QObject* second = add(form, "VB.TextBox", "txtB", 100, 600);
    form.Show();
    // Focus set before the window is active would not stick, and the Enter would then start from
    // no control.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    kv::callMethod(first, QStringLiteral("SetFocus"));
    QDFormFunctions f;
    short code = 13;
    f.Eingabe_Enter(code);
    // The synthetic key goes through the event loop, so the focus only moves after it has been
    // processed.
    QTest::qWait(20);
    EXPECT_EQ(form.ActiveControl(), second);
    VB::Unload(form);
}

// Cycling acts only for key 117 or 9 with shift bit 2 set; 3 also counts, since it contains 2.
// When it acts, the key is cleared to 0 and the active MDI child changes; otherwise both stay as
// they were.
TEST(FormFunctions, CtrlF6CyclesMdiChildren) {
    QMdiArea area;
    QVector<QMdiSubWindow*> children;
    for (int i = 0; i < 3; ++i) children << area.addSubWindow(new QWidget);
    area.show();
    area.setActiveSubWindow(children[0]);
    // Any object with an hWnd works as the child form.
    FakeForm child;
    // Only the handle of the first child's widget is given; the handler has to get from it to the
    // `QMdiArea` that owns the children.
    child.hWnd = kv::windowHandle(children[0]->widget());
    kv::ObjectRef f = kv::borrow(&child);
    struct Case {
        short key, shift;
        bool acts;
    };
    QDFormFunctions fn;
    const Case cases[] = {{117, 2, true}, {9, 2, true}, {117, 0, false}, {65, 2, false}, {9, 3, true}};
    for (const Case& c : cases) {
        short key = c.key, shift = c.shift;
        // Taken per case, because each acting case moves the active child and the next case starts
        // from there.
        QMdiSubWindow* before = area.activeSubWindow();
        fn.FormKeyDown(key, shift, f);
        EXPECT_EQ(key, c.acts ? 0 : c.key);
        EXPECT_EQ(area.activeSubWindow() != before, c.acts);
    }
    // A window without a parent leaves the key alone.
    QWidget lone;
    // A top-level widget has no MDI area above it, so even Ctrl+F6 (117 with shift 2) must leave
    // the key unchanged.
    FakeForm loneForm;
    loneForm.hWnd = kv::windowHandle(&lone);
    kv::ObjectRef lf = kv::borrow(&loneForm);
    short key = 117, shift = 2;
    fn.FormKeyDown(key, shift, lf);
    EXPECT_EQ(key, 117);
}

// The field ends at 990+2010=3000 on the right and 990+300=1290 at the bottom. A button counts
// when it is at most about 195 twips right of that edge (210 fails) and either its top or its
// bottom is level with the field's. The caption must be exactly three dots: a single ellipsis
// character or a word never matches.
TEST(FormFunctions, F2PressesTheButtonBesideTheActiveField) {
    struct Case {
        const char* caption;
        float left, top, height;  // of the button; the field spans 1000..3000 x 1000..1300
        bool pressed;
    };
    // Positions are whole pixels (15 twips): the field spans 990..3000 x 990..1290.
    const Case cases[] = {
        {"...", 3150, 990, 300, true},    // 150 right of the field's right edge
        {"...", 3195, 990, 300, true},    // 195
        {"...", 3210, 990, 300, false},   // 210: too far
        {"...", 3105, 1140, 150, true},   // tops differ by 150, bottoms level
        {"...", 3105, 1140, 300, false},  // neither level
        {"\u2026", 3105, 990, 300, false},
        {"Suche", 3105, 990, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        VB::Form form;
        QObject* field = add(form, "VB.TextBox", "txtKunde", 990, 990, 2010, 300);
        // Cast so the test can set the caption and connect to `Click`; `ASSERT_TRUE` then stops
        // the case if `add` did not return a `CommandButton`.
        auto* button = qobject_cast<VB::CommandButton*>(add(form, "VB.CommandButton", "cmdSuche", c.left, c.top, 300, c.height));
        ASSERT_TRUE(button);
        button->setCaption(QString::fromUtf8(c.caption));
        int clicks = 0;
        QObject::connect(button, &VB::Control::Click, [&] { ++clicks; });
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        kv::callMethod(field, QStringLiteral("SetFocus"));
        kv::ObjectRef f = kv::borrow(&form);
        // Called on the form while the text field holds focus; the button is found relative to
        // that field.
        QDFormFunctions().HandleF2Key(f);
        EXPECT_EQ(clicks, c.pressed ? 1 : 0);
        VB::Unload(form);
    }
}

// Both `cmdEins` (100 twips right of 3000) and `cmdZwei` (50) qualify. Only `cmdEins`, which was
// added first, is clicked, even though `cmdZwei` is closer. `cmdFrame` is ignored although its own
// `Left`/`Top` match, and `cmdNull` is ignored at `Left` 0.
TEST(FormFunctions, F2NeverPressesAButtonAtLeftZeroOrInAnotherFrameAndTheFirstMatchWins) {
    VB::Form form;
    QObject* field = add(form, "VB.TextBox", "txtKunde", 1000, 1000, 2000, 300);
    // In a frame: its own Left and Top would match, but it sits in another container.
    QObject* frame = add(form, "VB.Frame", "fraAndere", 6000, 0, 4000, 2000);
    auto* inFrame =
        qobject_cast<VB::CommandButton*>(add(form, "VB.CommandButton", "cmdFrame", 3100, 1000, 300, 300, frame));
    auto* atZero = qobject_cast<VB::CommandButton*>(add(form, "VB.CommandButton", "cmdNull", 0, 1000, 300, 300));
    auto* first = qobject_cast<VB::CommandButton*>(add(form, "VB.CommandButton", "cmdEins", 3100, 1000, 300, 300));
    auto* second = qobject_cast<VB::CommandButton*>(add(form, "VB.CommandButton", "cmdZwei", 3050, 1000, 300, 300));
    ASSERT_TRUE(inFrame);
    for (auto* b : {inFrame, atZero, first, second}) b->setCaption(QStringLiteral("..."));
    QStringList clicked;
    for (auto* b : {inFrame, atZero, first, second})
        QObject::connect(b, &VB::Control::Click, [&, b] { clicked << b->objectName(); });
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    kv::callMethod(field, QStringLiteral("SetFocus"));
    kv::ObjectRef f = kv::borrow(&form);
    QDFormFunctions().HandleF2Key(f);
    EXPECT_EQ(clicked, QStringList{first->objectName()});
    VB::Unload(form);
}

// Only `Text` is cleared. A `Tag` of exactly "No" protects a box, while "no" does not, so the
// comparison is case-sensitive. Check boxes, labels and combo boxes keep their values.
TEST(FormFunctions, ClearAllFieldsSkipsCombosLabelsAndTaggedControls) {
    VB::Form form;
    QObject* text = add(form, "VB.TextBox", "txtA", 100, 100);
    QObject* tagged = add(form, "VB.TextBox", "txtB", 100, 500);
    QObject* taggedOtherCase = add(form, "VB.TextBox", "txtC", 100, 900);
    QObject* check = add(form, "VB.CheckBox", "chkA", 100, 1300);
    QObject* label = add(form, "VB.Label", "lblA", 100, 1700);
    QObject* combo = add(form, "VB.ComboBox", "cboA", 100, 2100);
    for (QObject* t : {text, tagged, taggedOtherCase}) kv::setProperty(t, "Text", kv::Variant(QStringLiteral("alt")));
    kv::setProperty(tagged, "Tag", kv::Variant(QStringLiteral("No")));
    kv::setProperty(taggedOtherCase, "Tag", kv::Variant(QStringLiteral("no")));
    kv::setProperty(check, "Value", kv::Variant(int32_t(1)));
    kv::setProperty(label, "Caption", kv::Variant(QStringLiteral("Kunde")));
    kv::setProperty(combo, "Text", kv::Variant(QStringLiteral("Bonn")));
    QDFormFunctions().ClearAllFields(kv::borrow(&form));
    EXPECT_EQ(kv::getProperty(text, "Text").toString(), QString());
    EXPECT_EQ(kv::getProperty(tagged, "Text").toString(), QStringLiteral("alt"));
    EXPECT_EQ(kv::getProperty(taggedOtherCase, "Text").toString(), QString());
    EXPECT_EQ(kv::getProperty(check, "Value").toLong(), 1);  // no Text: the Value stays
    EXPECT_EQ(kv::getProperty(label, "Caption").toString(), QStringLiteral("Kunde"));
    EXPECT_EQ(kv::getProperty(combo, "Text").toString(), QStringLiteral("Bonn"));
}

TEST(ControlFunctions, CheckBoxAndComboHelpers) {
    VB::Form form;
    kv::ObjectRef check = kv::borrow(add(form, "VB.CheckBox", "chk", 100, 100));
    kv::ObjectRef combo = kv::borrow(add(form, "VB.ComboBox", "cbo", 100, 500));
    QDControlFunctions fn;
    // `FillCheckBox` returns 0 here; setting true and then false round-trips through
    // `ReadCheckbox`.
    EXPECT_EQ(fn.FillCheckBox(check, true), 0);
    EXPECT_TRUE(fn.ReadCheckbox(check));
    fn.FillCheckBox(check, false);
    EXPECT_FALSE(fn.ReadCheckbox(check));
    {
        // The scripted box answers OK to exactly one prompt. A `Value` of 2 still reads as true,
        // but first shows that single message.
        kv::ServiceScope<kv::ScriptedMessageBox> box(QVector<int>{kv::vbOK});
        kv::setProperty(check.get(), "Value", kv::Variant(int32_t(2)));
        EXPECT_TRUE(fn.ReadCheckbox(check));
        ASSERT_EQ(box->prompts().size(), 1);
        EXPECT_EQ(box->prompts()[0], QStringLiteral("tristate 3. zustand"));
    }

    // Items get item data 10, 20 and 30. `ItemData` is assigned with `vbLet` at `ListCount-1`, the
    // index `AddItem` just filled.
    for (auto [text, data] : {std::pair{"Bonn", 10}, {"Köln", 20}, {"Mainz", 30}}) {
        kv::callMethod(combo.get(), "AddItem", {kv::Variant(QString::fromUtf8(text))});
        const int last = kv::getProperty(combo.get(), "ListCount").toLong() - 1;
        kv::invoke(combo.get(), "ItemData", kv::vbLet, {kv::Variant(int32_t(last)), kv::Variant(int32_t(data))});
    }
    auto index = [&] { return kv::getProperty(combo.get(), "ListIndex").toLong(); };
    // Selecting by item data 20 finds "Köln" at index 1. `CboGet` then returns either the data
    // (20) or the list text, depending on the mode.
    fn.CboSel(combo, kv::Variant(int32_t(20)), kv::Variant(int32_t(selItemData)));
    EXPECT_EQ(index(), 1);
    EXPECT_EQ(fn.CboGet(combo, kv::Variant(int32_t(selItemData)), true), kv::Variant(int32_t(20)));
    EXPECT_EQ(fn.CboGet(combo, kv::Variant(int32_t(selList))), kv::Variant(QStringLiteral("Köln")));
    fn.CboSel(combo, kv::Variant(QStringLiteral("Mainz")), kv::Variant(int32_t(selList)));
    EXPECT_EQ(index(), 2);
    // Text that is not numeric cannot match any item data, so the selection becomes -1 and the
    // combo's `Text` is emptied.
    fn.CboSel(combo, kv::Variant(QStringLiteral("x")), kv::Variant(int32_t(selItemData)));  // not numeric
    EXPECT_EQ(index(), -1);
    EXPECT_EQ(kv::getProperty(combo.get(), "Text").toString(), QString());
    bool setText = true;
    // With `setText`, the missing "Trier" leaves the index at -1. `CboGet` then reports the index
    // as the string "-1" and the list entry as "0", and asked for a number from `SelText`
    // ("Trier") it yields an empty variant.
    fn.CboSel(combo, kv::Variant(QStringLiteral("Trier")), kv::Variant(int32_t(selList)), setText);
    EXPECT_EQ(index(), -1);
    EXPECT_EQ(fn.CboGet(combo, kv::Variant(int32_t(selIndex))), kv::Variant(QStringLiteral("-1")));
    EXPECT_EQ(fn.CboGet(combo, kv::Variant(int32_t(selList))), kv::Variant(QStringLiteral("0")));
    EXPECT_EQ(fn.CboGet(combo, kv::Variant(int32_t(SelText)), true), kv::Variant());  // "Trier" is no number
    // Selecting by index 0 brings back "Bonn" as the selected text.
    fn.CboSel(combo, kv::Variant(int32_t(0)), kv::Variant(int32_t(selIndex)));
    EXPECT_EQ(fn.CboGet(combo, kv::Variant(int32_t(SelText))), kv::Variant(QStringLiteral("Bonn")));
}

TEST(Notify, ListenersAnswerInTurn) {
    KVNotify notify;
    FakeForm form;
    form.name = QStringLiteral("frmKunde");
    form.instance = 7;
    kv::ObjectRef f = kv::borrow(&form);
    bool stay = true;
    // With no listener connected, the call returns false and sets `stay` to false, although `stay`
    // came in true.
    EXPECT_FALSE(notify.FireDblClick(kv::Variant(int32_t(4711)), 2, stay, f));
    EXPECT_FALSE(stay);  // no listener: False whatever came in

    QStringList seen;
    QObject::connect(&notify, &KVNotify::DblClick,
                     [&](kv::Variant data, int type, kv::ObjectRef& source, bool& used, bool& hint) {
                         // Listeners receive a `KVNotifySource`, not the form. It carries the
                         // form's `Name` as `classname` and its `instance`.
                         auto* s = qobject_cast<KVNotifySource*>(source.get());
                         seen << QStringLiteral("%1 %2 %3 %4 %5").arg(data.toString()).arg(type).arg(s->classname()).arg(s->instance()).arg(used);
                         hint = true;
                     });
    QObject::connect(&notify, &KVNotify::DblClick, [&](kv::Variant, int, kv::ObjectRef&, bool& used, bool&) {
        seen << QStringLiteral("second sees %1").arg(used);
        used = true;
        // The error raised by this listener does not propagate; both listeners' answers still
        // count.
        kv::raise(5, QStringLiteral("Listener"));  // ignored: the answers stand
    });
    // After one listener sets the hint and the other sets `used`, the call returns true and `stay`
    // is true. Both listeners run in connection order, and the second sees `used` still 0.
    EXPECT_TRUE(notify.FireDblClick(kv::Variant(int32_t(4711)), 2, stay, f));
    EXPECT_TRUE(stay);
    EXPECT_EQ(seen, (QStringList{"4711 2 frmKunde 7 0", "second sees 0"}));

    QObject bare;  // no Name, no instance
    kv::ObjectRef b = kv::borrow(&bare);
    seen.clear();
    notify.FireDblClick(kv::Variant(), 0, stay, b);
    // The fields are data, type, name, instance and used. A bare object gives "", 0, "", 0 and 0,
    // which joins to " 0  0 0".
    EXPECT_EQ(seen.first(), QStringLiteral(" 0  0 0"));  // empty data, no name, instance 0
}

TEST(DragAndClick, KindsQueriesAndForbidding) {
    clsDragundClick t;
    QString empty, nummer = QStringLiteral("4711");
    // An empty number does not make the transfer an article drag.
    t.fktSetzeArtikelnummer(empty);
    EXPECT_FALSE(t.isArtikelnummer());
    t.fktSetzeBelegnummer(nummer);
    EXPECT_TRUE(t.isBelegnummer());
    // Setting a document number also answers true for `isAnlageMessdaten`, and a later `Textart`
    // keeps the document kind.
    EXPECT_TRUE(t.isAnlageMessdaten());
    QString art = QStringLiteral("RE");
    t.fktSetzeTextart(art);
    EXPECT_TRUE(t.isBelegnummer());
    EXPECT_EQ(t.DragTextart(), QStringLiteral("RE"));

    QObject positions;
    kv::ObjectRef pos = kv::borrow(&positions);
    bool move = true, right = false;
    // Switching to document positions keeps the document number set before as `DragNummer`.
    t.fktSetzeBelegPositionen(pos, move, right);
    EXPECT_TRUE(t.isBelegPositionen());
    EXPECT_EQ(t.DragNummer(), QStringLiteral("4711"));
    t.setisBelegPositionenerlaubt(true);
    t.setisAufmassPosVorhanden(true);
    // Clears the permissions but keeps the kind of drag. `VerbieteAlles` below also clears the
    // kind and `DragVerschiebe`, yet keeps `isAufmassPosVorhanden`.
    t.VerbieteAllesOhneDragObjekt();
    EXPECT_TRUE(t.isBelegPositionen());
    EXPECT_FALSE(t.isBelegPositionenerlaubt());
    t.VerbieteAlles();
    EXPECT_FALSE(t.isBelegPositionen());
    EXPECT_FALSE(t.DragVerschiebe());
    EXPECT_TRUE(t.isAufmassPosVorhanden());
    EXPECT_FALSE(t.isVertragauskunfterlaubt());
}

TEST(DragAndClick, MirroringToTheContainer) {
    RecordingContainer::calls().clear();
    clsDragundClick t;
    QString k = QStringLiteral("10001");
    // With `NeueDialoge` on, each mirrored setter first makes the three preparatory container
    // calls and then repeats itself on the container. Setters without mirroring, such as the
    // wage-type number, call nothing.
    t.fktSetzeKundennummer(k);  // NeueDialoge off: nothing mirrored
    EXPECT_TRUE(RecordingContainer::calls().isEmpty());

    t.setNeueDialoge(true);
    t.fktSetzeKundennummer(k);
    t.fktSetzeLohnartennummer(k);  // not mirrored: calls nothing
    EXPECT_EQ(RecordingContainer::calls(),
              (QStringList{"NewContainerAuskunf", "AufrufVonClsDragUndDrop 1", "VonDialogVB6 1",
                           "fktSetzeKundennummer 10001"}));
    RecordingContainer::calls().clear();
    t.setisTextnummererlaubt(true);
    t.setisArtikelnummererlaubt(true);  // not mirrored: no read of NeueDialoge either
    EXPECT_EQ(RecordingContainer::calls(),
              (QStringList{"NewContainerAuskunf", "AufrufVonClsDragUndDrop 1", "VonDialogVB6 1",
                           "isTextnummererlaubt 1"}));

    // From the container: nothing mirrored; AktiviereForm asks it whom to call.
    RecordingContainer::calls().clear();
    // In this mode nothing is mirrored. Each activation asks `GetVonDialogVB6` once and never
    // calls `SetFocus` on the dialog. With false and a visible dialog it starts the return
    // (`RueckgabeStarten`); with true and a hidden dialog it double-clicks.
    t.SetzeAufrufAusAuskunktContainer(true);
    CallingDialog dialog;
    t.setAufrufDialog(kv::borrow(&dialog));
    RecordingContainer::fromVb6() = false;
    t.AktiviereForm();
    RecordingContainer::fromVb6() = true;
    dialog.visible = false;
    t.AktiviereForm();
    EXPECT_EQ(dialog.calls, (QStringList{"RueckgabeStarten", "Doppelclick"}));
    EXPECT_EQ(RecordingContainer::calls(), (QStringList{"GetVonDialogVB6", "GetVonDialogVB6"}));
}

TEST(DragAndClick, ActivationWithoutNewDialogs) {
    clsDragundClick t;
    // No calling dialog set, so activation does nothing and must not fail.
    t.AktiviereForm();  // no calling dialog: nothing
    CallingDialog dialog;
    t.setAufrufDialog(kv::borrow(&dialog));
    // The ordinary path focuses the dialog and then double-clicks it. The passive path only calls
    // `Doppelclick_Passiv`.
    t.AktiviereForm();
    t.AktiviereForm_Passiv();
    EXPECT_EQ(dialog.calls, (QStringList{"SetFocus", "Doppelclick", "Doppelclick_Passiv"}));
}

TEST(DragAndClick, PositionArraysAreCopied) {
    clsDragundClick t;
    auto target = std::make_shared<XArrayDBObject::XArrayDB>();
    // Rows 0..0 and columns 0..2, so `Count(1)` is 1. The failed fetch must not resize it.
    target->ReDim(0, 0, 0, 2);
    kv::ObjectRef targetRef = target;
    EXPECT_FALSE(t.fktHoleAPosArray(targetRef));  // nothing held yet
    EXPECT_EQ(target->Count(1), 1);

    auto source = std::make_shared<XArrayDBObject::XArrayDB>();
    // Rows 0..2 and columns 0..1; every cell holds "row/column".
    source->ReDim(0, 2, 0, 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) source->setValue(r, c, kv::Variant(QStringLiteral("%1/%2").arg(r).arg(c)));
    kv::ObjectRef sourceRef = source;
    EXPECT_TRUE(t.fktSetzeAPosArray(sourceRef));
    // The change after storing does not reach the fetched copy: cell (0,0) still reads "0/0".
    source->setValue(0, 0, kv::Variant(QStringLiteral("changed")));  // a copy was kept
    EXPECT_TRUE(t.fktHoleAPosArray(targetRef));
    // The fetch resizes the target from 1 row to the stored 3 rows.
    EXPECT_EQ(target->Count(1), 3);
    EXPECT_EQ(target->Value(0, 0).toString(), QStringLiteral("0/0"));
    EXPECT_EQ(target->Value(2, 1).toString(), QStringLiteral("2/1"));
}

TEST(XArray, BoundsInsertDelete) {
    XArrayDBObject::XArrayDB a;
    EXPECT_EQ(a.Count(1), 0);
    // Rows 1..2 and columns 0..1, so 10 is at (1,0) and 21 at (2,1).
    a.ReDim(1, 2, 0, 1);
    a.setValue(1, 0, kv::Variant(int32_t(10)));
    a.setValue(2, 1, kv::Variant(int32_t(21)));
    // Inserting in dimension 1 at index 2 adds an empty row 2 and moves old row 2 to row 3, giving
    // rows 1..3.
    a.Insert(1, 2);
    EXPECT_EQ(a.Count(1), 3);
    EXPECT_TRUE(a.Value(2, 1).isEmpty());
    EXPECT_EQ(a.Value(3, 1).toLong(), 21);
    // Deleting in dimension 2 at index 0 removes column 0, including the 10. Old column 1 shifts
    // to 0, so 21 is now at (3,0).
    a.Delete(2, 0);
    EXPECT_EQ(a.Count(2), 1);
    EXPECT_EQ(a.Value(3, 0).toLong(), 21);
    // Row 4 lies past the upper bound of 3, which raises error 9.
    EXPECT_COM_ERROR(a.Value(4, 0), 9);
    a.ReDim(1, 1, 0, 0);  // shrinking keeps what lies inside
    // Row 1's remaining cell came from old column 1, which was empty, so it reads empty after the
    // shrink.
    EXPECT_TRUE(a.Value(1, 0).isEmpty());
    EXPECT_EQ(a.UpperBound(1), 1);
}

#include "formhelpers_test.moc"
