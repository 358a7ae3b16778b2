#include "platform/grids/BoundGrid.h"
#include "platform/grids/BoundGridTesting.h"

#include "platform/ado/Recordset.h"
#include "platform/controls/XArrayDB.h"
#include "platform/forms/Picture.h"
#include "platform/object/ComError.h"
#include "platform/services/Services.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QStyle>
#include <QTableView>
#include <QTextLayout>

#include <deque>

namespace TrueDBGrid {

namespace {
[[noreturn]] void noSuchColumn() { kv::raise(6040, QStringLiteral("TrueDBGrid"), QStringLiteral("Column not found")); }
PrintTarget*& testTarget() {
    static PrintTarget* target = nullptr;
    return target;
}
bool isPicture(const kv::Variant& v) { return v.isObject() && !v.isNothing(); }
}  // namespace

// ------------------------------------------------------------ value items

void ValueItems::Add(const kv::Variant& item, const kv::Variant& display) {
    if (auto* vi = item.as<ValueItem>()) m_items.append({vi->Value(), vi->DisplayValue()});
    else m_items.append({item, display.isMissing() ? item : display});
}

kv::Variant ValueItems::Item(int index) const {
    if (index < 0 || index >= m_items.size()) kv::raiseRuntime(kv::rt::SubscriptOutOfRange);
    auto vi = std::make_shared<ValueItem>();
    vi->setValue(m_items[index].first);
    vi->setDisplayValue(m_items[index].second);
    return kv::Variant(kv::ObjectRef(vi));
}

void ValueItems::Remove(int index) {
    if (index < 0 || index >= m_items.size()) kv::raiseRuntime(kv::rt::SubscriptOutOfRange);
    m_items.remove(index);
}

kv::Variant ValueItems::translate(const kv::Variant& value) const {
    if (!m_translate) return {};
    for (const auto& [stored, shown] : m_items)
        if (stored.equals(value, true)) return shown;
    return {};
}

// ------------------------------------------------------------ columns

Column::Column(BoundControl* owner) : m_owner(owner), m_items(new TrueDBGrid::ValueItems) { m_items->setParent(this); }
BoundControl& Column::owner() const {
    if (m_removed || !m_owner)
        kv::raise(35605, QStringLiteral("TrueDBGrid"), QStringLiteral("Control has been deleted"));
    return *m_owner;
}
QString Column::Caption() const {
    owner();
    return m_caption;
}
QString Column::DataField() const {
    owner();
    return m_field;
}
float Column::Width() const {
    owner();
    return m_width;
}
bool Column::Visible() const {
    owner();
    return m_visible;
}
int Column::Alignment() const {
    owner();
    return m_alignment;
}
Qt::Alignment Column::horizontalAlignment() const {
    switch (Alignment()) {
    case 1: return Qt::AlignRight;
    case 2: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
    }
}
QObject* Column::valueItems() const {
    owner();
    return m_items;
}
void Column::setCaption(const QString& c) {
    BoundControl& o = owner();
    m_caption = c;
    o.columnsChanged();
}
void Column::setDataField(const QString& f) {
    BoundControl& o = owner();
    m_field = f;
    o.columnsChanged();
}
void Column::setWidth(float twips) {
    BoundControl& o = owner();
    if (twips < 0) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    m_width = twips;
    o.columnsChanged();
}
void Column::setVisible(bool on) {
    BoundControl& o = owner();
    m_visible = on;
    o.columnsChanged();
}
void Column::setAlignment(int a) {
    BoundControl& o = owner();
    if (a < 0 || a > 3) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    m_alignment = a;
    o.columnsChanged();
}
kv::Variant Column::Value() const {
    const BoundControl& o = owner();
    return o.Row() < 0 ? kv::Variant::null() : o.cellValue(o.Row(), *this);
}
QString Column::Text() const {
    const BoundControl& o = owner();
    return o.Row() < 0 ? QString() : o.cellText(o.Row(), *this);
}
int Column::ColIndex() const { return owner().columns().indexOf(this); }

int Columns::indexOf(const Column* c) const {
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].get() == c) return i;
    return -1;
}

