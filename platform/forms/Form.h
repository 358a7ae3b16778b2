#pragma once
// Forms: top-level windows with the runtime's life cycle and the objects
// that belong to them (the Controls collection, control arrays, menus), the
// Screen object and the list of loaded forms.
//
// Life cycle: Load (raised once by loadForm(), Show or the first Show of a
// modal form), Show modeless or modal (vbModal = 1: the call returns when
// the form is hidden or unloaded) with an owner, Hide, and unloadForm():
// QueryUnload(Cancel, UnloadMode) then Unload(Cancel); either handler
// setting Cancel keeps the form. The close box unloads with UnloadMode 0
// and can be cancelled the same way. Unloading stops the form's timers and
// removes the controls loaded at run time; the next load gives the controls
// the properties (and list rows) they had before the first Load, except
// those that code set after the unload. A form that its Load unloads again
// raises 364 to the Load or Show that loaded it.
//
// A form's controls are made with create<T>(name) or Controls.Add(ProgID,
// name); the collection lists them in creation order. Several controls with
// one name and an Index form a control array; loadControl / unloadControl
// add and remove members at run time (new members start hidden).

#include "platform/forms/Control.h"
#include "platform/object/Export.h"
#include "platform/object/Variant.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QAction;
class QEventLoop;
class QMenu;
class QMenuBar;
class QVBoxLayout;

namespace VB KV_PUBLIC {

class Font;
class Form;

enum FormShowConstants : int { vbModeless = 0, vbModal = 1 };
enum QueryUnloadConstants : int {
    vbFormControlMenu = 0,
    vbFormCode = 1,
    vbAppWindows = 2,
    vbAppTaskManager = 3,
    vbFormMDIForm = 4,
    vbFormOwner = 5,
};
enum StartUpPositionConstants : int {
    vbStartUpManual = 0,
    vbStartUpOwner = 1,
    vbStartUpScreen = 2,
    vbStartUpWindowsDefault = 3,
};
enum PopupMenuConstants : int {
    vbPopupMenuLeftAlign = 0,
    vbPopupMenuCenterAlign = 4,
    vbPopupMenuRightAlign = 8,
    vbPopupMenuLeftButton = 0,
    vbPopupMenuRightButton = 2,
};

// The TypeOf test: whether the object's class, or a base class, has the
// runtime's class name (letter case ignored; "TextBox", "Control", ...).
bool typeOfIs(const QObject* object, const QString& typeName);
// TypeName: the class name without its namespace.
QString typeName(const QObject* object);

// The control of a window that has the focus from the form's point of view
// (kept while another window or a popup is active); nullptr when none.
QWidget* activeControlOf(QWidget* window);

// A menu item; its sub-items are its children in creation order. A caption
// of "-" makes a separator.
class Menu : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(bool Checked READ Checked WRITE setChecked)
    Q_PROPERTY(kv::Variant Tag READ Tag WRITE setTag)
    Q_PROPERTY(QObject* Parent READ ParentForm)

public:
    Menu(const QString& name, const QString& caption, QObject* parent);

    QString Name() const { return objectName(); }
    QString Caption() const;
    void setCaption(const QString& caption);
    bool Enabled() const;
    void setEnabled(bool enabled);
    bool Visible() const;
    void setVisible(bool visible);
    bool Checked() const;
    void setChecked(bool checked);
    kv::Variant Tag() const { return m_tag; }
    void setTag(const kv::Variant& tag) { m_tag = tag; }
    QObject* ParentForm() const;

    // Adds a sub-item.
    Menu* addItem(const QString& name, const QString& caption);
    QList<Menu*> items() const;
    QAction* action() const { return m_action; }
    // The drop-down of the sub-items (made on first use).
    QMenu* subMenu();

signals:
    void Click();

private:
    QAction* m_action;
    QMenu* m_subMenu = nullptr;
    kv::Variant m_tag;
};

// A form's Controls collection: every control in creation order.
class ControlsCollection : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Count READ Count)
    Q_CLASSINFO("DefaultMember", "Item")
public:
    explicit ControlsCollection(Form* form);
    int Count() const;
    // By position (from 0) or by name (the first member of an array); 730
    // "Control 'x' not found" for an unknown name, 9 for a bad position.
    Q_INVOKABLE QObject* Item(const kv::Variant& index) const;
    // Creates a control by ProgID and places it, visible=False as the runtime
    // does, on the form or on `container`. Unknown ProgID: 711; a name in
    // use: 727.
    Q_INVOKABLE QObject* Add(const QString& progId, const QString& name,
                             const kv::Variant& container = kv::Variant::missing());
    // Removes a control made by Add (a design-time control: 365).
    Q_INVOKABLE void Remove(const kv::Variant& index);

private:
    Form* m_form;
};

// The members of one control array, looked up by Index.
class ControlArray : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Count READ Count)
    Q_PROPERTY(int LBound READ LBound)
    Q_PROPERTY(int UBound READ UBound)
    Q_CLASSINFO("DefaultMember", "Item")
