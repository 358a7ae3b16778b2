// KVMenuRibbon over the ribbon command bars: old command ids, the eight
// lookups and their weights, the saved state of six commands, layouts,
// tabs and groups, empty groups, the start menu's copies and popup menus.
#include "core/KVMenuRibbon.h"
#include "platform/controls/CommandBars.h"
#include "platform/controls/ControlsTesting.h"
#include "platform/services/RegistryStore.h"
#include "platform/services/Services.h"
#include "platform/services/TestDoubles.h"
#include "support/TestSupport.h"

#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using namespace KVHCore;
using namespace XtremeCommandBars;
using kv::Variant;

namespace {

// The host's main form answering GetMenuControl itself.
class MainForm : public QObject {
    Q_OBJECT
public:
    QVector<QVector<Variant>> calls;
    Q_INVOKABLE short GetMenuControl(short& id, int& what, kv::Variant& value) {
        calls.append({Variant(id), Variant(int32_t(what)), value});
        return 42;
    }
};

class KVMenuRibbonTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::RegistryStore::setDefaultFile(dir.file(QStringLiteral("registry.db")));
        // The pool of commands.
        pool = bars.CreateDesignerControls();
        for (int id : {1085, 1083, 1084, 1089, 1087, 1086}) pool->Add(xtpControlButton, id, QStringLiteral("Cmd %1").arg(id));
        pool->Add(xtpControlButton, 7778, QStringLiteral("Pool und Leiste"));
        CommandBarControl* edit = pool->Add(xtpControlPopup, 1266, QStringLiteral("Bearbeiten"));
        edit->subBar()->controls()->Add(xtpControlButton, 5001, QStringLiteral("Suchen"));
        edit->subBar()->controls()->Add(xtpControlButton, 5002, QStringLiteral("Ersetzen"));
        CommandBarControl* online = pool->Add(xtpControlPopup, 1270, QStringLiteral("Lieferanten online"));
        online->subBar()->controls()->Add(xtpControlButton, 5101, QStringLiteral("Bestellen"));

        // The ribbon: tab "Start" with a document group and the start menu.
        ribbon = bars.AddRibbonBar();
        RibbonTab* start = ribbon->InsertTab(0, QStringLiteral("Start"), 100);
        RibbonGroup* beleg = start->AddGroup(QStringLiteral("Beleg"), 1296);
        save = beleg->Add(xtpControlButton, 1085, QStringLiteral("Speichern"));
        beleg->Add(xtpControlButton, 1083, QStringLiteral("Neu"));
        beleg->Add(xtpControlButton, 1084, QStringLiteral("Drucken"));
        CommandBarControl* more = beleg->Add(xtpControlPopup, 1300, QStringLiteral("Mehr"));
        more->subBar()->controls()->Add(xtpControlButton, 6001, QStringLiteral("Versteckt"));
        startMenu = start->AddGroup(QStringLiteral("Startmenü"), 1318);
        saveCopy = startMenu->Add(xtpControlButton, 9001, QStringLiteral("SPEICHERN"));
        RibbonTab* extras = ribbon->InsertTab(1, QStringLiteral("Extras"), 1085);
        RibbonGroup* tools = extras->AddGroup(QStringLiteral("Werkzeuge"), 1085);
        tools->Add(xtpControlButton, 1089, QStringLiteral("Optionen"));
        tools->Add(xtpControlButton, 1087, QStringLiteral("Export"));
        tools->Add(xtpControlButton, 1086, QStringLiteral("Import"));
        // A plain tool bar.
        CommandBar* standard = bars.Add(QStringLiteral("Standard"), xtpBarTop);
        standard->controls()->Add(xtpControlButton, 7777, QStringLiteral("Nur Leiste"));
        standard->controls()->Add(xtpControlButton, 7778, QStringLiteral("Pool und Leiste"));

        kv::ObjectRef ref = kv::borrow(&bars);
        menu.setRibbonMenueCommandbar(ref);
    }
    void TearDown() override { kv::RegistryStore::setDefaultFile(QString()); }

    kvtest::TempDir dir;
    kv::ServiceScope<kv::ScriptedMessageBox> box;
    CommandBars bars;
    CommandBarControls* pool = nullptr;
    RibbonBar* ribbon = nullptr;
    CommandBarControl* save = nullptr;
    CommandBarControl* saveCopy = nullptr;
    RibbonGroup* startMenu = nullptr;
    KVMenuRibbon menu;
};

