#pragma once
// kvSearchCombo (kvBasCtl.kvSearchCombo): one value, the key of a row of a
// master-data table, shown as a picture and a display text. The open
// button (or Up, Down, F4, Alt+Down) drops the full list of rows; typing
// searches: half a second after the last change (polled every 10 ms while
// the text box has the focus) the rows whose key equals the typed text or
// whose search column contains its words in order are shown in a second
// list. Leaving the control commits (100 ms later, unless another part of
// it took the focus): DataChanged then AfterUpdate when the value changed;
// with LimitToList a typed text that begins no row's key or text is refused
// with a message and the focus goes back.
//
// Row sources (RowSourceType): 8 all contact groups, 16 those with
// history, 32 those without; any other value has no rows. The typed text
// reaches the search statement only as bound parameters.
//
// Stored properties: "ComboWidth", "SearchWidth", "AllowNone", "AllowEdit",
// "RowSourceType", "MaxRows", "Enabled", "Flat", "LimitToList",
// "EmptyText".

#include "platform/forms/UserControl.h"
#include "platform/object/Export.h"

#include <QStringList>

#include <memory>

namespace ADODB {
class Connection;
}
namespace kv KV_PUBLIC {
struct GalleryContext;
}
namespace VB {
class TextBox;
class CommandButton;
class PictureBox;
class Shape;
}  // namespace VB

namespace kvBasCtl {

class ListGrid;
class CommitTimer;

enum kvSearchComboConstants : int {
    kvSearchComboCRMKategorien = 8,
    kvSearchComboCRMKategorienMitHistorie = 16,
    kvSearchComboCRMKategorienOhneHistorie = 32,
};

class kvSearchCombo : public VB::UserControl {
    Q_OBJECT
    Q_CLASSINFO("TypeName", "kvSearchCombo")
    Q_CLASSINFO("InterfaceId", "{00BFE7CE-F443-4F04-98B8-B44C7C48A58E}")
    Q_CLASSINFO("EventInterfaceId", "{6B94C9D8-45E4-4E35-937D-49FDD8481170}")
    Q_CLASSINFO("DispId.1745027085", "Flat")
    Q_CLASSINFO("DispId.1745027084", "LimitToList")
    Q_CLASSINFO("DispId.1745027083", "RowSourceType")
    Q_CLASSINFO("DispId.1745027082", "MaxRows")
    Q_CLASSINFO("DispId.1745027081", "Enabled")
    Q_CLASSINFO("DispId.1745027080", "ControlEnabled")
    Q_CLASSINFO("DispId.1745027079", "AllowNone")
    Q_CLASSINFO("DispId.1745027078", "AllowEdit")
    Q_CLASSINFO("DispId.1745027077", "TextValue")
    Q_CLASSINFO("DispId.1745027076", "FieldValue")
    Q_CLASSINFO("DispId.1745027075", "ComboWidth")
    Q_CLASSINFO("DispId.1745027074", "SearchWidth")
    Q_CLASSINFO("DispId.1745027073", "TransparentControl")
    Q_CLASSINFO("DispId.1745027072", "Connection")
    Q_CLASSINFO("DispId.1610809358", "ShowDetails")
    Q_PROPERTY(bool Flat READ Flat WRITE setFlat)
    Q_PROPERTY(bool LimitToList READ LimitToList WRITE setLimitToList)
    Q_PROPERTY(int RowSourceType READ RowSourceType WRITE setRowSourceType)
    Q_PROPERTY(int MaxRows READ MaxRows WRITE setMaxRows)
    Q_PROPERTY(bool Enabled READ ControlEnabled WRITE setControlEnabled)
    Q_PROPERTY(bool ControlEnabled READ ControlEnabled WRITE setControlEnabled)
    Q_PROPERTY(bool AllowNone READ AllowNone WRITE setAllowNone)
    Q_PROPERTY(bool AllowEdit READ AllowEdit WRITE setAllowEdit)
    Q_PROPERTY(kv::Variant TextValue READ TextValue)
    Q_PROPERTY(kv::Variant FieldValue READ FieldValue WRITE setFieldValue)
    Q_PROPERTY(kv::Variant ComboWidth READ ComboWidth WRITE setComboWidth)
    Q_PROPERTY(kv::Variant SearchWidth READ SearchWidth WRITE setSearchWidth)
    Q_PROPERTY(bool TransparentControl READ TransparentControl WRITE setTransparentControl)
    Q_PROPERTY(kv::Variant Connection READ Connection WRITE setConnection)

public:
    explicit kvSearchCombo(QWidget* parent = nullptr);
    ~kvSearchCombo() override;

