#include "formhelpers/QDFunctions.h"

#include "core/CoreServices.h"
#include "formhelpers/Module1.h"
#include "platform/controls/ControlSupport.h"
#include "platform/forms/Form.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"

#include <QMdiArea>
#include <QWidget>

#include <cmath>

namespace KVHUtilities {

KV_REGISTER_CLASS(QDCalc, "KVHUtilities.QDCalc", "");
KV_REGISTER_CLASS(QDFormFunctions, "KVHUtilities.QDFormFunctions", "");
KV_REGISTER_CLASS(QDControlFunctions, "KVHUtilities.QDControlFunctions", "");

namespace {

constexpr short kEnter = 13, kTab = 9, kF6 = 117, kShiftKey = 16;
// Distances of the F2 search, in the container's units (twips).
constexpr double kF2Horizontal = 200, kF2Vertical = 100;

kv::Variant get(QObject* o, const char* name) { return kv::getProperty(o, QString::fromLatin1(name)); }
void let(QObject* o, const char* name, const kv::Variant& v) { kv::setProperty(o, QString::fromLatin1(name), v); }

// The controls of a form, in the collection's order.
QVector<kv::ObjectRef> controlsOf(QObject* form) {
    const kv::ObjectRef controls = kv::getProperty(form, QStringLiteral("Controls")).toObject();
    const int n = get(controls.get(), "Count").toLong();
    QVector<kv::ObjectRef> list;
    for (int i = 0; i < n; ++i)
        list << kv::invoke(controls.get(), QStringLiteral("Item"), kv::vbGet, {kv::Variant(int32_t(i))}).toObject();
    return list;
}

// Whether `control` is the lookup button (or image) of the active field.
bool isLookupOf(QObject* control, QObject* active) {
    const bool button = VB::typeOfIs(control, QStringLiteral("CommandButton"));
    if (!button && !VB::typeOfIs(control, QStringLiteral("Image"))) return false;
    if (button && get(control, "Caption").toString() != QLatin1String("...")) return false;
    if (get(control, "Container").qobject() != get(active, "Container").qobject()) return false;
    const double left = get(control, "Left").toDouble(), top = get(control, "Top").toDouble();
    if (left <= 0 || top <= 0) return false;
    const double activeRight = get(active, "Left").toDouble() + get(active, "Width").toDouble();
    if (std::abs(activeRight - left) >= kF2Horizontal) return false;
    const double activeTop = get(active, "Top").toDouble();
    const double bottom = top + get(control, "Height").toDouble();
    const double activeBottom = activeTop + get(active, "Height").toDouble();
    return std::abs(activeTop - top) < kF2Vertical || std::abs(activeBottom - bottom) < kF2Vertical;
}

}  // namespace

void QDFormFunctions::Eingabe_Enter(short& KeyCode) {
    if (KeyCode != kEnter) return;
    const bool shift = KVHCore::coreServices().keyState().isKeyDown(kShiftKey);
    KeyCode = 0;
    SendKeysEx(shift ? QStringLiteral("+{TAB}") : QStringLiteral("{TAB}"), false);
}

void QDFormFunctions::FormKeyDown(short& KeyCode, short& Shift, kv::ObjectRef& f) {
    if ((KeyCode != kF6 && KeyCode != kTab) || !(Shift & kv::vbCtrlMask)) return;
    QWidget* window = kv::widgetFromHandle(get(f.get(), "hWnd").toLong());
    QWidget* parent = window ? window->parentWidget() : nullptr;
    if (!parent) return;
    for (QWidget* w = parent; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QMdiArea*>(w)) {
            if (Shift & kv::vbShiftMask) area->activatePreviousSubWindow();
            else area->activateNextSubWindow();
            break;
        }
    }
    KeyCode = 0;
}

void QDFormFunctions::HandleF2Key(kv::ObjectRef& frm) {
    QObject* form = frm.get();
    for (const kv::ObjectRef& ref : controlsOf(form)) {
        QObject* control = ref.get();
        bool found = false;
        kv::resumeNext([&] {
            const kv::ObjectRef active = get(form, "ActiveControl").toObject();
            found = active && isLookupOf(control, active.get());
        });
        if (!found) continue;
        if (VB::typeOfIs(control, QStringLiteral("CommandButton"))) {
            if (kv::resumeNext([&] { let(control, "Value", kv::Variant(true)); })) return;
            continue;
        }
        // An image: the form's click handler of the image, then its F2Key.
        const QString name = get(control, "Name").toString();
        const QString clickHandler = name + QStringLiteral("_Click");
        kv::Variant index;
        const bool hasIndex = kv::resumeNext([&] { index = get(control, "Index"); });
        if (hasIndex) kv::resumeNext([&] { kv::callMethod(form, clickHandler, {index}); });
        const bool called =
            hasIndex && kv::resumeNext([&] { kv::callMethod(form, QStringLiteral("F2Key"), {index, kv::Variant(name)}); });
        if (called) return;
        kv::resumeNext([&] { kv::callMethod(form, clickHandler); });
        if (kv::resumeNext([&] {
                kv::callMethod(form, QStringLiteral("F2Key"), {kv::Variant(int32_t(-1)), kv::Variant(name)});
            }))
            return;
    }
}

