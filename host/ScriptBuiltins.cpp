// The built-in statements, functions, objects and constants of `kvhost run`.
#include "host/ScriptBuiltins.h"

#include "host/Gallery.h"
#include "host/HostCall.h"
#include "host/HostData.h"
#include "host/ScriptRuntime.h"

#include "platform/forms/Form.h"
#include "platform/forms/ScriptHost.h"
#include "platform/object/ComError.h"
#include "platform/object/Members.h"
#include "platform/object/Object.h"
#include "platform/object/Runtime.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"

#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace kvhost::script {

namespace {

// ------------------------------------------------------------------ statements

void runTrace(Runner& r, const Statement& s) { r.trace(s.args[0]); }
void runResumeNext(Runner& r, const Statement&) {
    kv::Err().Clear();
    r.setResumeNext(true);
}
// Every On Error statement clears Err, as the runtime's do.
void runGoTo0(Runner& r, const Statement&) {
    kv::Err().Clear();
    r.setResumeNext(false);
}
void runAnswer(Runner& r, const Statement& s) { r.setAnswer(r.evalValue(s.args[0])); }
void runDoEvents(Runner&, const Statement&) { kv::services().screen().doEvents(); }

void runWait(Runner& r, const Statement& s) {
    const int ms = r.evalValue(s.args[0]).toLong();
    if (ms < 0) kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The keys reach the focused control before the next statement runs, so
// that it sees what they did; the second argument (wait) changes nothing.
void runSendKeys(Runner& r, const Statement& s) {
    const QString keys = r.evalValue(s.args[0]).toString();
    if (s.args.size() > 1 && s.args[1]) r.evalValue(s.args[1]);
    kv::services().keys().send(keys, true);
}

// A control made by CreateObject is placed on the host form.
kv::Variant createObject(Runner&, QVector<kv::Variant>& args) {
    const QString progId = kv::defaultValue(args[0]).toString();
    try {
        return kv::Variant(VB::createAndPlace(progId));
    } catch (const kv::ComError& e) {
        if (e.number() == kv::rt::CantCreateObject) note(QStringLiteral("ProgID: %1").arg(progId));
        throw;
    }
}

QWidget* controlOf(Runner& r, const ExprPtr& e) {
    const kv::Variant v = r.eval(e);
    metaOf(v);
    auto* control = qobject_cast<QWidget*>(v.qobject());
    if (!control) kv::raiseRuntime(kv::rt::TypeMismatch);
    return control;
}

// Click x [, px, py]: a mouse click at the control's centre or at a point
// inside it (pixels).
void runMouse(Runner& r, const Statement& s, void (*press)(QWidget*, std::optional<QPoint>)) {
    QWidget* control = controlOf(r, s.args[0]);
    std::optional<QPoint> at;
    if (s.args.size() == 2) kv::raiseRuntime(kv::rt::ArgumentNotOptional);
    if (s.args.size() == 3) {
        const int32_t x = r.evalValue(s.args[1]).toLong();
        at = QPoint(x, r.evalValue(s.args[2]).toLong());
    }
    // The focus moves before the button goes down, as the window system
    // does it for a user's click: to the widget under the point or the
    // nearest of its parents that takes focus by clicks.
    if (control->isVisible() && control->isEnabled()) {
        const QPoint point = at.value_or(control->rect().center());
        QWidget* w = control->childAt(point);
        for (w = w ? w : control; w && !w->isWindow(); w = w->parentWidget())
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
                w->setFocus(Qt::MouseFocusReason);
                break;
            }
    }
    press(control, at);
}
void runClick(Runner& r, const Statement& s) { runMouse(r, s, VB::click); }
void runDblClick(Runner& r, const Statement& s) { runMouse(r, s, VB::doubleClick); }
void runRightClick(Runner& r, const Statement& s) { runMouse(r, s, VB::rightClick); }

// Menu "Caption": picks that item of the open popup menu.
void runMenu(Runner& r, const Statement& s) {
    const QString caption = r.evalValue(s.args[0]).toString();
    if (!VB::openPopupMenu()) {
        note(QStringLiteral("no popup menu is open"));
        kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    }
    if (!VB::pickPopupMenuItem(caption)) {
        note(QStringLiteral("the open popup menu has no item \"%1\"").arg(caption));
        kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    }
}

}  // namespace

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {{"Trace", 1, 1, true}, runTrace},
        {{"On Error Resume Next", 0, 0, false}, runResumeNext},
        {{"On Error GoTo 0", 0, 0, false}, runGoTo0},
        {{"Answer", 1, 1, false}, runAnswer},
        {{"Wait", 1, 1, false}, runWait},
        {{"DoEvents", 0, 0, false}, runDoEvents},
        {{"SendKeys", 1, 2, false}, runSendKeys},
        {{"Click", 1, 3, false}, runClick},
        {{"DblClick", 1, 3, false}, runDblClick},
        {{"RightClick", 1, 3, false}, runRightClick},
        {{"Menu", 1, 1, false}, runMenu},
    };
    return table;
}

