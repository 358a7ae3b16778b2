#pragma once
// KVMenuRibbon: the menu layer of KVMenu over a ribbon command bar. Hosts
// written for the classic bar still address items by their old numeric
// command ids; they are translated into ribbon control ids, and every item
// change goes to GetMenuControl, which the host's main form answers when it
// is set, else the lookups of GetMenuControlx. The class also keeps the
// enabled state of six commands as a short text, saves and loads the ribbon
// layout, changes tabs and groups, hides groups with nothing visible left,
// keeps the start menu's copies in step and builds context menus.
//
// The command bar is reached only late-bound by dispatch id.

#include "core/HeldObject.h"
#include "core/KVMenu.h"

#include <QObject>
#include <QPointer>

namespace KVHCore {

class KVMenuRibbon : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool HasSavedMenu READ HasSavedMenu)

public:
    static constexpr const char* CommandBarsInterface = "{F561CC49-373E-435E-9A46-D0F314A8817F}";
    // The group table: ribbon groups that SetEmptyGroupsInvisible and
    // SucheStartMenuSetzeAbled look at, in this order.
    static const QVector<int32_t>& groupTable();
    // The old command ids of the six fields of the saved state, and the
    // ribbon controls that SaveMenu reads for them.
    static const QVector<int16_t>& savedStateCommands();
    static const QVector<int16_t>& savedStateControls();

    explicit KVMenuRibbon(QObject* parent = nullptr);
    ~KVMenuRibbon() override;

    Q_INVOKABLE void RibbonMenue(bool Wert);
    // Write only: the command bar (another kind of object raises 13).
    Q_INVOKABLE void setRibbonMenueCommandbar(kv::ObjectRef& bar);
    // Write only: the host's main form that answers GetMenuControl.
    Q_INVOKABLE void setFrmMain(kv::ObjectRef& form);
    Q_INVOKABLE void Init(kv::ObjectRef& bar, const QString& progidresourcedll);
    Q_INVOKABLE void InitOnceAtProgramStart(kv::ObjectRef& Gcomandbar, const QString& progidresourcedll,
                                            kv::ObjectRef& pSammelkorbManagerObj = noObject());
    Q_INVOKABLE void SaveStartupMenu();
    Q_INVOKABLE void LoadStartupMenu();
    Q_INVOKABLE void SaveDefaultMenu();
    Q_INVOKABLE void LoadDefaultMenu();
    bool HasSavedMenu() const { return !m_savedState.isEmpty(); }
    Q_INVOKABLE void LoadMenu();
    Q_INVOKABLE void SetzeMenuAlleEnabled();
    Q_INVOKABLE short MenuVisible(const kv::Variant& name);
    Q_INVOKABLE short MenuInvisible(const kv::Variant& name);
    Q_INVOKABLE void MenuEnabled(const kv::Variant& name);
    Q_INVOKABLE void MenuDisabled(const kv::Variant& name);
    Q_INVOKABLE void MenuChecked(const kv::Variant& name);
    Q_INVOKABLE void MenuUnChecked(const kv::Variant& name);
    Q_INVOKABLE void MenuCaption(const kv::Variant& name, const QString& caption);
    // Always Nothing.
    Q_INVOKABLE QObject* Item(const kv::Variant& v) const;
    Q_INVOKABLE void SaveMenu();
    // Without effect on a ribbon.
    Q_INVOKABLE void WriteMenu(const QString& filename, const QString& band = QString());
    Q_INVOKABLE void ReadMenu(const QString& filename, const QString& band = QString());
    Q_INVOKABLE short GetMenuControl(short id, int what, const kv::Variant& value);
    Q_INVOKABLE short GetMenuControlx(short id, int what, const kv::Variant& value);
    Q_INVOKABLE bool ISMenuControlEnabled(short NewID);
    Q_INVOKABLE bool SetMenuControlEnabled(short NewID, bool value);
    Q_INVOKABLE void SetVisibleTab(int ID_TAB, bool Visible);
    Q_INVOKABLE void SetVisibleTab2(int ID_TAB, bool Visible);
    Q_INVOKABLE void SetEnabledTab(int ID_TAB, bool Enabled);
    Q_INVOKABLE void SetCaptionTab(const QString& CaptionStr, int ID_TAB, short CaptionJN, short ToolTippJN);
    Q_INVOKABLE void SetVisibleGroup(int ID_GROUP, bool Visible);
    Q_INVOKABLE void SetEnabledGroup(int ID_GROUP, bool Enabled);
    Q_INVOKABLE void SetCaptionGroup(const QString& CaptionStr, int ID_GROUP, short CaptionJN, short ToolTippJN);
    Q_INVOKABLE void TrackPopup(const QString& Menuename, short arg1, short arg2);
    Q_INVOKABLE void SetEmptyGroupsInvisible();
    Q_INVOKABLE void SucheStartMenuSetzeAbled(QObject* control, bool Enabled);

    QObject* commandBar() const { return m_commandBar.get(); }
    const QString& savedState() const { return m_savedState; }
    // The old command id table (ids not listed pass unchanged).
    static int16_t MapOldCommandId(int16_t id);
    // The popup bar that TrackPopup uses (Nothing before the first call).
    QObject* popupBar() const { return m_popupBar.data(); }

private:
    QObject* bars() const;
    QObject* ribbonBar() const;
    QObject* findTab(int id) const;
    QObject* findGroup(int id) const;
    // Lookup n (1..8) of id; nullptr when it finds nothing.
    QObject* lookup(int n, int id, QObject* designer, QObject* ribbon) const;
    short SetRibbonItemProperty(const kv::Variant& name, int what, const kv::Variant& value);
    void LocalizeRibbon() {}
    static QString visibilityTag(const kv::Variant& value);

    HeldObject m_commandBar;
    HeldObject m_mainForm;
    QString m_savedState;
    QPointer<QObject> m_popupBar;
    QPointer<QObject> m_popupOwner;
};

}  // namespace KVHCore
