#include "platform/controls/CommandBars.h"

#include "platform/object/ComError.h"
#include "platform/services/RegistryStore.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace XtremeCommandBars {

namespace {

const QString kSource = QStringLiteral("CommandBars");
constexpr int kMaxDepth = 16;

bool isTrue(const kv::Variant& v) { return !v.isMissing() && !v.isEmpty() && v.toBool(); }

QJsonObject controlState(const CommandBarControl* c) {
    QJsonObject o{{QStringLiteral("id"), c->Id()},
                  {QStringLiteral("type"), c->Type()},
                  {QStringLiteral("caption"), c->Caption()},
                  {QStringLiteral("tag"), c->Tag()},
                  {QStringLiteral("description"), c->DescriptionText()},
                  {QStringLiteral("tooltip"), c->ToolTipText()},
                  {QStringLiteral("visible"), c->Visible()},
                  {QStringLiteral("enabled"), c->Enabled()},
                  {QStringLiteral("checked"), c->Checked()},
                  {QStringLiteral("beginGroup"), c->BeginGroup()}};
    if (c->subBar()) {
        QJsonArray children;
        for (const CommandBarControl* child : c->subBar()->controls()->list()) children.append(controlState(child));
        o.insert(QStringLiteral("controls"), children);
    }
    return o;
}

void applyControls(CommandBarControls* controls, const QJsonArray& saved, int depth) {
    const auto& list = controls->list();
    for (int i = 0; i < saved.size() && i < list.size(); ++i) {
        const QJsonObject o = saved[i].toObject();
        CommandBarControl* c = list[i];
        if (o.value(QStringLiteral("id")).toInt() != c->Id() || o.value(QStringLiteral("type")).toInt() != c->Type())
            continue;  // the bar changed since the layout was saved: leave this control alone
        c->setCaption(o.value(QStringLiteral("caption")).toString());
        c->setTag(o.value(QStringLiteral("tag")).toString());
        c->setDescriptionText(o.value(QStringLiteral("description")).toString());
        c->setToolTipText(o.value(QStringLiteral("tooltip")).toString());
        c->setVisible(o.value(QStringLiteral("visible")).toBool(true));
        c->setEnabled(o.value(QStringLiteral("enabled")).toBool(true));
        c->setChecked(o.value(QStringLiteral("checked")).toBool(false));
        c->setBeginGroup(o.value(QStringLiteral("beginGroup")).toBool(false));
        if (c->subBar() && depth < kMaxDepth)
            applyControls(c->subBar()->controls(), o.value(QStringLiteral("controls")).toArray(), depth + 1);
    }
}

QJsonObject partState(const RibbonPart* p) {
    return QJsonObject{{QStringLiteral("id"), p->Id()},
                       {QStringLiteral("caption"), p->Caption()},
                       {QStringLiteral("visible"), p->Visible()},
                       {QStringLiteral("enabled"), p->Enabled()},
                       {QStringLiteral("tooltip"), p->ToolTip()}};
}

void applyPart(RibbonPart* p, const QJsonObject& o) {
    if (!p) return;
    p->setCaption(o.value(QStringLiteral("caption")).toString());
    p->setVisible(o.value(QStringLiteral("visible")).toBool(true));
    p->setEnabled(o.value(QStringLiteral("enabled")).toBool(true));
    p->setToolTip(o.value(QStringLiteral("tooltip")).toString());
}

QString layoutKey(const QString& registryKey) { return QStringLiteral("Layout ") + registryKey; }

}  // namespace

void findArguments(const kv::Variant& type, const kv::Variant& visible, const kv::Variant& recursive, int& typeOut,
                   bool& visibleOut, bool& recursiveOut) {
    typeOut = type.isMissing() || type.isEmpty() ? 0 : type.toLong();
    visibleOut = isTrue(visible);
    recursiveOut = isTrue(recursive);
}

// ------------------------------------------------------------------ CommandBarControl

CommandBarControl::CommandBarControl(CommandBarControls* parent, int type, int id, const QString& caption)
    : QObject(parent), m_type(type), m_id(id), m_caption(caption) {
    if (type == xtpControlPopup || type == xtpControlSplitButton)
        m_subBar = new CommandBar(this, parent->commandBars(), caption, xtpBarPopup);
}

CommandBars* CommandBarControl::commandBars() const {
    auto* controls = qobject_cast<CommandBarControls*>(parent());
    return controls ? controls->commandBars() : nullptr;
}

