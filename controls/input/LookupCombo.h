#pragma once
// kvCombo (kvBasCtl.kvCombo): the lookup combo. A read-only text part shows
// the text of the chosen row; a button opens the list of rows below it; a
// second button opens the maintenance dialog of the table behind it
// ("kvtcomdlg.wwsdialog"). The host binds the control through FieldValue
// (the key) and reads TextValue and Column for the chosen row.
//
// Rows come from a query (RowSource, kvComboTableQuery), a value list
// ("key;text;key;text", kvComboValueList) or one of the fixed master-data
// queries of the other row source types, read on the host's connection.
//
// Events: DataChanged when another row is taken (list, type-ahead, Del, a
// property that selects another row), and at the commit 100 ms after the
// focus left the control's parts, DataChanged then AfterUpdate when the
// value was changed by the user; F2Click for F2 when no details can open.
//
// Errors are ignored statement by statement: a query that fails leaves an
// empty list and nothing reaches the host. The value and its text always
// belong to one row (or are both empty).

#include "controls/common/CommitTimer.h"
#include "platform/forms/UserControl.h"
#include "platform/object/Export.h"

#include <QHash>
#include <QStringList>
#include <QVector>

#include <memory>

namespace ADODB {
class Connection;
}
namespace kv KV_PUBLIC {
struct GalleryContext;
}
namespace VB {
class CommandButton;
class PictureBox;
class Shape;
class TextBox;
}  // namespace VB

namespace kvBasCtl {

class ListGrid;

enum kvComboConstants {
    kvComboTableQuery = 0,
    kvComboValueList = 1,
    kvComboVertriebsStati = 2,
    kvComboMitbewerber = 3,
    kvComboAdressherkunft = 4,
    kvComboLaendernamen = 5,
    kvComboTerminKategorien = 6,
    kvComboZahlungsbedingungen = 7,
    kvComboAufgabenKategorien = 8,
    kvComboPreislisten = 9,
    kvComboZahlungsarten = 10,
    kvComboZahlungsartenEK = 11,
    kvComboGundVerlorenKunde = 12,
    kvComboGundVerlorenVertrag = 13,
    kvComboKontaktGrund = 14,
};

class kvCombo : public VB::UserControl {
    Q_OBJECT
    Q_CLASSINFO("TypeName", "kvCombo")
    Q_CLASSINFO("DispId.1745027087", "Flat")
    Q_CLASSINFO("DispId.1745027086", "Frameless")
    Q_CLASSINFO("DispId.1745027085", "EmptyText")
    Q_CLASSINFO("DispId.1745027084", "RowSourceType")
    Q_CLASSINFO("DispId.1745027083", "RowSource")
    Q_CLASSINFO("DispId.1745027082", "MaxRows")
    Q_CLASSINFO("DispId.1745027081", "Enabled")
    Q_CLASSINFO("DispId.1745027080", "ControlEnabled")
    Q_CLASSINFO("DispId.1745027079", "AllowNone")
    Q_CLASSINFO("DispId.1745027078", "AllowEdit")
    Q_CLASSINFO("DispId.1745027077", "TextValue")
    Q_CLASSINFO("DispId.1745027076", "FieldValue")
    Q_CLASSINFO("DispId.1745027075", "ComboWidth")
    Q_CLASSINFO("DispId.1745027074", "TransparentControl")
    Q_CLASSINFO("DispId.1745027073", "Connection")
    Q_CLASSINFO("DispId.1745027072", "Column")
    Q_CLASSINFO("DispId.1610809360", "ShowDetails")
    Q_PROPERTY(bool Flat READ Flat WRITE setFlat)
    Q_PROPERTY(bool Frameless READ Frameless WRITE setFrameless)
    Q_PROPERTY(kv::Variant EmptyText READ EmptyText WRITE setEmptyText)
    Q_PROPERTY(int RowSourceType READ RowSourceType WRITE setRowSourceType)
    Q_PROPERTY(kv::Variant RowSource READ RowSource WRITE setRowSource)
    Q_PROPERTY(int MaxRows READ MaxRows WRITE setMaxRows)
    Q_PROPERTY(bool Enabled READ ControlEnabled WRITE setControlEnabled)
    Q_PROPERTY(bool ControlEnabled READ ControlEnabled WRITE setControlEnabled)
    Q_PROPERTY(bool AllowNone READ AllowNone WRITE setAllowNone)
    Q_PROPERTY(bool AllowEdit READ AllowEdit WRITE setAllowEdit)
    Q_PROPERTY(kv::Variant TextValue READ TextValue)
    Q_PROPERTY(kv::Variant FieldValue READ FieldValue WRITE setFieldValue)
    Q_PROPERTY(kv::Variant ComboWidth READ ComboWidth WRITE setComboWidth)
    Q_PROPERTY(bool TransparentControl READ TransparentControl WRITE setTransparentControl)
    Q_PROPERTY(kv::ObjectRef Connection READ Connection WRITE setConnection)

public:
    explicit kvCombo(QWidget* parent = nullptr);
    ~kvCombo() override;