    bool Flat() const { return m_flat; }
    void setFlat(bool on);
    bool LimitToList() const { return m_limitToList; }
    void setLimitToList(bool on);
    int RowSourceType() const { return m_rowSourceType; }
    void setRowSourceType(int type);
    int MaxRows() const { return m_maxRows; }
    void setMaxRows(int rows) { m_maxRows = rows; }
    bool ControlEnabled() const { return m_enabled; }
    void setControlEnabled(bool on);
    bool AllowNone() const { return m_allowNone; }
    void setAllowNone(bool on);
    bool AllowEdit() const { return m_allowEdit; }
    void setAllowEdit(bool on);
    kv::Variant TextValue() const;
    kv::Variant FieldValue() const;
    void setFieldValue(const kv::Variant& value);
    kv::Variant ComboWidth() const { return m_comboWidth; }
    void setComboWidth(const kv::Variant& width);
    kv::Variant SearchWidth() const { return m_searchWidth; }
    void setSearchWidth(const kv::Variant& width);
    bool TransparentControl() const { return m_transparent; }
    void setTransparentControl(bool on);
    kv::Variant Connection() const;
    void setConnection(const kv::Variant& connection);
    Q_INVOKABLE void ShowDetails();

    QSize defaultSize() const override;

signals:
    void AfterUpdate();
    void F2Click();
    void DataChanged();

protected:
    void initProperties() override;
    void readProperties(kv::PropertyBag& bag) override;
    void writeProperties(kv::PropertyBag& bag) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct kvSearchComboTesting;  // controls/input/SearchComboTesting.h
    // The gallery page shows the results of a search it runs at once.
    friend QWidget* searchComboGalleryPage(QWidget* parent, const kv::GalleryContext& context);

    void ApplyProperties();
    void layoutParts();
    void SetRowSourceQuery();
    void LoadRows(bool take);
    void TakeSelectedRow();
    void SelectCurrentValue();
    void JumpToInitial(const QString& ch);
    void ShowList();
    void HideList();
    void RunSearch();
    void ShowSearchList();
    void HideSearchList();
    void TakeSearchResult();
    void ShowValuePicture();
    void MatchTypedText();
    void commit();
    void poll();

    void showPicture(int number);
    void writeText(const QString& text);
    void markChanged();
    void textChanged();
    void textGotFocus();
    void textLostFocus();
    void keyDownInText(short& keyCode, short shift);
    bool keyInList(int key, Qt::KeyboardModifiers modifiers, bool results);
    void openClicked();
    void detailsClicked();
    int keyRow(const QString& key, Qt::CaseSensitivity cs) const;
    bool listOpen() const;
    bool resultsOpen() const;

    VB::TextBox* m_frmBack;
    VB::Shape* m_frmBack2;
    VB::PictureBox* m_pic;
    VB::TextBox* m_text;
    VB::CommandButton* m_open;
    VB::CommandButton* m_details;
    ListGrid* m_box;
    ListGrid* m_box2;
    std::unique_ptr<CommitTimer> m_commit;
    int m_pollTimer = 0;
    kv::ObjectRef m_sendKeys;

    // properties
    std::shared_ptr<ADODB::Connection> m_connection;
    kv::Variant m_comboWidth;
    kv::Variant m_searchWidth;
    bool m_transparent = false;
    bool m_allowNone = false;
    bool m_allowEdit = true;
    bool m_flat = false;
    bool m_limitToList = false;
    bool m_enabled = true;
    int m_rowSourceType = 0;
    int m_maxRows = 7;
    QString m_emptyText;

    // row source
    QString m_rowQuery, m_rowFilter, m_rowOrder;
    QString m_keyColumn, m_textColumn, m_searchColumn, m_pictureColumn;
    bool m_hasDetails = false;
    int m_detailsDialog = 0;
    int m_defaultPicture = 45;

    // rows and results
    QStringList m_rowKeys, m_rowTexts;
    QStringList m_resultKeys, m_resultTexts;
    QVector<int> m_resultPictures;

    // value
    QString m_currentKey;
    bool m_textTyped = false;
    bool m_ignoreTextChange = false;
    bool m_changePending = false;
    bool m_rowsStale = false;
    bool m_listHasFocus = false;
    bool m_resultsHaveFocus = false;
    QString m_lastSearchText;
    double m_lastChangeTime = 0;
    int m_valuePicture = 0;
    int m_shownPicture = 0;
    int m_searchCount = 0;
};

}  // namespace kvBasCtl
