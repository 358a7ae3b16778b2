#pragma once
// SelectionFields (kvBasCtl.SelectionFields): the panel of the selection
// fields of one record. One row per definition of the source that the filter
// admits, in the stored order: a caption, a value box in a frame and, where a
// row begins a titled group, the group title with an expand/collapse image.
// Group states are kept per user in the settings store ("KVBSetting.KVSettings",
// section "SelectionFields" + code + "_" + filter, key "Group_" + group key).
//
// Record operations: InitData (defaults, no record), LoadData(key),
// SaveData. A read that fails leaves no record bound and raises; a save that
// fails writes nothing, keeps IsDirty and raises.
//
// Editing: text rows drop down their value list (button, F4, Alt+Down, Down,
// Up), Esc restores the text, Enter closes the list or moves on, list-only
// rows take type-ahead, free rows autocomplete; numbers are formatted and
// dates completed when a box is left. A right click opens the field menu
// (add, delete, redefine, order); F2 or the details button opens the
// value-list dialog ("kvtcomdlg.wwsdialog").

#include "controls/selection/SelectionData.h"
#include "platform/forms/UserControl.h"
#include "platform/object/Export.h"
#include "platform/object/Object.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QScrollBar;

namespace ADODB {
class Connection;
}
namespace kv KV_PUBLIC {
struct GalleryContext;
}
namespace MSFlexGridLib {
class MSFlexGrid;
}

namespace kvBasCtl {

// A group of the panel: its key and whether it is expanded.
struct GroupDataType {
    QString Name;
    bool Visible = true;
};

class SelectionFields : public VB::UserControl {
    Q_OBJECT
    Q_CLASSINFO("TypeName", "SelectionFields")
    Q_PROPERTY(int SelFldsSource READ SelFldsSource WRITE setSelFldsSource)
    Q_PROPERTY(int Filter READ Filter WRITE setFilter)
    Q_PROPERTY(QString Username READ Username WRITE setUsername)
    Q_PROPERTY(kv::Variant Connection READ connectionVariant WRITE setConnectionVariant)
    Q_PROPERTY(bool AllowEdit READ AllowEdit WRITE setAllowEdit)
    Q_PROPERTY(bool AllowAdmin READ AllowAdmin WRITE setAllowAdmin)
    Q_PROPERTY(QString Reference READ Reference WRITE setReference)
    Q_PROPERTY(bool IsDirty READ IsDirty)
    Q_PROPERTY(int FieldCount READ FieldCount)

public:
    explicit SelectionFields(QWidget* parent = nullptr);
    ~SelectionFields() override;

    int SelFldsSource() const { return m_source; }
    void setSelFldsSource(int source);
    int Filter() const { return m_filter; }
    void setFilter(int filter);
    QString Username() const { return m_username; }
    void setUsername(const QString& user);
    std::shared_ptr<ADODB::Connection> connection() const { return m_connection; }
    void setConnection(std::shared_ptr<ADODB::Connection> connection);
    kv::Variant connectionVariant() const;
    void setConnectionVariant(const kv::Variant& connection);
    bool AllowEdit() const { return m_allowEdit; }
    void setAllowEdit(bool on) { m_allowEdit = on; }
    bool AllowAdmin() const { return m_allowAdmin; }
    void setAllowAdmin(bool on) { m_allowAdmin = on; }
    QString Reference() const { return m_reference; }
    void setReference(const QString& key);
    bool IsDirty() const { return m_isDirty; }
    int FieldCount() const { return int(m_fields.size()); }

    Q_INVOKABLE kv::Variant Hold(bool vData);
    Q_INVOKABLE void waitsec(int t);
    Q_INVOKABLE void PositionControls(bool ResetFocus = true);
    Q_INVOKABLE kv::Variant val2(const kv::Variant& Wert) const { return kvBasCtl::val2(Wert); }
    Q_INVOKABLE void InitData();
    Q_INVOKABLE void LoadData(const kv::Variant& Reference);
    Q_INVOKABLE void SaveData();
    // The text of a row's value box (late-bound helper for scripts).
    Q_INVOKABLE QString FieldText(int index) const;
    Q_INVOKABLE void SetFieldText(int index, const QString& text);

