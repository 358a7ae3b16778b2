#include "platform/forms/Form.h"

#include "platform/controls/ControlSupport.h"
#include "platform/forms/Font.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/forms/Picture.h"
#include "platform/forms/ScriptHost.h"
#include "platform/forms/TabOrder_p.h"
#include "platform/forms/UserControl.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QEventLoop>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QMetaClassInfo>
#include <QMetaProperty>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace VB {

namespace {

QList<QPointer<Form>>& loadedForms() {
    static QList<QPointer<Form>> list;
    return list;
}

QPointer<Form>& lastActiveForm() {
    static QPointer<Form> form;
    return form;
}

[[noreturn]] void raiseText(int32_t number, const QString& text) { kv::raise(number, QString(), text); }

int indexOf(const QWidget* w) {
    if (auto* c = dynamic_cast<const ControlEvents*>(w)) return const_cast<ControlEvents*>(c)->arrayIndex();
    return -1;
}

WidgetExtender* extenderOf(const QWidget* w) {
    auto* c = dynamic_cast<const ControlEvents*>(w);
    return c ? c->extender() : nullptr;
}

// The extender of a control that has a place in the tab order: not of a
// timer, line, shape or image, which take no focus.
WidgetExtender* tabExtenderOf(const QWidget* w) {
    if (qobject_cast<const TimerControl*>(w) || qobject_cast<const Line*>(w) || qobject_cast<const Shape*>(w) ||
        qobject_cast<const Image*>(w))
        return nullptr;
    return extenderOf(w);
}

void setIndex(QWidget* w, int index) {
    if (WidgetExtender* e = extenderOf(w)) e->setArrayIndex(index);
    else w->setProperty("kvArrayIndex", index);
}

int arrayIndexOf(const QWidget* w) {
    if (extenderOf(w)) return indexOf(w);
    const QVariant v = w->property("kvArrayIndex");
    return v.isValid() ? v.toInt() : -1;
}

bool isRunTime(const QWidget* w) {
    if (auto* c = qobject_cast<const Control*>(w)) return c->isRunTimeControl();
    return w->property("kvRunTime").toBool();
}

void setRunTime(QWidget* w) {
    if (auto* c = qobject_cast<Control*>(w)) c->setRunTimeControl(true);
    else w->setProperty("kvRunTime", true);
}

// A new widget of the same class as `model`, through the class registry.
QWidget* newLike(const QWidget* model) {
    for (const QString& progId : kv::ClassRegistry::instance().progIds()) {
        const kv::ClassInfo* info = kv::ClassRegistry::instance().find(progId);
        if (info && info->meta == model->metaObject()) {
            kv::ObjectRef ref = info->factory();
            auto* w = qobject_cast<QWidget*>(ref.get());
            if (w) w->setParent(model->parentWidget());  // owned by the container from here on
            return w;
        }
    }
    return nullptr;
}

}  // namespace

bool typeOfIs(const QObject* object, const QString& name) {
    if (!object) return false;
    for (const QMetaObject* m = object->metaObject(); m; m = m->superClass()) {
        QString n = QString::fromLatin1(m->className());
        const int info = m->indexOfClassInfo("TypeName");
        if (info >= m->classInfoOffset()) n = QString::fromLatin1(m->classInfo(info).value());
        n = n.mid(n.lastIndexOf(QLatin1Char(':')) + 1);
        if (n.compare(name, Qt::CaseInsensitive) == 0) return true;
        if (m == &QWidget::staticMetaObject) break;
    }
    return false;
}

QString typeName(const QObject* object) {
    if (!object) return QStringLiteral("Nothing");
    const QMetaObject* m = object->metaObject();
    const int info = m->indexOfClassInfo("TypeName");
    QString n = QString::fromLatin1(info >= 0 ? m->classInfo(info).value() : m->className());
    return n.mid(n.lastIndexOf(QLatin1Char(':')) + 1);
}

// ================================================================== Menu

Menu::Menu(const QString& name, const QString& caption, QObject* parent)
    : QObject(parent), m_action(new QAction(this)) {
    setObjectName(name);
    setCaption(caption);
    connect(m_action, &QAction::triggered, this, [this] { emit Click(); });
}