QObject* CommandBarControl::commandBarObject() const { return m_subBar; }
QObject* CommandBarControl::parentControls() const { return parent(); }

void CommandBarControl::changed() {
    if (CommandBars* bars = commandBars()) bars->scheduleRefresh();
}

void CommandBarControl::setBeginGroup(bool on) {
    m_beginGroup = on;
    changed();
}
void CommandBarControl::setCaption(const QString& caption) {
    m_caption = caption;
    changed();
}
void CommandBarControl::setId(int id) { m_id = id; }
void CommandBarControl::setDescriptionText(const QString& text) {
    m_description = text;
    changed();
}
void CommandBarControl::setToolTipText(const QString& text) {
    m_toolTip = text;
    changed();
}
void CommandBarControl::setVisible(bool visible) {
    m_visible = visible;
    changed();
}
void CommandBarControl::setEnabled(bool enabled) {
    m_enabled = enabled;
    changed();
}
void CommandBarControl::setChecked(bool checked) {
    m_checked = checked;
    changed();
}

void CommandBarControl::copyStateFrom(const CommandBarControl& other) {
    m_caption = other.m_caption;
    m_tag = other.m_tag;
    m_description = other.m_description;
    m_toolTip = other.m_toolTip;
    m_visible = other.m_visible;
    m_enabled = other.m_enabled;
    m_checked = other.m_checked;
    m_beginGroup = other.m_beginGroup;
    if (m_subBar && other.m_subBar) {
        for (const CommandBarControl* child : other.m_subBar->controls()->list()) child->Copy(m_subBar);
    }
    changed();
}

CommandBarControl* CommandBarControl::Copy(QObject* bar) const {
    auto* target = qobject_cast<CommandBar*>(bar);
    if (!target) kv::raiseRuntime(kv::rt::TypeMismatch, kSource);
    CommandBarControl* copy = target->controls()->Add(m_type, m_id, m_caption);
    copy->copyStateFrom(*this);
    return copy;
}

void CommandBarControl::Execute() {
    if (!m_enabled) return;
    if (CommandBars* bars = commandBars()) emit bars->Execute(this);
}

// ------------------------------------------------------------------ CommandBarControls

CommandBarControls::CommandBarControls(QObject* owner, CommandBars* bars) : QObject(owner), m_bars(bars) {}

CommandBarControl* CommandBarControls::Add(int type, int id, const QString& caption, const kv::Variant& before,
                                           const kv::Variant&) {
    int position = -1;
    if (!before.isMissing() && !before.isEmpty()) position = before.toLong();
    if (position != -1 && (position < 1 || position > m_controls.size() + 1))
        kv::raiseRuntime(kv::rt::InvalidProcedureCall, kSource);
    auto* c = new CommandBarControl(this, type, id, caption);
    append(c, position);
    return c;
}

void CommandBarControls::append(CommandBarControl* control, int position) {
    control->setParent(this);
    if (position < 1) m_controls.append(control);
    else m_controls.insert(position - 1, control);
    if (m_bars) m_bars->scheduleRefresh();
}

void CommandBarControls::take(CommandBarControl* control) {
    m_controls.removeOne(control);
    if (m_bars) m_bars->scheduleRefresh();
}

CommandBarControl* CommandBarControls::find(int type, int id, bool visibleOnly, bool recursive) const {
    // This level first, then the sub-menus in order.
    QVector<const CommandBarControls*> level{this};
    for (int depth = 0; depth < kMaxDepth && !level.isEmpty(); ++depth) {
        QVector<const CommandBarControls*> next;
        for (const CommandBarControls* controls : level) {
            for (CommandBarControl* c : controls->m_controls) {
                if (c->Id() == id && (type == 0 || c->Type() == type) && (!visibleOnly || c->Visible())) return c;
            }
            if (recursive)
                for (CommandBarControl* c : controls->m_controls)
                    if (c->subBar()) next << c->subBar()->controls();
        }
        level = next;
    }
    return nullptr;
}

CommandBarControl* CommandBarControls::Find(const kv::Variant& type, const kv::Variant& id, const kv::Variant& visible,
                                            const kv::Variant& recursive) const {
    int t = 0;
    bool vis = false, rec = false;
    findArguments(type, visible, recursive, t, vis, rec);
    if (id.isMissing() || id.isEmpty()) return nullptr;
    return find(t, id.toLong(), vis, rec);
}

