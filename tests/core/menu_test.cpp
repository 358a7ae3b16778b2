// KVMenu over the classic bar (item changes by name and text id, layouts,
// the end of an instance), the thread's shared menu state, the host
// resource component's contract, and the bar control itself.
#include "core/Gallery.h"
#include "core/KVMenu.h"
#include "core/KVMenuRibbon.h"
#include "core/MMenu.h"
#include "platform/controls/ActiveBar.h"
#include "platform/controls/CommandBars.h"
#include "platform/controls/TreeListControl.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QFile>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <stdexcept>
#include <thread>

using namespace KVHCore;
using ActiveBarLibrary::ActiveBar;
using kv::Variant;

namespace kvtest {

// The host's resource component: 4113 "mnuSave", 4114 "mnuPrint", 9999 fails.
class ResDll : public QObject {
    Q_OBJECT
public:
    // thread_local, so each thread, including the std::thread in a later test, has its own call
    // log and creation count.
    static QVector<int>& calls() {
        thread_local QVector<int> c;
        return c;
    }
    static int& created() {
        thread_local int n = 0;
        return n;
    }
    ResDll() { ++created(); }
    // Any ivArgs other than an empty array raises TypeMismatch, so each call also checks that
    // callers pass no arguments. 9999 raises component error 77, and unknown ids return an empty
    // string.
    Q_INVOKABLE QString R(int Index, const kv::Variant& ivArgs) {
        calls() << Index;
        if (!ivArgs.isArray() || !ivArgs.arrayData()->items.isEmpty()) kv::raiseRuntime(kv::rt::TypeMismatch);
        if (Index == 9999) kv::raise(kv::componentError(77), QStringLiteral("KVBResDl"), QStringLiteral("kein Text"));
        if (Index == 4113) return QStringLiteral("mnuSave");
        if (Index == 4114) return QStringLiteral("mnuPrint");
        return QString();
    }
};
// Registers the class under the ProgID that the tests pass as kResDll, so the menu code can create
// it by name.
KV_REGISTER_CLASS(ResDll, "KVTest.ResDll", "");

class Basket : public QObject {
    Q_OBJECT
public:
    // showStatus counts before it may throw, so statusCalls also grows on calls that fail.
    int statusCalls = 0;
    bool fail = false;
    Q_INVOKABLE void showStatus() {
        ++statusCalls;
        if (fail) throw std::runtime_error("Sammelkorb nicht bereit");
    }
};

}  // namespace kvtest

namespace {

const QString kResDll = QStringLiteral("KVTest.ResDll");

// A form's bar: a menu bar with "Datei" (Speichern, Drucken), a tool bar,
// and a tool named "4113".
void buildBar(ActiveBar& bar) {
    auto* tools = bar.tools();
    // mnuFile opens the FileMenu band. That band holds Save, then Print with a separator in front
    // of it (AddTool's true), which gives three menu actions.
    auto* file = tools->Add(1, QStringLiteral("mnuFile"));
    file->setCaption(QStringLiteral("&Datei"));
    file->setSubBand(QStringLiteral("FileMenu"));
    auto* save = tools->Add(2, QStringLiteral("mnuSave"));
    save->setCaption(QStringLiteral("&Speichern"));
    save->setCategory(QStringLiteral("Datei"));
    save->setDescription(QStringLiteral("Speichert den Beleg"));
    save->setShortcutKey(83);  // S
    save->setShortcutShift(2);  // Ctrl
    auto* print = tools->Add(3, QStringLiteral("mnuPrint"));
    print->setCaption(QStringLiteral("&Drucken"));
    print->setCategory(QStringLiteral("Datei"));
    // A tool literally named "4113" lets the tests tell an Integer name from a Long text id.
    tools->Add(4, QStringLiteral("4113"))->setCaption(QStringLiteral("Numerisch"));
    auto* menu = bar.bands()->Add(QStringLiteral("MenuBar"));
    menu->setType(ActiveBarLibrary::Band::ddBTMenuBar);
    menu->AddTool(QStringLiteral("mnuFile"));
    auto* fileMenu = bar.bands()->Add(QStringLiteral("FileMenu"));
    fileMenu->setType(ActiveBarLibrary::Band::ddBTPopup);
    fileMenu->AddTool(QStringLiteral("mnuSave"));
    fileMenu->AddTool(QStringLiteral("mnuPrint"), true);
    auto* standard = bar.bands()->Add(QStringLiteral("Standard"));
    standard->setCaption(QStringLiteral("Standard"));
    standard->AddTool(QStringLiteral("mnuSave"));
    standard->AddTool(QStringLiteral("mnuPrint"));
    bar.RecalcLayout();
}

class KVMenuTest : public ::testing::Test {
protected:
    // Program start registers the bar and saves the startup and default layouts. The call log is
    // then cleared, so tests count only their own R calls.
    void SetUp() override {
        buildBar(bar);
        kv::ObjectRef barRef = kv::borrow(&bar);
        kv::ObjectRef basketRef = kv::borrow(&basket);
        starter = std::make_unique<KVMenu>();
        starter->InitOnceAtProgramStart(barRef, kResDll, basketRef);
        kvtest::ResDll::calls().clear();
    }
    // starter is reset before the thread state is replaced, so its end runs against the state it
    // was made with.
    void TearDown() override {
        starter.reset();
        MMenu::state() = MMenu::ThreadState();  // every test starts a fresh thread state
    }
    ActiveBarLibrary::Tool* tool(const char* name) { return bar.tools()->find(QString::fromUtf8(name)); }