    QSize defaultSize() const override { return {360, 240}; }

protected:
    void readProperties(kv::PropertyBag& bag) override;
    void writeProperties(kv::PropertyBag& bag) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct SelectionFieldsTesting;  // controls/selection/SelectionFieldsTesting.h
    // The gallery page puts the focus into the first value box.
    friend QWidget* selectionPanelGalleryPage(QWidget* parent, const kv::GalleryContext& context);

    bool groupExpanded(const QString& key) const;
    bool rowShown(int row) const;
    QLineEdit* valueBox(int row) const;
    QLabel* captionLabel(int row) const;
    QLabel* titleLabel(int row) const;
    QLabel* groupImage(int row) const;
    QFrame* fieldBorder(int row) const;
    QAction* menuAction(const QString& name) const;
    // Group toggle as a click on a group's image.
    void toggleGroup(int row);
    // The field menu as a right click on a row's label (-1: the free area).
    void showFieldMenu(int row, const QPoint& globalPos);
    // Snapshot around a rebuild.
    void SaveFieldValues();
    void RestoreFieldValues();
    void BuildFieldList();
    // The value-list dialog of the current row.
    void editValueList();

    struct RowWidgets {
        QLabel* groupVisible;
        QLabel* title;
        QLabel* label;
        QFrame* border;
        QLineEdit* value;
    };
    void rebuild();
    void addRowWidgets();
    int rowOf(QObject* widget) const;
    QString settingsSection() const;
    kv::ObjectRef createSettings() const;
    bool readGroupState(QObject* settings, const QString& key) const;
    void updateScrollBar();
    void onScroll(int value);
    void focusEntry(int row);
    void leaveBox(int row);
    void loadValueList(int row);
    void showValueList();
    void hideValueList();
    void listClicked();
    void stepList(bool down);
    bool keyPress(int row, QKeyEvent* event);
    void keyRelease(int row, QKeyEvent* event);
    void typeAhead(int row, const QString& ch);
    void cycleValue(int row);
    void setBoxText(int row, const QString& text, bool selectAll = true);
    void afterChange(bool keepValues, int focusFieldId, bool refocus);
    void addField(int type);
    void redefineField();
    void deleteField();
    void changeOrder();
    void pressEnter();
    float pixel() const;

    int m_source = 0;
    int m_filter = 0;
    QString m_username;
    std::shared_ptr<ADODB::Connection> m_connection;
    bool m_allowEdit = false;
    bool m_allowAdmin = false;
    QString m_reference;
    bool m_isDirty = false;

    bool m_holding = false;
    bool m_rebuildPending = false;
    bool m_building = false;
    bool m_layingOut = false;
    int m_buildCount = 0;
    bool m_hasGroups = false;
    int m_topOffset = 0;
    int m_contentHeight = 0;
    QVector<FieldDefinition> m_fields;
    QVector<QString> m_groupKeys;
    QHash<QString, GroupDataType> m_groups;
    QVector<RowWidgets> m_rows;
    QPixmap m_groupPictures[2];  // the collapsed and the expanded group picture

    // editing and the value list
    int m_currentField = 0;
    int m_listField = 0;
    QStringList m_listValues;
    bool m_inList = false;
    QString m_textBeforeList;
    int m_listMarker = 1;
    QString m_typeAheadText;
    double m_typeAheadTime = 0;
    int m_menuField = -1;

    // snapshot
    QHash<int, QString> m_savedValues;
    QString m_savedReference;
    bool m_savedIsDirty = false;

    QWidget* m_dummy;
    QScrollBar* m_scrollBar;
    MSFlexGridLib::MSFlexGrid* m_box;
    QLabel* m_btnOpen;
    QLabel* m_btnShowDetails;
    QMenu* m_menu;
    kv::ObjectRef m_keySender;
};

}  // namespace kvBasCtl