namespace {

// The arguments of a runtime function: a value where one is needed, and a
// conversion that fails names the argument it failed on.
class Args {
public:
    Args(const char* function, QVector<kv::Variant>& values) : m_function(function), m_values(values) {}

    bool has(int i) const { return i < m_values.size() && !m_values[i].isMissing(); }
    const kv::Variant& raw(int i) const { return m_values[i]; }
    kv::Variant value(int i) const { return has(i) ? kv::defaultValue(m_values[i]) : kv::Variant(); }
    bool isNull(int i) const { return has(i) && value(i).isNull(); }

    template <class F>
    auto convert(int i, F f) const {
        try {
            return f(value(i));
        } catch (const kv::ComError& e) {
            if (e.number() == kv::rt::TypeMismatch || e.number() == kv::rt::InvalidProcedureCall ||
                e.number() == kv::rt::Overflow || e.number() == kv::rt::InvalidUseOfNull)
                note(QStringLiteral("argument %1 of %2").arg(i + 1).arg(QLatin1String(m_function)));
            throw;
        }
    }
    QString text(int i) const {
        return convert(i, [](const kv::Variant& v) { return v.toString(); });
    }
    int32_t number(int i, int32_t otherwise = 0) const {
        if (!has(i)) return otherwise;
        return convert(i, [](const kv::Variant& v) { return v.toLong(); });
    }
    // The runtime function itself raises 5 for a bad value: which argument
    // was it is told by `i`.
    template <class F>
    kv::Variant call(int i, F f) const {
        try {
            return f();
        } catch (const kv::ComError& e) {
            if (e.number() == kv::rt::InvalidProcedureCall || e.number() == kv::rt::TypeMismatch)
                note(QStringLiteral("argument %1 of %2").arg(i + 1).arg(QLatin1String(m_function)));
            throw;
        }
    }

private:
    const char* m_function;
    QVector<kv::Variant>& m_values;
};

kv::Variant textArray(const QStringList& parts) {
    QVector<kv::Variant> items;
    items.reserve(parts.size());
    for (const QString& p : parts) items << kv::Variant(p);
    return kv::Variant::array(items, 0);
}

QStringList textsOf(const Args& a, int i) {
    const kv::Variant v = a.raw(i);
    if (!v.isArray()) {
        note(QStringLiteral("argument %1 of Join").arg(i + 1));
        kv::raiseRuntime(kv::rt::TypeMismatch);
    }
    QStringList parts;
    for (const kv::Variant& item : v.arrayData()->items) parts << item.toString();
    return parts;
}

// The bound of an array's dimension (1 the first).
kv::Variant bound(const Args& a, bool upper) {
    const kv::Variant v = a.raw(0);
    if (!v.isArray()) {
        note(QStringLiteral("argument 1 of %1").arg(upper ? QStringLiteral("UBound") : QStringLiteral("LBound")));
        kv::raiseRuntime(kv::rt::TypeMismatch);
    }
    const int dimension = a.number(1, 1);
    const kv::ArrayData& data = *v.arrayData();
    if (dimension < 1 || dimension > data.count.size()) kv::raiseRuntime(kv::rt::SubscriptOutOfRange);
    const int32_t lower = data.lower[dimension - 1];
    return kv::Variant(upper ? lower + data.count[dimension - 1] - 1 : lower);
}

kv::Variant datePart(const Args& a, const char* interval) {
    if (a.isNull(0)) return kv::Variant::null();
    return kv::DatePart(QLatin1String(interval), a.value(0));
}

}  // namespace