QString Menu::Caption() const { return m_action->isSeparator() ? QStringLiteral("-") : m_action->text(); }

void Menu::setCaption(const QString& caption) {
    m_action->setSeparator(caption == QLatin1String("-"));
    m_action->setText(caption);
}

bool Menu::Enabled() const { return m_action->isEnabled(); }
void Menu::setEnabled(bool enabled) { m_action->setEnabled(enabled); }
bool Menu::Visible() const { return m_action->isVisible(); }
void Menu::setVisible(bool visible) { m_action->setVisible(visible); }
bool Menu::Checked() const { return m_action->isChecked(); }

void Menu::setChecked(bool checked) {
    m_action->setCheckable(true);
    m_action->setChecked(checked);
}

QObject* Menu::ParentForm() const {
    QObject* o = parent();
    while (o && !qobject_cast<Form*>(o)) o = o->parent();
    return o;
}

Menu* Menu::addItem(const QString& name, const QString& caption) {
    auto* item = new Menu(name, caption, this);
    subMenu()->addAction(item->action());
    return item;
}

QList<Menu*> Menu::items() const { return findChildren<Menu*>(QString(), Qt::FindDirectChildrenOnly); }

QMenu* Menu::subMenu() {
    if (!m_subMenu) {
        m_subMenu = new QMenu;
        connect(this, &QObject::destroyed, m_subMenu, &QObject::deleteLater);
        m_action->setMenu(m_subMenu);
    }
    return m_subMenu;
}

// ================================================================== Controls

ControlsCollection::ControlsCollection(Form* form) : QObject(form), m_form(form) {}

int ControlsCollection::Count() const { return int(m_form->controls().size()); }

QObject* ControlsCollection::Item(const kv::Variant& index) const {
    if (index.isString()) {
        if (QWidget* w = m_form->control(index.toString())) return w;
        raiseText(730, QStringLiteral("Control '%1' not found").arg(index.toString()));
    }
    const QList<QWidget*> list = m_form->controls();
    const int i = index.toLong();
    if (i < 0 || i >= list.size()) kv::raiseRuntime(kv::rt::SubscriptOutOfRange);
    return list[i];
}

QObject* ControlsCollection::Add(const QString& progId, const QString& name, const kv::Variant& container) {
    if (name.isEmpty()) kv::raiseRuntime(kv::rt::InvalidProcedureCall);
    if (m_form->control(name)) raiseText(727, QStringLiteral("There is already a control with the name '%1'").arg(name));
    const kv::ClassInfo* info = kv::ClassRegistry::instance().find(progId);
    kv::ObjectRef ref = info ? info->factory() : nullptr;
    auto* w = qobject_cast<QWidget*>(ref.get());
    if (!w) raiseText(711, QStringLiteral("Invalid class string: %1").arg(progId));
    QWidget* parent = m_form->client();
    if (!container.isMissing() && !container.isEmpty()) {
        auto* c = qobject_cast<QWidget*>(container.qobject());
        if (!c) kv::raiseRuntime(kv::rt::TypeMismatch);
        parent = c;
        if (auto* frame = qobject_cast<Frame*>(c)) parent = frame->area();
    }
    w->setParent(parent);  // the container owns it now
    w->setObjectName(name);
    w->hide();
    if (auto* c = qobject_cast<Control*>(w)) c->setVisible_(false);
    else kv::resumeNext([&] { kv::setProperty(w, QStringLiteral("Visible"), false); }, kv::OnError::LeaveErr);
    setRunTime(w);
    m_form->addControl(w);
    return w;
}

void ControlsCollection::Remove(const kv::Variant& index) {
    auto* w = qobject_cast<QWidget*>(Item(index));
    if (!isRunTime(w)) raiseText(365, QStringLiteral("Unable to unload within this context"));
    m_form->removeControl(w);
    delete w;
}

ControlArray::ControlArray(Form* form, const QString& name) : QObject(form), m_form(form), m_name(name) {}