    ActiveBar bar;
    kvtest::Basket basket;
    std::unique_ptr<KVMenu> starter;
};

// Both layouts are kept as Object variants in the thread state, next to the resource component.
TEST_F(KVMenuTest, ProgramStartRegistersTheBarAndSavesBothLayouts) {
    EXPECT_EQ(MMenu::registeredBar(), &bar);
    EXPECT_EQ(starter->bar(), &bar);
    EXPECT_EQ(bar.label(ActiveBar::LblTitle), QStringLiteral("Menü anpassen"));
    EXPECT_EQ(bar.label(ActiveBar::LblAlt), QStringLiteral("Alt"));
    EXPECT_EQ(bar.CustomizeTexts().count(QLatin1Char(';')), 24);  // 25 labels
    EXPECT_EQ(MMenu::state().startupLayout.typeName(), QStringLiteral("Object"));
    EXPECT_EQ(MMenu::state().defaultLayout.typeName(), QStringLiteral("Object"));
    EXPECT_NE(MMenu::state().resources, nullptr);
}

// A Long goes to R to find the item's name, so Long 4113 reaches mnuSave. An Integer with the same
// number is used as the name and reaches the tool "4113". Names compare without case.
TEST_F(KVMenuTest, ItemSettersFindToolsByNameOrTextId) {
    struct Case {
        Variant name;
        const char* tool;
    } cases[] = {
        {Variant("mnuPrint"), "mnuPrint"},
        {Variant("MNUPRINT"), "mnuPrint"},       // names ignore case
        {Variant(int32_t(4113)), "mnuSave"},     // a Long is a text id: R(4113) names the item
        {Variant(int16_t(4113)), "4113"},        // an Integer is the name itself
    };
    KVMenu menu;
    for (const Case& c : cases) {
        menu.MenuDisabled(c.name);
        EXPECT_FALSE(tool(c.tool)->Enabled()) << c.tool;
        menu.MenuEnabled(c.name);
        EXPECT_TRUE(tool(c.tool)->Enabled()) << c.tool;
        menu.MenuInvisible(c.name);
        EXPECT_FALSE(tool(c.tool)->Visible()) << c.tool;
        menu.MenuVisible(c.name);
        menu.MenuChecked(c.name);
        EXPECT_TRUE(tool(c.tool)->Checked()) << c.tool;
        menu.MenuUnChecked(c.name);
        menu.MenuCaption(c.name, QStringLiteral("Neu"));
        EXPECT_EQ(tool(c.tool)->Caption(), QStringLiteral("Neu")) << c.tool;
        EXPECT_EQ(menu.Item(c.name), tool(c.tool));
    }
    // Only the int32_t case consults R; the int16_t case with the same number never does.
    EXPECT_EQ(kvtest::ResDll::calls().count(4113), 8);  // seven setters and Item
}

// Comparing the whole layoutData before and after shows that no change at all was made.
TEST_F(KVMenuTest, UnknownNamesAndFailingTextIdsChangeNothingQuietly) {
    KVMenu menu;
    const QByteArray before = bar.layoutData();
    menu.MenuDisabled(Variant("mnuGibtEsNicht"));
    menu.MenuDisabled(Variant(int32_t(9999)));  // R fails: ignored
    menu.MenuDisabled(Variant(int32_t(1)));     // R gives "": no such item
    menu.MenuDisabled(Variant::null());
    EXPECT_EQ(bar.layoutData(), before);
    EXPECT_EQ(menu.Item(Variant("mnuGibtEsNicht")), nullptr);
    EXPECT_EQ(menu.Item(Variant(int32_t(9999))), nullptr);
}

// Each LoadMenu ends with one showStatus call on the basket registered at program start.
TEST_F(KVMenuTest, LoadMenuTakesTheSavedLayoutOrTheStartupLayout) {
    KVMenu menu;
    EXPECT_FALSE(menu.HasSavedMenu());
    menu.MenuDisabled(Variant("mnuSave"));
    menu.LoadMenu();  // nothing saved: the startup layout
    EXPECT_TRUE(tool("mnuSave")->Enabled());
    EXPECT_EQ(basket.statusCalls, 1);

    menu.MenuDisabled(Variant("mnuPrint"));
    menu.SaveMenu();
    EXPECT_TRUE(menu.HasSavedMenu());
    EXPECT_EQ(menu.savedLayout().typeName(), QStringLiteral("Object"));
    menu.MenuEnabled(Variant("mnuPrint"));
    menu.MenuCaption(Variant("mnuSave"), QStringLiteral("Sichern"));
    // The saved layout overrides both later changes: Print is disabled again and Save's caption is
    // "&Speichern" again.
    menu.LoadMenu();
    EXPECT_FALSE(tool("mnuPrint")->Enabled());
    EXPECT_EQ(tool("mnuSave")->Caption(), QStringLiteral("&Speichern"));
    EXPECT_EQ(basket.statusCalls, 2);

    menu.MenuEnabled(Variant("mnuPrint"));
    // LoadDefaultMenu loads the default layout saved at program start, where Print is enabled.
    menu.LoadDefaultMenu();
    EXPECT_TRUE(tool("mnuPrint")->Enabled());
}

// Visible, Enabled and Checked are stored apart: hiding a tool neither
// disables nor unchecks it, also across a saved layout.
TEST_F(KVMenuTest, HidingAToolKeepsItsEnabledAndCheckedState) {
    KVMenu menu;
    menu.MenuChecked(Variant("mnuPrint"));
    menu.MenuInvisible(Variant("mnuPrint"));
    EXPECT_FALSE(tool("mnuPrint")->Visible());
    EXPECT_TRUE(tool("mnuPrint")->Enabled());
    EXPECT_TRUE(tool("mnuPrint")->Checked());
    menu.SaveMenu();
    menu.MenuVisible(Variant("mnuPrint"));
    menu.LoadMenu();
    EXPECT_FALSE(tool("mnuPrint")->Visible());
    EXPECT_TRUE(tool("mnuPrint")->Enabled());
    EXPECT_TRUE(tool("mnuPrint")->Checked());
    menu.MenuVisible(Variant("mnuPrint"));
    EXPECT_TRUE(tool("mnuPrint")->Enabled());
    // The tool's own flag and its QAction must both report enabled after it shows again.
    EXPECT_TRUE(tool("mnuPrint")->action()->isEnabled());

    // A disabled tool stays disabled while hidden and after it shows again.
    menu.MenuDisabled(Variant("mnuSave"));
    menu.MenuInvisible(Variant("mnuSave"));
    menu.MenuVisible(Variant("mnuSave"));
    EXPECT_FALSE(tool("mnuSave")->Enabled());
    EXPECT_FALSE(tool("mnuSave")->action()->isEnabled());
    // The Enabled property read by name agrees with the C++ getter.
    EXPECT_EQ(kv::getProperty(tool("mnuPrint"), QStringLiteral("Enabled")), Variant(true));
}

// Ending a KVMenu reloads the startup layout and calls showStatus once. The count is reset inside
// the scope, so only that final call counts.
TEST_F(KVMenuTest, EndingAnInstanceRestoresTheStartupLayout) {
    {
        KVMenu menu;
        menu.MenuInvisible(Variant("mnuPrint"));
        menu.SaveMenu();
        menu.LoadMenu();  // the form's own layout
        EXPECT_FALSE(tool("mnuPrint")->Visible());
        basket.statusCalls = 0;
    }
    EXPECT_TRUE(tool("mnuPrint")->Visible());
    EXPECT_EQ(basket.statusCalls, 1);
}

TEST_F(KVMenuTest, TheEndOfAnInstanceNeverRaises) {
    auto menu = std::make_unique<KVMenu>();
    // A string in place of the layout object makes the load fail; the end of the instance swallows
    // the error and skips showStatus.
    MMenu::state().startupLayout = Variant("kein Layout");  // the load fails
    basket.statusCalls = 0;
    EXPECT_NO_THROW(menu.reset());
    EXPECT_EQ(basket.statusCalls, 0);  // the remaining steps are skipped
}

// showStatus throws on both calls, from LoadMenu and from the end of the instance. Neither
// exception escapes, and a count of 2 shows that both calls ran.
TEST_F(KVMenuTest, WhateverTheBasketManagerRaisesStaysWithIt) {
    basket.fail = true;
    basket.statusCalls = 0;
    auto menu = std::make_unique<KVMenu>();
    EXPECT_NO_THROW(menu->LoadMenu());
    EXPECT_NO_THROW(menu.reset());  // the end of an instance included
    EXPECT_EQ(basket.statusCalls, 2);
}

// Each case damages the written file in one place. ReadMenu must fail with 31037 and leave
// layoutData and Print's enabled state as they were, so the whole file is checked before anything
// is loaded.
TEST_F(KVMenuTest, ADamagedLayoutFileIsRefusedBeforeAnythingChanges) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("menu.layout"));
    KVMenu menu;
    menu.MenuDisabled(Variant("mnuPrint"));
    menu.WriteMenu(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    menu.MenuEnabled(Variant("mnuPrint"));
    const QByteArray before = bar.layoutData();

    struct Case {
        const char* what;
        const char* from;
        const char* to;
    } cases[] = {
        {"a tool without a name", "\"name\": \"mnuSave\"", "\"name\": \"\""},
        {"a band without a name", "\"name\": \"Standard\"", "\"name\": \"\""},
        {"a band type the bar does not know", "\"type\": 2", "\"type\": 7"},
        {"no layout at all", "ActiveBarLayout/1", "etwas anderes"},
    };
    for (const Case& c : cases) {
        QByteArray damaged = good;
        // Asserted first so that a change in the written format fails here, instead of replace
        // silently doing nothing.
        ASSERT_TRUE(damaged.contains(c.from)) << c.what;
        damaged.replace(c.from, c.to);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
        f.close();
        EXPECT_COM_ERROR(menu.ReadMenu(file), 31037);
        EXPECT_EQ(bar.layoutData(), before) << c.what;
        EXPECT_TRUE(tool("mnuPrint")->Enabled()) << c.what;
    }
}

