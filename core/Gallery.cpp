#include "core/Gallery.h"

#include "core/KVComboFind.h"
#include "core/KVKeyHandlerRibbon.h"
#include "core/KVListBox.h"
#include "core/KVMenu.h"
#include "core/KVMenuRibbon.h"
#include "core/KVSSSplitter.h"
#include "core/KVSftTree.h"
#include "core/KVToolTip.h"
#include "platform/controls/ActiveBar.h"
#include "platform/controls/CommandBars.h"
#include "platform/controls/ControlSupport.h"
#include "platform/controls/IntrinsicControls.h"
#include "platform/controls/SSSplitter.h"
#include "platform/controls/ToolTipWindow.h"
#include "platform/controls/TreeListControl.h"
#include "platform/object/ComError.h"
#include "platform/services/Gallery.h"

#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace KVHCore {

namespace {

using ActiveBarLibrary::ActiveBar;
using XtremeCommandBars::CommandBars;
using XtremeCommandBars::xtpControlButton;
using XtremeCommandBars::xtpControlPopup;

// The host's resource component as the example host brings it: text ids
// to the names of its bar items.
class GalleryTexts : public QObject {
    Q_OBJECT
public:
    static constexpr const char* ProgId = "KVBResDl.GalleryTexts";
    Q_INVOKABLE QString R(int Index, const kv::Variant& ivArgs) const {
        Q_UNUSED(ivArgs);
        switch (Index) {
        case 4113: return QStringLiteral("mnuSpeichern");
        case 4120: return QStringLiteral("mnuEinfuegen");
        default: return QString();
        }
    }
};
KV_REGISTER_CLASS(GalleryTexts, GalleryTexts::ProgId, "");

void buildClassicBar(ActiveBar* bar) {
    struct ToolDef {
        const char* name;
        const char* caption;
        const char* category;
        short key, shift;
    } tools[] = {
        {"mnuDatei", "&Datei", "", 0, 0},          {"mnuBearbeiten", "&Bearbeiten", "", 0, 0},
        {"mnuNeu", "&Neu", "Datei", 78, 2},        {"mnuOeffnen", "Ö&ffnen...", "Datei", 79, 2},
        {"mnuSpeichern", "&Speichern", "Datei", 83, 2}, {"mnuDrucken", "&Drucken...", "Datei", 80, 2},
        {"mnuKopieren", "&Kopieren", "Bearbeiten", 67, 2}, {"mnuEinfuegen", "&Einfügen", "Bearbeiten", 86, 2},
    };
    int id = 1;
    for (const ToolDef& t : tools) {
        auto* tool = bar->tools()->Add(id++, QString::fromUtf8(t.name));
        tool->setCaption(QString::fromUtf8(t.caption));
        tool->setCategory(QString::fromUtf8(t.category));
        tool->setShortcutKey(t.key);
        tool->setShortcutShift(t.shift);
    }
    bar->tools()->find(QStringLiteral("mnuDatei"))->setSubBand(QStringLiteral("DateiMenue"));
    bar->tools()->find(QStringLiteral("mnuBearbeiten"))->setSubBand(QStringLiteral("BearbeitenMenue"));
    auto* menu = bar->bands()->Add(QStringLiteral("Menue"));
    menu->setType(ActiveBarLibrary::Band::ddBTMenuBar);
    menu->AddTool(QStringLiteral("mnuDatei"));
    menu->AddTool(QStringLiteral("mnuBearbeiten"));
    auto* file = bar->bands()->Add(QStringLiteral("DateiMenue"));
    file->setType(ActiveBarLibrary::Band::ddBTPopup);
    for (const char* t : {"mnuNeu", "mnuOeffnen", "mnuSpeichern"}) file->AddTool(QString::fromUtf8(t));
    file->AddTool(QStringLiteral("mnuDrucken"), true);
    auto* edit = bar->bands()->Add(QStringLiteral("BearbeitenMenue"));
    edit->setType(ActiveBarLibrary::Band::ddBTPopup);
    edit->AddTool(QStringLiteral("mnuKopieren"));
    edit->AddTool(QStringLiteral("mnuEinfuegen"));
    auto* standard = bar->bands()->Add(QStringLiteral("Standard"));
    standard->setCaption(QStringLiteral("Standard"));
    for (const char* t : {"mnuNeu", "mnuOeffnen", "mnuSpeichern"}) standard->AddTool(QString::fromUtf8(t));
    standard->AddTool(QStringLiteral("mnuDrucken"), true);
    bar->RecalcLayout();
}

void buildRibbon(CommandBars* bars) {
    auto* pool = bars->CreateDesignerControls();
    auto* ribbon = bars->AddRibbonBar(QStringLiteral("Ribbon"));
    struct Group {
        int tab;
        const char* caption;
        int id;
        std::initializer_list<std::pair<int, const char*>> controls;
    };
    auto* start = ribbon->InsertTab(0, QStringLiteral("Start"), 1001);
    auto* beleg = ribbon->InsertTab(1, QStringLiteral("Beleg"), 1002);
    ribbon->InsertTab(2, QStringLiteral("Extras"), 1003);
    const Group groups[] = {
        {0, "Beleg", 1296, {{1085, "Speichern"}, {1083, "Neu"}, {1084, "Drucken"}}},
        {0, "Zwischenablage", 1063, {{1213, "Ausschneiden"}, {1214, "Kopieren"}, {1215, "Einfügen"}}},
        {0, "Sammelkorb", 1060, {{1111, "Anzeigen"}, {1112, "Übernehmen"}}},
        {1, "Positionen", 1289, {{1089, "Position einfügen"}, {1087, "Position löschen"}}},
        {1, "Export", 1290, {{1086, "Export"}}},
    };
    for (const Group& g : groups) {
        auto* group = (g.tab == 0 ? start : beleg)->AddGroup(QString::fromUtf8(g.caption), g.id);
        for (const auto& [id, caption] : g.controls) {
            group->Add(xtpControlButton, id, QString::fromUtf8(caption));
            pool->Add(xtpControlButton, id, QString::fromUtf8(caption));
        }
    }
    auto* more = start->AddGroup(QStringLiteral("Ansicht"), 1310)->Add(xtpControlPopup, 1266, QStringLiteral("Gliederung"));
    more->subBar()->controls()->Add(xtpControlButton, 1220, QStringLiteral("Ebene anzeigen"));
    more->subBar()->controls()->Add(xtpControlButton, 1221, QStringLiteral("Ebene verbergen"));
    bars->refresh();
}

// Forwards the page's keys to the key handler, as a host form does.
class KeyForwarder : public QObject {
public:
    KeyForwarder(KeyHandlerBase* handler, QObject* parent) : QObject(parent), m_handler(handler) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto* e = static_cast<QKeyEvent*>(event);
            short code = kv::virtualKeyFromQtKey(e->key());
            short shift = kv::shiftFromModifiers(e->modifiers());
            kv::resumeNext([&] {
                if (event->type() == QEvent::KeyRelease) {
                    m_handler->OnKeyUp(code, shift);
                } else {
                    m_handler->OnKeyDown(code, shift);
                    if (!e->text().isEmpty()) {
                        short ascii = short(e->text()[0].unicode());
                        m_handler->OnKeyPress(ascii);
                    }
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    KeyHandlerBase* m_handler;
};

}  // namespace

QWidget* makeGalleryPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("coreMenusPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* status = new QLabel(QStringLiteral("Bereit"), page);

    // The classic bar and its KVMenu.
    auto* bar = new ActiveBar(page);
    buildClassicBar(bar);
    layout->addWidget(bar);
    // Program start registers the bar for the thread; a form's own KVMenu,
    // made afterwards, works on it.
    auto* programStart = new KVMenu(page);
    kv::ObjectRef barRef = kv::borrow(bar);
    kv::resumeNext([&] { programStart->InitOnceAtProgramStart(barRef, QString::fromLatin1(GalleryTexts::ProgId)); });
    auto* menu = new KVMenu(page);
    menu->MenuDisabled(kv::Variant(int32_t(4120)));  // a text id: the host's texts name "mnuEinfuegen"
    QObject::connect(bar, &ActiveBar::ToolClick, status, [status](QObject* tool) {
        status->setText(QStringLiteral("Menü: ") + static_cast<ActiveBarLibrary::Tool*>(tool)->Caption().remove(QLatin1Char('&')));
    });

    // The ribbon and its KVMenuRibbon.
    auto* bars = new CommandBars(page);
    buildRibbon(bars);
    layout->addWidget(bars);
    auto* ribbon = new KVMenuRibbon(page);
    kv::ObjectRef barsRef = kv::borrow(bars);
    ribbon->setRibbonMenueCommandbar(barsRef);
    ribbon->MenuDisabled(kv::Variant(int16_t(4111)));  // old id of "Positionen einfügen"
    ribbon->MenuInvisible(kv::Variant(int16_t(1086)));
    kv::resumeNext([&] { ribbon->SetEmptyGroupsInvisible(); });
    QObject::connect(bars, &CommandBars::Execute, status, [status](QObject* c) {
        status->setText(QStringLiteral("Ribbon: ") + static_cast<XtremeCommandBars::CommandBarControl*>(c)->Caption());
    });
    auto* keys = new KVKeyHandlerRibbon(page);
    keys->Init(0, barsRef);
    page->installEventFilter(new KeyForwarder(keys, page));

    // A splitter with the tree-list on the left and list helpers on the right.
    auto* body = new QWidget(page);
    body->setMinimumHeight(220);
    auto* splitter = new kv::SSSplitter(body);
    auto* tree = new kv::TreeListControl;
    tree->setColumnCount(2);
    tree->setColumnHeader(0, QStringLiteral("Adresse / Beleg"));
    tree->setColumnHeader(1, QStringLiteral("Nummer"));
    splitter->addPane(tree);
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    auto* combo = new kv::ComboBox;
    for (const char* name : {"Maier", "Mayer", "Meier", "Müller", "Schulz"}) combo->AddItem(QString::fromUtf8(name));
    combo->setText(QString());
    auto* list = new kv::ListBox;
    for (const char* pos : {"1 Montage", "2 Material", "3 Anfahrt", "4 Entsorgung"}) list->AddItem(QString::fromUtf8(pos));
    rightLayout->addWidget(new QLabel(QStringLiteral("Suche (Tipp-Ergänzung):")));
    rightLayout->addWidget(combo);
    rightLayout->addWidget(new QLabel(QStringLiteral("Positionen (rechte Maustaste zieht):")));
    rightLayout->addWidget(list);
    auto* save = new QPushButton(QStringLiteral("Speichern"));
    auto* print = new QPushButton(QStringLiteral("Drucken"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save);
    buttons->addWidget(print);
    rightLayout->addLayout(buttons);
    splitter->addPane(right);
    auto* splitterHelper = new KVSSSplitter(page);
    kv::ObjectRef splitterRef = kv::borrow(splitter);
    splitterHelper->Init(splitterRef);
    layout->addWidget(body, 1);

    auto* treeDriver = new KVSftTree(page);
    kv::ObjectRef treeRef = kv::borrow(tree);
    treeDriver->setTree(treeRef);
    const int maier = treeDriver->AddItem(QStringLiteral("Maier GmbH"), 0, kv::Variant("K10001"));
    treeDriver->AddItem(QStringLiteral("Angebot"), 1, kv::Variant("A-2003-117"));
    treeDriver->AddItem(QStringLiteral("Auftragsbestätigung"), 1, kv::Variant("AB-2003-052"));
    treeDriver->AddItem(QStringLiteral("Lieferschein"), 2, kv::Variant("LS-2003-040"));
    treeDriver->AddItem(QStringLiteral("Schulz & Söhne"), 0, kv::Variant("K10002"));
    treeDriver->AddItem(QStringLiteral("Rechnung"), 1, kv::Variant("R-2003-311"));
    treeDriver->AddItem(QStringLiteral("Gutschrift"), 1, kv::Variant("G-2003-007"));
    for (int i = 0; i < tree->ListCount(); ++i) tree->setCellText(i, 1, tree->ItemDataString(i));
    treeDriver->MoveSubTree(maier + 3, maier + 4);  // the delivery note moves to the second customer
    treeDriver->SelectByItemDataString(QStringLiteral("AB-2003-052"));

    auto* comboFind = new KVComboFind(page);
    kv::ObjectRef comboRef = kv::borrow(combo);
    comboFind->setCombo(comboRef);
    auto* listHelper = new KVListBox(page);
    kv::ObjectRef listRef = kv::borrow(list);
    listHelper->setListBox(listRef);
    listHelper->setEnableDragDrop(true);
    listHelper->SelectValue(QStringLiteral("2 material"));

    // Tooltips on the buttons, with a preview for the page.
    auto* tips = new KVToolTip(page);
    int pageHandle = kv::windowHandle(page);
    tips->Create(pageHandle);
    QString saveTip = QStringLiteral("Speichert den Beleg (Strg+S)");
    QString printTip = QStringLiteral("Druckt den Beleg auf dem Standarddrucker");
    tips->AddTool(pageHandle, kv::windowHandle(save), saveTip);
    tips->AddTool(pageHandle, kv::windowHandle(print), printTip);
    tips->setBackColor(0xE1FFFF);
    tips->setMaxTipWidth(220);
    int left = ttMarginLeft, right2 = ttMarginRight;
    tips->setMargin(left, 4);
    tips->setMargin(right2, 4);
    auto* tipBox = new QGroupBox(QStringLiteral("Tooltip"), page);
    auto* tipLayout = new QHBoxLayout(tipBox);
    auto* preview = new QLabel(tipBox);
    if (kv::ToolTipWindow* w = tips->window()) preview->setPixmap(w->preview(0));
    tipLayout->addWidget(preview);
    tipLayout->addStretch();
    layout->addWidget(tipBox);
    layout->addWidget(status);
    return page;
}

}  // namespace KVHCore

KV_REGISTER_GALLERY_PAGE(QStringLiteral("core-menus"), QStringLiteral("Menüs, Ribbon, Baumliste"),
                         [](QWidget* parent, const kv::GalleryContext&) { return KVHCore::makeGalleryPage(parent); });

#include "Gallery.moc"