public:
    ControlArray(Form* form, const QString& name);
    int Count() const;
    int LBound() const;
    int UBound() const;
    // 340 "Control array element 'n' doesn't exist".
    Q_INVOKABLE QObject* Item(int index) const;

private:
    Form* m_form;
    QString m_name;
};

class Form : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible_)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled_)
    Q_PROPERTY(float Left READ Left WRITE setLeft)
    Q_PROPERTY(float Top READ Top WRITE setTop)
    Q_PROPERTY(float Width READ Width WRITE setWidth)
    Q_PROPERTY(float Height READ Height WRITE setHeight)
    Q_PROPERTY(float ScaleWidth READ ScaleWidth)
    Q_PROPERTY(float ScaleHeight READ ScaleHeight)
    Q_PROPERTY(bool KeyPreview READ KeyPreview WRITE setKeyPreview)
    Q_PROPERTY(int StartUpPosition READ StartUpPosition WRITE setStartUpPosition)
    Q_PROPERTY(int hWnd READ hWnd)
    Q_PROPERTY(QObject* ActiveControl READ ActiveControl)
    Q_PROPERTY(QObject* Controls READ Controls)
    Q_PROPERTY(QObject* Font READ FontObject WRITE setFontObject)
    Q_PROPERTY(kv::Variant Icon READ Icon WRITE setIcon)
    Q_PROPERTY(int BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(kv::Variant Tag READ Tag WRITE setTag)
    Q_PROPERTY(bool Loaded READ isLoaded)

public:
    explicit Form(QWidget* owner = nullptr);
    ~Form() override;

    QString Name() const { return objectName(); }
    void setName(const QString& name) { setObjectName(name); }
    QString Caption() const { return windowTitle(); }
    void setCaption(const QString& caption) { setWindowTitle(caption); }
    bool Visible() const { return isVisible(); }
    // Visible = True shows modeless (loading the form first).
    void setVisible_(bool visible);
    bool Enabled() const { return isEnabled(); }
    void setEnabled_(bool enabled) { setEnabled(enabled); }
    float Left() const { return twipsX(x()); }
    void setLeft(float twips) { move(pixelsX(twips), y()); }
    float Top() const { return twipsY(y()); }
    void setTop(float twips) { move(x(), pixelsY(twips)); }
    float Width() const { return twipsX(width()); }
    void setWidth(float twips) { resize(pixelsX(twips), height()); }
    float Height() const { return twipsY(height()); }
    void setHeight(float twips) { resize(width(), pixelsY(twips)); }
    float ScaleWidth() const;
    float ScaleHeight() const;
    bool KeyPreview() const { return m_keyPreview; }
    void setKeyPreview(bool on) { m_keyPreview = on; }
    int StartUpPosition() const { return m_startUp; }
    void setStartUpPosition(int position);
    int hWnd() const;
    QObject* ActiveControl() const;
    QObject* Controls() const { return m_controlsObject; }
    QObject* FontObject() const;
    void setFontObject(QObject* font);
    VB::Font& font_() const;
    kv::Variant Icon() const;
    void setIcon(const kv::Variant& picture);
    QPixmap iconPixmap() const { return m_icon; }
    void setIconPixmap(const QPixmap& icon);
    int BackColor() const { return m_backColor; }
    void setBackColor(int color);
    kv::Variant Tag() const { return m_tag; }
    void setTag(const kv::Variant& tag) { m_tag = tag; }
    bool isLoaded() const { return m_loaded; }

    // Show [modal], [owner]. Modal: returns when the form is hidden or
    // unloaded. Showing a visible modeless form modally raises 400.
    Q_INVOKABLE void Show(const kv::Variant& modal = kv::Variant::missing(),
                          const kv::Variant& ownerForm = kv::Variant::missing());
    Q_INVOKABLE void Hide();
    Q_INVOKABLE void SetFocus();
    Q_INVOKABLE void Move(float left, const kv::Variant& top = kv::Variant::missing(),
                          const kv::Variant& width = kv::Variant::missing(),
                          const kv::Variant& height = kv::Variant::missing());
    Q_INVOKABLE void Refresh() { update(); }
    // Shows a menu's sub-items at (x, y) in twips of the form (the mouse
    // position when left out) and returns when it closes; `defaultMenu`
    // is shown bold.
    Q_INVOKABLE void PopupMenu(QObject* menu, const kv::Variant& flags = kv::Variant::missing(),
                               const kv::Variant& x = kv::Variant::missing(),
                               const kv::Variant& y = kv::Variant::missing(),
                               const kv::Variant& defaultMenu = kv::Variant::missing());
    // A control array by name (Text1(2) is ControlArray("Text1").Item(2)).
    Q_INVOKABLE QObject* ControlArray(const QString& name);
    // Raises Validate of the active control, whatever the CausesValidation
    // settings; a handler setting Cancel raises 380 and the focus stays.
    Q_INVOKABLE void ValidateControls();

    // Raises Load once (364 when a Load handler unloads the form).
    void loadForm();
    // QueryUnload and Unload; false when a handler cancelled. Unloading a
    // form that is not loaded does nothing (true).
    bool unloadForm(int unloadMode = vbFormCode);

    // The widget that holds the controls (below the menu bar).
    QWidget* client() const { return m_client; }
    // Creates a design-time control on the form (or in `container`).
    template <class T>
    T* create(const QString& name, QWidget* container = nullptr, int index = -1) {
        auto* c = new T(container ? container : m_client);
        c->setObjectName(name);
        addControl(c, index);
        return c;
    }
    // Enters an existing control into the Controls collection (as element
    // `index` of the array of its name when index >= 0).
    void addControl(QWidget* control, int index = -1);
    void removeControl(QWidget* control);
    QList<QWidget*> controls() const;
    QWidget* control(const QString& name, int index = -1) const;
    // Load Name(index): a new hidden member with the first member's
    // properties. Not an array: 343; the index taken: 360.
    QWidget* loadControl(const QString& name, int index);
    // Unload Name(index): members made at design time cannot go (362).
    void unloadControl(const QString& name, int index);
    QList<QWidget*> arrayMembers(const QString& name) const;

    // Top-level menus (the menu bar appears with the first one).
    Menu* addMenu(const QString& name, const QString& caption);
    QList<Menu*> menus() const;
    QMenuBar* menuBar() const { return m_menuBar; }

    // Enter and Escape: the Default and Cancel buttons. Called for every key
    // of a control; true when the key was used.
    bool handleDefaultCancel(ControlEvents* control, const QKeyEvent* key);
    void updateTabOrder();

    void raiseKeyDown(short& keyCode, short shift) { emit KeyDown(keyCode, shift); }
    void raiseKeyPress(short& keyAscii) { emit KeyPress(keyAscii); }
    void raiseKeyUp(short& keyCode, short shift) { emit KeyUp(keyCode, shift); }

signals:
    void Load();
    void Activate();
    void Deactivate();
    void QueryUnload(short& Cancel, short UnloadMode);
    void Unload(short& Cancel);
    void Resize();
    void Click();
    void DblClick();
    void KeyDown(short& KeyCode, short Shift);
    void KeyPress(short& KeyAscii);
    void KeyUp(short& KeyCode, short Shift);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The design values of the controls, saved at the first load and set
    // again by every later one.
    struct SavedControl {
        QPointer<QObject> object;
        QList<QPair<QByteArray, QVariant>> properties;
        QStringList rows;    // a list's or combo box's rows
        QList<int> rowData;  // ... and their ItemData
        bool hasRows = false;
    };
    QList<SavedControl> captureControls() const;
    void restoreDesign();
    void place(QWidget* owner);
    void endModal();

    QList<SavedControl> m_design;
    QList<SavedControl> m_atUnload;  // the controls as the last unload left them
    bool m_designSaved = false;

    QVBoxLayout* m_layout;
    QMenuBar* m_menuBar = nullptr;
    QWidget* m_client;
    ControlsCollection* m_controlsObject;
    QList<QPointer<QWidget>> m_controls;
    mutable VB::Font* m_font = nullptr;
    QPixmap m_icon;
    kv::Variant m_tag;
    QEventLoop* m_modalLoop = nullptr;
    QPointer<QWidget> m_owner;
    int m_startUp = vbStartUpWindowsDefault;
    int m_backColor = int(0x8000000F);
    bool m_keyPreview = false;
    bool m_loaded = false;
    bool m_unloading = false;
    bool m_placed = false;
};

// The Screen object.
class Screen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* ActiveForm READ ActiveForm)
    Q_PROPERTY(QObject* ActiveControl READ ActiveControl)
    Q_PROPERTY(int MousePointer READ MousePointer WRITE setMousePointer)
    Q_PROPERTY(float TwipsPerPixelX READ TwipsPerPixelX)
    Q_PROPERTY(float TwipsPerPixelY READ TwipsPerPixelY)
    Q_PROPERTY(float Width READ Width)
    Q_PROPERTY(float Height READ Height)
public:
    // The active form (Nothing when the active window is no form).
    QObject* ActiveForm() const;
    QObject* ActiveControl() const;
    int MousePointer() const;
    void setMousePointer(int pointer);
    float TwipsPerPixelX() const;
    float TwipsPerPixelY() const;
    float Width() const;
    float Height() const;
};

// The thread's Screen object.
Screen& screen();
// The loaded forms, in the order they were loaded.
QList<Form*> forms();

// The runtime's statements.
inline void Load(Form& form) { form.loadForm(); }
inline bool Unload(Form& form) { return form.unloadForm(vbFormCode); }

}  // namespace VB
