/*
 * Builds a menu bar and tool bars from two collections: tools, each owning a QAction, and bands,
 * each an ordered list of tool names with group breaks. Any change to a band, or to a tool's sub
 * band, calls scheduleLayout, which queues one RecalcLayout to rebuild every widget from the
 * bands. The accessors menuBar, toolBars and menuOf run a pending rebuild first, so callers never
 * see stale widgets. layoutData turns bands and tools into JSON and applyLayout reads it back;
 * Save, Load, SaveLayout, LoadLayout and the customize dialog's reset all go through this pair.
 * Shortcut keys are matched in OnKeyDown rather than by Qt's shortcut system.
 */
#include "platform/controls/ActiveBar.h"

#include "platform/controls/ControlSupport.h"
#include "platform/object/ComError.h"
#include "platform/services/Services.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace ActiveBarLibrary {

namespace {

// Source name passed with every error raised in this file.
const QString kSource = QStringLiteral("ActiveBar");
// Error numbers used by notFound, notUnique and the layout checks in applyLayout.
constexpr int32_t kElementNotFound = 35601;
constexpr int32_t kKeyNotUnique = 35602;
constexpr int32_t kBadLayout = 31037;

// Position i holds the default text for Label value i: label() and setCustomizeTexts both index
// this list by Label, so its order must follow that enum.
const QStringList kDefaultLabels = {
    QStringLiteral("Customize"), QStringLiteral("Toolbars"), QStringLiteral("Commands"), QStringLiteral("Toolbars"),
    QStringLiteral("New"), QStringLiteral("Rename"), QStringLiteral("Delete"), QStringLiteral("Reset"),
    QStringLiteral("Categories"), QStringLiteral("Commands"), QStringLiteral("Description"), QStringLiteral("Close"),
    QStringLiteral("New Toolbar"), QStringLiteral("Toolbar name"), QStringLiteral("OK"), QStringLiteral("Cancel"),
    QStringLiteral("Rename"), QStringLiteral("Delete"), QStringLiteral("Toolbar already exists"),
    QStringLiteral("Shift"), QStringLiteral("Ctrl"), QStringLiteral("Ins"), QStringLiteral("Back"),
    QStringLiteral("Del"), QStringLiteral("Alt")};

// Marked noreturn so callers such as itemOf and Band::ToolName can fall through after calling it
// without returning a value.
[[noreturn]] void notFound() { kv::raise(kElementNotFound, kSource, QStringLiteral("Element not found")); }
[[noreturn]] void notUnique() { kv::raise(kKeyNotUnique, kSource, QStringLiteral("Key is not unique in collection")); }

// Tools and bands: by name (letter case ignored) or by position from 0.
template <class T>
T* findByName(const QVector<T*>& list, const QString& name) {
    // Linear search that returns the first match.
    for (T* item : list)
        if (item->Name().compare(name, Qt::CaseInsensitive) == 0) return item;
    return nullptr;
}

template <class T>
T* itemOf(const QVector<T*>& list, const kv::Variant& nameOrIndex) {
    // A string is only ever treated as a name: the string "0" looks for an item named "0", not for
    // the first item.
    if (nameOrIndex.isString()) {
        if (T* item = findByName(list, nameOrIndex.rawString())) return item;
        notFound();
    }
    // Any non-string value is read as a position from 0; a position outside 0..size-1 raises
    // notFound.
    const int i = nameOrIndex.toLong();
    if (i < 0 || i >= list.size()) notFound();
    return list[i];
}

}  // namespace

// ------------------------------------------------------------------ Tool

Tool::Tool(ActiveBar* bar, int id, const QString& name)
    : QObject(bar->tools()), m_bar(bar), m_id(id), m_name(name), m_action(new QAction(name, this)) {
    m_action->setObjectName(name);
    m_action->setShortcutContext(Qt::WidgetShortcut);  // keys come through OnKeyDown
    // Clicks go through runTool, which drops the click when the tool is disabled and otherwise
    // emits ToolClick.
    connect(m_action, &QAction::triggered, this, [this] { m_bar->runTool(this); });
    // Keeps m_checked in step when the user toggles a checkable action directly.
    connect(m_action, &QAction::toggled, this, [this](bool on) { m_checked = on; });
}