    bool Flat() const { return m_flat; }
    void setFlat(bool on);
    bool Frameless() const { return m_frameless; }
    void setFrameless(bool on);
    kv::Variant EmptyText() const;
    void setEmptyText(const kv::Variant& text);
    int RowSourceType() const { return m_rowSourceType; }
    void setRowSourceType(int type);
    kv::Variant RowSource() const;
    void setRowSource(const kv::Variant& source);
    int MaxRows() const { return m_maxRows; }
    void setMaxRows(int rows) { m_maxRows = rows; }
    bool ControlEnabled() const { return m_enabled; }
    void setControlEnabled(bool on);
    bool AllowNone() const { return m_allowNone; }
    void setAllowNone(bool on);
    bool AllowEdit() const { return m_allowEdit; }
    void setAllowEdit(bool on);
    // Null for a row without key; raises 9 before any rows were loaded.
    kv::Variant TextValue() const;
    kv::Variant FieldValue() const;
    void setFieldValue(const kv::Variant& value);
    kv::Variant ComboWidth() const { return m_comboWidth; }
    void setComboWidth(const kv::Variant& width);
    bool TransparentControl() const { return m_transparent; }
    void setTransparentControl(bool on);
    kv::ObjectRef Connection() const { return m_connectionRef; }
    void setConnection(const kv::ObjectRef& connection);

    // Column 0 (key) to 9 of the current row; Null for any other column.
    Q_INVOKABLE kv::Variant Column(int Col) const;
    // What a click on the details button does.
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

private:
    friend struct kvComboTesting;  // controls/input/LookupComboTesting.h
    // The gallery page shows the combo with its list open.
    friend QWidget* inputControlsGalleryPage(QWidget* parent, const kv::GalleryContext& context);

    bool listOpen() const;
    void setRowSourceQuery();
    void applyProperties();
    void layout();
    void loadRows();
    void selectCurrentValue();
    void takeSelectedRow();
    void reload();
    void jumpToInitial(QChar typed);
    void typeAhead(short& keyAscii);
    void showList();
    void hideList();
    void openList();
    void commit();
    void detailsSequence();
    int currentRow() const;
    bool detailsAvailable() const;

    void textGotFocus();
    void textLostFocus();
    void textKeyDown(short& keyCode, short shift);
    void textKeyPress(short& keyAscii);
    void previewKeyDown(short& keyCode, short shift);
    void listKeyDown(short& keyCode, short shift);
    void openClicked();

    VB::TextBox* m_frmBack;
    VB::Shape* m_frmBack2;
    VB::PictureBox* m_pic;
    VB::TextBox* m_text;
    VB::CommandButton* m_btnOpen;
    VB::CommandButton* m_btnDetails;
    ListGrid* m_box;
    CommitTimer m_commit;

    std::shared_ptr<ADODB::Connection> m_connection;
    kv::ObjectRef m_connectionRef;
    kv::Variant m_comboWidth;
    bool m_transparent = false;
    int m_rowSourceType = kvComboTableQuery;
    QString m_rowSource;
    QString m_storedKey;
    bool m_allowNone = false;
    bool m_allowEdit = false;
    bool m_hasDetails = false;
    QString m_query;
    int m_dialogNumber = 0;
    int m_maxRows = 7;
    bool m_enabled = true;
    bool m_flat = false;
    bool m_frameless = false;
    QString m_emptyText;
    bool m_listFocused = false;
    bool m_changed = false;
    bool m_loaded = false;  // the row arrays exist (after the first load)
    QStringList m_keys;
    QStringList m_texts;
    QVector<QStringList> m_extra;  // columns 2..9 of each row, when the source has them
    // The rows of each upper-case initial, in list order, for the type-ahead;
    // made on its first key after a load.
    QHash<char16_t, QVector<int>> m_rowsByInitial;
    const QVector<int>& rowsWithInitial(QChar initial);
};

}  // namespace kvBasCtl
