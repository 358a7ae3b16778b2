#pragma once
// The bound grid and the bound list: rows of a Recordset (or, for the grid,
// of an XArrayDB) shown through columns with a caption, a data field, a
// width in twips and value items that translate a stored value into a text
// or a picture. The controls read the rows where they are; they hold no copy.
//
// The current row follows the recordset's current record and back: a move
// in the control moves the recordset, a move of the recordset (by code)
// moves the control's row, and a changed record shows at once.
//
// The grid prints its rows under a title (PrintData): to the printer, to a
// PDF file when PrintFileName is set, or to a print target a test installs.

#include "platform/forms/Control.h"
#include "platform/grids/RecordsetRows.h"
#include "platform/object/Export.h"
#include "platform/object/Variant.h"

#include <QPixmap>
#include <QPointer>
#include <QVector>

#include <functional>
#include <memory>

class QTableView;

namespace XArrayDBObject {
class XArrayDB;
}

namespace TrueDBGrid KV_PUBLIC {

class BoundModel;
class BoundControl;

class ValueItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(kv::Variant Value READ Value WRITE setValue)
    Q_PROPERTY(kv::Variant DisplayValue READ DisplayValue WRITE setDisplayValue)
public:
    kv::Variant Value() const { return m_value; }
    void setValue(const kv::Variant& v) { m_value = v; }
    // A text, or a picture object.
    kv::Variant DisplayValue() const { return m_display; }
    void setDisplayValue(const kv::Variant& v) { m_display = v; }

private:
    kv::Variant m_value, m_display;
};

class ValueItems : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Item")
    Q_PROPERTY(int Count READ Count)
    Q_PROPERTY(bool Translate READ Translate WRITE setTranslate)
    Q_PROPERTY(int Presentation READ Presentation WRITE setPresentation)
public:
    int Count() const { return int(m_items.size()); }
    bool Translate() const { return m_translate; }
    void setTranslate(bool on) { m_translate = on; }
    int Presentation() const { return m_presentation; }
    void setPresentation(int p) { m_presentation = p; }
    // Adds a ValueItem object (as the grid's collection takes one), or a
    // value with its display value.
    Q_INVOKABLE void Add(const kv::Variant& item, const kv::Variant& display = kv::Variant::missing());
    Q_INVOKABLE kv::Variant Item(int index) const;  // from 0
    Q_INVOKABLE void Remove(int index);
    Q_INVOKABLE void Clear() { m_items.clear(); }
    // The display value of a stored value when translating: a text or a
    // picture; Empty when no item matches (the value shows as it is).
    kv::Variant translate(const kv::Variant& value) const;

private:
    QVector<std::pair<kv::Variant, kv::Variant>> m_items;
    bool m_translate = false;
    int m_presentation = 0;
};

// A column a caller holds after Columns.Remove, or after its grid is gone,
// raises 35605 ("Control has been deleted") on any use.
class Column : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Value")
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QString DataField READ DataField WRITE setDataField)
    Q_PROPERTY(float Width READ Width WRITE setWidth)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisible)
    Q_PROPERTY(int Alignment READ Alignment WRITE setAlignment)
    Q_PROPERTY(QObject* ValueItems READ valueItems)
    Q_PROPERTY(kv::Variant Value READ Value)
    Q_PROPERTY(QString Text READ Text)
    Q_PROPERTY(int ColIndex READ ColIndex)
public:
    explicit Column(BoundControl* owner);
    QString Caption() const;
    void setCaption(const QString& c);
    QString DataField() const;
    void setDataField(const QString& f);
    float Width() const;
    void setWidth(float twips);
    bool Visible() const;
    void setVisible(bool on);
    // 0 left, 1 right, 2 centre, 3 general.
    int Alignment() const;
    void setAlignment(int a);
    // Where the grid puts its values across the cell: general is at the left.
    Qt::Alignment horizontalAlignment() const;
    QObject* valueItems() const;
    TrueDBGrid::ValueItems& items() const { return *m_items; }
    // The value and text of this column in the current row.
    kv::Variant Value() const;
    QString Text() const;
    int ColIndex() const;