int ControlArray::Count() const { return int(m_form->arrayMembers(m_name).size()); }

int ControlArray::LBound() const {
    int low = 0;
    bool first = true;
    for (QWidget* w : m_form->arrayMembers(m_name)) {
        low = first ? arrayIndexOf(w) : std::min(low, arrayIndexOf(w));
        first = false;
    }
    return low;
}

int ControlArray::UBound() const {
    int high = -1;
    for (QWidget* w : m_form->arrayMembers(m_name)) high = std::max(high, arrayIndexOf(w));
    return high;
}

QObject* ControlArray::Item(int index) const {
    if (QWidget* w = m_form->control(m_name, index)) return w;
    raiseText(340, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
}

// ================================================================== Form

Form::Form(QWidget* owner)
    : QWidget(nullptr, Qt::Window), m_layout(new QVBoxLayout(this)), m_client(new QWidget(this)),
      m_controlsObject(new ControlsCollection(this)), m_owner(owner) {
    installFocusTracking();
    installDesignFonts();
    // Controls write in the form's font unless given their own.
    setFont(VB::Font().toQFont());
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_client, 1);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("Form1"));
    resize(320, 240);
}

Form::~Form() {
    endModal();
    loadedForms().removeAll(this);
}

void Form::setVisible_(bool visible) {
    if (visible) Show();
    else Hide();
}

float Form::ScaleWidth() const { return twipsX(m_client->width()); }
float Form::ScaleHeight() const { return twipsY(m_client->height()); }

void Form::setStartUpPosition(int position) {
    if (position < 0 || position > 3) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    m_startUp = position;
}

int Form::hWnd() const { return kv::windowHandle(const_cast<Form*>(this)); }

// A user control's constituent controls are its own: the form sees the
// (outermost) user control that has the focus inside it.
QObject* Form::ActiveControl() const {
    QWidget* focus = activeControlOf(const_cast<Form*>(this));
    QWidget* seen = focus;
    for (QWidget* w = focus; w && w != this; w = w->parentWidget())
        if (qobject_cast<UserControl*>(w)) seen = w;
    return seen;
}

VB::Font& Form::font_() const {
    if (!m_font) {
        auto* self = const_cast<Form*>(this);
        m_font = new VB::Font(self);
        connect(m_font, &VB::Font::FontChanged, self, [self] { self->setFont(self->m_font->toQFont()); });
    }
    return *m_font;
}

QObject* Form::FontObject() const { return &font_(); }

void Form::setFontObject(QObject* font) {
    auto* f = qobject_cast<VB::Font*>(font);
    if (!f) kv::raiseRuntime(kv::rt::TypeMismatch);
    font_().assign(*f);
}

kv::Variant Form::Icon() const { return pictureOf(m_icon); }
void Form::setIcon(const kv::Variant& picture) { setIconPixmap(pixmapOf(picture)); }

void Form::setIconPixmap(const QPixmap& icon) {
    m_icon = icon;
    setWindowIcon(QIcon(icon));
}

void Form::setBackColor(int color) {
    m_backColor = color;
    QPalette p = palette();
    p.setColor(QPalette::Window, kv::colorFromOle(color));
    setPalette(p);
    setAutoFillBackground(true);
}

namespace {

// The properties a load sets again: the control's own and its extender's
// that code can write, but not its name, the selection of a text, a list's
// chosen row (its rows are set anew) or objects (font, container).
QList<QPair<QByteArray, QVariant>> designProperties(QObject* object) {
    static const QSet<QByteArray> skipped{"Name", "SelStart", "SelLength", "SelText", "ListIndex", "TopIndex"};
    QList<QPair<QByteArray, QVariant>> values;
    const QMetaObject* meta = object->metaObject();
    const QMetaObject* qtBase = meta;  // the Qt class the runtime's classes build on
    while (qtBase && !QByteArray(qtBase->className()).startsWith('Q')) qtBase = qtBase->superClass();
    for (int i = qtBase ? qtBase->propertyCount() : 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (!p.isReadable() || !p.isWritable() || skipped.contains(p.name()) ||
            (p.metaType().flags() & QMetaType::PointerToQObject))
            continue;
        try {
            values.append({p.name(), p.read(object)});
        } catch (const kv::ComError&) {
            // a property this control cannot read now has no design value
        }
    }
    return values;
}

// Whether a load sets the control's own properties again: the runtime's
// intrinsic controls (a user control sets up its own).
bool restoresOwnProperties(const QWidget* w) {
    return (qobject_cast<const Control*>(w) && !qobject_cast<const UserControl*>(w)) ||
           qobject_cast<const kv::ListBox*>(w) || qobject_cast<const kv::ComboBox*>(w);
}

}  // namespace