QString Tool::Caption() const { return m_action->text(); }
void Tool::setCaption(const QString& caption) { m_action->setText(caption); }
// Visible, Enabled and Checked are the tool's own: a hidden QAction reports
// itself disabled, which must not leak into the tool's Enabled.
void Tool::setVisible(bool visible) {
    m_visible = visible;
    m_action->setVisible(visible);
    m_action->setEnabled(m_enabled);
}
void Tool::setEnabled(bool enabled) {
    m_enabled = enabled;
    m_action->setEnabled(enabled);
}
void Tool::setChecked(bool checked) {
    m_checked = checked;
    // Once checkable, an action stays checkable: setChecked(true) followed by setChecked(false)
    // leaves it checkable but unchecked, while setChecked(false) on a fresh tool does not make it
    // checkable.
    m_action->setCheckable(checked || m_action->isCheckable());
    m_action->setChecked(checked);
}
void Tool::setDescription(const QString& description) {
    m_description = description;
    m_action->setStatusTip(description);
    // With no description, the tooltip falls back to the caption without its access marker, so
    // "&Open" shows as "Open".
    m_action->setToolTip(description.isEmpty() ? QString(m_action->text()).remove(QLatin1Char('&')) : description);
}
void Tool::setShortcutKey(short key) {
    m_key = key;
    updateShortcutText();
}
void Tool::setShortcutShift(short shift) {
    m_shift = shift;
    updateShortcutText();
}
void Tool::updateShortcutText() {
    // A key with no Qt equivalent, or key 0, clears the shortcut. The sequence is only displayed,
    // because the action's WidgetShortcut context keeps Qt from firing it.
    const int qtKey = kv::qtKeyFromVirtualKey(m_key);
    m_action->setShortcut(qtKey ? QKeySequence(QKeyCombination(kv::modifiersFromShift(m_shift), Qt::Key(qtKey)))
                                : QKeySequence());
}
// The sub band decides whether the tool becomes a submenu, so the menus must be rebuilt.
void Tool::setSubBand(const QString& band) {
    m_subBand = band;
    m_bar->scheduleLayout();
}

// ------------------------------------------------------------------ Tools

Tools::Tools(ActiveBar* bar) : QObject(bar), m_bar(bar) {}

Tool* Tools::find(const QString& name) const { return findByName(m_tools, name); }
Tool* Tools::Item(const kv::Variant& nameOrIndex) const { return itemOf(m_tools, nameOrIndex); }

// Rejects an empty name or a name already present, ignoring case. No layout is scheduled because a
// tool is shown only once some band lists it.
Tool* Tools::Add(int id, const QString& name) {
    if (name.isEmpty() || find(name)) notUnique();
    auto* t = new Tool(m_bar, id, name);
    m_tools.append(t);
    return t;
}

// Every band entry naming the tool is dropped before the tool is deleted, so no band keeps a name
// with no tool behind it. The repeated scheduleLayout calls collapse into a single rebuild.
void Tools::Remove(const kv::Variant& nameOrIndex) {
    Tool* t = Item(nameOrIndex);
    m_tools.removeOne(t);
    for (Band* b : m_bar->bands()->list()) b->RemoveTool(t->Name());
    delete t;
    m_bar->scheduleLayout();
}

// ------------------------------------------------------------------ Band

Band::Band(ActiveBar* bar, const QString& name) : QObject(bar->bands()), m_bar(bar), m_name(name), m_caption(name) {}

void Band::setName(const QString& name) {
    m_name = name;
    m_bar->scheduleLayout();
}
void Band::setCaption(const QString& caption) {
    m_caption = caption;
    m_bar->scheduleLayout();
}
void Band::setType(short type) {
    // Only types from ddBTNormal to ddBTPopup are accepted; anything else raises before the band
    // changes.
    if (type < ddBTNormal || type > ddBTPopup) kv::raiseRuntime(kv::rt::InvalidPropertyValue, kSource);
    m_type = type;
    m_bar->scheduleLayout();
}
void Band::setVisible(bool visible) {
    m_visible = visible;
    m_bar->scheduleLayout();
}

// The tool must already exist. The same tool may be added more than once.
void Band::AddTool(const QString& toolName, bool beginGroup) {
    if (!m_bar->tools()->find(toolName)) notFound();
    m_entries.append({toolName, beginGroup});
    m_bar->scheduleLayout();
}

void Band::RemoveTool(const QString& toolName) {
    // Walks backwards so that remove(i) never shifts an entry that has not been checked yet; every
    // entry with the name goes, ignoring case.
    for (int i = int(m_entries.size()) - 1; i >= 0; --i)
        if (m_entries[i].tool.compare(toolName, Qt::CaseInsensitive) == 0) m_entries.remove(i);
    m_bar->scheduleLayout();
}