// Reading a whole-bar file brings back a band that was removed, and reading one band restores that
// band's visibility. A missing file raises FileNotFound.
TEST_F(KVMenuTest, WriteAndReadMenuGoThroughAFile) {
    kvtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("menu.layout"));
    KVMenu menu;
    menu.MenuDisabled(Variant("mnuPrint"));
    menu.WriteMenu(file);  // no band: the whole bar
    menu.MenuEnabled(Variant("mnuPrint"));
    bar.bands()->Remove(Variant("Standard"));
    menu.ReadMenu(file);
    EXPECT_FALSE(tool("mnuPrint")->Enabled());
    ASSERT_NE(bar.bands()->find(QStringLiteral("Standard")), nullptr);

    menu.WriteMenu(file, QStringLiteral("Standard"));  // one band
    bar.bands()->find(QStringLiteral("Standard"))->setVisible(false);
    menu.ReadMenu(file, QStringLiteral("Standard"));
    EXPECT_TRUE(bar.bands()->find(QStringLiteral("Standard"))->Visible());
    EXPECT_COM_ERROR(menu.ReadMenu(dir.file(QStringLiteral("fehlt.layout"))), kv::rt::FileNotFound);
}

// Init registers and localizes the new bar for the thread, but an instance keeps the bar it was
// made with; only KVMenus made afterwards get the new one.
TEST_F(KVMenuTest, InitRegistersTheBarForLaterInstancesOnly) {
    ActiveBar second;
    buildBar(second);
    KVMenu early;
    kv::ObjectRef ref = kv::borrow(&second);
    early.Init(ref, QString());
    EXPECT_EQ(MMenu::registeredBar(), &second);
    EXPECT_EQ(early.bar(), &bar);  // its own bar stays
    EXPECT_EQ(second.label(ActiveBar::LblTitle), QStringLiteral("Menü anpassen"));
    KVMenu later;
    EXPECT_EQ(later.bar(), &second);

    QObject notABar;
    kv::ObjectRef wrong = kv::borrow(&notABar);
    EXPECT_COM_ERROR(early.Init(wrong, QString()), kv::rt::TypeMismatch);
}