QList<Form::SavedControl> Form::captureControls() const {
    QList<SavedControl> list;
    for (QWidget* w : controls()) {
        if (isRunTime(w)) continue;  // goes with the unload
        if (restoresOwnProperties(w)) {
            SavedControl saved{w, designProperties(w), {}, {}, false};
            if (auto* box = qobject_cast<kv::ListBox*>(w)) {
                saved.hasRows = true;
                for (int i = 0; i < box->ListCount(); ++i) {
                    saved.rows.append(box->List(i));
                    saved.rowData.append(box->ItemData(i));
                }
            } else if (auto* combo = qobject_cast<kv::ComboBox*>(w)) {
                saved.hasRows = true;
                for (int i = 0; i < combo->ListCount(); ++i) {
                    saved.rows.append(combo->List(i));
                    saved.rowData.append(combo->ItemData(i));
                }
            }
            list.append(saved);
        }
        if (WidgetExtender* e = extenderOf(w)) list.append({e, designProperties(e), {}, {}, false});
    }
    return list;
}

// Sets the design values again where a control still has the value it had
// at the unload, raising no event (what code set since stays); TabIndex
// last, from the first place on, so that the numbering is the saved one.
void Form::restoreDesign() {
    QHash<QObject*, SavedControl> unloaded, current;
    for (const SavedControl& saved : std::exchange(m_atUnload, {}))
        if (saved.object) unloaded.insert(saved.object, saved);
    for (const SavedControl& saved : captureControls()) current.insert(saved.object, saved);
    QList<QPair<WidgetExtender*, int>> tabIndexes;
    for (const SavedControl& design : m_design) {
        QObject* object = design.object;
        if (!object || !unloaded.contains(object) || !current.contains(object)) continue;
        const SavedControl& left = unloaded[object];
        const SavedControl& now = current[object];
        const QSignalBlocker block(object);
        if (design.hasRows && now.rows == left.rows && now.rowData == left.rowData) {
            if (auto* box = qobject_cast<kv::ListBox*>(object)) {
                box->clear();
                for (int i = 0; i < design.rows.size(); ++i) {
                    box->AddItem(design.rows[i]);
                    box->setItemData(i, design.rowData[i]);
                }
            } else if (auto* combo = qobject_cast<kv::ComboBox*>(object)) {
                combo->clear();
                for (int i = 0; i < design.rows.size(); ++i) {
                    combo->AddItem(design.rows[i]);
                    combo->setItemData(i, design.rowData[i]);
                }
            }
        }
        for (const auto& [name, value] : design.properties) {
            const auto unchanged = [&, name = name](const SavedControl& a, const SavedControl& b) {
                QVariant x, y;
                for (const auto& [n, v] : a.properties)
                    if (n == name) x = v;
                for (const auto& [n, v] : b.properties)
                    if (n == name) y = v;
                return x.isValid() && x == y;
            };
            if (!unchanged(now, left)) continue;  // code set it after the unload
            if (auto* e = qobject_cast<WidgetExtender*>(object); e && name == "TabIndex") {
                tabIndexes.append({e, value.toInt()});
                continue;
            }
            // A timer the unload stopped takes its designed Enabled.
            if (name == "Enabled") object->setProperty("kvStoppedByUnload", QVariant());
            try {
                object->setProperty(name.constData(), value);
            } catch (const kv::ComError&) {
                // a value the control no longer takes keeps the current one
            }
        }
    }
    std::stable_sort(tabIndexes.begin(), tabIndexes.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [extender, index] : tabIndexes) extender->setTabIndex(index);
}