QString Band::ToolName(int index) const {
    // Index counts from 0 over this band's entries.
    if (index < 0 || index >= m_entries.size()) notFound();
    return m_entries[index].tool;
}

// Stores the entries as given without checking the tools exist; applyLayout filters out unknown
// tools before calling this.
void Band::setEntries(const QVector<Entry>& entries) {
    m_entries = entries;
    m_bar->scheduleLayout();
}

// ------------------------------------------------------------------ Bands

Bands::Bands(ActiveBar* bar) : QObject(bar), m_bar(bar) {}

Band* Bands::find(const QString& name) const { return findByName(m_bands, name); }
Band* Bands::Item(const kv::Variant& nameOrIndex) const { return itemOf(m_bands, nameOrIndex); }

// Same uniqueness rule as Tools::Add. A band is visible at once, so a rebuild is scheduled.
Band* Bands::Add(const QString& name) {
    if (name.isEmpty() || find(name)) notUnique();
    auto* b = new Band(m_bar, name);
    m_bands.append(b);
    m_bar->scheduleLayout();
    return b;
}

void Bands::Remove(const kv::Variant& nameOrIndex) {
    Band* b = Item(nameOrIndex);
    m_bands.removeOne(b);
    delete b;
    m_bar->scheduleLayout();
}

// ------------------------------------------------------------------ ActiveBar