// With no bar registered, Init still registers and localizes the bar, then fails with
// ObjectVariableNotSet before the startup layout is saved, so that layout stays empty.
TEST_F(KVMenuTest, AnInstanceWithoutBarFailsItsSavesWithError91) {
    MMenu::state() = MMenu::ThreadState();
    KVMenu orphan;  // made before any bar was registered
    kv::ObjectRef ref = kv::borrow(&bar);
    EXPECT_COM_ERROR(orphan.Init(ref, QString()), kv::rt::ObjectVariableNotSet);
    EXPECT_EQ(MMenu::registeredBar(), &bar);  // registered and localized before the failure
    EXPECT_TRUE(MMenu::state().startupLayout.isEmpty());
}

TEST_F(KVMenuTest, LoadMenuWithoutARegisteredBarDoesNothing) {
    // A thread of its own has no bar registered.
    kvtest::Basket threadBasket;
    bool hadBar = true;
    // The state is per thread, so the new thread sees no bar. Its LoadMenu then calls no
    // showStatus even though a basket is set; the join keeps threadBasket and hadBar alive for the
    // whole thread.
    std::thread([&] {
        KVMenu menu;
        hadBar = menu.bar() != nullptr;
        kv::ObjectRef basketRef = kv::borrow(&threadBasket);
        MMenu::state().basketManager.reset(basketRef);
        menu.LoadMenu();
    }).join();
    EXPECT_FALSE(hadBar);
    EXPECT_EQ(threadBasket.statusCalls, 0);
}