TEST_F(KVMenuRibbonTest, GetMenuControlxWeighsTheLookupsThatFindTheId) {
    struct Case {
        short id;
        short expected;
        const char* where;
    } cases[] = {
        {7777, 34, "a plain bar only: command bars plain and deep"},
        {7778, 1, "pool and plain bar: the deep pool lookup sets 1"},
        {1084, 5, "pool and ribbon: 1 after the pool, 4 for the ribbon's deep find"},
        {6001, 52, "a ribbon sub-menu only: the deep finds"},
        {1300, 66, "on the ribbon, not in the pool: 2+4+8+16+32+4"},
        {6002, 0, "nowhere"},
        {4074, 0, "an old id that maps to 0"},
        {4114, 5, "an old id: 1084"},
    };
    for (const Case& c : cases) EXPECT_EQ(menu.GetMenuControlx(c.id, 99, Variant(true)), c.expected) << c.where;
}

TEST_F(KVMenuRibbonTest, DisablingAnOldCommandReachesEveryCopyGroupTabAndStartMenu) {
    EXPECT_EQ(menu.GetMenuControlx(4113, kvEnabled, Variant(false)), 5);
    EXPECT_FALSE(pool->find(0, 1085, false, false)->Enabled());
    EXPECT_FALSE(save->Enabled());
    EXPECT_FALSE(ribbon->FindGroup(1085)->Enabled());
    EXPECT_FALSE(ribbon->FindTab(1085)->Enabled());
    EXPECT_FALSE(saveCopy->Enabled());  // the start menu's copy, found by caption
    menu.MenuEnabled(Variant(int16_t(4113)));
    EXPECT_TRUE(save->Enabled());
    EXPECT_TRUE(saveCopy->Enabled());
    EXPECT_TRUE(ribbon->FindTab(1085)->Enabled());

    menu.MenuEnabled(Variant(int16_t(4074)));  // maps to 0: nothing found, nothing changed
    menu.MenuCaption(Variant("1084"), QStringLiteral("Ausgabe"));
    EXPECT_EQ(ribbon->controls()->find(0, 1084, false, false)->Caption(), QStringLiteral("Ausgabe"));
}

TEST_F(KVMenuRibbonTest, MenuVisibleNeedsANumber) {
    EXPECT_EQ(menu.MenuVisible(Variant("Speichern")), 0);
    EXPECT_EQ(menu.MenuInvisible(Variant("1084")), 5);
    EXPECT_FALSE(ribbon->controls()->find(0, 1084, false, false)->Visible());
    EXPECT_EQ(ribbon->controls()->find(0, 1084, false, false)->Tag(), QStringLiteral("VFalsch"));
    EXPECT_EQ(menu.MenuVisible(Variant(int32_t(1084))), 5);
    EXPECT_EQ(ribbon->controls()->find(0, 1084, false, false)->Tag(), QStringLiteral("VWahr"));
}

TEST_F(KVMenuRibbonTest, TheMainFormAnswersWithTheIdAsGiven) {
    MainForm form;
    kv::ObjectRef ref = kv::borrow(&form);
    menu.setFrmMain(ref);
    EXPECT_EQ(menu.MenuVisible(Variant(int16_t(4113))), 42);
    ASSERT_EQ(form.calls.size(), 1);
    EXPECT_EQ(form.calls[0][0], Variant(int16_t(4113)));
    EXPECT_EQ(form.calls[0][1], Variant(int32_t(kvVisible)));
    EXPECT_EQ(form.calls[0][2], Variant(true));
    EXPECT_TRUE(save->Visible());  // the form decides; no lookup of our own
}

TEST_F(KVMenuRibbonTest, SaveMenuAndLoadMenuUseTheSameSixCommands) {
    menu.SaveMenu();
    EXPECT_EQ(menu.savedState(), QStringLiteral("1|1|1|1|1|1"));
    menu.MenuDisabled(Variant(int16_t(4120)));  // field 2
    menu.SaveMenu();
    EXPECT_EQ(menu.savedState(), QStringLiteral("1|0|1|1|1|1"));
    menu.SetzeMenuAlleEnabled();
    EXPECT_TRUE(pool->find(0, 1083, false, false)->Enabled());
    menu.LoadMenu();  // the second command goes off again, the others on
    EXPECT_FALSE(pool->find(0, 1083, false, false)->Enabled());
    EXPECT_TRUE(pool->find(0, 1085, false, false)->Enabled());
    EXPECT_TRUE(menu.HasSavedMenu());
    EXPECT_TRUE(box->shown().isEmpty());
}