#define KV_FN(NAME, MIN, MAX, BODY)                                                         \
    Function {                                                                              \
        {NAME, MIN, MAX}, [](Runner& runner, QVector<kv::Variant>& values) -> kv::Variant { \
            [[maybe_unused]] Runner& r = runner;                                            \
            [[maybe_unused]] const Args a(NAME, values);                                    \
            BODY                                                                            \
        }                                                                                   \
    }
// A text function: Null in, Null out.
#define KV_TEXT_FN(NAME, MIN, MAX, BODY) KV_FN(NAME, MIN, MAX, if (a.isNull(0)) return kv::Variant::null(); BODY)

const std::vector<Function>& functions() {
    static const std::vector<Function> table = {
        {{"CreateObject", 1, 1}, createObject},
        KV_FN("MsgBox", 1, 3,
              return kv::Variant(int32_t(kv::MsgBox(a.text(0), a.number(1), a.has(2) ? a.text(2) : QString())));),
        KV_FN("InputBox", 1, 3,
              return kv::Variant(
                  r.inputBox(a.text(0), a.has(1) ? a.text(1) : QString(), a.has(2) ? a.text(2) : QString()));),
        // conversions
        KV_FN("CStr", 1, 1, return kv::Variant(a.text(0));),
        KV_FN("CLng", 1, 1, return kv::Variant(a.number(0));),
        KV_FN("CInt", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return v.toInteger(); }));),
        KV_FN("CDbl", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return v.toDouble(); }));),
        KV_FN("CSng", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return kv::CSng(v); }));),
        KV_FN("CBool", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return v.toBool(); }));),
        KV_FN("CByte", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return kv::CByte(v); }));),
        KV_FN("CCur", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return kv::CCur(v); }));),
        KV_FN("CDate", 1, 1, return a.convert(0, [](const kv::Variant& v) { return kv::CVDate(v); });),
        KV_FN("CVDate", 1, 1, return a.convert(0, [](const kv::Variant& v) { return kv::CVDate(v); });),
        KV_FN("Val", 1, 1, return kv::Val(a.text(0));),
        KV_FN("Hex", 1, 1, return kv::Hex(a.value(0));),
        KV_FN("Oct", 1, 1, return kv::Oct(a.value(0));),
        KV_FN("Round", 1, 2, return a.call(1, [&] { return kv::Round(a.value(0), a.value(1)); });),
        KV_FN("Int", 1, 1, return a.convert(0, [](const kv::Variant& v) { return kv::Int(v); });),
        KV_FN("Fix", 1, 1, return a.convert(0, [](const kv::Variant& v) { return kv::Fix(v); });),
        KV_FN("Abs", 1, 1, return a.convert(0, [](const kv::Variant& v) { return kv::Abs(v); });),
        KV_FN("Sgn", 1, 1, return kv::Variant(a.convert(0, [](const kv::Variant& v) { return kv::Sgn(v); }));),
        KV_FN("Str", 1, 1, return a.convert(0, [](const kv::Variant& v) { return kv::Str(v); });),
        // texts
        KV_FN("Len", 1, 1, if (a.isNull(0)) return kv::Variant::null();
              return kv::Variant(int32_t(kv::Len(a.text(0))));),
        KV_TEXT_FN("Left", 2, 2, return a.call(1, [&] { return kv::Variant(kv::Left(a.text(0), a.number(1))); });),
        KV_TEXT_FN("Right", 2, 2, return a.call(1, [&] { return kv::Variant(kv::Right(a.text(0), a.number(1))); });),
        KV_TEXT_FN("Mid", 2, 3,
                   return a.call(a.has(2) && a.number(2) < 0 ? 2 : 1,
                                 [&] {
                                     return kv::Variant(a.has(2) ? kv::Mid(a.text(0), a.number(1), a.number(2))
                                                                 : kv::Mid(a.text(0), a.number(1)));
                                 });),
        KV_TEXT_FN("UCase", 1, 1, return kv::Variant(kv::UCase(a.text(0)));),
        KV_TEXT_FN("LCase", 1, 1, return kv::Variant(kv::LCase(a.text(0)));),
        KV_TEXT_FN("Trim", 1, 1, return kv::Variant(kv::Trim(a.text(0)));),
        KV_TEXT_FN("LTrim", 1, 1, return kv::Variant(kv::LTrim(a.text(0)));),
        KV_TEXT_FN("RTrim", 1, 1, return kv::Variant(kv::RTrim(a.text(0)));),
        KV_TEXT_FN("StrReverse", 1, 1, return kv::Variant(kv::StrReverse(a.text(0)));),
        KV_FN("InStr", 2, 4,
              {
                  // InStr(text, find) or InStr(start, text, find[, compare])
                  if (!a.has(2)) {
                      if (a.isNull(0) || a.isNull(1)) return kv::Variant::null();
                      return kv::Variant(int32_t(kv::InStr(a.text(0), a.text(1))));
                  }
                  if (a.isNull(1) || a.isNull(2)) return kv::Variant::null();
                  return a.call(0, [&] {
                      return kv::Variant(int32_t(kv::InStr(a.number(0), a.text(1), a.text(2), a.number(3))));
                  });
              }),
        KV_TEXT_FN("InStrRev", 2, 4,
                   return a.call(2,
                                 [&] {
                                     return kv::Variant(
                                         int32_t(kv::InStrRev(a.text(0), a.text(1), a.number(2, -1), a.number(3))));
                                 });),
        KV_TEXT_FN("Replace", 3, 6,
                   return a.call(3,
                                 [&] {
                                     return kv::Variant(kv::Replace(a.text(0), a.text(1), a.text(2), a.number(3, 1),
                                                                    a.number(4, -1), a.number(5)));
                                 });),
        KV_FN("Split", 1, 4,
              return textArray(
                  kv::Split(a.text(0), a.has(1) ? a.text(1) : QStringLiteral(" "), a.number(2, -1), a.number(3)));),
        KV_FN("Join", 1, 2, return kv::Variant(kv::Join(textsOf(a, 0), a.has(1) ? a.text(1) : QStringLiteral(" ")));),
        KV_FN("StrComp", 2, 3, return kv::StrComp(a.value(0), a.value(1), a.number(2));),
        KV_FN("Space", 1, 1, return a.call(0, [&] { return kv::Variant(kv::Space(a.number(0))); });),
        KV_FN("String", 2, 2, return a.call(0, [&] { return kv::String(a.value(0), a.value(1)); });),
        KV_FN("Chr", 1, 1, return kv::Variant(kv::Chr(a.number(0)));),
        KV_FN("ChrW", 1, 1, return kv::Variant(kv::ChrW(a.number(0)));),
        KV_FN("Asc", 1, 1, return kv::Variant(int32_t(kv::Asc(a.text(0))));),
        KV_FN("AscW", 1, 1, return kv::Variant(int32_t(kv::AscW(a.text(0))));),
        KV_FN("Format", 1, 4,
              {
                  const QString pattern = a.has(1) ? a.text(1) : QString();
                  if (a.has(2) || a.has(3))
                      return a.call(2, [&] {
                          return kv::Variant(kv::Format(a.value(0), pattern, a.number(2, 1), a.number(3, 1)));
                      });
                  return a.call(1, [&] { return kv::Variant(kv::Format(a.value(0), pattern)); });
              }),
        // dates
        KV_FN("Now", 0, 0, return kv::Variant::date(kv::Now());),
        KV_FN("Date", 0, 0, return kv::DateValue(kv::Variant::date(kv::Now()));),
        KV_FN("Time", 0, 0, return kv::TimeValue(kv::Variant::date(kv::Now()));),
        KV_FN("DateAdd", 3, 3, return a.call(0, [&] { return kv::DateAdd(a.text(0), a.value(1), a.value(2)); });),
        KV_FN("DateDiff", 3, 5,
              return a.call(
                  0, [&] { return kv::DateDiff(a.text(0), a.value(1), a.value(2), a.number(3, 1), a.number(4, 1)); });),
        KV_FN("DatePart", 2, 4,
              return a.call(0, [&] { return kv::DatePart(a.text(0), a.value(1), a.number(2, 1), a.number(3, 1)); });),
        KV_FN("DateSerial", 3, 3, return kv::DateSerial(a.value(0), a.value(1), a.value(2));),
        KV_FN("TimeSerial", 3, 3, return kv::TimeSerial(a.value(0), a.value(1), a.value(2));),
        KV_FN("DateValue", 1, 1, return kv::DateValue(a.value(0));),
        KV_FN("TimeValue", 1, 1, return kv::TimeValue(a.value(0));),
        KV_FN("Weekday", 1, 2, return kv::Weekday(a.value(0), a.number(1, 1));),
        KV_FN("Year", 1, 1, return datePart(a, "yyyy");),
        KV_FN("Month", 1, 1, return datePart(a, "m");),
        KV_FN("Day", 1, 1, return datePart(a, "d");),
        KV_FN("Hour", 1, 1, return datePart(a, "h");),
        KV_FN("Minute", 1, 1, return datePart(a, "n");),
        KV_FN("Second", 1, 1, return datePart(a, "s");),
        // kinds of values
        KV_FN("IsDate", 1, 1, return kv::Variant(kv::IsDate(a.value(0)));),
        KV_FN("IsNumeric", 1, 1, return kv::Variant(a.value(0).isNumeric());),
        KV_FN("IsNull", 1, 1, return kv::Variant(a.value(0).isNull());),
        KV_FN("IsEmpty", 1, 1, return kv::Variant(a.value(0).isEmpty());),
        KV_FN("IsObject", 1, 1, return kv::Variant(a.raw(0).isObject());),
        KV_FN("IsArray", 1, 1, return kv::Variant(a.raw(0).isArray());),
        KV_FN("TypeName", 1, 1, return kv::Variant(a.raw(0).typeName());),
        // an object with a default member is of its value's type
        KV_FN("VarType", 1, 1, return kv::Variant(int32_t(kv::defaultValue(a.raw(0)).varType()));),
        KV_FN("IIf", 3, 3, return a.raw(a.value(0).isNull() || !a.value(0).toBool() ? 2 : 1);),
        // arrays
        KV_FN("Array", 0, 1000, return kv::Variant::array(values, 0);),
        KV_FN("UBound", 1, 2, return bound(a, true);),
        KV_FN("LBound", 1, 2, return bound(a, false);),
    };
    return table;
}