// ---- the host resource component

TEST_F(KVMenuTest, ResourceComponentIsCreatedByProgIdAndSharedByTheThread) {
    // created counts constructions of ResDll on this thread only.
    const int before = kvtest::ResDll::created();
    KVMenu menu;
    kv::ObjectRef ref = kv::borrow(&bar);
    menu.Init(ref, QString());  // an empty ProgID keeps the component
    EXPECT_EQ(kvtest::ResDll::created(), before);
    menu.Init(ref, kResDll);  // a ProgID replaces it
    EXPECT_EQ(kvtest::ResDll::created(), before + 1);

    // The ribbon driver fills the same entry and never asks it for texts.
    KVMenuRibbon ribbon;
    kv::ObjectRef none;
    // With no bar at all, the ribbon driver's Init still creates a component from the ProgID, and
    // this one replaces the entry that both drivers read.
    ribbon.Init(none, kResDll);
    EXPECT_EQ(kvtest::ResDll::created(), before + 2);
    ribbon.MenuEnabled(Variant(int32_t(4113)));
    EXPECT_TRUE(kvtest::ResDll::calls().isEmpty());
    menu.MenuDisabled(Variant(int32_t(4113)));  // KVMenu asks the ribbon's component
    EXPECT_EQ(kvtest::ResDll::calls(), QVector<int>{4113});
    EXPECT_FALSE(tool("mnuSave")->Enabled());
}