int Columns::find(const kv::Variant& index) const {
    if (index.isString()) {
        for (int i = 0; i < m_columns.size(); ++i)
            if (m_columns[i]->Caption().compare(index.rawString(), Qt::CaseInsensitive) == 0 ||
                m_columns[i]->DataField().compare(index.rawString(), Qt::CaseInsensitive) == 0)
                return i;
        noSuchColumn();
    }
    const int i = index.toLong();
    if (i < 0 || i >= m_columns.size()) noSuchColumn();
    return i;
}

kv::Variant Columns::Add(const kv::Variant& Index) {
    const int at = Index.isMissing() || Index.isEmpty() ? int(m_columns.size()) : Index.toLong();
    if (at < 0 || at > m_columns.size()) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    auto c = std::make_shared<Column>(m_owner);
    m_columns.insert(at, c);
    m_owner->columnsChanged();
    return kv::Variant(kv::ObjectRef(c));
}

kv::Variant Columns::Item(const kv::Variant& Index) const { return kv::Variant(kv::ObjectRef(m_columns[find(Index)])); }

void Columns::Remove(const kv::Variant& Index) {
    const int i = find(Index);
    m_columns[i]->m_removed = true;
    m_columns.remove(i);
    m_owner->columnsChanged();
}

void Columns::clear() {
    for (const auto& c : std::as_const(m_columns)) c->m_removed = true;
    m_columns.clear();
}

// ------------------------------------------------------------ model

class BoundModel : public QAbstractTableModel {
public:
    explicit BoundModel(BoundControl* c) : QAbstractTableModel(c), m_control(c) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_control->rowCount(); }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_control->columns().Count();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const Column& col = *m_control->columns().at(index.column());
        switch (role) {
        case Qt::DisplayRole:
            return m_control->cellText(index.row(), col);
        case Qt::DecorationRole: {
            const QPixmap pm = m_control->cellPicture(index.row(), col);
            return pm.isNull() ? QVariant() : QVariant(pm);
        }
        case Qt::TextAlignmentRole: return QVariant::fromValue(col.horizontalAlignment() | Qt::AlignVCenter);
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole || section >= m_control->columns().Count()) return {};
        return m_control->columns().at(section)->Caption();
    }
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    BoundControl* m_control;
};

// ------------------------------------------------------------ the control

BoundControl::BoundControl(QWidget* parent) : VB::Control(parent) {
    m_view = new QTableView;
    m_columns = new TrueDBGrid::Columns(this);
    m_columns->setParent(this);
    m_model = new BoundModel(this);
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->setDefaultSectionSize(VB::pixelsY(255));
    m_view->verticalHeader()->setFixedWidth(12);
    setInner(m_view);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now, const QModelIndex& before) {
                if (m_following) return;
                const int lastCol = m_col;
                if (now.isValid()) m_col = now.column();
                if (now.row() == before.row() && now.column() == before.column()) return;
                if (now.row() != before.row()) {
                    m_following = true;
                    try {
                        m_rows.moveTo(now.row());
                    } catch (const kv::ComError&) {
                        // A recordset that refuses the move keeps its record.
                    }
                    m_following = false;
                    emit RowChange();
                }
                emit RowColChange(before.isValid() ? kv::Variant(int32_t(before.row() + 1)) : kv::Variant::null(),
                                  short(lastCol));
            });
}

BoundControl::~BoundControl() {
    for (const auto& c : std::as_const(m_sourceConnections)) disconnect(c);
}

void BoundControl::columnsChanged() {
    m_model->reset();
    for (int i = 0; i < m_columns->Count(); ++i) {
        const Column* c = m_columns->at(i);
        m_view->setColumnHidden(i, !c->Visible() || c->Width() == 0);
        if (c->Width() > 0) m_view->setColumnWidth(i, VB::pixelsX(c->Width()));
    }
    followRecordset();
}