#undef KV_TEXT_FN
#undef KV_FN

namespace {

// The script's Err: the thread's pending error.
class ScriptErr : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Number")
    Q_PROPERTY(int Number READ Number WRITE setNumber)
    Q_PROPERTY(QString Description READ Description WRITE setDescription)
    Q_PROPERTY(QString Source READ Source WRITE setSource)
public:
    int Number() const { return kv::Err().Number; }
    void setNumber(int number) { kv::Err().Number = number; }
    QString Description() const { return kv::Err().Description; }
    void setDescription(const QString& text) { kv::Err().Description = text; }
    QString Source() const { return kv::Err().Source; }
    void setSource(const QString& text) { kv::Err().Source = text; }
    Q_INVOKABLE void Clear() { kv::Err().Clear(); }
    Q_INVOKABLE void Raise(int number, const kv::Variant& source = kv::Variant(),
                           const kv::Variant& description = kv::Variant()) {
        const auto text = [](const kv::Variant& v) { return v.isMissing() || v.isEmpty() ? QString() : v.toString(); };
        kv::Err().Raise(number, text(source), text(description));
    }
};

}  // namespace

const std::vector<Global>& globals() {
    static const std::vector<Global> table = {
        {"Screen", [] { return kv::Variant(kv::borrow(&VB::screen())); }},
        {"Err",
         [] {
             static ScriptErr err;
             return kv::Variant(kv::borrow(&err));
         }},
        // The connect string of the demo database (made on first use).
        {"DemoDatabase", [] { return kv::Variant(demoConnectString()); }},
    };
    return table;
}