private:
    friend class Columns;
    BoundControl& owner() const;  // raises 35605 once the column is gone
    QPointer<BoundControl> m_owner;
    bool m_removed = false;
    QString m_caption, m_field;
    float m_width = 1440;
    bool m_visible = true;
    int m_alignment = 3;
    TrueDBGrid::ValueItems* m_items;
};

class Columns : public QObject {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Item")
    Q_PROPERTY(int Count READ Count)
public:
    explicit Columns(BoundControl* owner) : m_owner(owner) {}
    int Count() const { return int(m_columns.size()); }
    // A new column at Index (from 0; the end when missing).
    Q_INVOKABLE kv::Variant Add(const kv::Variant& Index = kv::Variant::missing());
    // By position from 0, or by caption or data field.
    Q_INVOKABLE kv::Variant Item(const kv::Variant& Index) const;
    Q_INVOKABLE void Remove(const kv::Variant& Index);
    Column* at(int i) const { return m_columns[i].get(); }
    int indexOf(const Column* c) const;
    void clear();

private:
    int find(const kv::Variant& index) const;  // raises 6040 when missing
    BoundControl* m_owner;
    QVector<std::shared_ptr<Column>> m_columns;
};

// One column of a printout as the grid shows it: caption, width in twips and
// alignment.
struct PrintColumn {
    QString caption;
    float width = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// One cell of a printout as the grid shows it: its text, all of its lines,
// and the picture a value item shows for it.
struct PrintCell {
    QString text;
    QPixmap picture;
};

// Where a grid's printout goes: the painter target draws pages; a test
// installs a recording one.
class PrintTarget {
public:
    virtual ~PrintTarget() = default;
    virtual void begin(const QString& title, const QVector<PrintColumn>& columns) = 0;
    virtual void row(const QVector<PrintCell>& cells) = 0;
    virtual void end() = 0;
};

// The common part of the bound grid and the bound list.
class BoundControl : public VB::Control {
    Q_OBJECT
    Q_PROPERTY(QObject* Columns READ columnsObject)
    Q_PROPERTY(kv::Variant Bookmark READ Bookmark WRITE setBookmark)
    Q_PROPERTY(int Row READ Row WRITE setRow)
    Q_PROPERTY(int Col READ Col WRITE setCol)
    Q_PROPERTY(QString Text READ Text)
    Q_PROPERTY(int ApproxCount READ ApproxCount)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
public:
    explicit BoundControl(QWidget* parent = nullptr);
    ~BoundControl() override;

    QObject* columnsObject() const { return m_columns; }
    TrueDBGrid::Columns& columns() const { return *m_columns; }
    // The current row's bookmark: over a recordset the recordset's own
    // bookmark of that record, over an array the row's position from 1;
    // Null without a current row. Setting a bookmark of no row raises 380.
    kv::Variant Bookmark() const;
    void setBookmark(const kv::Variant& bookmark);
    // The current row from 0; -1 when none.
    int Row() const;
    void setRow(int row);
    int Col() const { return m_col; }
    void setCol(int col);
    // The text of the current cell.
    QString Text() const;
    int ApproxCount() const { return rowCount(); }
    QString Caption() const { return m_caption; }
    void setCaption(const QString& c) { m_caption = c; }

    // Binds to a Recordset (DataSource) or Nothing.
    void bindRecordset(const kv::Variant& source);
    // Keeps the columns as they are across a rebind.
    Q_INVOKABLE void HoldFields() { m_holdFields = true; }
    // Reads the source's columns again: without held fields and without
    // columns of its own, one column per field.
    Q_INVOKABLE void ReBind();
    Q_INVOKABLE void Rebind() { ReBind(); }
    // Shows the rows again.
    Q_INVOKABLE void Refresh();