void BoundControl::bindRecordset(const kv::Variant& source) {
    for (const auto& c : std::as_const(m_sourceConnections)) disconnect(c);
    m_sourceConnections.clear();
    m_array.clear();
    m_arrayRef.reset();
    m_rows = kv::grids::RecordsetRows(kv::grids::RecordsetRows::recordsetOf(source));
    if (ADODB::Recordset* rs = m_rows.recordset()) {
        m_sourceConnections << connect(rs, &ADODB::Recordset::MoveComplete, this, [this] { followRecordset(); });
        m_sourceConnections << connect(rs, &ADODB::Recordset::RecordChangeComplete, this, [this] { Refresh(); });
        m_sourceConnections << connect(rs, &ADODB::Recordset::FieldChangeComplete, this, [this] { Refresh(); });
        m_sourceConnections << connect(rs, &ADODB::Recordset::RecordsetChangeComplete, this, [this] { Refresh(); });
    }
    sourceChanged();
}

void BoundControl::bindArray(const kv::Variant& array) {
    for (const auto& c : std::as_const(m_sourceConnections)) disconnect(c);
    m_sourceConnections.clear();
    m_rows = {};
    m_arrayRef.reset();
    m_array.clear();
    if (!array.isNothing() && !array.isEmpty()) {
        auto* a = array.as<XArrayDBObject::XArrayDB>();
        if (!a) kv::raiseRuntime(kv::rt::TypeMismatch);
        m_arrayRef = array.object();
        m_array = a;
    }
    sourceChanged();
}

void BoundControl::sourceChanged() {
    if (!m_holdFields && m_columns->Count() == 0) ReBind();
    else columnsChanged();
}

// A column the control makes for a field is as wide as its caption or the
// field's longest value, whichever is wider, and never wider than the grid.
int BoundControl::defaultColumnWidth(const QString& caption, int chars) const {
    const QFontMetrics metrics(m_view->font());
    const int margin = 2 * m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 6;
    // Measured on the alphabet: some faces report no usable average width.
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    const int charsWidth = metrics.horizontalAdvance(alphabet) * chars / int(alphabet.size());
    const int wanted = std::max(metrics.horizontalAdvance(caption), charsWidth) + margin;
    const int room = m_view->width() - m_view->verticalHeader()->width() - 4;
    return room > 0 ? std::min(wanted, room) : wanted;
}

void BoundControl::ReBind() {
    // Without columns of its own the control shows every field.
    if (!m_holdFields && m_columns->Count() == 0) {
        const int n = m_rows.isBound() ? m_rows.columnCount() : m_array ? m_array->Count(2) : 0;
        for (int i = 0; i < n; ++i) {
            auto c = m_columns->Add().as<Column>();
            const QString name = m_rows.isBound() ? m_rows.fieldName(i) : QString();
            const QSignalBlocker block(this);
            c->setCaption(name);
            c->setDataField(name);
            if (m_rows.isBound()) c->setWidth(VB::twipsX(defaultColumnWidth(name, m_rows.displayChars(i))));
        }
    }
    m_holdFields = false;
    columnsChanged();
}

void BoundControl::Refresh() {
    const int col = m_col;
    m_model->reset();
    m_col = col;
    columnsChanged();
}

int BoundControl::rowCount() const {
    if (m_rows.isBound()) return m_rows.rowCount();
    if (m_array) return m_array->Count(1);
    return 0;
}

kv::Variant BoundControl::rawValue(int row, const Column& column) const {
    if (m_rows.isBound()) {
        const int field = column.DataField().isEmpty() ? m_columns->indexOf(&column) : m_rows.fieldIndex(column.DataField());
        return m_rows.value(row, field);
    }
    if (m_array) {
        const int col = m_array->LowerBound(2) + m_columns->indexOf(&column);
        if (col > m_array->UpperBound(2)) return {};
        return m_array->Value(m_array->LowerBound(1) + row, col);
    }
    return {};
}

kv::Variant BoundControl::cellValue(int row, const Column& column) const { return rawValue(row, column); }

QString BoundControl::cellText(int row, const Column& column) const {
    const kv::Variant v = rawValue(row, column);
    const kv::Variant shown = column.items().translate(v);
    if (isPicture(shown)) return {};
    const kv::Variant& t = shown.isEmpty() ? v : shown;
    return t.isNull() || t.isEmpty() ? QString() : t.toString();
}

QPixmap BoundControl::cellPicture(int row, const Column& column) const {
    if (!column.items().Translate()) return {};
    const kv::Variant shown = column.items().translate(rawValue(row, column));
    return isPicture(shown) ? VB::pixmapOf(shown) : QPixmap();
}