void Form::ValidateControls() {
    auto* control = dynamic_cast<ControlEvents*>(qobject_cast<QWidget*>(ActiveControl()));
    if (!control) return;
    bool cancel = false;
    control->raiseValidate(cancel);
    if (cancel) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
}

void Form::loadForm() {
    if (m_loaded) return;
    m_loaded = true;
    loadedForms().append(this);
    // The first load keeps the controls' design values, a later one sets
    // them again.
    if (!m_designSaved) {
        m_design = captureControls();
        m_designSaved = true;
    } else {
        restoreDesign();
    }
    // The timers an unload stopped run again.
    for (QWidget* w : controls()) {
        auto* t = qobject_cast<TimerControl*>(w);
        if (t && t->property("kvStoppedByUnload").toBool()) {
            t->setProperty("kvStoppedByUnload", QVariant());
            t->setTimerEnabled(true);
        }
    }
    emit Load();
    if (!m_loaded) raiseText(364, QStringLiteral("Object was unloaded"));
}

bool Form::unloadForm(int unloadMode) {
    if (!m_loaded || m_unloading) return true;
    m_unloading = true;
    short cancel = 0;
    emit QueryUnload(cancel, short(unloadMode));
    if (!cancel) emit Unload(cancel);
    m_unloading = false;
    if (cancel) return false;
    m_loaded = false;
    loadedForms().removeAll(this);
    hide();
    endModal();
    // An unloaded form's timers fire no more.
    for (QWidget* w : controls()) {
        if (auto* t = qobject_cast<TimerControl*>(w); t && t->TimerEnabled()) {
            t->setTimerEnabled(false);
            t->setProperty("kvStoppedByUnload", true);
        }
    }
    // The controls keep their values until the next load sets the design
    // values again (code may still read them, or set them for that load).
    if (m_designSaved) m_atUnload = captureControls();
    // Controls loaded at run time go with the form.
    for (QWidget* w : controls()) {
        if (isRunTime(w)) {
            removeControl(w);
            w->deleteLater();
        }
    }
    return true;
}

void Form::place(QWidget* owner) {
    if (m_placed) return;
    m_placed = true;
    QRect area;
    if (m_startUp == vbStartUpOwner && owner) area = owner->frameGeometry();
    else if (m_startUp == vbStartUpOwner || m_startUp == vbStartUpScreen) {
        if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
    }
    if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}

void Form::Show(const kv::Variant& modal, const kv::Variant& ownerForm) {
    const bool isModal = !modal.isMissing() && !modal.isEmpty() && modal.toLong() == vbModal;
    if (isModal && isVisible()) raiseText(400, QStringLiteral("Form already displayed; can't show modally"));
    if (!isModal && !isVisible() && QApplication::activeModalWidget() &&
        QApplication::activeModalWidget() != this && !testAttribute(Qt::WA_DontShowOnScreen)) {
        // A modeless form while a modal one is up is refused by the runtime.
        if (qobject_cast<Form*>(QApplication::activeModalWidget()))
            raiseText(401, QStringLiteral("Can't show non-modal form when modal form is displayed"));
    }
    loadForm();
    QWidget* owner = nullptr;
    if (!ownerForm.isMissing() && !ownerForm.isEmpty()) {
        owner = qobject_cast<QWidget*>(ownerForm.qobject());
        if (!owner) kv::raiseRuntime(kv::rt::TypeMismatch);
    }
    if (!owner) owner = m_owner;
    if (!owner && isModal) owner = QApplication::activeWindow();
    place(owner);
    if (owner && owner->window() != this) {
        winId();
        if (QWindow* w = windowHandle()) w->setTransientParent(owner->window()->windowHandle());
    }
    updateTabOrder();
    if (!isModal) {
        show();
        raise();
        activateWindow();
        return;
    }
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    m_modalLoop = &loop;
    QPointer<Form> self(this);
    loop.exec(QEventLoop::DialogExec);
    if (self) {
        m_modalLoop = nullptr;
        setWindowModality(Qt::NonModal);
    }
}