    // Rows and cells as shown.
    int rowCount() const;
    kv::Variant cellValue(int row, const Column& column) const;
    QString cellText(int row, const Column& column) const;
    QPixmap cellPicture(int row, const Column& column) const;
    QTableView* view() const { return m_view; }
    void columnsChanged();
    int defaultColumnWidth(const QString& caption, int chars) const;

signals:
    void RowColChange(const kv::Variant& LastRow, short LastCol);
    void RowChange();

protected:
    kv::grids::RecordsetRows m_rows;
    QPointer<XArrayDBObject::XArrayDB> m_array;
    kv::ObjectRef m_arrayRef;

    void bindArray(const kv::Variant& array);
    void sourceChanged();

private:
    void followRecordset();
    kv::Variant rawValue(int row, const Column& column) const;

    QTableView* m_view;
    BoundModel* m_model;
    TrueDBGrid::Columns* m_columns;
    QString m_caption;
    int m_col = 0;
    bool m_holdFields = false;
    bool m_following = false;
    QList<QMetaObject::Connection> m_sourceConnections;
};

class TDBGrid : public BoundControl {
    Q_OBJECT
    Q_CLASSINFO("DispId.9", "DataSource")
    Q_CLASSINFO("DispId.89", "HoldFields")
    Q_CLASSINFO("DispId.26", "ReBind")
    Q_PROPERTY(kv::Variant DataSource READ DataSource WRITE setDataSource)
    Q_PROPERTY(kv::Variant Array READ Array WRITE setArray)
    Q_PROPERTY(QString PrintFileName READ PrintFileName WRITE setPrintFileName)
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    kv::Variant DataSource() const { return kv::Variant(m_rows.ref()); }
    void setDataSource(const kv::Variant& source) { bindRecordset(source); }
    kv::Variant Array() const { return kv::Variant(m_arrayRef); }
    void setArray(const kv::Variant& array) { bindArray(array); }
    QString PrintFileName() const { return m_printFile; }
    void setPrintFileName(const QString& file) { m_printFile = file; }
    // Prints the columns the grid shows, in their widths (narrowed together
    // to the page when wider) and alignment, with all rows under the title
    // (the grid's Caption when missing): texts wrapped within their column
    // and every line of a text with line breaks (the row grows), the picture
    // a value item shows. A printout that cannot be made whole raises
    // 482 "Printer error"; a PDF file then stays as it was.
    Q_INVOKABLE void PrintData(const kv::Variant& Title = kv::Variant::missing());
    // Tests: where the next printouts go (nullptr: printer or PDF file).
    static void setPrintTargetForTests(PrintTarget* target);
    QSize defaultSize() const override { return {320, 200}; }

private:
    friend struct BoundGridTesting;
    void print(PrintTarget& target, const kv::Variant& Title);
    QString m_printFile;
};

}  // namespace TrueDBGrid

namespace TrueDBList KV_PUBLIC {

class TDBList : public TrueDBGrid::BoundControl {
    Q_OBJECT
    Q_CLASSINFO("DefaultMember", "Text")
    Q_CLASSINFO("DispId.0", "Text")
    Q_CLASSINFO("DispId.5", "Bookmark")
    Q_CLASSINFO("DispId.9", "RowSource")
    Q_CLASSINFO("DispId.89", "HoldFields")
    Q_CLASSINFO("DispId.26", "ReBind")
    Q_PROPERTY(kv::Variant RowSource READ RowSource WRITE setRowSource)
    Q_PROPERTY(QString ListField READ ListField WRITE setListField)
    Q_PROPERTY(QString Text READ ListText)
public:
    explicit TDBList(QWidget* parent = nullptr);
    kv::Variant RowSource() const { return kv::Variant(m_rows.ref()); }
    void setRowSource(const kv::Variant& source) { bindRecordset(source); }
    QString ListField() const { return m_listField; }
    void setListField(const QString& f) { m_listField = f; }
    // The list field's text in the current row (the first column's without a list field).
    QString ListText() const;
    QSize defaultSize() const override { return {200, 160}; }

private:
    QString m_listField;
};

}  // namespace TrueDBList