// An uncreatable ProgID raises CantCreateObject, and the startup layout is still the same object,
// so no new layout was saved. An empty ProgID fails the same way in InitOnceAtProgramStart, unlike
// in Init, after the basket has been registered.
TEST_F(KVMenuTest, AProgIdThatCannotBeCreatedFailsBeforeTheLayoutsAreSaved) {
    const Variant startup = MMenu::state().startupLayout;
    KVMenu menu;
    kv::ObjectRef ref = kv::borrow(&bar);
    EXPECT_COM_ERROR(menu.Init(ref, QStringLiteral("KVTest.GibtEsNicht")), kv::rt::CantCreateObject);
    EXPECT_EQ(MMenu::state().startupLayout.qobject(), startup.qobject());

    kvtest::Basket other;
    kv::ObjectRef otherRef = kv::borrow(&other);
    EXPECT_COM_ERROR(menu.InitOnceAtProgramStart(ref, QString(), otherRef), kv::rt::CantCreateObject);
    EXPECT_EQ(MMenu::state().basketManager.get(), &other);  // registered before the failure
    EXPECT_EQ(MMenu::state().startupLayout.qobject(), startup.qobject());
}

// ---- the bar control

TEST_F(KVMenuTest, TheBarShowsMenusAndToolBarsAndRunsToolsByClickAndKey) {
    bar.resize(400, 60);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    ASSERT_EQ(bar.menuBar()->actions().size(), 1);
    EXPECT_EQ(bar.menuBar()->actions()[0]->text(), QStringLiteral("&Datei"));
    QMenu* fileMenu = bar.menuOf(QStringLiteral("mnuFile"));
    ASSERT_NE(fileMenu, nullptr);
    EXPECT_EQ(fileMenu->actions().size(), 3);  // Speichern, separator, Drucken

    QStringList clicked;
    QObject::connect(&bar, &ActiveBar::ToolClick, &bar,
                     [&clicked](QObject* t) { clicked << static_cast<ActiveBarLibrary::Tool*>(t)->Name(); });
    QToolBar* standard = bar.toolBars().at(0);
    QTest::mouseClick(standard->widgetForAction(tool("mnuPrint")->action()), Qt::LeftButton);
    EXPECT_EQ(clicked, QStringList{"mnuPrint"});

    // OnKeyDown returns true only when key and shift match an enabled tool's shortcut, and it
    // fires that tool: Ctrl+S runs mnuSave, while plain S and Ctrl+S on the disabled tool do not.
    EXPECT_TRUE(bar.OnKeyDown(83, 2));  // Ctrl+S
    EXPECT_TRUE(bar.OnKeyUp(83, 2));
    EXPECT_FALSE(bar.OnKeyDown(83, 0));
    tool("mnuSave")->setEnabled(false);
    EXPECT_FALSE(bar.OnKeyDown(83, 2));  // a disabled tool does not take its key
    EXPECT_EQ(clicked, (QStringList{"mnuPrint", "mnuSave"}));
}