void CommandBarControls::DeleteAll() {
    const auto controls = m_controls;
    m_controls.clear();
    qDeleteAll(controls);
    if (m_bars) m_bars->scheduleRefresh();
}

CommandBarControl* CommandBarControls::Item(int index) const {
    if (index < 1 || index > m_controls.size()) kv::raiseRuntime(kv::rt::SubscriptOutOfRange, kSource);
    return m_controls[index - 1];
}

void CommandBarControls::Remove(int index) {
    CommandBarControl* c = Item(index);
    take(c);
    delete c;
}

// ------------------------------------------------------------------ CommandBar

CommandBar::CommandBar(QObject* parent, CommandBars* bars, const QString& title, int position)
    : QObject(parent), m_bars(bars), m_title(title), m_position(position),
      m_controls(new CommandBarControls(this, bars)) {}

CommandBar::~CommandBar() {
    if (m_popup) m_popup->deleteLater();
}

QMenu* CommandBar::popupMenu() const { return m_popup.data(); }

void CommandBar::setTitle(const QString& title) {
    m_title = title;
    if (m_bars) m_bars->scheduleRefresh();
}

void CommandBar::setVisible(bool visible) {
    m_visible = visible;
    if (m_bars) m_bars->scheduleRefresh();
}

void CommandBar::fillMenu(QMenu* menu, const CommandBarControls* controls, int depth) {
    for (CommandBarControl* c : controls->list()) {
        if (!c->Visible()) continue;
        if (c->BeginGroup() && !menu->isEmpty()) menu->addSeparator();
        if (c->subBar() && depth < kMaxDepth) {
            QMenu* sub = menu->addMenu(c->Caption());
            sub->setEnabled(c->Enabled());
            sub->menuAction()->setData(c->Id());
            fillMenu(sub, c->subBar()->controls(), depth + 1);
            continue;
        }
        QAction* a = menu->addAction(c->Caption());
        a->setData(c->Id());
        a->setEnabled(c->Enabled());
        a->setCheckable(c->Checked());
        a->setChecked(c->Checked());
        a->setStatusTip(c->DescriptionText());
        a->setToolTip(c->DescriptionText());
        QPointer<CommandBarControl> target(c);
        QObject::connect(a, &QAction::triggered, c, [target] {
            if (target) target->Execute();
        });
    }
}

void CommandBar::ShowPopup() {
    if (m_popup) m_popup->deleteLater();
    auto* menu = new QMenu(m_bars);
    menu->setObjectName(QStringLiteral("popup:") + m_title);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(menu, m_controls);
    m_popup = menu;
    ++m_popupCount;
    menu->popup(QCursor::pos());
}

CommandBarControl* CommandBar::FindControl(const kv::Variant& type, const kv::Variant& id, const kv::Variant& visible,
                                           const kv::Variant& recursive) const {
    return m_controls->Find(type, id, visible, recursive);
}

// ------------------------------------------------------------------ RibbonTab / RibbonGroup

RibbonPart::RibbonPart(QObject* parent, RibbonBar* ribbon, const QString& caption, int id)
    : QObject(parent), m_ribbon(ribbon), m_caption(caption), m_id(id) {}

void RibbonPart::changed() { m_ribbon->commandBars()->scheduleRefresh(); }
void RibbonPart::setCaption(const QString& caption) {
    m_caption = caption;
    changed();
}
void RibbonPart::setVisible(bool visible) {
    m_visible = visible;
    changed();
}
void RibbonPart::setEnabled(bool enabled) {
    m_enabled = enabled;
    changed();
}
void RibbonPart::setToolTip(const QString& text) {
    m_toolTip = text;
    changed();
}

RibbonTab::RibbonTab(RibbonBar* ribbon, const QString& caption, int id) : RibbonPart(ribbon, ribbon, caption, id) {}

RibbonGroup* RibbonTab::AddGroup(const QString& caption, int id) {
    auto* g = new RibbonGroup(this, caption, id);
    m_groups.append(g);
    ribbon()->commandBars()->scheduleRefresh();
    return g;
}

RibbonGroup* RibbonTab::Group(int index) const {
    if (index < 0 || index >= m_groups.size()) kv::raiseRuntime(kv::rt::SubscriptOutOfRange, kSource);
    return m_groups[index];
}

RibbonGroup::RibbonGroup(RibbonTab* tab, const QString& caption, int id)
    : RibbonPart(tab, tab->ribbon(), caption, id), m_tab(tab) {}