void Form::endModal() {
    if (m_modalLoop) {
        m_modalLoop->quit();
        m_modalLoop = nullptr;
    }
}

void Form::Hide() {
    loadForm();
    hide();
    endModal();
}

void Form::SetFocus() {
    if (!isVisible() || !isEnabled()) raiseText(5, QStringLiteral("Invalid procedure call or argument"));
    activateWindow();
}

void Form::Move(float left, const kv::Variant& top, const kv::Variant& width, const kv::Variant& height) {
    setLeft(left);
    if (!top.isMissing()) setTop(top.toSingle());
    if (!width.isMissing()) setWidth(width.toSingle());
    if (!height.isMissing()) setHeight(height.toSingle());
}

void Form::PopupMenu(QObject* menuObject, const kv::Variant& flags, const kv::Variant& x, const kv::Variant& y,
                     const kv::Variant& defaultMenu) {
    auto* menu = qobject_cast<Menu*>(menuObject);
    if (!menu) kv::raiseRuntime(kv::rt::TypeMismatch);
    if (menu->items().isEmpty()) raiseText(490, QStringLiteral("Menu has no items"));
    Menu* bold = nullptr;
    if (!defaultMenu.isMissing() && !defaultMenu.isEmpty()) bold = qobject_cast<Menu*>(defaultMenu.qobject());
    QPoint at = QCursor::pos();
    if (!x.isMissing() && !y.isMissing())
        at = m_client->mapToGlobal(QPoint(pixelsX(x.toSingle()), pixelsY(y.toSingle())));
    else if (!x.isMissing())
        at = m_client->mapToGlobal(QPoint(pixelsX(x.toSingle()), m_client->mapFromGlobal(at).y()));
    auto* popupPtr = new QMenu(this);
    QMenu& popup = *popupPtr;
    popup.setAttribute(Qt::WA_DeleteOnClose);
    for (Menu* item : menu->items()) popup.addAction(item->action());
    QFont oldFont;
    if (bold) {
        oldFont = bold->action()->font();
        QFont f = oldFont;
        f.setBold(true);
        bold->action()->setFont(f);
        popup.setDefaultAction(bold->action());
    }
    QSize size = popup.sizeHint();
    const int align = flags.isMissing() || flags.isEmpty() ? 0 : flags.toLong() & 12;
    if (align == vbPopupMenuCenterAlign) at.rx() -= size.width() / 2;
    else if (align == vbPopupMenuRightAlign) at.rx() -= size.width();
    QPointer<Menu> guard(bold);
    connect(popupPtr, &QObject::destroyed, this, [guard, oldFont] {
        if (guard) guard->action()->setFont(oldFont);
    });
    if (popupMenusWait()) popup.exec(at);
    else popup.popup(at);
}

QObject* Form::ControlArray(const QString& name) {
    if (arrayMembers(name).isEmpty()) {
        if (control(name)) raiseText(343, QStringLiteral("Object not an array"));
        raiseText(730, QStringLiteral("Control '%1' not found").arg(name));
    }
    return new VB::ControlArray(this, name);
}

void Form::addControl(QWidget* control, int index) {
    if (index >= 0) setIndex(control, index);
    m_controls.append(control);
    // A new control comes last in the tab order.
    if (WidgetExtender* e = tabExtenderOf(control)) e->setTabIndex(int(m_controls.size()));
}

void Form::removeControl(QWidget* control) { m_controls.removeAll(control); }

QList<QWidget*> Form::controls() const {
    QList<QWidget*> list;
    for (const QPointer<QWidget>& w : m_controls)
        if (w) list.append(w);
    return list;
}

QWidget* Form::control(const QString& name, int index) const {
    for (QWidget* w : controls()) {
        if (w->objectName().compare(name, Qt::CaseInsensitive) != 0) continue;
        if (index < 0 || arrayIndexOf(w) == index) return w;
    }
    return nullptr;
}