void QDFormFunctions::ClearAllFields(const kv::ObjectRef& frm) {
    for (const kv::ObjectRef& ref : controlsOf(frm.get())) {
        QObject* control = ref.get();
        if (VB::typeOfIs(control, QStringLiteral("ComboBox")) || VB::typeOfIs(control, QStringLiteral("Label")))
            continue;
        kv::resumeNext([&] {
            if (get(control, "Tag").toString() == QLatin1String("No")) return;
            let(control, "Text", kv::Variant(QString()));
            let(control, "Value", kv::Variant(int32_t(0)));
        });
    }
}

short QDControlFunctions::FillCheckBox(kv::ObjectRef& chk, bool booleanvalue) {
    kv::invoke(chk.get(), QString(), kv::vbLet, {kv::Variant(int32_t(booleanvalue ? 1 : 0))});
    return 0;
}

bool QDControlFunctions::ReadCheckbox(const kv::ObjectRef& chk) {
    const int value = get(chk.get(), "Value").toLong();
    if (value == 0) return false;
    if (value != 1)
        kv::services().messageBox().show(QStringLiteral("tristate 3. zustand"), kv::vbOKOnly, QStringLiteral("KVHUtilities"));
    return true;
}

void QDControlFunctions::CboSel(kv::ObjectRef& cbo, const kv::Variant& data, const kv::Variant& selectWhat) {
    bool setText = false;
    CboSel(cbo, data, selectWhat, setText);
}

void QDControlFunctions::CboSel(kv::ObjectRef& cbo, const kv::Variant& data, const kv::Variant& selectWhat,
                                bool& setText) {
    QObject* combo = cbo.get();
    auto notFound = [&] {
        kv::resumeNext([&] { let(combo, "ListIndex", kv::Variant(int32_t(-1))); });
        kv::resumeNext([&] {
            if (get(combo, "Style").toLong() != 2) let(combo, "Text", kv::Variant(QString()));
        });
    };
    int what = 0;
    kv::resumeNext([&] { what = selectWhat.toLong(); });
    int count = 0;
    switch (what) {
    case selIndex:
        kv::resumeNext([&] { let(combo, "ListIndex", data.isNumeric() ? kv::Variant(data.toLong()) : kv::Variant(int32_t(-1))); });
        return;
    case selItemData:
        kv::resumeNext([&] { count = get(combo, "ListCount").toLong(); });
        for (int i = 0; i < count && data.isNumeric(); ++i) {
            bool match = false;
            kv::resumeNext([&] {
                match = kv::invoke(combo, QStringLiteral("ItemData"), kv::vbGet, {kv::Variant(int32_t(i))}).toLong() ==
                        data.toLong();
            });
            if (match) {
                kv::resumeNext([&] { let(combo, "ListIndex", kv::Variant(int32_t(i))); });
                return;
            }
        }
        notFound();
        return;
    case selList:
        kv::resumeNext([&] { count = get(combo, "ListCount").toLong(); });
        for (int i = 0; i < count; ++i) {
            bool match = false;
            kv::resumeNext([&] {
                match = kv::invoke(combo, QStringLiteral("List"), kv::vbGet, {kv::Variant(int32_t(i))}) == data;
            });
            if (match) {
                kv::resumeNext([&] { let(combo, "ListIndex", kv::Variant(int32_t(i))); });
                return;
            }
        }
        if (setText) kv::resumeNext([&] { let(combo, "Text", data); });
        kv::resumeNext([&] { let(combo, "ListIndex", kv::Variant(int32_t(-1))); });
        return;
    case SelText:
        kv::resumeNext([&] { let(combo, "ListIndex", kv::Variant(int32_t(-1))); });
        kv::resumeNext([&] { let(combo, "Text", data); });
        return;
    default:
        notFound();
    }
}

kv::Variant QDControlFunctions::CboGet(const kv::ObjectRef& cbo, const kv::Variant& getWhat, bool getAsNumber) {
    QObject* combo = cbo.get();
    kv::Variant result(QStringLiteral("0"));
    switch (getWhat.toLong()) {
    case selIndex: result = get(combo, "ListIndex"); break;
    case selItemData:
    case selList: {
        const int index = get(combo, "ListIndex").toLong();
        if (index >= 0)
            result = kv::invoke(combo, getWhat.toLong() == selItemData ? QStringLiteral("ItemData") : QStringLiteral("List"),
                                kv::vbGet, {kv::Variant(int32_t(index))});
        break;
    }
    case SelText: result = get(combo, "Text"); break;
    default: break;
    }
    kv::Variant converted;
    kv::resumeNext([&] { converted = getAsNumber ? kv::Variant(result.toLong()) : kv::Variant(result.toString()); });
    return converted;
}

}  // namespace KVHUtilities