CommandBarControl* RibbonGroup::Add(int type, int id, const QString& caption) {
    CommandBarControl* c = ribbon()->controls()->Add(type, id, caption);
    m_items.append(QPointer<CommandBarControl>(c));
    return c;
}

CommandBarControl* RibbonGroup::Item(int index) const {
    if (index < 0 || index >= m_items.size() || !m_items[index]) kv::raiseRuntime(kv::rt::SubscriptOutOfRange, kSource);
    return m_items[index];
}

// ------------------------------------------------------------------ RibbonBar

RibbonBar::RibbonBar(CommandBars* bars, const QString& title) : CommandBar(bars, bars, title, xtpBarTop) {}

void RibbonBar::setSelectedTab(int index) {
    if (index < 0 || index >= m_tabs.size()) kv::raiseRuntime(kv::rt::InvalidPropertyValue, kSource);
    m_selectedTab = index;
    commandBars()->scheduleRefresh();
}

RibbonTab* RibbonBar::InsertTab(int index, const QString& caption, int id) {
    auto* tab = new RibbonTab(this, caption, id);
    if (index < 0 || index >= m_tabs.size()) m_tabs.append(tab);
    else m_tabs.insert(index, tab);
    commandBars()->scheduleRefresh();
    return tab;
}

RibbonTab* RibbonBar::Tab(int index) const {
    if (index < 0 || index >= m_tabs.size()) kv::raiseRuntime(kv::rt::SubscriptOutOfRange, kSource);
    return m_tabs[index];
}

RibbonTab* RibbonBar::FindTab(int id) const {
    for (RibbonTab* t : m_tabs)
        if (t->Id() == id) return t;
    return nullptr;
}

RibbonGroup* RibbonBar::FindGroup(int id) const {
    for (RibbonTab* t : m_tabs)
        for (RibbonGroup* g : t->groups())
            if (g->Id() == id) return g;
    return nullptr;
}

// ------------------------------------------------------------------ CommandBars