TEST_F(KVMenuRibbonTest, LoadMenuOfAShortStateStopsWithAMessage) {
    menu.SaveMenu();
    // A state of two fields only (as an older host may have kept it).
    const_cast<QString&>(menu.savedState()) = QStringLiteral("1|0");
    save->setEnabled(false);
    menu.LoadMenu();
    EXPECT_TRUE(save->Enabled());
    EXPECT_FALSE(pool->find(0, 1083, false, false)->Enabled());
    EXPECT_TRUE(pool->find(0, 1084, false, false)->Enabled());
    ASSERT_EQ(box->prompts().size(), 1);
    EXPECT_EQ(box->prompts()[0], QStringLiteral("loadmenue: 2 : Subscript out of range"));
}

TEST_F(KVMenuRibbonTest, BindingClearsTheSavedState) {
    menu.SaveMenu();
    menu.RibbonMenue(true);
    EXPECT_FALSE(menu.HasSavedMenu());
    menu.SaveMenu();
    kv::ObjectRef ref = kv::borrow(&bars);
    menu.setRibbonMenueCommandbar(ref);
    EXPECT_FALSE(menu.HasSavedMenu());
    menu.SaveMenu();
    menu.Init(ref, QString());
    EXPECT_FALSE(menu.HasSavedMenu());

    QObject other;
    kv::ObjectRef wrong = kv::borrow(&other);
    EXPECT_COM_ERROR(menu.setRibbonMenueCommandbar(wrong), kv::rt::TypeMismatch);
}

TEST_F(KVMenuRibbonTest, InitNeverSetsTheCommandBar) {
    KVMenuRibbon fresh;
    kv::ObjectRef ref = kv::borrow(&bars);
    EXPECT_NO_THROW(fresh.Init(ref, QString()));
    EXPECT_EQ(fresh.commandBar(), nullptr);
    EXPECT_NO_THROW(fresh.SaveStartupMenu());
    EXPECT_NO_THROW(fresh.LoadDefaultMenu());
    EXPECT_EQ(fresh.MenuVisible(Variant(int16_t(1085))), 0);
    EXPECT_TRUE(fresh.ISMenuControlEnabled(1085) == false);  // no command bar: an error, False
    EXPECT_EQ(fresh.Item(Variant("x")), nullptr);
}

TEST_F(KVMenuRibbonTest, LayoutsAreSavedUnderTheThreeTextsAndLoadedBack) {
    menu.SaveStartupMenu();
    menu.MenuDisabled(Variant(int16_t(4113)));
    ribbon->FindTab(100)->setCaption(QStringLiteral("Anders"));
    const int closes = CommandBarsTesting::popupClosings(bars);
    menu.LoadStartupMenu();
    EXPECT_EQ(CommandBarsTesting::popupClosings(bars), closes + 1);
    EXPECT_TRUE(save->Enabled());
    EXPECT_EQ(ribbon->FindTab(100)->Caption(), QStringLiteral("Start"));
    EXPECT_FALSE(kv::GetSetting(QStringLiteral("KVHandwerk_Gesamt 2000"), QStringLiteral("KVMenuRibbon"),
                                QStringLiteral("Layout RibbonCommand"))
                     .isEmpty());
    // The default layout is kept apart.
    menu.MenuDisabled(Variant(int16_t(4113)));
    menu.SaveDefaultMenu();
    menu.MenuEnabled(Variant(int16_t(4113)));
    menu.LoadDefaultMenu();
    EXPECT_FALSE(save->Enabled());
}