// The recordset moved (by code): the control's row follows without moving it back.
void BoundControl::followRecordset() {
    const int row = m_rows.currentRow();
    if (row < 0 || !m_rows.isBound()) return;
    const QModelIndex i = m_model->index(row, std::max(0, std::min(m_col, m_columns->Count() - 1)));
    if (!i.isValid() || i == m_view->currentIndex()) return;
    m_following = true;
    m_view->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_following = false;
}

// Over a recordset a row's bookmark is its record's bookmark in the
// recordset (which a filter or a sort leaves as it is); over an array it is
// the row's position from 1.
kv::Variant BoundControl::Bookmark() const {
    const int r = Row();
    if (r < 0) return kv::Variant::null();
    if (m_rows.isBound()) return kv::Variant(double(m_rows.recordAt(r) + 1));
    return kv::Variant(int32_t(r + 1));
}

void BoundControl::setBookmark(const kv::Variant& bookmark) {
    if (bookmark.isNull() || bookmark.isEmpty()) return;
    if (!m_rows.isBound()) {
        setRow(bookmark.toLong() - 1);
        return;
    }
    // A record the recordset does not show (deleted, filtered out) has no row.
    const int row = m_rows.positionOf(int(bookmark.toDouble()) - 1);
    if (row < 0) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    setRow(row);
}

// A source that shrank under the control (an array changed without ReBind)
// leaves the current row on its last row.
int BoundControl::Row() const {
    const QModelIndex i = m_view->currentIndex();
    return i.isValid() ? std::min(i.row(), rowCount() - 1) : -1;
}