CommandBars::CommandBars(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

CommandBars::~CommandBars() {
    // Bars go before the widgets that show them.
    m_refreshPending = false;
}

CommandBar* CommandBars::Add(const QString& name, int position) {
    if (position < xtpBarTop || position > xtpBarPopup) kv::raiseRuntime(kv::rt::InvalidProcedureCall, kSource);
    auto* bar = new CommandBar(this, this, name, position);
    m_bars.append(bar);
    scheduleRefresh();
    return bar;
}

CommandBar* CommandBars::Item(int index) const {
    if (index < 1 || index > m_bars.size()) kv::raiseRuntime(kv::rt::SubscriptOutOfRange, kSource);
    return m_bars[index - 1];
}

RibbonBar* CommandBars::AddRibbonBar(const QString& name) {
    if (!m_ribbon) {
        m_ribbon = new RibbonBar(this, name.isEmpty() ? QStringLiteral("Ribbon") : name);
        m_bars.prepend(m_ribbon);
        scheduleRefresh();
    }
    return m_ribbon;
}

CommandBarControls* CommandBars::CreateDesignerControls() {
    if (!m_designer) m_designer = new CommandBarControls(this, this);
    return m_designer;
}

void CommandBars::DeleteDesignerControls() {
    delete m_designer;
    m_designer = nullptr;
}

CommandBarControl* CommandBars::findIn(const QVector<CommandBar*>& bars, int type, int id, bool visible,
                                       bool recursive) const {
    for (const CommandBar* b : bars)
        if (CommandBarControl* c = b->controls()->find(type, id, visible, false)) return c;
    if (recursive)
        for (const CommandBar* b : bars)
            if (CommandBarControl* c = b->controls()->find(type, id, visible, true)) return c;
    return nullptr;
}

CommandBarControl* CommandBars::FindControl(const kv::Variant& type, const kv::Variant& id, const kv::Variant& visible,
                                            const kv::Variant& recursive) const {
    int t = 0;
    bool vis = false, rec = false;
    findArguments(type, visible, recursive, t, vis, rec);
    if (id.isMissing() || id.isEmpty()) return nullptr;
    return findIn(m_bars, t, id.toLong(), vis, rec);
}

void CommandBars::ClosePopups() {
    ++m_closePopups;
    for (CommandBar* b : m_bars)
        if (b->popupMenu()) b->popupMenu()->close();
}

QByteArray CommandBars::layoutData() const {
    QJsonArray bars;
    for (const CommandBar* b : m_bars) {
        QJsonArray controls;
        for (const CommandBarControl* c : b->controls()->list()) controls.append(controlState(c));
        bars.append(QJsonObject{{QStringLiteral("title"), b->Title()},
                                {QStringLiteral("position"), b->Position()},
                                {QStringLiteral("visible"), b->Visible()},
                                {QStringLiteral("controls"), controls}});
    }
    QJsonArray tabs;
    if (m_ribbon) {
        for (const RibbonTab* t : m_ribbon->tabs()) {
            QJsonArray groups;
            for (const RibbonGroup* g : t->groups()) groups.append(partState(g));
            QJsonObject tab = partState(t);
            tab.insert(QStringLiteral("groups"), groups);
            tabs.append(tab);
        }
    }
    QJsonObject root{{QStringLiteral("format"), QStringLiteral("CommandBarsLayout/1")},
                     {QStringLiteral("bars"), bars},
                     {QStringLiteral("tabs"), tabs}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void CommandBars::applyLayout(const QByteArray& data) {
    QJsonParseError err{};
    const QJsonObject root = QJsonDocument::fromJson(data, &err).object();
    if (err.error != QJsonParseError::NoError ||
        root.value(QStringLiteral("format")).toString() != QLatin1String("CommandBarsLayout/1"))
        kv::raise(kv::rt::InvalidProcedureCall, kSource, QStringLiteral("Invalid layout data"));
    const QJsonArray bars = root.value(QStringLiteral("bars")).toArray();
    for (const auto& bv : bars) {
        const QJsonObject o = bv.toObject();
        // Bars by title and position; popup bars come and go and are skipped.
        const int position = o.value(QStringLiteral("position")).toInt();
        if (position == xtpBarPopup) continue;
        for (CommandBar* b : m_bars) {
            if (b->Position() != position || b->Title() != o.value(QStringLiteral("title")).toString()) continue;
            b->setVisible(o.value(QStringLiteral("visible")).toBool(true));
            applyControls(b->controls(), o.value(QStringLiteral("controls")).toArray(), 0);
            break;
        }
    }
    if (m_ribbon) {
        for (const auto& tv : root.value(QStringLiteral("tabs")).toArray()) {
            const QJsonObject t = tv.toObject();
            applyPart(m_ribbon->FindTab(t.value(QStringLiteral("id")).toInt()), t);
            for (const auto& gv : t.value(QStringLiteral("groups")).toArray())
                applyPart(m_ribbon->FindGroup(gv.toObject().value(QStringLiteral("id")).toInt()), gv.toObject());
        }
    }
    scheduleRefresh();
}

void CommandBars::SaveCommandBars(const QString& registryKey, const QString& appName, const QString& section) {
    kv::SaveSetting(appName, section, layoutKey(registryKey), QString::fromUtf8(layoutData()));
}

void CommandBars::LoadCommandBars(const QString& registryKey, const QString& appName, const QString& section) {
    const QString data = kv::GetSetting(appName, section, layoutKey(registryKey), QString());
    if (data.isEmpty()) kv::raise(kv::rt::InvalidProcedureCall, kSource, QStringLiteral("No layout saved"));
    applyLayout(data.toUtf8());
}

// ---- widgets

void CommandBars::scheduleRefresh() {
    if (m_refreshPending) return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, [this] { if (m_refreshPending) refresh(); }, Qt::QueuedConnection);
}

QTabBar* CommandBars::tabBar() {
    if (m_refreshPending) refresh();
    return m_tabBar;
}

QWidget* CommandBars::groupFrame(int groupId) {
    if (m_refreshPending) refresh();
    return m_pages ? m_pages->findChild<QWidget*>(QStringLiteral("group:%1").arg(groupId)) : nullptr;
}

QWidget* CommandBars::controlWidget(int controlId) {
    if (m_refreshPending) refresh();
    return findChild<QWidget*>(QStringLiteral("control:%1").arg(controlId));
}

namespace {

QToolButton* makeButton(CommandBarControl* c, QWidget* parent, bool large) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("control:%1").arg(c->Id()));
    button->setText(c->Caption());
    button->setToolTip(c->ToolTipText().isEmpty() ? c->DescriptionText() : c->ToolTipText());
    button->setEnabled(c->Enabled());
    button->setCheckable(c->Checked());
    button->setChecked(c->Checked());
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    if (large) button->setMinimumHeight(40);
    if (c->subBar()) {
        auto* menu = new QMenu(button);
        CommandBar::fillMenu(menu, c->subBar()->controls());
        button->setMenu(menu);
        button->setPopupMode(c->Type() == xtpControlSplitButton ? QToolButton::MenuButtonPopup
                                                                : QToolButton::InstantPopup);
    }
    if (!c->subBar() || c->Type() == xtpControlSplitButton) {
        QPointer<CommandBarControl> target(c);
        QObject::connect(button, &QToolButton::clicked, button, [target] {
            if (target) target->Execute();
        });
    }
    return button;
}

}  // namespace