QList<QWidget*> Form::arrayMembers(const QString& name) const {
    QList<QWidget*> list;
    for (QWidget* w : controls())
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0 && arrayIndexOf(w) >= 0) list.append(w);
    return list;
}

QWidget* Form::loadControl(const QString& name, int index) {
    const QList<QWidget*> members = arrayMembers(name);
    if (members.isEmpty()) raiseText(343, QStringLiteral("Object not an array"));
    if (index < 0 || index > 32767) raiseText(340, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
    if (control(name, index)) raiseText(360, QStringLiteral("Object already loaded"));
    QWidget* model = members.first();
    QWidget* w = newLike(model);
    if (!w) kv::raiseRuntime(kv::rt::CantCreateObject);
    if (auto* from = qobject_cast<Control*>(model)) {
        auto* to = static_cast<Control*>(w);
        from->copyPropertiesTo(*to);
        to->setVisible_(false);
    } else {
        w->setObjectName(model->objectName());
        w->setGeometry(model->geometry());
        w->hide();
        kv::resumeNext([&] { kv::setProperty(w, QStringLiteral("Visible"), false); }, kv::OnError::LeaveErr);
    }
    setRunTime(w);
    addControl(w, index);
    return w;
}

void Form::unloadControl(const QString& name, int index) {
    QWidget* w = control(name, index);
    if (!w || arrayIndexOf(w) < 0) raiseText(340, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
    if (!isRunTime(w)) raiseText(362, QStringLiteral("Can't unload controls created at design time"));
    removeControl(w);
    delete w;
}

Menu* Form::addMenu(const QString& name, const QString& caption) {
    if (!m_menuBar) {
        m_menuBar = new QMenuBar(this);
        m_layout->setMenuBar(m_menuBar);
    }
    auto* menu = new Menu(name, caption, this);
    m_menuBar->addAction(menu->action());
    return menu;
}

QList<Menu*> Form::menus() const { return findChildren<Menu*>(QString(), Qt::FindDirectChildrenOnly); }

bool Form::handleDefaultCancel(ControlEvents* control, const QKeyEvent* key) {
    if (key->type() != QEvent::KeyPress || (key->modifiers() & ~Qt::KeypadModifier)) return false;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool escape = key->key() == Qt::Key_Escape;
    if (!enter && !escape) return false;
    QWidget* focused = control ? control->controlWidget() : nullptr;
    if (enter) {
        // Enter on a button clicks that button.
        if (auto* b = qobject_cast<CommandButton*>(focused)) {
            emit b->Click();
            return true;
        }
    }
    for (QWidget* w : controls()) {
        auto* b = qobject_cast<CommandButton*>(w);
        if (!b || !(enter ? b->Default() : b->Cancel()) || !b->isVisible() || !b->isEnabled()) continue;
        // The runtime moves the focus to the button first, so that the
        // control left is validated and raises LostFocus.
        b->button()->setFocus(Qt::OtherFocusReason);
        if (QApplication::focusWidget() != b->button() && b->button()->focusPolicy() != Qt::NoFocus) return true;
        emit b->Click();
        return true;
    }
    // Without a Default button a multi-line text box makes a line.
    return false;
}

QList<WidgetExtender*> tabOrderOf(const Form* form) {
    QList<WidgetExtender*> list;
    for (QWidget* w : form->controls())
        if (WidgetExtender* e = tabExtenderOf(w)) list.append(e);
    std::stable_sort(list.begin(), list.end(),
                     [](WidgetExtender* a, WidgetExtender* b) { return a->TabIndex() < b->TabIndex(); });
    return list;
}

QList<QWidget*> focusTargetsOf(const Form* form) {
    QList<QWidget*> targets;
    for (WidgetExtender* e : tabOrderOf(form)) {
        QWidget* target = qobject_cast<QWidget*>(e->parent());
        while (target && target->focusProxy()) target = target->focusProxy();
        if (target && target->focusPolicy() != Qt::NoFocus) targets.append(target);
    }
    return targets;
}

QList<QWidget*> tabStopsOf(const Form* form) {
    QList<QWidget*> stops;
    for (QWidget* t : focusTargetsOf(form))
        if ((t->focusPolicy() & Qt::TabFocus) && t->isVisibleTo(form) && t->isEnabled()) stops.append(t);
    return stops;
}

void Form::updateTabOrder() {
    // An option group is one stop: its selected option, or its first one
    // while none is selected.
    QSet<QWidget*> groups;
    for (QWidget* w : controls()) {
        auto* option = qobject_cast<OptionButton*>(w);
        if (!option || groups.contains(option->parentWidget())) continue;
        groups.insert(option->parentWidget());
        const QList<OptionButton*> group = optionGroup(option);
        OptionButton* stop = group.first();
        for (OptionButton* b : group)
            if (b->Value()) stop = b;
        for (OptionButton* b : group) {
            if (QWidget* target = b->focusProxy())
                target->setFocusPolicy(b == stop && b->extender()->TabStop() ? Qt::StrongFocus : Qt::ClickFocus);
        }
    }
    const QList<QWidget*> targets = focusTargetsOf(this);
    for (int i = 1; i < targets.size(); ++i) QWidget::setTabOrder(targets[i - 1], targets[i]);
}

bool Form::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // Activate and Deactivate mark moves between the forms of the
        // application; another application taking the focus raises nothing.
        QPointer<Form>& last = lastActiveForm();
        if (last != this) {
            if (last && last->isVisible()) emit last->Deactivate();
            last = this;
            emit Activate();
        }
    } else if (event->type() == QEvent::Hide && lastActiveForm() == this) {
        lastActiveForm() = nullptr;
        if (m_loaded) emit Deactivate();  // unloading raises none
    }
    return QWidget::event(event);
}