// Made by code: the recordset moves along, and no event is raised.
void BoundControl::setRow(int row) {
    if (row < 0 || row >= rowCount()) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    m_following = true;
    m_view->selectionModel()->setCurrentIndex(m_model->index(row, std::max(0, std::min(m_col, m_columns->Count() - 1))),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_following = false;
    m_rows.moveTo(row);
}

void BoundControl::setCol(int col) {
    if (col < 0 || col >= m_columns->Count()) kv::raiseRuntime(kv::rt::InvalidPropertyValue);
    m_col = col;
}

QString BoundControl::Text() const {
    const int r = Row();
    return r < 0 || m_col >= m_columns->Count() ? QString() : cellText(r, *m_columns->at(m_col));
}

// ------------------------------------------------------------ grid, printing

TDBGrid::TDBGrid(QWidget* parent) : BoundControl(parent) { resize(defaultSize()); }

void TDBGrid::setPrintTargetForTests(PrintTarget* target) { testTarget() = target; }

namespace {
[[noreturn]] void printerError() { kv::raise(482, QStringLiteral("TrueDBGrid"), QStringLiteral("Printer error")); }

// A file written beside under another name that takes its own name on
// commit, and that knows when a write was cut short: the PDF writer goes on
// after a short write, and the file alone notes only writes that failed
// whole. Unbuffered, so that every write is seen here.
class WholeFile : public QSaveFile {
public:
    using QSaveFile::QSaveFile;
    bool cut() const { return m_cut; }

protected:
    qint64 writeData(const char* data, qint64 length) override {
        const qint64 written = QSaveFile::writeData(data, length);
        if (written != length) m_cut = true;
        return written;
    }

private:
    bool m_cut = false;
};

// Draws the rows as a table with the title on the first page and the
// captions on every page, on a printer, into a PDF writer or onto images;
// `nextPage` turns the page (false: the device could not). Columns are as
// wide as the grid's (narrowed together when wider than the page), a cell's
// text wraps within its column, and a row is as tall as its longest cell; a
// row that does not fit below starts a new page, one taller than a page goes
// on over the next.
class PainterTarget : public PrintTarget {
public:
    PainterTarget(QPaintDevice& device, QRect page, std::function<bool(QPainter&)> nextPage)
        : m_device(device), m_page(page), m_nextPage(std::move(nextPage)) {}
    void begin(const QString& title, const QVector<PrintColumn>& columns) override {
        // no printer, or a file that cannot be written: nothing is printed
        if (!m_painter.begin(&m_device)) printerError();
        m_page.moveTo(0, 0);
        const double dpi = m_device.logicalDpiX();
        m_pad = std::max(1.0, dpi / 48);
        double total = 0;
        for (const PrintColumn& c : columns) total += c.width * dpi / 1440;
        const double scale = total > m_page.width() ? m_page.width() / total : 1.0;
        double x = 0;
        for (const PrintColumn& c : columns) {
            const double w = c.width * dpi / 1440 * scale;
            m_columns.push_back({x, w, c.alignment});
            m_captions.push_back({c.caption, {}});
            x += w;
        }
        m_right = columns.isEmpty() ? m_page.width() : x;
        m_font = m_painter.font();
        m_font.setPointSize(9);
        QFont titleFont = m_font;
        titleFont.setPointSize(14);
        titleFont.setBold(true);
        m_painter.setFont(titleFont);
        QRectF shown;
        m_painter.drawText(QRectF(0, 0, m_page.width(), m_page.height() / 2), Qt::AlignLeft | Qt::TextWordWrap, title,
                           &shown);
        m_y = shown.height() + QFontMetricsF(m_font, &m_device).height();
        header();
    }
    void row(const QVector<PrintCell>& cells) override { line(cells, false); }
    // The printout is done only when the device took it whole.
    void end() override {
        if (!m_painter.end()) printerError();
    }

private:
    struct Place {
        double x, width;
        Qt::Alignment alignment;
    };
    void header() { line(m_captions, true); }
    void turnPage() {
        if (!m_nextPage(m_painter)) printerError();
        m_y = 0;
        header();
    }
    void line(const QVector<PrintCell>& cells, bool caption) {
        QFont font = m_font;
        font.setBold(caption);
        const double lineHeight = QFontMetricsF(font, &m_device).height();
        // each cell's lines, laid out in its column
        std::vector<std::unique_ptr<QTextLayout>> layouts;
        int lines = 1;
        for (int i = 0; i < cells.size() && i < int(m_columns.size()); ++i) {
            QString text = cells[i].text;
            text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
            text.replace(u'\r', QChar::LineSeparator);
            text.replace(u'\n', QChar::LineSeparator);
            auto layout = std::make_unique<QTextLayout>(text, font, &m_device);
            QTextOption option(m_columns[i].alignment);
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout->setTextOption(option);
            layout->beginLayout();
            int n = 0;
            for (QTextLine l = layout->createLine(); l.isValid(); l = layout->createLine(), ++n) {
                l.setLineWidth(std::max(1.0, m_columns[i].width - 2 * m_pad));
                l.setPosition(QPointF(0, n * lineHeight));
            }
            layout->endLayout();
            lines = std::max(lines, n);
            layouts.push_back(std::move(layout));
        }
        const auto fits = [&](int count) { return m_y + count * lineHeight + 2 * m_pad <= m_page.height(); };
        if (!caption && !fits(lines) && m_y > m_headerBottom) turnPage();
        m_painter.setFont(font);
        int first = 0;
        while (first < lines) {
            int last = first + 1;
            while (last < lines && (caption || fits(last + 1 - first))) ++last;
            for (size_t i = 0; i < layouts.size(); ++i) {
                const Place& place = m_columns[i];
                const QPointF origin(place.x + m_pad, m_y + m_pad - first * lineHeight);
                for (int n = first; n < last && n < layouts[i]->lineCount(); ++n)
                    layouts[i]->lineAt(n).draw(&m_painter, origin);
                if (first == 0) picture(cells[int(i)].picture, place, lineHeight);
            }
            m_y += (last - first) * lineHeight + 2 * m_pad;
            m_painter.drawLine(QPointF(0, m_y), QPointF(m_right, m_y));
            if (last < lines) turnPage();
            first = last;
        }
        if (caption) m_headerBottom = m_y;
    }
    // A cell's picture, one line high, placed as the column's text.
    void picture(const QPixmap& pm, const Place& place, double lineHeight) {
        if (pm.isNull() || pm.height() == 0) return;
        const double h = lineHeight;
        const double w = std::min(h * pm.width() / pm.height(), place.width - 2 * m_pad);
        double x = place.x + m_pad;
        if (place.alignment & Qt::AlignRight) x = place.x + place.width - m_pad - w;
        else if (place.alignment & Qt::AlignHCenter) x = place.x + (place.width - w) / 2;
        m_painter.setRenderHint(QPainter::SmoothPixmapTransform);
        m_painter.drawPixmap(QRectF(x, m_y + m_pad, w, h), pm, QRectF(pm.rect()));
    }

    QPaintDevice& m_device;
    QRect m_page;
    std::function<bool(QPainter&)> m_nextPage;
    QPainter m_painter;
    QFont m_font;
    std::vector<Place> m_columns;
    QVector<PrintCell> m_captions;
    double m_pad = 1, m_right = 0, m_y = 0, m_headerBottom = 0;
};

// A printer's or PDF writer's pages.
PainterTarget pagesOf(QPagedPaintDevice& device, int resolution) {
    return PainterTarget(device, device.pageLayout().paintRectPixels(resolution),
                         [&device](QPainter&) { return device.newPage(); });
}
}  // namespace

void TDBGrid::print(PrintTarget& target, const kv::Variant& Title) {
    const QString title = Title.isMissing() || Title.isEmpty() ? Caption() : Title.toString();
    // the columns the grid shows
    QVector<const Column*> shown;
    QVector<PrintColumn> layout;
    for (int i = 0; i < columns().Count(); ++i) {
        const Column* c = columns().at(i);
        if (!c->Visible() || c->Width() == 0) continue;
        shown << c;
        layout.push_back({c->Caption(), c->Width(), c->horizontalAlignment()});
    }
    target.begin(title, layout);
    for (int r = 0; r < rowCount(); ++r) {
        QVector<PrintCell> cells;
        for (const Column* c : shown) cells.push_back({cellText(r, *c), cellPicture(r, *c)});
        target.row(cells);
    }
    target.end();
}

void TDBGrid::PrintData(const kv::Variant& Title) {
    const QString title = Title.isMissing() || Title.isEmpty() ? Caption() : Title.toString();
    if (PrintTarget* t = testTarget()) {
        print(*t, Title);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    if (!m_printFile.isEmpty()) {
        // A PDF file, named as every path of the layer ("\" a separator, a
        // drive letter through the drive map). It is written beside under
        // another name and takes its own name only once it was written
        // whole: a full disk leaves no cut file behind as if it were done.
        printer.setOutputFormat(QPrinter::PdfFormat);
        WholeFile file(kv::nativePath(m_printFile));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) printerError();
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setResolution(printer.resolution());
        writer.setPageLayout(printer.pageLayout());
        PainterTarget target = pagesOf(writer, writer.resolution());
        print(target, Title);
        if (file.cut() || !file.commit()) printerError();
        return;
    }
    if (!printer.isValid()) printerError();
    PainterTarget target = pagesOf(printer, printer.resolution());
    print(target, Title);
}

QList<QImage> BoundGridTesting::printPages(TDBGrid& grid, const kv::Variant& title, int dpi) {
    const QRect page = QPrinter(QPrinter::HighResolution).pageLayout().paintRectPixels(dpi);
    const auto blank = [&] {
        QImage image(page.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        const int dotsPerMeter = qRound(dpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    };
    std::deque<QImage> pages{blank()};
    PainterTarget target(pages.back(), page, [&](QPainter& painter) {
        painter.end();
        pages.push_back(blank());
        return painter.begin(&pages.back());
    });
    grid.print(target, title);
    return QList<QImage>(pages.begin(), pages.end());
}

}  // namespace TrueDBGrid

namespace TrueDBList {

TDBList::TDBList(QWidget* parent) : TrueDBGrid::BoundControl(parent) { resize(defaultSize()); }

QString TDBList::ListText() const {
    const int r = Row();
    if (r < 0 || columns().Count() == 0) return {};
    if (!m_listField.isEmpty()) {
        for (int i = 0; i < columns().Count(); ++i)
            if (columns().at(i)->DataField().compare(m_listField, Qt::CaseInsensitive) == 0) return cellText(r, *columns().at(i));
        if (m_rows.isBound()) return m_rows.text(r, m_rows.fieldIndex(m_listField));
    }
    return cellText(r, *columns().at(0));
}

}  // namespace TrueDBList