void CommandBars::refresh() {
    m_refreshPending = false;
    // The old widgets may still be on the stack (a menu of theirs open):
    // they leave the form now and go when the event loop comes back.
    auto retire = [](QWidget* w) {
        if (!w) return;
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    };
    retire(m_tabBar);
    retire(m_pages);
    for (QToolBar* bar : m_toolBars) retire(bar);
    m_tabBar = nullptr;
    m_pages = nullptr;
    m_toolBars.clear();
    if (m_ribbon && m_ribbon->Visible()) {
        m_tabBar = new QTabBar(this);
        m_tabBar->setObjectName(QStringLiteral("ribbonTabs"));
        m_tabBar->setDrawBase(false);
        m_tabBar->setExpanding(false);
        m_pages = new QStackedWidget(this);
        m_pages->setObjectName(QStringLiteral("ribbonPages"));
        for (RibbonTab* tab : m_ribbon->tabs()) {
            const int i = m_tabBar->addTab(tab->Caption());
            m_tabBar->setTabToolTip(i, tab->ToolTip());
            m_tabBar->setTabVisible(i, tab->Visible());
            m_tabBar->setTabEnabled(i, tab->Enabled());
            auto* page = new QWidget;
            auto* row = new QHBoxLayout(page);
            row->setContentsMargins(4, 2, 4, 2);
            row->setSpacing(6);
            for (RibbonGroup* group : tab->groups()) {
                auto* frame = new QFrame(page);
                frame->setObjectName(QStringLiteral("group:%1").arg(group->Id()));
                frame->setFrameShape(QFrame::StyledPanel);
                frame->setToolTip(group->ToolTip());
                frame->setEnabled(group->Enabled());
                auto* col = new QVBoxLayout(frame);
                col->setContentsMargins(4, 2, 4, 2);
                auto* buttons = new QHBoxLayout;
                for (const auto& item : group->items()) {
                    if (!item || !item->Visible()) continue;
                    buttons->addWidget(makeButton(item, frame, true));
                }
                col->addLayout(buttons);
                auto* caption = new QLabel(group->Caption(), frame);
                caption->setAlignment(Qt::AlignCenter);
                caption->setEnabled(group->Enabled());
                col->addWidget(caption);
                frame->setVisible(group->Visible());
                row->addWidget(frame);
            }
            row->addStretch();
            m_pages->addWidget(page);
        }
        connect(m_tabBar, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
        connect(m_tabBar, &QTabBar::currentChanged, m_ribbon, [this](int i) {
            if (m_ribbon && i >= 0) m_ribbon->noteSelectedTab(i);
        });
        if (m_ribbon->SelectedTab() < m_tabBar->count()) {
            const QSignalBlocker block(m_tabBar);
            m_tabBar->setCurrentIndex(m_ribbon->SelectedTab());
            m_pages->setCurrentIndex(m_ribbon->SelectedTab());
        }
        m_layout->insertWidget(0, m_tabBar);
        m_layout->insertWidget(1, m_pages);
    }
    for (CommandBar* b : m_bars) {
        if (b == m_ribbon || b->Position() == xtpBarPopup) continue;
        auto* bar = new QToolBar(b->Title(), this);
        bar->setObjectName(QStringLiteral("bar:") + b->Title());
        for (CommandBarControl* c : b->controls()->list()) {
            if (!c->Visible()) continue;
            if (c->BeginGroup() && !bar->actions().isEmpty()) bar->addSeparator();
            bar->addWidget(makeButton(c, bar, false));
        }
        bar->setVisible(b->Visible());
        m_layout->addWidget(bar);
        m_toolBars.append(bar);
    }
    updateGeometry();
}

}  // namespace XtremeCommandBars