ActiveBar::ActiveBar(QWidget* parent)
    : QWidget(parent), m_tools(new ActiveBarLibrary::Tools(this)), m_bands(new ActiveBarLibrary::Bands(this)),
      m_labels(kDefaultLabels), m_layout(new QVBoxLayout(this)) {
    // No margins or spacing, so the stacked menu bar and tool bars sit flush. The fixed vertical
    // policy makes the bar take the height of its contents.
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ActiveBar::~ActiveBar() = default;

void ActiveBar::setCustomizeTexts(const QString& texts) {
    // Labels are separated by ';'. "A;B" replaces the first two labels, and every later position
    // takes its default from kDefaultLabels. Entries beyond LabelCount are kept but never asked
    // for.
    QStringList labels = texts.split(QLatin1Char(';'));
    // Labels left out keep their defaults.
    for (int i = int(labels.size()); i < LabelCount; ++i) labels << kDefaultLabels[i];
    m_labels = labels;
}

// A position the list lacks falls back to the default text.
QString ActiveBar::label(Label which) const { return m_labels.value(which, kDefaultLabels.value(which)); }

// Builds text in the order Ctrl, Shift, Alt, then the key, joined by '+'. Codes 45, 8 and 46 use
// the bar's own labels, other keys use Qt's portable key name, and a key Qt cannot map shows as
// its number.
QString ActiveBar::shortcutText(short key, short shift) const {
    if (!key) return QString();
    QStringList parts;
    if (shift & kv::vbCtrlMask) parts << label(LblCtrl);
    if (shift & kv::vbShiftMask) parts << label(LblShift);
    if (shift & kv::vbAltMask) parts << label(LblAlt);
    switch (key) {
    case 45: parts << label(LblInsert); break;
    case 8: parts << label(LblBack); break;
    case 46: parts << label(LblDelete2); break;
    default: {
        const int qtKey = kv::qtKeyFromVirtualKey(key);
        parts << (qtKey ? QKeySequence(qtKey).toString(QKeySequence::PortableText) : QString::number(key));
    }
    }
    return parts.join(QLatin1Char('+'));
}

void ActiveBar::runTool(Tool* tool) {
    // Shared by action clicks and OnKeyDown, so both skip disabled tools in the same way.
    if (!tool || !tool->Enabled()) return;
    emit ToolClick(tool);
}

// ---- layouts

QByteArray ActiveBar::layoutData(const QString& band) const {
    // An empty band name saves everything. Otherwise only that band is saved, with only the tools
    // it lists, matched through names in upper case.
    QJsonArray bands;
    QSet<QString> toolNames;
    for (const Band* b : m_bands->list()) {
        if (!band.isEmpty() && b->Name().compare(band, Qt::CaseInsensitive) != 0) continue;
        QJsonArray entries;
        for (const Band::Entry& e : b->entries()) {
            entries.append(QJsonArray{e.tool, e.beginGroup});
            toolNames.insert(e.tool.toUpper());
        }
        bands.append(QJsonObject{{QStringLiteral("name"), b->Name()},
                                 {QStringLiteral("caption"), b->Caption()},
                                 {QStringLiteral("type"), b->Type()},
                                 {QStringLiteral("visible"), b->Visible()},
                                 {QStringLiteral("tools"), entries}});
    }
    // A named band that does not exist raises instead of writing an empty layout.
    if (!band.isEmpty() && bands.isEmpty()) notFound();
    QJsonArray tools;
    for (const Tool* t : m_tools->list()) {
        if (!band.isEmpty() && !toolNames.contains(t->Name().toUpper())) continue;
        tools.append(QJsonObject{{QStringLiteral("name"), t->Name()},
                                 {QStringLiteral("id"), t->ToolID()},
                                 {QStringLiteral("caption"), t->Caption()},
                                 {QStringLiteral("visible"), t->Visible()},
                                 {QStringLiteral("enabled"), t->Enabled()},
                                 {QStringLiteral("checked"), t->Checked()},
                                 {QStringLiteral("category"), t->Category()},
                                 {QStringLiteral("description"), t->Description()},
                                 {QStringLiteral("key"), t->ShortcutKey()},
                                 {QStringLiteral("shift"), t->ShortcutShift()},
                                 {QStringLiteral("subBand"), t->SubBand()}});
    }
    // applyLayout refuses data whose format marker differs from this one.
    QJsonObject root{{QStringLiteral("format"), QStringLiteral("ActiveBarLayout/1")},
                     {QStringLiteral("bands"), bands},
                     {QStringLiteral("tools"), tools}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void ActiveBar::applyLayout(const QByteArray& data, const QString& band) {
    // A parse failure leaves root empty, so both checks below refuse the data.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    const QJsonObject root = doc.object();
    if (err.error != QJsonParseError::NoError || root.value(QStringLiteral("format")).toString() != QLatin1String("ActiveBarLayout/1"))
        kv::raise(kBadLayout, kSource, QStringLiteral("Invalid layout data"));
    const QJsonArray bands = root.value(QStringLiteral("bands")).toArray();
    // A damaged layout is refused before anything changes: a tool or band
    // without a name, or a band type the bar does not know.
    for (const auto& tv : root.value(QStringLiteral("tools")).toArray())
        if (tv.toObject().value(QStringLiteral("name")).toString().isEmpty())
            kv::raise(kBadLayout, kSource, QStringLiteral("Invalid layout data"));
    // Every band is checked, even in a single-band load, so the whole file must be valid before
    // anything changes.
    for (const auto& bv : bands) {
        const QJsonObject o = bv.toObject();
        const int type = o.value(QStringLiteral("type")).toInt();
        if (o.value(QStringLiteral("name")).toString().isEmpty() || type < Band::ddBTNormal || type > Band::ddBTPopup)
            kv::raise(kBadLayout, kSource, QStringLiteral("Invalid layout data"));
    }
    // When a band name is given it must appear in the data, ignoring case; otherwise notFound is
    // raised before anything changes.
    bool found = band.isEmpty();
    for (const auto& bv : bands)
        if (bv.toObject().value(QStringLiteral("name")).toString().compare(band, Qt::CaseInsensitive) == 0) found = true;
    if (!found) notFound();

    // Tools first: the layout's tools take their saved states; tools that
    // the layout does not know stay as they are.
    for (const auto& tv : root.value(QStringLiteral("tools")).toArray()) {
        const QJsonObject o = tv.toObject();
        const QString name = o.value(QStringLiteral("name")).toString();
        Tool* t = m_tools->find(name);
        // An unknown tool is created with its saved id. Missing keys take defaults: visible and
        // enabled true, checked false.
        if (!t) t = m_tools->Add(o.value(QStringLiteral("id")).toInt(), name);
        t->setCaption(o.value(QStringLiteral("caption")).toString());
        t->setVisible(o.value(QStringLiteral("visible")).toBool(true));
        t->setEnabled(o.value(QStringLiteral("enabled")).toBool(true));
        t->setChecked(o.value(QStringLiteral("checked")).toBool(false));
        t->setCategory(o.value(QStringLiteral("category")).toString());
        t->setDescription(o.value(QStringLiteral("description")).toString());
        t->setShortcutKey(short(o.value(QStringLiteral("key")).toInt()));
        t->setShortcutShift(short(o.value(QStringLiteral("shift")).toInt()));
        t->setSubBand(o.value(QStringLiteral("subBand")).toString());
    }
    // Bands: a whole layout replaces the bands; a band layout only its band.
    if (band.isEmpty()) {
        QStringList keep;
        for (const auto& bv : bands) keep << bv.toObject().value(QStringLiteral("name")).toString().toUpper();
        // Iterates over a copy because Remove changes the list being walked.
        for (Band* b : QVector<Band*>(m_bands->list()))
            if (!keep.contains(b->Name().toUpper())) m_bands->Remove(kv::Variant(b->Name()));
    }
    for (const auto& bv : bands) {
        const QJsonObject o = bv.toObject();
        const QString name = o.value(QStringLiteral("name")).toString();
        // In a single-band load every other band in the data is skipped.
        if (!band.isEmpty() && name.compare(band, Qt::CaseInsensitive) != 0) continue;
        Band* b = m_bands->find(name);
        if (!b) b = m_bands->Add(name);
        b->setCaption(o.value(QStringLiteral("caption")).toString());
        b->setType(short(o.value(QStringLiteral("type")).toInt()));
        b->setVisible(o.value(QStringLiteral("visible")).toBool(true));
        QVector<Band::Entry> entries;
        for (const auto& ev : o.value(QStringLiteral("tools")).toArray()) {
            const QJsonArray e = ev.toArray();
            // Entries naming tools that do not exist are dropped, and a missing group flag reads
            // as false.
            if (m_tools->find(e.at(0).toString())) entries.append({e.at(0).toString(), e.at(1).toBool()});
        }
        b->setEntries(entries);
    }
    // Rebuilds even when no setter above scheduled anything.
    scheduleLayout();
}

void ActiveBar::Save(const QString& fileName, const QString& band) {
    const QByteArray data = layoutData(band);
    // QSaveFile writes to a temporary file and commit replaces the target, so a failed write
    // leaves the old file as it was.
    QSaveFile file(kv::nativePath(fileName));
    // A failure to open is reported as PathNotFound and a failed commit as PermissionDenied.
    if (!file.open(QIODevice::WriteOnly)) kv::raiseRuntime(kv::rt::PathNotFound, kSource);
    file.write(data);
    if (!file.commit()) kv::raiseRuntime(kv::rt::PermissionDenied, kSource);
}

void ActiveBar::Load(const QString& fileName, const QString& band) {
    QFile file(kv::nativePath(fileName));
    // Existence is checked first, so a missing file raises FileNotFound instead of the
    // PermissionDenied that a failed open raises.
    if (!file.exists()) kv::raiseRuntime(kv::rt::FileNotFound, kSource);
    if (!file.open(QIODevice::ReadOnly)) kv::raiseRuntime(kv::rt::PermissionDenied, kSource);
    applyLayout(file.readAll(), band);
}

void ActiveBar::SaveLayout(int target, kv::Variant& layout) {
    // Only target 0 is accepted. The result wraps the whole layout in an Object.
    if (target != 0) kv::raiseRuntime(kv::rt::InvalidProcedureCall, kSource);
    layout = kv::Variant(kv::ObjectRef(std::make_shared<Object>(layoutData())));
}

void ActiveBar::LoadLayout(int target, const kv::Variant& layout) {
    if (target != 0) kv::raiseRuntime(kv::rt::InvalidProcedureCall, kSource);
    // A non-object variant, or one that as<Object> cannot give, raises TypeMismatch.
    auto* o = layout.isObject() ? layout.as<Object>() : nullptr;
    if (!o) kv::raiseRuntime(kv::rt::TypeMismatch, kSource);
    applyLayout(o->data());
}

// ---- keys

bool ActiveBar::OnKeyDown(short keyCode, short shift) {
    // The first tool with the same key and exactly the same shift state wins. Hidden or disabled
    // tools are passed over, so a later tool with the same key can still fire. m_handledKey lets
    // OnKeyUp swallow the matching release.
    if (keyCode == 0) return false;
    for (Tool* t : m_tools->list()) {
        if (t->ShortcutKey() == keyCode && t->ShortcutShift() == shift && t->Visible() && t->Enabled()) {
            m_handledKey = keyCode;
            runTool(t);
            return true;
        }
    }
    // Alt and a menu's access letter open that menu.
    if (shift == kv::vbAltMask && ((keyCode >= 'A' && keyCode <= 'Z') || (keyCode >= '0' && keyCode <= '9'))) {
        QMenuBar* bar = menuBar();
        for (QAction* a : bar->actions()) {
            const QString text = a->text();
            const int amp = int(text.indexOf(QLatin1Char('&')));
            if (amp >= 0 && amp + 1 < text.size() && text[amp + 1].toUpper() == QChar(keyCode) && a->isVisible() &&
                a->isEnabled()) {
                bar->setActiveAction(a);
                m_handledKey = keyCode;
                return true;
            }
        }
    }
    return false;
}

bool ActiveBar::OnKeyUp(short keyCode, short) {
    // Claims only the release of the key that the last handled OnKeyDown consumed, then clears it
    // so a second release passes through.
    if (keyCode != 0 && keyCode == m_handledKey) {
        m_handledKey = 0;
        return true;
    }
    return false;
}

// Only counts attachments; nothing in this file reads the count.
void ActiveBar::AttachKeyHandler() { ++m_attachCount; }

// ---- widgets

void ActiveBar::scheduleLayout() {
    // Collapses any number of changes into one queued rebuild. The queued call checks the flag
    // again because an accessor may already have rebuilt synchronously and cleared it. Using this
    // as the context drops the call if the bar is destroyed first.
    if (m_layoutPending) return;
    m_layoutPending = true;
    QMetaObject::invokeMethod(this, [this] { if (m_layoutPending) RecalcLayout(); }, Qt::QueuedConnection);
}

QMenuBar* ActiveBar::menuBar() {
    if (m_layoutPending) RecalcLayout();
    return m_menuBar;
}

QVector<QToolBar*> ActiveBar::toolBars() {
    if (m_layoutPending) RecalcLayout();
    return m_toolBars;
}

QMenu* ActiveBar::menuOf(const QString& toolName) {
    if (m_layoutPending) RecalcLayout();
    // Menus are keyed by upper-case tool name, so the lookup ignores case.
    return m_menus.value(toolName.toUpper());
}

// The depth limit stops bands that name each other through SubBand from recursing forever: at
// depth 8, a tool with a sub band becomes a plain action.
void ActiveBar::fillMenu(QMenu* menu, const Band* band, int depth) {
    for (const Band::Entry& e : band->entries()) {
        Tool* t = m_tools->find(e.tool);
        if (!t) continue;
        // A group start at the top of a menu adds no separator.
        if (e.beginGroup && !menu->isEmpty()) menu->addSeparator();
        const Band* sub = t->SubBand().isEmpty() ? nullptr : m_bands->find(t->SubBand());
        if (sub && depth < 8) {
            QMenu* child = menu->addMenu(t->Caption());
            // Copies the tool's visibility and enabled state as they are at build time.
            child->menuAction()->setVisible(t->Visible());
            child->menuAction()->setEnabled(t->Enabled());
            m_menus.insert(t->Name().toUpper(), child);
            fillMenu(child, sub, depth + 1);
        } else {
            menu->addAction(t->action());
        }
    }
}

void ActiveBar::RecalcLayout() {
    // Cleared first, so the queued call from scheduleLayout does nothing if this has already run.
    m_layoutPending = false;
    // The old menus are deleted later rather than now, since one may be in use while the rebuild
    // runs.
    for (const auto& m : m_menus)
        if (m) m->deleteLater();
    m_menus.clear();
    // The menu bar is made once and kept non-native so it stays inside this widget's layout. It
    // remains hidden unless some visible menu-bar band fills it.
    if (!m_menuBar) {
        m_menuBar = new QMenuBar(this);
        m_menuBar->setNativeMenuBar(false);
        m_layout->addWidget(m_menuBar);
    }
    m_menuBar->clear();
    m_menuBar->hide();
    // Deleting the tool bars leaves the actions alone, since each Tool owns its own QAction.
    qDeleteAll(m_toolBars);
    m_toolBars.clear();
    for (const Band* b : m_bands->list()) {
        // Popup bands get no widget of their own; they appear only as submenus reached through a
        // tool's SubBand.
        if (b->Type() == Band::ddBTPopup) continue;
        if (b->Type() == Band::ddBTMenuBar) {
            if (!b->Visible()) continue;
            for (const Band::Entry& e : b->entries()) {
                Tool* t = m_tools->find(e.tool);
                if (!t) continue;
                const Band* sub = t->SubBand().isEmpty() ? nullptr : m_bands->find(t->SubBand());
                if (sub) {
                    QMenu* menu = m_menuBar->addMenu(t->Caption());
                    menu->menuAction()->setVisible(t->Visible());
                    menu->menuAction()->setEnabled(t->Enabled());
                    m_menus.insert(t->Name().toUpper(), menu);
                    // Starts at depth 1, so submenus nest at most seven levels below the menu bar.
                    fillMenu(menu, sub, 1);
                } else {
                    m_menuBar->addAction(t->action());
                }
            }
            m_menuBar->show();
            continue;
        }
        auto* bar = new QToolBar(b->Caption(), this);
        bar->setObjectName(b->Name());
        bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        for (const Band::Entry& e : b->entries()) {
            Tool* t = m_tools->find(e.tool);
            if (!t) continue;
            // As in fillMenu, a group start at the front of a bar adds no separator.
            if (e.beginGroup && !bar->actions().isEmpty()) bar->addSeparator();
            bar->addAction(t->action());
        }
        bar->setVisible(b->Visible());
        m_layout->addWidget(bar);
        m_toolBars.append(bar);
    }
    // The fixed vertical policy takes its height from the contents, which have just changed.
    updateGeometry();
}

// ---- customize dialog

QDialog* ActiveBar::createCustomizeDialog(QWidget* parent) {
    // With no parent given, the dialog becomes a child of this bar's window.
    auto* dlg = new QDialog(parent ? parent : window());
    dlg->setObjectName(QStringLiteral("customizeDialog"));
    dlg->setWindowTitle(label(LblTitle));
    // The layout as it was when the dialog opened; the Reset button restores it.
    const QByteArray snapshot = layoutData();
    auto* tabs = new QTabWidget(dlg);

    // Tool bars: visible switches, new, rename, delete, reset.
    auto* barsPage = new QWidget;
    auto* barsList = new QListWidget;
    barsList->setObjectName(QStringLiteral("bandList"));
    // Popup bands are left out because they have no bar to switch. Each item keeps the band's
    // name, since its caption may differ. Signals are blocked so refilling does not fire
    // itemChanged and change visibility.
    auto refillBars = [this, barsList] {
        const QSignalBlocker block(barsList);
        barsList->clear();
        for (const Band* b : m_bands->list()) {
            if (b->Type() == Band::ddBTPopup) continue;
            auto* item = new QListWidgetItem(b->Caption(), barsList);
            item->setData(Qt::UserRole, b->Name());
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(b->Visible() ? Qt::Checked : Qt::Unchecked);
        }
    };
    refillBars();
    // Ticking or clearing a box shows or hides the band at once.
    connect(barsList, &QListWidget::itemChanged, dlg, [this](QListWidgetItem* item) {
        if (Band* b = m_bands->find(item->data(Qt::UserRole).toString())) b->setVisible(item->checkState() == Qt::Checked);
    });
    auto* newButton = new QPushButton(label(LblNew));
    auto* renameButton = new QPushButton(label(LblRename));
    auto* deleteButton = new QPushButton(label(LblDelete));
    auto* resetButton = new QPushButton(label(LblReset));
    newButton->setObjectName(QStringLiteral("newBand"));
    renameButton->setObjectName(QStringLiteral("renameBand"));
    deleteButton->setObjectName(QStringLiteral("deleteBand"));
    resetButton->setObjectName(QStringLiteral("resetBands"));
    auto askName = [this, dlg](const QString& title, const QString& current, QString& name) {
        // On the heap and watched: the customize dialog deleted meanwhile
        // (with its owner) takes this one along; nothing is named then.
        const QPointer<QInputDialog> input = new QInputDialog(dlg);
        // Deletes the input dialog on every return path; if the customize dialog already took it
        // along, the QPointer is null and the delete does nothing.
        const auto release = qScopeGuard([&] { delete input.data(); });
        input->setWindowTitle(title);
        input->setLabelText(label(LblToolbarName));
        input->setOkButtonText(label(LblOK));
        input->setCancelButtonText(label(LblCancel));
        input->setTextValue(current);
        // The input is checked again after exec, since it may have been deleted while exec ran.
        // Blank or whitespace-only names are refused.
        if (input->exec() != QDialog::Accepted || !input || input->textValue().trimmed().isEmpty()) return false;
        name = input->textValue().trimmed();
        // A name already in use, ignoring case, is refused with a message.
        if (m_bands->find(name)) {
            kv::MsgBox(label(LblExists), kv::vbExclamation, title);
            return false;
        }
        return true;
    };
    connect(newButton, &QPushButton::clicked, dlg, [this, askName, refillBars] {
        QString name;
        if (!askName(label(LblNewTitle), QString(), name)) return;
        m_bands->Add(name)->setCaption(name);
        refillBars();
    });
    connect(renameButton, &QPushButton::clicked, dlg, [this, barsList, askName, refillBars] {
        QListWidgetItem* item = barsList->currentItem();
        Band* b = item ? m_bands->find(item->data(Qt::UserRole).toString()) : nullptr;
        QString name;
        if (!b || !askName(label(LblRenameTitle), b->Caption(), name)) return;
        // Renaming changes both the band's name and its caption.
        b->setName(name);
        b->setCaption(name);
        refillBars();
    });
    connect(deleteButton, &QPushButton::clicked, dlg, [this, barsList, refillBars] {
        QListWidgetItem* item = barsList->currentItem();
        Band* b = item ? m_bands->find(item->data(Qt::UserRole).toString()) : nullptr;
        // Only normal bands can be deleted, and only after the user confirms with OK.
        if (!b || b->Type() != Band::ddBTNormal) return;
        if (kv::MsgBox(b->Caption(), kv::vbOKCancel | kv::vbQuestion, label(LblDeleteTitle)) != kv::vbOK) return;
        m_bands->Remove(kv::Variant(b->Name()));
        refillBars();
    });
    // Restores the whole snapshot: bands added since the dialog opened are removed, while tools
    // added since stay.
    connect(resetButton, &QPushButton::clicked, dlg, [this, snapshot, refillBars] {
        applyLayout(snapshot);
        refillBars();
    });
    auto* barsButtons = new QVBoxLayout;
    for (QPushButton* b : {newButton, renameButton, deleteButton, resetButton}) barsButtons->addWidget(b);
    barsButtons->addStretch();
    auto* barsLayout = new QHBoxLayout(barsPage);
    auto* barsLeft = new QVBoxLayout;
    barsLeft->addWidget(new QLabel(label(LblToolbars)));
    barsLeft->addWidget(barsList);
    barsLayout->addLayout(barsLeft, 1);
    barsLayout->addLayout(barsButtons);
    tabs->addTab(barsPage, label(LblTabToolbars));

    // Commands by category, with their description and key.
    auto* commandsPage = new QWidget;
    auto* categories = new QListWidget;
    categories->setObjectName(QStringLiteral("categoryList"));
    auto* commands = new QListWidget;
    commands->setObjectName(QStringLiteral("commandList"));
    auto* description = new QLabel;
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    // Categories are listed in the order they first appear, each once; an empty category is listed
    // as well.
    QStringList cats;
    for (const Tool* t : m_tools->list())
        if (!cats.contains(t->Category())) cats << t->Category();
    categories->addItems(cats);
    // Lists the tools of the chosen category, captions without '&', with the shortcut after a tab.
    connect(categories, &QListWidget::currentTextChanged, dlg, [this, commands](const QString& cat) {
        commands->clear();
        for (const Tool* t : m_tools->list()) {
            if (t->Category() != cat) continue;
            QString text = QString(t->Caption()).remove(QLatin1Char('&'));
            const QString key = shortcutText(t->ShortcutKey(), t->ShortcutShift());
            if (!key.isEmpty()) text += QLatin1Char('\t') + key;
            auto* item = new QListWidgetItem(text, commands);
            item->setData(Qt::UserRole, t->Name());
        }
    });
    connect(commands, &QListWidget::currentItemChanged, dlg, [this, description](QListWidgetItem* item) {
        const Tool* t = item ? m_tools->find(item->data(Qt::UserRole).toString()) : nullptr;
        description->setText(t ? t->Description() : QString());
    });
    auto* commandsLayout = new QGridLayout(commandsPage);
    commandsLayout->addWidget(new QLabel(label(LblCategories)), 0, 0);
    commandsLayout->addWidget(new QLabel(label(LblCommands)), 0, 1);
    commandsLayout->addWidget(categories, 1, 0);
    commandsLayout->addWidget(commands, 1, 1);
    commandsLayout->addWidget(new QLabel(label(LblDescription)), 2, 0, 1, 2);
    commandsLayout->addWidget(description, 3, 0, 1, 2);
    tabs->addTab(commandsPage, label(LblTabCommands));
    // Selecting the first row after the connections are made fires currentTextChanged, which fills
    // the command list.
    if (!cats.isEmpty()) categories->setCurrentRow(0);

    auto* close = new QPushButton(label(LblClose));
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, dlg, &QDialog::accept);
    auto* layout = new QVBoxLayout(dlg);
    layout->addWidget(tabs);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    layout->addLayout(bottom);
    return dlg;
}

void ActiveBar::Customize() {
    // The dialog is a child of this bar's window: should the window be
    // deleted while the dialog is open, it takes the dialog with it.
    // Its buttons work on this bar: should the bar go first, the dialog ends.
    const QPointer<QDialog> dlg = createCustomizeDialog();
    // Uses dlg as the context, so the connection ends if the dialog is deleted first. A destroyed
    // bar rejects the dialog, which ends exec.
    connect(this, &QObject::destroyed, dlg, &QDialog::reject);
    dlg->exec();
    // Does nothing if the window has already deleted the dialog, since the QPointer is then null.
    delete dlg.data();
}

}  // namespace ActiveBarLibrary