TEST_F(KVMenuRibbonTest, TabsAndGroups) {
    menu.SetVisibleTab(1085, false);
    EXPECT_FALSE(ribbon->FindTab(1085)->Visible());
    menu.SetVisibleTab2(1085, true);  // without effect
    EXPECT_FALSE(ribbon->FindTab(1085)->Visible());
    menu.SetCaptionTab(QStringLiteral("Werkzeug"), 1085, 1, 0);
    menu.SetCaptionTab(QStringLiteral("Tipp"), 1085, 0, 1);
    EXPECT_EQ(ribbon->FindTab(1085)->Caption(), QStringLiteral("Werkzeug"));
    EXPECT_EQ(ribbon->FindTab(1085)->ToolTip(), QStringLiteral("Tipp"));
    menu.SetEnabledGroup(1296, false);
    menu.SetVisibleGroup(1318, false);
    menu.SetCaptionGroup(QStringLiteral("Dokument"), 1296, 1, 1);
    EXPECT_FALSE(ribbon->FindGroup(1296)->Enabled());
    EXPECT_FALSE(startMenu->Visible());
    EXPECT_EQ(ribbon->FindGroup(1296)->Caption(), QStringLiteral("Dokument"));
    EXPECT_EQ(ribbon->FindGroup(1296)->ToolTip(), QStringLiteral("Dokument"));
    menu.SetVisibleTab(4711, false);  // unknown ids: nothing

    KVMenuRibbon unbound;
    EXPECT_COM_ERROR(unbound.SetVisibleTab(100, false), kv::rt::ObjectVariableNotSet);
    EXPECT_COM_ERROR(unbound.SetEmptyGroupsInvisible(), kv::rt::ObjectVariableNotSet);
}

TEST_F(KVMenuRibbonTest, EmptyAndAllHiddenTableGroupsAreHidden) {
    RibbonTab* extra = ribbon->InsertTab(2, QStringLiteral("Leer"), 300);
    RibbonGroup* empty = extra->AddGroup(QStringLiteral("Leer"), 1058);
    RibbonGroup* hidden = extra->AddGroup(QStringLiteral("Versteckt"), 1059);
    hidden->Add(xtpControlButton, 8001, QStringLiteral("A"));
    hidden->Add(xtpControlButton, 8002, QStringLiteral("B"));
    RibbonGroup* outside = extra->AddGroup(QStringLiteral("Nicht in der Tabelle"), 4242);
    menu.MenuInvisible(Variant(int16_t(8001)));
    menu.MenuInvisible(Variant(int16_t(8002)));
    hidden->setVisible(true);
    menu.SetEmptyGroupsInvisible();
    EXPECT_FALSE(empty->Visible());
    EXPECT_FALSE(hidden->Visible());
    EXPECT_TRUE(outside->Visible());
    EXPECT_TRUE(ribbon->FindGroup(1296)->Visible());  // untagged items count as shown

    menu.MenuVisible(Variant(int16_t(8002)));
    menu.SetEmptyGroupsInvisible();
    EXPECT_TRUE(hidden->Visible());
}

TEST_F(KVMenuRibbonTest, AnEmptyTableGroupEndsTheStartMenuSearch) {
    // 1318 comes first in the table; an empty 1317 after it ends the search
    // before 1058, so the copy there keeps its state.
    startMenu->setCaption(QStringLiteral("x"));
    saveCopy->setCaption(QStringLiteral("Etwas anderes"));
    RibbonTab* extra = ribbon->InsertTab(2, QStringLiteral("Mehr"), 301);
    extra->AddGroup(QStringLiteral("Leer"), 1317);
    CommandBarControl* lateCopy = extra->AddGroup(QStringLiteral("Spät"), 1058)->Add(xtpControlButton, 9002,
                                                                                     QStringLiteral("Speichern"));
    menu.SucheStartMenuSetzeAbled(save, false);
    EXPECT_TRUE(lateCopy->Enabled());
    EXPECT_TRUE(saveCopy->Enabled());
    menu.SucheStartMenuSetzeAbled(nullptr, false);  // never raises
}

TEST_F(KVMenuRibbonTest, EnabledStateQueries) {
    EXPECT_TRUE(menu.ISMenuControlEnabled(1085));
    EXPECT_TRUE(menu.SetMenuControlEnabled(1085, false));
    EXPECT_FALSE(menu.ISMenuControlEnabled(1085));
    EXPECT_FALSE(save->Enabled());
    EXPECT_FALSE(menu.ISMenuControlEnabled(4242));  // nothing found
    bars.DeleteDesignerControls();
    EXPECT_TRUE(menu.ISMenuControlEnabled(1085));   // no pool: True
    EXPECT_TRUE(menu.SetMenuControlEnabled(1085, true));
    EXPECT_FALSE(save->Enabled());                  // and nothing changed
    EXPECT_EQ(menu.GetMenuControlx(1085, kvEnabled, Variant(true)), 0);
}

QList<int> popupIds(QObject* bar) {
    QList<int> ids;
    for (CommandBarControl* c : qobject_cast<CommandBar*>(bar)->controls()->list()) ids << c->Id();
    return ids;
}