namespace {

// The constants a script may name.
struct Constant {
    const char* name;
    int32_t value;
};
const Constant kConstants[] = {
    {"vbOK", kv::vbOK},
    {"vbCancel", kv::vbCancel},
    {"vbAbort", kv::vbAbort},
    {"vbRetry", kv::vbRetry},
    {"vbIgnore", kv::vbIgnore},
    {"vbYes", kv::vbYes},
    {"vbNo", kv::vbNo},
    {"vbOKOnly", 0},
    {"vbOKCancel", 1},
    {"vbAbortRetryIgnore", 2},
    {"vbYesNoCancel", 3},
    {"vbYesNo", 4},
    {"vbRetryCancel", 5},
    {"vbCritical", 16},
    {"vbQuestion", 32},
    {"vbExclamation", 48},
    {"vbInformation", 64},
    {"vbBinaryCompare", 0},
    {"vbTextCompare", 1},
    {"vbObjectError", int32_t(0x80040000)},
    {"vbDatabaseCompare", 2},
    {"vbDefaultButton1", 0},
    {"vbDefaultButton2", 256},
    {"vbDefaultButton3", 512},
    {"vbDefaultButton4", 768},
    {"vbApplicationModal", 0},
    {"vbSystemModal", 4096},
    {"vbMsgBoxHelpButton", 16384},
    {"vbMsgBoxSetForeground", 65536},
    {"vbMsgBoxRight", 524288},
    {"vbMsgBoxRtlReading", 1048576},
    // days of the week and the first week of a year
    {"vbUseSystemDayOfWeek", 0},
    {"vbSunday", 1},
    {"vbMonday", 2},
    {"vbTuesday", 3},
    {"vbWednesday", 4},
    {"vbThursday", 5},
    {"vbFriday", 6},
    {"vbSaturday", 7},
    {"vbUseSystem", 0},
    {"vbFirstJan1", 1},
    {"vbFirstFourDays", 2},
    {"vbFirstFullWeek", 3},
    // VarType's answers
    {"vbEmpty", kv::vbEmpty},
    {"vbNull", kv::vbNull},
    {"vbInteger", kv::vbInteger},
    {"vbLong", kv::vbLong},
    {"vbSingle", kv::vbSingle},
    {"vbDouble", kv::vbDouble},
    {"vbCurrency", kv::vbCurrency},
    {"vbDate", kv::vbDate},
    {"vbString", kv::vbString},
    {"vbObject", kv::vbObject},
    {"vbError", kv::vbError},
    {"vbBoolean", kv::vbBoolean},
    {"vbVariant", kv::vbVariant},
    {"vbDataObject", 13},
    {"vbDecimal", kv::vbDecimal},
    {"vbByte", kv::vbByte},
    {"vbUserDefinedType", 36},
    {"vbArray", kv::vbArray},
    // FormatDateTime's formats, the Tristate values, StrConv's conversions
    {"vbGeneralDate", 0},
    {"vbLongDate", 1},
    {"vbShortDate", 2},
    {"vbLongTime", 3},
    {"vbShortTime", 4},
    {"vbUseDefault", -2},
    {"vbTrue", -1},
    {"vbFalse", 0},
    {"vbUpperCase", 1},
    {"vbLowerCase", 2},
    {"vbProperCase", 3},
    {"vbWide", 4},
    {"vbNarrow", 8},
    {"vbKatakana", 16},
    {"vbHiragana", 32},
    {"vbUnicode", 64},
    {"vbFromUnicode", 128},
    // file attributes
    {"vbNormal", 0},
    {"vbReadOnly", 1},
    {"vbHidden", 2},
    {"vbSystem", 4},
    {"vbVolume", 8},
    {"vbDirectory", 16},
    {"vbArchive", 32},
    {"vbAlias", 64},
    // window styles of Shell
    {"vbHide", 0},
    {"vbNormalFocus", 1},
    {"vbMinimizedFocus", 2},
    {"vbMaximizedFocus", 3},
    {"vbNormalNoFocus", 4},
    {"vbMinimizedNoFocus", 6},
    // key codes
    {"vbKeyLButton", 1},
    {"vbKeyRButton", 2},
    {"vbKeyCancel", 3},
    {"vbKeyMButton", 4},
    {"vbKeyBack", 8},
    {"vbKeyTab", 9},
    {"vbKeyClear", 12},
    {"vbKeyReturn", 13},
    {"vbKeyShift", 16},
    {"vbKeyControl", 17},
    {"vbKeyMenu", 18},
    {"vbKeyPause", 19},
    {"vbKeyCapital", 20},
    {"vbKeyEscape", 27},
    {"vbKeySpace", 32},
    {"vbKeyPageUp", 33},
    {"vbKeyPageDown", 34},
    {"vbKeyEnd", 35},
    {"vbKeyHome", 36},
    {"vbKeyLeft", 37},
    {"vbKeyUp", 38},
    {"vbKeyRight", 39},
    {"vbKeyDown", 40},
    {"vbKeySelect", 41},
    {"vbKeyPrint", 42},
    {"vbKeyExecute", 43},
    {"vbKeySnapshot", 44},
    {"vbKeyInsert", 45},
    {"vbKeyDelete", 46},
    {"vbKeyHelp", 47},
    {"vbKeyMultiply", 106},
    {"vbKeyAdd", 107},
    {"vbKeySeparator", 108},
    {"vbKeySubtract", 109},
    {"vbKeyDecimal", 110},
    {"vbKeyDivide", 111},
    {"vbKeyNumlock", 144},
};

// vbKeyA to vbKeyZ, vbKey0 to vbKey9, vbKeyNumpad0 to vbKeyNumpad9 and
// vbKeyF1 to vbKeyF16.
std::optional<int32_t> keyCodeConstant(const QString& word) {
    if (word.size() < 6 || !word.startsWith(QLatin1String("vbKey"), Qt::CaseInsensitive)) return std::nullopt;
    const QString rest = word.mid(5);
    if (rest.size() == 1) {
        const QChar c = rest.at(0).toUpper();
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return int32_t(c.unicode());
        return std::nullopt;
    }
    bool ok = false;
    if (rest.startsWith(QLatin1String("Numpad"), Qt::CaseInsensitive) && rest.size() == 7) {
        const int n = rest.mid(6).toInt(&ok);
        if (ok) return 96 + n;
    }
    if (rest.startsWith(QLatin1Char('F'), Qt::CaseInsensitive) && rest.size() <= 3 && rest.at(1).isDigit()) {
        const int n = rest.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 16) return 111 + n;
    }
    return std::nullopt;
}