TEST_F(KVMenuTest, TheCustomizeDialogSpeaksGermanAndSwitchesBars) {
    std::unique_ptr<QDialog> dialog(bar.createCustomizeDialog());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Menü anpassen"));
    auto* close = dialog->findChild<QPushButton*>(QStringLiteral("closeButton"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Schließen"));

    auto* categories = dialog->findChild<QListWidget*>(QStringLiteral("categoryList"));
    auto* commands = dialog->findChild<QListWidget*>(QStringLiteral("commandList"));
    // Tab 1 holds the category and command lists; tab 0 holds the band list.
    dialog->findChild<QTabWidget*>()->setCurrentIndex(1);
    QListWidgetItem* datei = categories->findItems(QStringLiteral("Datei"), Qt::MatchExactly).value(0);
    ASSERT_NE(datei, nullptr);
    QTest::mouseClick(categories->viewport(), Qt::LeftButton, {}, categories->visualItemRect(datei).center());
    ASSERT_EQ(commands->count(), 2);
    // The command shows the caption without '&' and the shortcut in German, "Strg+S".
    EXPECT_EQ(commands->item(0)->text(), QStringLiteral("Speichern\tStrg+S"));

    // Unticking the tool bar hides it.
    auto* bands = dialog->findChild<QListWidget*>(QStringLiteral("bandList"));
    QListWidgetItem* standard = bands->findItems(QStringLiteral("Standard"), Qt::MatchExactly).value(0);
    ASSERT_NE(standard, nullptr);
    QRect r = bands->visualItemRect(standard);
    dialog->findChild<QTabWidget*>()->setCurrentIndex(0);
    // Two pixels past half the row height from the row's left edge, where the band's check box is
    // clicked.
    const QPoint checkBox(r.left() + r.height() / 2 + 2, r.center().y());
    QTest::mouseClick(bands->viewport(), Qt::LeftButton, {}, checkBox);
    EXPECT_FALSE(bar.bands()->find(QStringLiteral("Standard"))->Visible());
    QTest::mouseClick(close, Qt::LeftButton);
    // Closing through the close button accepts the dialog.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST(CoreGalleryTest, ThePageDrivesItsControlsThroughTheCoreClasses) {
    std::unique_ptr<QWidget> page(KVHCore::makeGalleryPage(nullptr));
    page->resize(900, 700);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    auto* bar = page->findChild<ActiveBar*>();
    ASSERT_NE(bar, nullptr);
    // Building the page registers its bar in this thread's shared menu state.
    EXPECT_EQ(MMenu::registeredBar(), bar);
    // The form's KVMenu disabled an item by its text id.
    EXPECT_FALSE(bar->tools()->find(QStringLiteral("mnuEinfuegen"))->Enabled());
    EXPECT_TRUE(bar->tools()->find(QStringLiteral("mnuKopieren"))->Enabled());
    EXPECT_EQ(bar->label(ActiveBar::LblTitle), QStringLiteral("Menü anpassen"));
    auto* ribbon = page->findChild<XtremeCommandBars::CommandBars*>();
    ASSERT_NE(ribbon, nullptr);
    EXPECT_FALSE(ribbon->ribbonBar()->controls()->find(0, 1089, false, false)->Enabled());  // old id 4111
    auto* tree = page->findChild<kv::TreeListControl*>();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->CellText(tree->SelectedIndex(), 0), QStringLiteral("Auftragsbestätigung"));
    page.reset();
    // This test has no fixture TearDown, so it resets the thread state itself once the page is
    // gone.
    MMenu::state() = MMenu::ThreadState();
}

// SaveLayout writes an Object variant that LoadLayout reads back. An empty Variant or a string
// raises TypeMismatch.
TEST_F(KVMenuTest, LayoutsInAVariantReadBackAsObjectsOnly) {
    Variant layout;
    bar.SaveLayout(0, layout);
    EXPECT_TRUE(layout.isObject());
    tool("mnuPrint")->setCaption(QStringLiteral("x"));
    bar.LoadLayout(0, layout);
    EXPECT_EQ(tool("mnuPrint")->Caption(), QStringLiteral("&Drucken"));
    EXPECT_COM_ERROR(bar.LoadLayout(0, Variant()), kv::rt::TypeMismatch);
    EXPECT_COM_ERROR(bar.LoadLayout(0, Variant("text")), kv::rt::TypeMismatch);
}

}  // namespace

#include "menu_test.moc"