TEST_F(KVMenuRibbonTest, TrackPopupBuildsTheEditMenuOnOneReusedBar) {
    bars.show();
    menu.TrackPopup(QStringLiteral("MNUEDIT"), 0, 0);
    QObject* popup = menu.popupBar();
    ASSERT_NE(popup, nullptr);
    const int barCount = bars.Count();
    EXPECT_EQ(popupIds(popup), (QList<int>{1110, 1213, 1214, 1215, 1216, 1217, 1218, 1219, 1224, 1225, 1226, 1227,
                                           5001, 5002}));
    auto* basket = qobject_cast<CommandBar*>(popup)->controls()->list()[0];
    ASSERT_NE(basket->subBar(), nullptr);
    EXPECT_EQ(basket->subBar()->controls()->Count(), 7);
    const CommandBarControl* take = basket->subBar()->controls()->list()[1];
    EXPECT_EQ(take->Caption(), QStringLiteral("&Übernehme in Sammelkorb"));
    EXPECT_EQ(take->DescriptionText(), QStringLiteral("Übernehme in Sammelkorb"));
    EXPECT_TRUE(basket->subBar()->controls()->list()[3]->BeginGroup());
    EXPECT_EQ(qobject_cast<CommandBar*>(popup)->controls()->list()[1]->DescriptionText(), QStringLiteral("Ausschneiden"));

    QMenu* shown = qobject_cast<CommandBar*>(popup)->popupMenu();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->actions()[0]->text(), QStringLiteral("Sammelkorb"));
    QTest::keyClick(shown, Qt::Key_Escape);
    EXPECT_FALSE(shown->isVisible());

    menu.TrackPopup(QStringLiteral("mnuEditBel"), 0, 0);
    EXPECT_EQ(menu.popupBar(), popup);
    EXPECT_EQ(bars.Count(), barCount);
    const QList<int> ids = popupIds(popup);
    EXPECT_FALSE(ids.contains(1224));
    EXPECT_TRUE(ids.contains(1268));
    EXPECT_TRUE(ids.contains(1269));

    menu.TrackPopup(QStringLiteral("mnuLieferOnline"), 0, 0);
    EXPECT_EQ(popupIds(popup), QList<int>{5101});
    const int shows = CommandBarsTesting::popupsShown(*qobject_cast<CommandBar*>(popup));
    menu.TrackPopup(QStringLiteral("mnuUnbekannt"), 0, 0);  // id 0: no anchor, nothing shown
    EXPECT_EQ(CommandBarsTesting::popupsShown(*qobject_cast<CommandBar*>(popup)), shows);
}

TEST_F(KVMenuRibbonTest, HostsCallItLateBound) {
    kv::ObjectRef made = kv::createObject(QStringLiteral("kvhcore.kvmenuribbon"));
    QObject* ribbonMenu = made.get();
    kv::invoke(ribbonMenu, QStringLiteral("RibbonMenueCommandbar"), kv::vbSet, {Variant(kv::borrow(&bars))});
    EXPECT_EQ(kv::invoke(ribbonMenu, QStringLiteral("MenuInvisible"), kv::vbMethod, {Variant(int16_t(1084))}),
              Variant(int16_t(5)));
    EXPECT_EQ(kv::invoke(ribbonMenu, QStringLiteral("HasSavedMenu"), kv::vbGet), Variant(false));
    EXPECT_TRUE(kv::invoke(ribbonMenu, QStringLiteral("Item"), kv::vbGet, {Variant("x")}).isNothing());
    EXPECT_FALSE(ribbon->controls()->find(0, 1084, false, false)->Visible());
}

TEST_F(KVMenuRibbonTest, TheRibbonShowsTabsGroupsAndRunsCommandsOnClick) {
    bars.resize(600, 120);
    bars.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
    QStringList executed;
    QObject::connect(&bars, &CommandBars::Execute, &bars, [&executed](QObject* c) {
        executed << static_cast<CommandBarControl*>(c)->Caption();
    });
    menu.SetVisibleTab(1085, false);
    QTabBar* tabs = bars.tabBar();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_FALSE(tabs->isTabVisible(1));
    auto* button = qobject_cast<QToolButton*>(bars.controlWidget(1085));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(executed, QStringList{"Speichern"});
    menu.MenuDisabled(Variant(int16_t(4113)));
    button = qobject_cast<QToolButton*>(bars.controlWidget(1085));
    EXPECT_FALSE(button->isEnabled());
    save->Execute();  // a disabled command does not run
    EXPECT_EQ(executed.size(), 1);
}

}  // namespace

#include "ribbon_test.moc"
