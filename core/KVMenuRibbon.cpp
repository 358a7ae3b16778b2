#include "core/KVMenuRibbon.h"

#include "core/MMenu.h"
#include "platform/controls/ControlSupport.h"
#include "platform/object/ComError.h"
#include "platform/object/Regional.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"

namespace KVHCore {

KV_REGISTER_CLASS(KVMenuRibbon, "KVHCore.KVMenuRibbon", "");

namespace {

// Dispatch ids of the command bars (see the control).
enum : int {
    BarsAddBar = 2,
    BarsRibbon = 4,
    BarsSaveLayout = 13,
    BarsLoadLayout = 14,
    BarsFind = 16,
    BarsDesignerControls = 27,
    BarsBeforeLoad = 41,
    PopupControls = 2,
    PopupShow = 6,
    RibbonFind = 11,
    RibbonControls = 109,
    RibbonFindTab = 111,
    RibbonFindGroup = 112,
    ControlsItem = 0,
    ControlsAdd = 2,
    ControlsFind = 4,
    ControlsDeleteAll = 5,
    CtlBeginGroup = 3,
    CtlCaption = 4,
    CtlId = 6,
    CtlTag = 8,
    CtlHint = 10,
    CtlVisible = 12,
    CtlEnabled = 13,
    CtlChecked = 14,
    CtlCopy = 20,
    CtlSubBar = 50,
    TabCaption = 1,
    TabVisible = 8,
    TabEnabled = 9,
    TabToolTip = 10,
    GroupItem = 0,
    GroupCount = 1,
    GroupCaption = 6,
    GroupVisible = 10,
};

const QString kLayoutApp = QStringLiteral("KVHandwerk_Gesamt 2000");
const QString kLayoutSection = QStringLiteral("KVMenuRibbon");
const QString kStartupLayout = QStringLiteral("RibbonCommand");
const QString kDefaultLayout = QStringLiteral("RibbonCommandDefault");
const QString kHidden = QStringLiteral("VFalsch");

kv::Variant I(int32_t v) { return kv::Variant(v); }
kv::Variant S(int16_t v) { return kv::Variant(v); }
kv::Variant T(const QString& v) { return kv::Variant(v); }
const kv::Variant& M() {
    static const kv::Variant missing = kv::Variant::missing();
    return missing;
}

kv::Variant disp(QObject* o, int dispId, kv::CallType type, QVector<kv::Variant> args = {}) {
    return kv::invokeDispId(o, dispId, type, args);
}
QObject* obj(const kv::Variant& v) { return v.isObject() ? v.qobject() : nullptr; }

// A find call with the type left out: plain, or through the sub-menus.
QObject* findIn(QObject* where, int dispId, int id, bool deep) {
    return deep ? obj(disp(where, dispId, kv::vbMethod, {M(), I(id), M(), kv::Variant(true)}))
                : obj(disp(where, dispId, kv::vbMethod, {M(), I(id)}));
}

// A group of the table and its number of controls; false when the group is
// missing or cannot be read (the caller goes on with the next one).
bool readTableGroup(QObject* ribbon, int32_t id, QObject*& group, int& count) {
    group = nullptr;
    kv::resumeNext([&] { group = obj(disp(ribbon, RibbonFindGroup, kv::vbMethod, {I(id)})); }, kv::OnError::LeaveErr);
    return group && kv::resumeNext([&] { count = disp(group, GroupCount, kv::vbGet).toLong(); }, kv::OnError::LeaveErr);
}

}  // namespace

const QVector<int32_t>& KVMenuRibbon::groupTable() {
    static const QVector<int32_t> table = {
        1318, 1317, 1058, 1059, 1296, 1063, 1060, 1289, 1290, 1310, 1309, 1305, 1308, 1304, 1306, 1307,
        1316, 1322, 1324, 1320, 1323, 1311, 1315, 1293, 1119, 1291, 1121, 1057, 1294, 1040, 1325, 1298,
        1300, 1297, 1301, 1299, 1118, 1335, 1127, 1128, 1142, 1137, 1148, 1295, 1147, 1146, 1292, 1313,
        1314, 1312, 135,  1357, 1358, 1356, 1354, 1349, 1351, 1350, 1352, 1353, 1346, 1345, 1372, 1371,
        1363, 1359, 1360, 1361, 1364, 1362, 1369, 1365, 1370, 1368, 1373, 1374, 1366, 1367};
    return table;
}

// Field 2 stands for old command 4120 (ribbon control 1083) when saving and
// when loading, so that a saved state comes back as it was saved.
const QVector<int16_t>& KVMenuRibbon::savedStateCommands() {
    static const QVector<int16_t> ids = {4113, 4120, 4114, 4111, 4108, 11111};
    return ids;
}

const QVector<int16_t>& KVMenuRibbon::savedStateControls() {
    static const QVector<int16_t> ids = {1085, 1083, 1084, 1089, 1087, 1086};
    return ids;
}

int16_t KVMenuRibbon::MapOldCommandId(int16_t id) {
    switch (id) {
    case 4074: return 0;
    case 4075: return 0;
    case 4077: return 1053;
    case 4078: return 1049;
    case 4079: return 1051;
    case 4080: return 1052;
    case 4108: return 1087;
    case 4111: return 1089;
    case 4113: return 1085;
    case 4114: return 1084;
    case 4118: return 1216;
    case 4119: return 0;
    case 4120: return 1083;
    case 11111: return 1086;
    default: return id;
    }
}

KVMenuRibbon::KVMenuRibbon(QObject* parent) : QObject(parent) { SetzeMenuAlleEnabled(); }

KVMenuRibbon::~KVMenuRibbon() = default;

QObject* KVMenuRibbon::bars() const { return m_commandBar.get(); }
QObject* KVMenuRibbon::ribbonBar() const { return obj(disp(bars(), BarsRibbon, kv::vbGet)); }
QObject* KVMenuRibbon::findTab(int id) const { return obj(disp(ribbonBar(), RibbonFindTab, kv::vbMethod, {I(id)})); }
QObject* KVMenuRibbon::findGroup(int id) const {
    return obj(disp(ribbonBar(), RibbonFindGroup, kv::vbMethod, {I(id)}));
}

QString KVMenuRibbon::visibilityTag(const kv::Variant& value) {
    // The value as the regional settings spell it: a Boolean in German is
    // "Wahr" or "Falsch".
    if (value.varType() == kv::vbBoolean) {
        const bool german = kv::regionalLocale().language() == QLocale::German;
        return QStringLiteral("V") + (value.rawBool() ? (german ? QStringLiteral("Wahr") : QStringLiteral("True"))
                                                      : (german ? QStringLiteral("Falsch") : QStringLiteral("False")));
    }
    return QStringLiteral("V") + value.toString();
}

// ---- binding

void KVMenuRibbon::RibbonMenue(bool) {
    SetzeMenuAlleEnabled();
    m_savedState.clear();
}

void KVMenuRibbon::setRibbonMenueCommandbar(kv::ObjectRef& bar) {
    kv::requireInterface(bar.get(), QString::fromLatin1(CommandBarsInterface));
    m_commandBar.reset(bar);
    SetzeMenuAlleEnabled();
    m_savedState.clear();
}

void KVMenuRibbon::setFrmMain(kv::ObjectRef& form) { m_mainForm.reset(form); }

void KVMenuRibbon::InitOnceAtProgramStart(kv::ObjectRef& Gcomandbar, const QString& progidresourcedll,
                                          kv::ObjectRef& pSammelkorbManagerObj) {
    kv::requireInterface(Gcomandbar.get(), QString::fromLatin1(CommandBarsInterface));
    m_commandBar.reset(Gcomandbar);
    MMenu::state().basketManager.reset(pSammelkorbManagerObj);
    LocalizeRibbon();
    MMenu::createResourceComponent(progidresourcedll);
    SaveDefaultMenu();
    SaveStartupMenu();
}

void KVMenuRibbon::Init(kv::ObjectRef&, const QString& progidresourcedll) {
    if (!progidresourcedll.isEmpty()) MMenu::createResourceComponent(progidresourcedll);
    LocalizeRibbon();
    SaveDefaultMenu();
    SaveStartupMenu();
    m_savedState.clear();
}

// ---- layouts (every error ignored)

void KVMenuRibbon::SaveStartupMenu() {
    kv::resumeNext([&] { disp(bars(), BarsSaveLayout, kv::vbMethod, {T(kStartupLayout), T(kLayoutApp), T(kLayoutSection)}); }, kv::OnError::LeaveErr);
}

void KVMenuRibbon::LoadStartupMenu() {
    kv::resumeNext([&] { disp(bars(), BarsBeforeLoad, kv::vbMethod); }, kv::OnError::LeaveErr);
    kv::resumeNext([&] { disp(bars(), BarsLoadLayout, kv::vbMethod, {T(kStartupLayout), T(kLayoutApp), T(kLayoutSection)}); }, kv::OnError::LeaveErr);
}

void KVMenuRibbon::SaveDefaultMenu() {
    kv::resumeNext([&] { disp(bars(), BarsSaveLayout, kv::vbMethod, {T(kDefaultLayout), T(kLayoutApp), T(kLayoutSection)}); }, kv::OnError::LeaveErr);
}

void KVMenuRibbon::LoadDefaultMenu() {
    kv::resumeNext([&] { disp(bars(), BarsBeforeLoad, kv::vbMethod); }, kv::OnError::LeaveErr);
    kv::resumeNext([&] { disp(bars(), BarsLoadLayout, kv::vbMethod, {T(kDefaultLayout), T(kLayoutApp), T(kLayoutSection)}); }, kv::OnError::LeaveErr);
}

// ---- saved state

void KVMenuRibbon::SaveMenu() {
    QString built;
    try {
        const auto& controls = savedStateControls();
        for (int i = 0; i < controls.size(); ++i) {
            if (i > 0) built += QLatin1Char('|');
            built += ISMenuControlEnabled(controls[i]) ? QLatin1Char('1') : QLatin1Char('0');
        }
        m_savedState = built;
    } catch (const kv::ComError& e) {
        kv::MsgBox(QStringLiteral("Savemenue : ") + built + e.description(), kv::vbOKOnly);
    }
}

void KVMenuRibbon::LoadMenu() {
    if (m_savedState.isEmpty()) return;
    const QStringList fields = m_savedState.split(QLatin1Char('|'));
    const auto& commands = savedStateCommands();
    for (int i = 0; i < commands.size(); ++i) {
        try {
            if (i >= fields.size()) kv::raiseRuntime(kv::rt::SubscriptOutOfRange);
            if (fields[i] == QLatin1String("1")) MenuEnabled(S(commands[i]));
            else MenuDisabled(S(commands[i]));
        } catch (const kv::ComError& e) {
            kv::MsgBox(QStringLiteral("loadmenue: ") + QString::number(i) + QStringLiteral(" : ") + e.description(),
                       kv::vbOKOnly);
            return;
        }
    }
}

void KVMenuRibbon::SetzeMenuAlleEnabled() {
    try {
        for (int16_t id : savedStateCommands()) MenuEnabled(S(id));
    } catch (const kv::ComError& e) {
        kv::MsgBox(QStringLiteral("loadmenue: ") + QStringLiteral(" : ") + e.description(), kv::vbOKOnly);
    }
}

// ---- item changes

short KVMenuRibbon::SetRibbonItemProperty(const kv::Variant& name, int what, const kv::Variant& value) {
    QObject* b = bars();
    if (!b) return 0;
    QObject* ribbon = nullptr;
    kv::resumeNext([&] { ribbon = obj(disp(b, BarsRibbon, kv::vbGet)); }, kv::OnError::LeaveErr);
    if (!ribbon) return 0;
    int16_t id = 0;
    if (!kv::resumeNext([&] { id = name.toInteger(); }, kv::OnError::LeaveErr)) return 0;
    short result = 0;
    kv::resumeNext([&] { result = GetMenuControl(id, what, value); }, kv::OnError::LeaveErr);
    return result;
}

short KVMenuRibbon::MenuVisible(const kv::Variant& name) { return SetRibbonItemProperty(name, kvVisible, kv::Variant(true)); }
short KVMenuRibbon::MenuInvisible(const kv::Variant& name) {
    return SetRibbonItemProperty(name, kvVisible, kv::Variant(false));
}
void KVMenuRibbon::MenuEnabled(const kv::Variant& name) { SetRibbonItemProperty(name, kvEnabled, kv::Variant(true)); }
void KVMenuRibbon::MenuDisabled(const kv::Variant& name) { SetRibbonItemProperty(name, kvEnabled, kv::Variant(false)); }
void KVMenuRibbon::MenuChecked(const kv::Variant& name) { SetRibbonItemProperty(name, kvChecked, kv::Variant(true)); }
void KVMenuRibbon::MenuUnChecked(const kv::Variant& name) { SetRibbonItemProperty(name, kvChecked, kv::Variant(false)); }
void KVMenuRibbon::MenuCaption(const kv::Variant& name, const QString& caption) {
    SetRibbonItemProperty(name, kvCaption, kv::Variant(caption));
}

QObject* KVMenuRibbon::Item(const kv::Variant&) const { return nullptr; }
void KVMenuRibbon::WriteMenu(const QString&, const QString&) {}
void KVMenuRibbon::ReadMenu(const QString&, const QString&) {}

short KVMenuRibbon::GetMenuControl(short id, int what, const kv::Variant& value) {
    if (QObject* form = m_mainForm.get()) {
        QVector<kv::Variant> args{S(id), I(what), value};
        return kv::invoke(form, QStringLiteral("GetMenuControl"), kv::vbMethod, args).toInteger();
    }
    return GetMenuControlx(id, what, value);
}

QObject* KVMenuRibbon::lookup(int n, int id, QObject* designer, QObject* ribbon) const {
    switch (n) {
    case 1: return findIn(designer, ControlsFind, id, false);
    case 2: return findIn(bars(), BarsFind, id, false);
    case 3: return findIn(ribbon, RibbonFind, id, false);
    case 4: return findIn(obj(disp(ribbon, RibbonControls, kv::vbGet)), ControlsFind, id, false);
    case 5: return findIn(obj(disp(ribbon, RibbonControls, kv::vbGet)), ControlsFind, id, true);
    case 6: return findIn(bars(), BarsFind, id, true);
    case 7: return findIn(designer, ControlsFind, id, true);
    case 8: return findIn(ribbon, RibbonFind, id, true);
    default: return nullptr;
    }
}

short KVMenuRibbon::GetMenuControlx(short id, int what, const kv::Variant& value) {
    const int16_t mapped = MapOldCommandId(id);
    short result = 0;
    QObject* designer = obj(disp(bars(), BarsDesignerControls, kv::vbGet));
    if (!designer) return 0;
    QObject* ribbon = obj(disp(bars(), BarsRibbon, kv::vbGet));

    // Lookup n and how a hit changes the result (0 = set to 1).
    static const int weights[9] = {0, 0, 2, 4, 8, 16, 32, 0, 4};
    QObject* startMenuControl = nullptr;
    for (int n = 1; n <= 8; ++n) {
        QObject* c = lookup(n, mapped, designer, ribbon);
        if (!c) continue;
        switch (what) {
        case kvVisible:
            disp(c, CtlVisible, kv::vbLet, {value});
            disp(c, CtlTag, kv::vbLet, {T(visibilityTag(value))});
            break;
        case kvEnabled: disp(c, CtlEnabled, kv::vbLet, {value}); break;
        case kvChecked: disp(c, CtlChecked, kv::vbLet, {value}); break;
        case kvCaption: disp(c, CtlCaption, kv::vbLet, {value}); break;
        default: break;
        }
        result = weights[n] == 0 ? short(1) : short(result + weights[n]);
        if (n == 8) startMenuControl = c;
    }

    switch (what) {
    case kvVisible: SetVisibleGroup(mapped, value.toBool()); break;
    case kvEnabled: SetEnabledGroup(mapped, value.toBool()); break;
    case kvCaption: SetCaptionGroup(value.toString(), mapped, 1, 1); break;
    default: break;
    }
    switch (what) {
    case kvVisible: SetVisibleTab(mapped, value.toBool()); break;
    case kvEnabled: SetEnabledTab(mapped, value.toBool()); break;
    case kvCaption: SetCaptionTab(value.toString(), mapped, 1, 1); break;
    default: break;
    }
    if (what == kvEnabled) SucheStartMenuSetzeAbled(startMenuControl, value.toBool());
    return result;
}

bool KVMenuRibbon::ISMenuControlEnabled(short NewID) {
    try {
        QObject* designer = obj(disp(bars(), BarsDesignerControls, kv::vbGet));
        if (!designer) return true;
        QObject* ribbon = obj(disp(bars(), BarsRibbon, kv::vbGet));
        for (int n = 1; n <= 6; ++n)
            if (QObject* c = lookup(n, NewID, designer, ribbon)) return disp(c, CtlEnabled, kv::vbGet).toBool();
        return false;
    } catch (const kv::ComError&) {
        return false;
    }
}

bool KVMenuRibbon::SetMenuControlEnabled(short NewID, bool value) {
    try {
        QObject* designer = obj(disp(bars(), BarsDesignerControls, kv::vbGet));
        if (!designer) return true;
        QObject* ribbon = obj(disp(bars(), BarsRibbon, kv::vbGet));
        for (int n = 1; n <= 8; ++n)
            if (QObject* c = lookup(n, NewID, designer, ribbon)) disp(c, CtlEnabled, kv::vbLet, {kv::Variant(value)});
        return true;
    } catch (const kv::ComError&) {
        return false;
    }
}

// ---- tabs and groups

void KVMenuRibbon::SetVisibleTab(int ID_TAB, bool Visible) {
    if (QObject* tab = findTab(ID_TAB)) disp(tab, TabVisible, kv::vbLet, {kv::Variant(Visible)});
}

void KVMenuRibbon::SetVisibleTab2(int, bool) {}

void KVMenuRibbon::SetEnabledTab(int ID_TAB, bool Enabled) {
    if (QObject* tab = findTab(ID_TAB)) disp(tab, TabEnabled, kv::vbLet, {kv::Variant(Enabled)});
}

void KVMenuRibbon::SetCaptionTab(const QString& CaptionStr, int ID_TAB, short CaptionJN, short ToolTippJN) {
    QObject* tab = findTab(ID_TAB);
    if (!tab) return;
    if (CaptionJN == 1) disp(tab, TabCaption, kv::vbLet, {T(CaptionStr)});
    if (ToolTippJN == 1) disp(tab, TabToolTip, kv::vbLet, {T(CaptionStr)});
}

void KVMenuRibbon::SetVisibleGroup(int ID_GROUP, bool Visible) {
    if (QObject* group = findGroup(ID_GROUP)) disp(group, GroupVisible, kv::vbLet, {kv::Variant(Visible)});
}

void KVMenuRibbon::SetEnabledGroup(int ID_GROUP, bool Enabled) {
    if (QObject* group = findGroup(ID_GROUP))
        kv::invoke(group, QStringLiteral("Enabled"), kv::vbLet, {kv::Variant(Enabled)});
}

void KVMenuRibbon::SetCaptionGroup(const QString& CaptionStr, int ID_GROUP, short CaptionJN, short ToolTippJN) {
    QObject* group = findGroup(ID_GROUP);
    if (!group) return;
    if (CaptionJN == 1) disp(group, GroupCaption, kv::vbLet, {T(CaptionStr)});
    if (ToolTippJN == 1) kv::invoke(group, QStringLiteral("ToolTip"), kv::vbLet, {T(CaptionStr)});
}

void KVMenuRibbon::SetEmptyGroupsInvisible() {
    // Only a missing command bar raises; every later failing step is skipped.
    QObject* ribbon = obj(disp(bars(), BarsRibbon, kv::vbGet));
    for (int32_t id : groupTable()) {
        QObject* group = nullptr;
        int count = 0;
        if (!readTableGroup(ribbon, id, group, count)) continue;
        bool anyShown = false;
        for (int i = 0; i < count && !anyShown; ++i) {
            QString tag = kHidden;  // an unreadable tag counts as hidden
            kv::resumeNext([&] {
                QObject* item = obj(disp(group, GroupItem, kv::vbGet, {I(i)}));
                tag = disp(item, CtlTag, kv::vbGet).toString();
            }, kv::OnError::LeaveErr);
            if (tag != kHidden) anyShown = true;
        }
        kv::resumeNext([&] { disp(group, GroupVisible, kv::vbLet, {kv::Variant(count > 0 && anyShown)}); }, kv::OnError::LeaveErr);
    }
}

void KVMenuRibbon::SucheStartMenuSetzeAbled(QObject* control, bool Enabled) {
    QString caption;
    int32_t controlId = 0;
    if (!control || !kv::resumeNext([&] {
            caption = kv::UCase(disp(control, CtlCaption, kv::vbGet).toString());
            controlId = disp(control, CtlId, kv::vbGet).toLong();
        }, kv::OnError::LeaveErr))
        return;
    QObject* ribbon = nullptr;
    kv::resumeNext([&] { ribbon = obj(disp(bars(), BarsRibbon, kv::vbGet)); }, kv::OnError::LeaveErr);
    for (int32_t id : groupTable()) {
        QObject* group = nullptr;
        int count = 0;
        if (!readTableGroup(ribbon, id, group, count)) continue;
        if (count == 0) return;
        for (int i = 0; i < count; ++i) {
            bool matched = false;
            kv::resumeNext([&] {
                QObject* item = obj(disp(group, GroupItem, kv::vbGet, {I(i)}));
                matched = kv::UCase(disp(item, CtlCaption, kv::vbGet).toString()) == caption ||
                          disp(item, CtlId, kv::vbGet).toLong() == controlId;
                if (matched) disp(item, CtlEnabled, kv::vbLet, {kv::Variant(Enabled)});
            }, kv::OnError::LeaveErr);
            if (matched) return;
        }
    }
}

// ---- context menus

namespace {

struct PopupRow {
    int parent;  // 0 the popup, 1 "Sammelkorb", 2 "Gliederung"
    int type;
    int id;
    const char* caption;
    const char* hint;  // nullptr: none; "" the caption
    bool beginGroup;
    int only;  // 0 always, 1 only for "mnuEdit", 2 not for "mnuEdit"
};

const PopupRow kEditRows[] = {
    {0, 3, 1110, "Sammelkorb", nullptr, false, 0},
    {1, 1, 1111, "&Sammelkorb anzeigen", "Sammelkorb anzeigen", false, 0},
    {1, 1, 1112, "&Übernehme in Sammelkorb", "Übernehme in Sammelkorb", false, 0},
    {1, 1, 1113, "Übernehme &alle in Sammelkorb", "Übernehme alle in Sammelkorb", false, 0},
    {1, 1, 1114, "&Einfügen aus Sammelkorb", "Einfügen aus Sammelkorb", true, 0},
    {1, 1, 1115, "Einfügen aus Sammelkorb mit Auswahl", "", false, 0},
    {1, 1, 1116, "Einfügen aus Sammelkorb mit löschen", "", false, 0},
    {1, 1, 1120, "Sammelkorb löschen", "", true, 0},
    {0, 1, 1213, "Ausschneiden", "", true, 0},
    {0, 1, 1214, "Kopieren", "", false, 0},
    {0, 1, 1215, "Einfügen", "", false, 0},
    {0, 1, 1216, "Alles auswählen", "", true, 0},
    {0, 1, 1217, "Inhalte kopieren", "", true, 0},
    {0, 1, 1218, "Inhalte einfügen", "", false, 0},
    {0, 3, 1219, "Gliederung", nullptr, true, 0},
    {2, 1, 1220, "Ebene &anzeigen", "Ebene anzeigen", false, 0},
    {2, 1, 1221, "Ebene &verbergen", "Ebene verbergen", false, 0},
    {2, 1, 1222, "Alles an&zeigen", "Alles anzeigen", true, 0},
    {2, 1, 1223, "Alles verber&gen", "Alles verbergen", false, 0},
    {0, 1, 1224, "Enzeldruck Aufkleber", "", true, 1},
    {0, 1, 1268, "Einzeldruck Kunden-Aufkleber", "", true, 2},
    {0, 1, 1269, "Einzeldruck Artikel-Aufkleber", "", false, 2},
    {0, 1, 1225, "Beleg auslagern Support", "", true, 0},
    {0, 1, 1226, "Beleg auslagern", "", true, 0},
    {0, 1, 1227, "Beleg einlagern", "", true, 0},
};

}  // namespace

void KVMenuRibbon::TrackPopup(const QString& Menuename, short, short) {
    int id = 0;
    if (Menuename.compare(QLatin1String("mnuLieferOnline"), Qt::CaseInsensitive) == 0) id = 1270;
    else if (Menuename.compare(QLatin1String("mnuEditBel"), Qt::CaseInsensitive) == 0 ||
             Menuename.compare(QLatin1String("mnuEdit"), Qt::CaseInsensitive) == 0)
        id = 1266;
    const bool plainEdit = Menuename.compare(QLatin1String("mnuEdit"), Qt::CaseInsensitive) == 0;

    QObject* designer = obj(disp(bars(), BarsDesignerControls, kv::vbGet));
    if (!designer) return;
    QObject* anchor = lookup(1, id, designer, nullptr);
    if (!anchor) return;

    // One popup bar per command bar, reused on every call.
    QObject* popup = m_popupBar.data();
    if (!popup || m_popupOwner.data() != bars()) {
        popup = obj(disp(bars(), BarsAddBar, kv::vbMethod, {T(QStringLiteral("Popup")), I(5)}));
        m_popupBar = popup;
        m_popupOwner = bars();
    }
    QObject* controls = obj(disp(popup, PopupControls, kv::vbGet));
    disp(controls, ControlsDeleteAll, kv::vbMethod);

    if (id == 1266) {
        QObject* subMenus[3] = {controls, nullptr, nullptr};
        for (const PopupRow& row : kEditRows) {
            if ((row.only == 1 && !plainEdit) || (row.only == 2 && plainEdit)) continue;
            QObject* target = subMenus[row.parent];
            if (!target) continue;  // its sub-menu could not be added
            const QString caption = QString::fromUtf8(row.caption);
            QObject* c = obj(disp(target, ControlsAdd, kv::vbMethod,
                                  {I(row.type), I(row.id), T(caption), I(-1), kv::Variant(false)}));
            if (row.type == 3) subMenus[row.id == 1110 ? 1 : 2] = c ? obj(disp(obj(disp(c, CtlSubBar, kv::vbGet)), PopupControls, kv::vbGet)) : nullptr;
            if (!c) continue;
            if (row.hint)
                disp(c, CtlHint, kv::vbLet, {T(*row.hint ? QString::fromUtf8(row.hint) : caption)});
            if (row.beginGroup) disp(c, CtlBeginGroup, kv::vbLet, {kv::Variant(true)});
        }
    }

    // The anchor's own sub-menu follows (for 1270 it is the whole menu).
    if (QObject* sub = obj(disp(anchor, CtlSubBar, kv::vbGet))) {
        QObject* subControls = obj(disp(sub, PopupControls, kv::vbGet));
        const int n = kv::invoke(subControls, QStringLiteral("Count"), kv::vbGet).toLong();
        QVector<QObject*> items;
        for (int i = 1; i <= n; ++i) items << obj(disp(subControls, ControlsItem, kv::vbGet, {I(i)}));
        for (QObject* c : items) disp(c, CtlCopy, kv::vbMethod, {kv::Variant(kv::borrow(popup))});
    }
    disp(popup, PopupShow, kv::vbMethod);
}

}  // namespace KVHCore