const Constant* findConstant(const QString& word) {
    for (const Constant& c : kConstants)
        if (sameWord(word, QLatin1String(c.name))) return &c;
    return nullptr;
}

// Texts a script may name: vbCrLf and its kin.
struct TextConstant {
    const char* name;
    const char16_t* value;
};
const TextConstant kTextConstants[] = {
    {"vbCrLf", u"\r\n"},   {"vbCr", u"\r"},   {"vbLf", u"\n"},       {"vbNewLine", u"\r\n"},   {"vbTab", u"\t"},
    {"vbNullString", u""}, {"vbBack", u"\b"}, {"vbFormFeed", u"\f"}, {"vbVerticalTab", u"\v"},
};

const TextConstant* findTextConstant(const QString& word) {
    for (const TextConstant& c : kTextConstants)
        if (sameWord(word, QLatin1String(c.name))) return &c;
    return nullptr;
}

// The value of a constant the runtime or a type library gives by name.
std::optional<kv::Variant> builtInConstant(const QString& word) {
    if (const Constant* c = findConstant(word)) return kv::Variant(c->value);
    if (const std::optional<int32_t> key = keyCodeConstant(word)) return kv::Variant(*key);
    if (sameWord(word, QLatin1String("vbNullChar"))) return kv::Variant(QString(QChar(0)));
    if (const TextConstant* c = findTextConstant(word)) return kv::Variant(QString::fromUtf16(c->value));
    if (const std::optional<int32_t> value = kvhost::libraryConstant(word)) return kv::Variant(*value);
    return std::nullopt;
}

}  // namespace

const Vocabulary& vocabulary() {
    static const Vocabulary words = [] {
        Vocabulary v;
        for (const Command& c : commands()) v.keywords.push_back(c.syntax);
        for (const Function& f : functions()) v.functions.push_back(f.syntax);
        for (const Global& g : globals()) v.globals.push_back(g.name);
        v.constant = builtInConstant;
        return v;
    }();
    return words;
}

}  // namespace kvhost::script

#include "ScriptBuiltins.moc"