void Form::closeEvent(QCloseEvent* event) {
    if (!m_loaded) {
        event->accept();
        endModal();
        return;
    }
    if (unloadForm(vbFormControlMenu)) event->accept();
    else event->ignore();
}

void Form::keyPressEvent(QKeyEvent* event) {
    // Keys of the form itself (no control has the focus).
    if (handleDefaultCancel(nullptr, event)) return;
    // A key a control left alone travels up to here: its KeyDown and the
    // form's preview have already been raised.
    if (QWidget* focus = focusWidget(); focus && focus != this && isAncestorOf(focus)) {
        event->ignore();
        return;
    }
    short code = kv::virtualKeyFromQtKey(event->key());
    const short shift = kv::shiftFromModifiers(event->modifiers());
    if (code) emit KeyDown(code, shift);
    if (code && event->text().size() == 1) {
        short ascii = short(event->text().at(0).unicode());
        emit KeyPress(ascii);
    }
}

void Form::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit Resize();
}

void Form::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit Click();
}

void Form::mouseDoubleClickEvent(QMouseEvent*) { emit DblClick(); }

// ================================================================== Screen

QObject* Screen::ActiveForm() const {
    QWidget* w = QApplication::activeWindow();
    if (auto* f = qobject_cast<Form*>(w)) return f;
    // A dialog of its own class (the error dialog) is the active form too.
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) return dialog;
    return lastActiveForm() && lastActiveForm()->isVisible() ? lastActiveForm().data() : nullptr;
}

QObject* Screen::ActiveControl() const {
    auto* form = qobject_cast<Form*>(ActiveForm());
    return form ? form->ActiveControl() : nullptr;
}

int Screen::MousePointer() const { return kv::services().screen().mousePointer(); }
void Screen::setMousePointer(int pointer) { kv::services().screen().setMousePointer(pointer); }
float Screen::TwipsPerPixelX() const { return float(kv::TwipsPerPixelX()); }
float Screen::TwipsPerPixelY() const { return float(kv::TwipsPerPixelY()); }

float Screen::Width() const {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? twipsX(s->geometry().width()) : 0.f;
}

float Screen::Height() const {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? twipsY(s->geometry().height()) : 0.f;
}

Screen& screen() { return kv::globalInstance<Screen>(); }

QList<Form*> forms() {
    QList<Form*> list;
    for (const QPointer<Form>& f : loadedForms())
        if (f) list.append(f);
    return list;
}

}  // namespace VB
