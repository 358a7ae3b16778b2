/*
 * Implements a search combo box: a picture, a text box, an open button, a details button and two
 * drop-down grids, one holding every row of a database table and one holding the rows that match
 * the typed text. LoadRows fills the full list from the query that SetRowSourceQuery picks for the
 * row source type. While the text box has focus, a 10 ms poll runs RunSearch once typing has
 * paused, and RunSearch shows the matches in the second grid. Taking a row, from either list or by
 * key, sets the current key, the text and the picture. Focus leaving the parts goes through the
 * commit timer to commit(), which checks LimitToList and raises DataChanged and AfterUpdate.
 */
#include "controls/input/SearchCombo.h"

#include "controls/common/BorderBoxes_p.h"
#include "controls/common/ComboLayout_p.h"
#include "controls/common/CommitTimer.h"
#include "controls/common/Common_p.h"
#include "controls/common/DataAccess_p.h"
#include "controls/common/ListGrid_p.h"
#include "controls/common/ListPopup_p.h"
#include "controls/common/Pictures_p.h"
#include "platform/ado/Connection.h"
#include "platform/forms/Font.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/ControlClass.h"
#include "platform/object/Object.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <cmath>

namespace kvBasCtl {

// Registers the control under its program name and class id, so that it can be created by name.
KV_REGISTER_CONTROL(kvSearchCombo, "kvBasCtl.kvSearchCombo", "{69C2F4DA-FBD9-49F4-8DC9-90AACC62C3BA}");

namespace {

constexpr int kPictureOpen = 40;
constexpr int kPictureDetails = 41;
constexpr int kPictureNoSource = 45;
constexpr int kPictureContactGroups = 46;
constexpr int kPictureContactGroup = 47;
constexpr int kContactGroupDialog = 25;
// Interval of the poll timer while the text box has focus; the search itself waits until the text
// has not changed for more than 0.5 (see poll).
constexpr int kPollMs = 10;
// The results grid is fitted to at most this many rows, whatever MaxRows says.
constexpr int kResultRows = 7;
// Alt in the shift argument of a KeyDown event, where 1 is Shift, 2 is Ctrl and 4 is Alt.
constexpr short kShiftAlt = 4;
// Windows virtual key codes, as the KeyDown events of the text box and the grid pass them.
constexpr short kKeyReturn = 13;
constexpr short kKeyTab = 9;
constexpr short kKeyEscape = 27;
constexpr short kKeyUp = 38;
constexpr short kKeyDown = 40;
constexpr short kKeyDelete = 46;
constexpr short kKeyF2 = 113;
constexpr short kKeyF4 = 115;

// Bounds-checked lookup: any index out of range, including -1, gives an empty string, which
// callers read as "no key" or "no text".
QString at(const QStringList& list, int index) { return index >= 0 && index < list.size() ? list[index] : QString(); }

}  // namespace

// Builds the parts, sets their fixed looks and wires their events. It then sizes the control and
// applies the properties last, so that the first layout sees the default size.
kvSearchCombo::kvSearchCombo(QWidget* parent)
    : VB::UserControl(parent),
      m_frmBack(nullptr),
      m_frmBack2(nullptr),
      m_pic(new VB::PictureBox(this)),
      m_text(new VB::TextBox(this)),
      m_open(new VB::CommandButton(this)),
      m_details(new VB::CommandButton(this)),
      m_box(new ListGrid(this)),
      m_box2(new ListGrid(this)),
      m_commit(std::make_unique<CommitTimer>([this] { commit(); })) {
    // Two frames come back, a 3D one and a flat one; the Flat property decides which frame the
    // lists line up with and how wide they are.
    const BorderBoxes borders = makeBorderBoxes(this);
    m_frmBack = borders.frame3D;
    m_frmBack2 = borders.flat;
    m_pic->setObjectName(QStringLiteral("pic"));
    m_text->setObjectName(QStringLiteral("Text1"));
    m_open->setObjectName(QStringLiteral("btnOpen"));
    m_details->setObjectName(QStringLiteral("btnShowDetails"));
    m_box->setObjectName(QStringLiteral("Box"));
    m_box2->setObjectName(QStringLiteral("Box2"));
    // Design: the frame at the top-left corner, the lists below the closed
    // control, hidden.
    m_frmBack->move(0, 0);
    m_pic->setBorderStyle(0);
    m_pic->setWidth(float(PictureWidth));
    // The picture only shows the value's row: Tab and Shift+Tab pass it by,
    // also from the first or last control of a form to the next one.
    m_pic->setTabStop(false);
    for (VB::CommandButton* b : {m_open, m_details}) {
        b->setStyle(VB::vbButtonGraphical);
        b->setTabStop(false);
        b->setWidth(float(ButtonWidth));
    }
    // Font failures are ignored one by one, so a part that rejects the name still gets the size.
    for (VB::Control* c : std::initializer_list<VB::Control*>{m_text, m_box, m_box2}) {
        ignoreErrors([&] { c->font_().setName(QStringLiteral("Tahoma")); });
        ignoreErrors([&] { c->font_().setSize(8.25); });
    }
    m_box->setLeft(0);
    m_box->setTop(float(ListTop));
    m_box2->setLeft(0);
    m_box2->setTop(600);
    m_box2->setHeight(0);
    setKeyPreview(true);
    setFocusProxy(m_text);
    // While the details button is the window's active control, the commit is held, so opening the
    // details dialog does not commit and validate the text first.
    m_commit->setHold([this] { return VB::activeControlOf(window()) == m_details; }, true);

    connect(m_text, &VB::TextBox::Change, this, &kvSearchCombo::textChanged);
    connect(m_text, &VB::Control::GotFocus, this, &kvSearchCombo::textGotFocus);
    connect(m_text, &VB::Control::LostFocus, this, &kvSearchCombo::textLostFocus);
    connect(m_text, &VB::Control::KeyDown, this, &kvSearchCombo::keyDownInText);
    // Moving the selection in the full list takes each row as the value at once, not only when the
    // list closes.
    connect(m_box, &MSFlexGridLib::MSFlexGrid::SelChange, this, [this] { TakeSelectedRow(); });
    connect(m_box, &VB::Control::Click, this, [this] {
        TakeSelectedRow();
        HideList();
    });
    connect(m_box, &VB::Control::KeyDown, this, [this](short& keyCode, short shift) {
        // The keys that open the list close it again (the key goes no further).
        if (listToggleKey(keyCode, shift)) {
            HideList();
            keyCode = 0;
        }
    });
    // A key that starts a row's text jumps to the next row with that initial (see JumpToInitial);
    // other characters reach the grid as usual.
    connect(m_box, &VB::Control::KeyPress, this, [this](short& keyAscii) {
        const QString ch = QString(QChar(ushort(keyAscii)));
        if (keyAscii <= 0 || !isListInitial(ch)) return;
        JumpToInitial(ch);
        keyAscii = 0;  // the grid's own type-ahead would move the row again
    });
    // Each list reports entering and leaving to the commit timer, as the text box does; the
    // timer's callback is commit().
    connect(m_box, &VB::Control::GotFocus, this, [this] {
        m_commit->partEntered();
        m_listHasFocus = true;
    });
    connect(m_box, &VB::Control::LostFocus, this, [this] {
        m_commit->partLeft();
        m_listHasFocus = false;
    });
    connect(m_box2, &MSFlexGridLib::MSFlexGrid::SelChange, this, [this] { TakeSearchResult(); });
    connect(m_box2, &VB::Control::Click, this, [this] {
        TakeSearchResult();
        HideSearchList();
    });
    connect(m_box2, &VB::Control::GotFocus, this, [this] {
        m_commit->partEntered();
        m_resultsHaveFocus = true;
    });
    connect(m_box2, &VB::Control::LostFocus, this, [this] {
        m_commit->partLeft();
        m_resultsHaveFocus = false;
    });
    // The tooltip shows the full text of the result under the mouse; above or below the rows it is
    // empty.
    connect(m_box2, &VB::Control::MouseMove, this, [this](short, short, float, float) {
        ignoreErrors([&] { m_box2->setToolTipText(at(m_resultTexts, m_box2->MouseRow())); });
    });
    // Focus reaching the open button drops a pending commit, as detailsClicked does too.
    connect(m_open, &VB::Control::GotFocus, this, [this] { m_commit->dropPending(); });
    // The focus leaving from the details button commits a change, as from
    // the text part (the hold keeps the commit while the button is active).
    connect(m_details, &VB::Control::LostFocus, this, [this] { m_commit->partLeft(); });
    connect(m_open, &VB::Control::Click, this, &kvSearchCombo::openClicked);
    connect(m_details, &VB::Control::Click, this, &kvSearchCombo::detailsClicked);
    // The full list is closed when the focus leaves the whole control.
    connect(this, &VB::UserControl::ExitFocus, this, [this] { HideList(); });
    // The lists' own keys are seen before the list handles them.
    m_box->installEventFilter(this);
    m_box2->installEventFilter(this);
    // Key events go to the focused child widget, so the grids' children are filtered as well as
    // the grids themselves.
    for (QWidget* w : m_box->findChildren<QWidget*>()) w->installEventFilter(this);
    for (QWidget* w : m_box2->findChildren<QWidget*>()) w->installEventFilter(this);

    // A picture that fails to load leaves its button without a picture; the control still builds.
    ignoreErrors([&] { m_open->setPicture(resourcePicture(kPictureOpen)); });
    ignoreErrors([&] { m_details->setPicture(resourcePicture(kPictureDetails)); });
    resize(defaultSize());
    ApplyProperties();
    // If the object cannot be created, m_sendKeys stays empty.
    ignoreErrors([&] { m_sendKeys = kv::createObject(QStringLiteral("kvbSendkeys.kvSendkeys")); });
    ignoreErrors([&] { showPicture(m_defaultPicture); });
}

// The poll timer's callback captures this, so the timer is killed before the control goes.
kvSearchCombo::~kvSearchCombo() {
    if (m_pollTimer) kv::services().timers().kill(m_pollTimer);
    m_sendKeys.reset();
}

// 3000 by 315 in the platform's units, converted to pixels on each axis.
QSize kvSearchCombo::defaultSize() const { return {VB::pixelsX(3000), VB::pixelsY(315)}; }

// ------------------------------------------------------------ helpers

void kvSearchCombo::showPicture(int number) {
    m_pic->setPicture(resourcePicture(number));
    m_shownPicture = number;
}

// The mark makes textChanged skip the Change event that this write raises, so text the program
// writes never counts as typed.
void kvSearchCombo::writeText(const QString& text) {
    ScopedMark mark(m_ignoreTextChange);
    ignoreErrors([&] { m_text->setText(text); });
}

// Raises DataChanged now; commit() raises DataChanged and AfterUpdate again later while the flag
// is set.
void kvSearchCombo::markChanged() {
    m_changePending = true;
    emit DataChanged();
}

bool kvSearchCombo::listOpen() const { return m_box->Visible(); }
bool kvSearchCombo::resultsOpen() const { return m_box2->Visible(); }

// Scans no further than both the grid's rows and the loaded keys, and returns -1 when no key
// matches. SelectCurrentValue compares ignoring case; TakeSearchResult compares exactly.
int kvSearchCombo::keyRow(const QString& key, Qt::CaseSensitivity cs) const {
    for (int i = 0; i < m_box->Rows() && i < m_rowKeys.size(); ++i)
        if (m_rowKeys[i].compare(key, cs) == 0) return i;
    return -1;
}

// ------------------------------------------------------------ properties

void kvSearchCombo::setFlat(bool on) {
    m_flat = on;
    ApplyProperties();
}

void kvSearchCombo::setLimitToList(bool on) {
    m_limitToList = on;
    ApplyProperties();
}

// Only marks the rows stale. They are read again the next time a value is set, the list opens, or
// a search or key needs them.
void kvSearchCombo::setRowSourceType(int type) {
    if (type == m_rowSourceType) return;
    m_rowSourceType = type;
    m_rowsStale = true;
}

void kvSearchCombo::setControlEnabled(bool on) {
    m_enabled = on;
    ApplyProperties();
}

void kvSearchCombo::setAllowNone(bool on) {
    m_allowNone = on;
    m_rowsStale = true;
}

void kvSearchCombo::setAllowEdit(bool on) {
    m_allowEdit = on;
    ApplyProperties();
}

void kvSearchCombo::setComboWidth(const kv::Variant& width) {
    m_comboWidth = width;
    ApplyProperties();
}

void kvSearchCombo::setSearchWidth(const kv::Variant& width) {
    m_searchWidth = width;
    ApplyProperties();
}

void kvSearchCombo::setTransparentControl(bool on) {
    m_transparent = on;
    ApplyProperties();
}

kv::Variant kvSearchCombo::Connection() const {
    return kv::Variant(kv::ObjectRef(std::static_pointer_cast<QObject>(m_connection)));
}

// Anything that is not an ADO connection leaves the connection empty, and LoadRows then loads no
// rows.
void kvSearchCombo::setConnection(const kv::Variant& connection) {
    m_connection.reset();
    if (connection.isObject()) m_connection = std::dynamic_pointer_cast<ADODB::Connection>(connection.object());
    m_rowsStale = true;
}

// Typed text that matches no row has no key and gives null. Otherwise the key of the grid's row is
// used, or row 0 when the grid is empty, and a blank key becomes null.
kv::Variant kvSearchCombo::FieldValue() const {
    if (m_textTyped) return kv::Variant::null();
    return BlankToNull(kv::Variant(at(m_rowKeys, m_box->Rows() > 0 ? m_box->Row() : 0)));
}

// With typed text, that text is the value. For a row with a blank key, such as the "none" row, the
// value is null even though the row shows EmptyText.
kv::Variant kvSearchCombo::TextValue() const {
    if (m_textTyped) return kv::Variant(m_text->Text());
    const int row = m_box->Rows() > 0 ? m_box->Row() : 0;
    if (at(m_rowKeys, row).trimmed().isEmpty()) return kv::Variant::null();
    return BlankToNull(kv::Variant(at(m_rowTexts, row)));
}

// The key is stored first, so that LoadRows(true) selects the row that matches it.
// SelectCurrentValue then clears the text and the picture if no row matches. An empty or null
// value gives an empty key.
void kvSearchCombo::setFieldValue(const kv::Variant& value) {
    QString key;
    if (!value.isNull() && !value.isEmpty()) ignoreErrors([&] { key = value.toString(); });
    m_currentKey = key;
    if (m_rowsStale) LoadRows(true);
    ApplyProperties();
    SelectCurrentValue();
    TakeSelectedRow();
}

// ------------------------------------------------------------ row source

void kvSearchCombo::SetRowSourceQuery() {
    switch (m_rowSourceType) {
    case kvSearchComboCRMKategorien:
    case kvSearchComboCRMKategorienMitHistorie:
    case kvSearchComboCRMKategorienOhneHistorie:
        // The key, the display text and a constant picture number for every row.
        m_rowQuery = QStringLiteral("Select Kontaktgruppe, Bezeichnung, ") + QString::number(kPictureContactGroup) +
                     QStringLiteral(" As Picture FROM Kontaktgruppen");
        // Plain contact groups use no filter; the other two types filter on the history flag, 1 or
        // 0.
        m_rowFilter = m_rowSourceType == kvSearchComboCRMKategorien ? QString()
                      : m_rowSourceType == kvSearchComboCRMKategorienMitHistorie ? QStringLiteral("Historie=1")
                                                                                 : QStringLiteral("Historie=0");
        m_rowOrder = QStringLiteral("Bezeichnung");
        m_keyColumn = QStringLiteral("Kontaktgruppe");
        m_textColumn = QStringLiteral("Bezeichnung");
        m_searchColumn = QStringLiteral("Bezeichnung");
        m_pictureColumn = QStringLiteral("Picture");
        m_hasDetails = true;
        m_detailsDialog = kContactGroupDialog;
        m_defaultPicture = kPictureContactGroups;
        break;
    // Only the query, the details settings and the default picture are reset here; the column
    // names keep their last values.
    default:
        m_rowQuery.clear();
        m_hasDetails = false;
        m_detailsDialog = 0;
        m_defaultPicture = kPictureNoSource;
        break;
    }
}

// Clears both grids' row lists and reads the table again. It selects the row whose key equals the
// current key, ignoring case, and with take set makes that row the value.
void kvSearchCombo::LoadRows(bool take) {
    m_rowsStale = false;
    SetRowSourceQuery();
    int selectRow = -1;
    m_box->clearRows();
    m_rowKeys.clear();
    m_rowTexts.clear();
    // Without a connection the list stays empty, with no "none" row either.
    if (!m_connection) return;
    // The "none" row has an empty key and is row 0. TakeSelectedRow shows the default picture for
    // row 0.
    if (m_allowNone) {
        m_box->appendRow(m_emptyText);
        m_rowKeys << QString();
        m_rowTexts << m_emptyText;
    }
    QString sql = m_rowQuery;
    if (!m_rowFilter.trimmed().isEmpty()) sql += QStringLiteral(" WHERE ") + m_rowFilter;
    if (!m_rowOrder.trimmed().isEmpty()) sql += QStringLiteral(" ORDER BY ") + m_rowOrder;
    {
        RowReader rows(m_connection, sql);
        // Keys are compared in upper case, so a value set as "ab" selects the row keyed "AB".
        const QString wanted = kv::UCase(m_currentKey);
        for (; !rows.atEnd(); rows.next()) {
            const QString key = rows.text(0);
            // A one-column result uses the key as its display text.
            const QString text = rows.fieldCount() >= 2 ? rows.text(1) : rows.text(0);
            kv::Variant picture;
            bool failed = false;
            if (!m_pictureColumn.isEmpty())
                failed = !ignoreErrors([&] { picture = resourcePicture(rows.value(m_pictureColumn).toLong()); });
            const int row = m_box->appendRow(text, picture);
            m_rowKeys << key;
            m_rowTexts << text;
            if (kv::UCase(key) == wanted) selectRow = row;
            if (failed) break;
        }
    }
    ignoreErrors([&] { m_box->showRow(0); });
    // A MaxRows of 0 is treated as 7 rows.
    if (m_maxRows == 0) m_maxRows = 7;
    m_box->fitHeight(m_maxRows);
    // When no key matches, the grid's row is left where showRow(0) put it.
    if (selectRow >= 0) ignoreErrors([&] { m_box->setRow(selectRow); });
    if (take) TakeSelectedRow();
}

// Makes the grid's current row the value: its text, its picture, its key, and it marks a change
// when the key differs.
void kvSearchCombo::TakeSelectedRow() {
    const int r = m_box->Rows() > 0 ? m_box->Row() : 0;
    writeText(at(m_rowTexts, r));
    ignoreErrors([&] {
        // Row 0 always shows the default picture. Without AllowNone, row 0 is the first real row,
        // so that row also shows the default picture.
        if (r == 0) {
            showPicture(m_defaultPicture);
        } else {
            // The picture is read from column 0, and column 1 is set back afterwards.
            m_box->setCol(0);
            m_pic->setPicture(m_box->CellPicture());
            m_shownPicture = kPictureContactGroup;
            m_box->setCol(1);
        }
    });
    if (at(m_rowKeys, r) != m_currentKey) markChanged();
    m_currentKey = at(m_rowKeys, r);
    m_textTyped = false;
}

// Shows the row of the current key, compared ignoring case. With no match it clears the text and
// the picture under the mark and moves the grid to row 0 without taking it.
void kvSearchCombo::SelectCurrentValue() {
    const int row = keyRow(m_currentKey, Qt::CaseInsensitive);
    if (row < 0) {
        ScopedMark mark(m_ignoreTextChange);
        ignoreErrors([&] { showPicture(m_defaultPicture); });
        ignoreErrors([&] { m_text->setText(QString()); });
        ignoreErrors([&] { m_box->setRow(0); });
        return;
    }
    ignoreErrors([&] { m_box->showRow(row); });
    TakeSelectedRow();
}

// Cycles through the rows that start with the typed initial. Example: with rows Anna, Bernd and
// Berta and the text BERND, B finds Berta, the first row after it. From BERTA no row comes after,
// so the second pass takes Bernd, the first row that sorts before it.
void kvSearchCombo::JumpToInitial(const QString& ch) {
    const QString initial = kv::UCase(ch);
    const QString current = kv::UCase(m_text->Text());
    auto find = [&](bool after) {
        for (int i = 0; i < m_box->Rows() && i < m_rowTexts.size(); ++i) {
            const QString text = kv::UCase(m_rowTexts[i]);
            if (!text.startsWith(initial)) continue;
            const int order = text.compare(current);
            if (after ? order > 0 : order < 0) return i;
        }
        return -1;
    };
    int row = find(true);
    // Both passes compare in upper case. With no row starting with that letter, the key stays and
    // SelectCurrentValue shows it again.
    if (row < 0) row = find(false);
    if (row >= 0) m_currentKey = m_rowKeys[row];
    SelectCurrentValue();
    markChanged();
}

void kvSearchCombo::ShowList() { kvBasCtl::ShowList(*this, *m_box); }
namespace {
// The focus leaves a list before the list goes, so it stays in the control.
void keepFocusIn(const QWidget& list, VB::TextBox& text) {
    if (list.isAncestorOf(QApplication::focusWidget()) && text.Enabled()) ignoreErrors([&] { text.SetFocus(); });
}
}  // namespace

// The focus is moved to the text box before the list is hidden, so it is not lost with the list.
void kvSearchCombo::HideList() {
    keepFocusIn(*m_box, *m_text);
    kvBasCtl::HideList(*this, *m_box, *m_frmBack);
}

// ------------------------------------------------------------ typed search

void kvSearchCombo::RunSearch() {
    if (m_rowsStale) LoadRows(false);
    SetRowSourceQuery();
    ++m_searchCount;
    const QString typed = m_text->Text();
    QString pattern = typed;
    // Spaces become wildcards: "ab cd" turns into the pattern "%ab%cd%", which matches any text
    // holding "ab" with "cd" somewhere after it.
    pattern.replace(QLatin1Char(' '), QLatin1Char('%'));
    // The typed text goes in as parameters: whatever it holds, it stays a
    // value ("%" and "_" still match as wildcards).
    QString sql = m_rowQuery + QStringLiteral(" WHERE ");
    if (!m_rowFilter.trimmed().isEmpty()) sql += QStringLiteral(" (") + m_rowFilter + QStringLiteral(") AND ");
    // A row matches when its key equals the typed text exactly or its search column is like the
    // pattern.
    sql += QStringLiteral(" (") + m_keyColumn + QStringLiteral("=? OR ") + m_searchColumn + QStringLiteral(" Like ?)");
    if (!m_rowOrder.trimmed().isEmpty()) sql += QStringLiteral(" ORDER BY ") + m_rowOrder;
    std::unique_ptr<RowReader> rows;
    // Without a connection or a query, no reader is made, the count is 0 and the results list is
    // closed.
    if (m_connection && !m_rowQuery.isEmpty())
        rows = std::make_unique<RowReader>(m_connection, sql,
                                           QVector<kv::Variant>{kv::Variant(typed),
                                                                kv::Variant(QLatin1Char('%') + pattern + QLatin1Char('%'))});
    // poll compares the trimmed text with this value, so the same text is not searched twice in a
    // row.
    m_lastSearchText = typed;
    const int count = rows && rows->isOpen() ? rows->rowCount() : 0;
    if (count <= 0) {
        HideSearchList();
        return;
    }
    m_box2->clearRows();
    m_resultKeys.clear();
    m_resultTexts.clear();
    m_resultPictures.clear();
    // Stops at the reported count or at the end of the rows, whichever comes first.
    for (int i = 0; i < count && !rows->atEnd(); ++i, rows->next()) {
        int number = 0;
        kv::Variant picture;
        if (!m_pictureColumn.isEmpty())
            ignoreErrors([&] {
                // The picture number is read as text and rounded, so "47.0" gives 47. A failure
                // leaves 0, and ShowValuePicture then shows the default picture.
                const double value = kv::Val(rows->text(m_pictureColumn)).toDouble();
                number = int(std::lround(value));
                picture = resourcePicture(number);
            });
        const QString text = rows->text(m_textColumn);
        m_box2->appendRow(text, picture);
        m_resultKeys << rows->text(m_keyColumn);
        m_resultTexts << text;
        m_resultPictures << number;
    }
    m_box2->fitHeight(kResultRows);
    ignoreErrors([&] { m_box2->showRow(0); });
    ShowSearchList();
}

void kvSearchCombo::ShowSearchList() { kvBasCtl::ShowList(*this, *m_box2); }

// The height is set back to 0, the state the constructor leaves the grid in, and RunSearch fits it
// again.
void kvSearchCombo::HideSearchList() {
    keepFocusIn(*m_box2, *m_text);
    kvBasCtl::HideList(*this, *m_box2, *m_frmBack);
    ignoreErrors([&] { m_box2->setHeight(0); });
}

// Takes the highlighted result. It looks up the result's key in the full list to move that list's
// row, so that FieldValue and TextValue, which read the full list, agree with the result.
void kvSearchCombo::TakeSearchResult() {
    if (m_box2->Rows() <= 0) return;
    const int r = m_box2->Row();
    const QString key = at(m_resultKeys, r);
    int row = keyRow(key, Qt::CaseSensitive);
    if (row < 0) {
        // The table changed since the rows were read: read them again once;
        // a result that is still missing is not taken.
        LoadRows(false);
        row = keyRow(key, Qt::CaseSensitive);
        if (row < 0) return;
    }
    writeText(at(m_resultTexts, r));
    // The picture number of the result is kept, and ShowValuePicture shows it.
    m_valuePicture = r < m_resultPictures.size() ? m_resultPictures[r] : 0;
    ignoreErrors([&] { m_box->showRow(row); });
    m_textTyped = false;
    if (at(m_rowKeys, row) != m_currentKey) markChanged();
    m_currentKey = at(m_rowKeys, row);
    ignoreErrors([&] { ShowValuePicture(); });
}

void kvSearchCombo::ShowValuePicture() { showPicture(m_valuePicture != 0 ? m_valuePicture : m_defaultPicture); }

// Used by commit under LimitToList: it looks for the first row whose key, and then whose text,
// starts with the typed text, ignoring case, and takes it. An empty text matches the first row.
void kvSearchCombo::MatchTypedText() {
    auto pass = [&](const QStringList& candidates) {
        const QString typed = kv::UCase(m_text->Text());
        for (int i = 0; i < m_box->Rows() && i < candidates.size(); ++i) {
            if (kv::UCase(candidates[i].left(int(typed.size()))) != typed) continue;
            // Written like typing: the change handling runs, then the row is taken.
            ignoreErrors([&] { m_text->setText(m_rowTexts[i]); });
            ignoreErrors([&] { m_box->setRow(i); });
            TakeSelectedRow();
            return;
        }
    };
    pass(m_rowKeys);
    pass(m_rowTexts);
}

// ------------------------------------------------------------ typing, focus, timers

void kvSearchCombo::textChanged() {
    if (m_ignoreTextChange) {
        m_ignoreTextChange = false;
        return;
    }
    ignoreErrors([&] {
        // The grid goes back to row 0, so a list opened on typed text does not show an old row as
        // the value.
        if (m_box->Rows() > 0) m_box->setRow(0);
    });
    m_textTyped = true;
    m_changePending = true;
    m_lastChangeTime = kv::Timer();
    m_currentKey.clear();
    m_valuePicture = 0;
    ignoreErrors([&] { ShowValuePicture(); });
}

// Clearing the last search text lets the same text be searched again after the focus returns. The
// poll timer is restarted, and both lists are closed.
void kvSearchCombo::textGotFocus() {
    m_lastSearchText.clear();
    ignoreErrors([&] {
        m_text->setSelStart(0);
        m_text->setSelLength(int(m_text->Text().size()));
    });
    m_commit->partEntered();
    if (m_pollTimer) kv::services().timers().kill(m_pollTimer);
    m_pollTimer = kv::services().timers().create(kPollMs, [this] { poll(); });
    // A time of 0 means no typing is waiting for a search.
    m_lastChangeTime = 0;
    if (listOpen()) HideList();
    if (resultsOpen()) HideSearchList();
}

// The text is written out and back in, both under the mark, so neither write counts as typing. The
// poll stops with the focus.
void kvSearchCombo::textLostFocus() {
    const QString text = m_text->Text();
    writeText(QString());
    writeText(text);
    m_commit->partLeft();
    if (m_pollTimer) kv::services().timers().kill(m_pollTimer);
    m_pollTimer = 0;
}

// Searches once the last change is more than 0.5 old as kv::Timer counts. The stamp is cleared
// first, so each pause runs at most one search.
void kvSearchCombo::poll() {
    if (m_lastChangeTime == 0 || std::abs(kv::Timer() - m_lastChangeTime) <= 0.5) return;
    m_lastChangeTime = 0;
    if (m_text->Text().trimmed() != m_lastSearchText) RunSearch();
}

// Closes both lists. Under LimitToList, typed text must match a row by MatchTypedText; if it does
// not, a message is shown, the focus goes back to the text, and no events are raised.
void kvSearchCombo::commit() {
    HideList();
    HideSearchList();
    if (m_textTyped && m_limitToList) {
        MatchTypedText();
        if (m_textTyped) {
            ignoreErrors([] {
                kv::services().messageBox().show(
                    QStringLiteral("Wählen Sie ein Element aus der Liste aus oder geben Sie einen Text ein, der mit "
                                   "einem Element aus der Liste übereinstimmt."),
                    kv::vbExclamation, QStringLiteral("ungültige Eingabe"));
            });
            ignoreErrors([&] { m_text->SetFocus(); });
            return;
        }
    }
    // The events are raised once for each pending change, then the flag is cleared.
    if (m_changePending) {
        emit DataChanged();
        emit AfterUpdate();
        m_changePending = false;
    }
}

// ------------------------------------------------------------ keys and buttons

void kvSearchCombo::keyDownInText(short& keyCode, short shift) {
    // With results showing, Down moves into the results and takes the highlighted result at once.
    if (keyCode == kKeyDown && shift == 0 && resultsOpen()) {
        ignoreErrors([&] { m_box2->SetFocus(); });
        TakeSearchResult();
        return;
    }
    const bool plainOpenKey = shift == 0 && (keyCode == kKeyUp || keyCode == kKeyDown || keyCode == kKeyF4);
    const bool altDown = keyCode == kKeyDown && shift == kShiftAlt;
    if (plainOpenKey || altDown) {
        // Plain Up or Down opens the list only when it has rows; F4 and Alt+Down open it even when
        // it is empty.
        if (keyCode == kKeyF4 || altDown || m_box->Rows() >= 1) {
            if (m_rowsStale) LoadRows(true);
            HideSearchList();
            if (!listOpen()) ShowList();
            ignoreErrors([&] { m_box->SetFocus(); });
            // Taking the list's row makes any typed text the list's value again.
            TakeSelectedRow();
        }
        return;
    }
    // F2 opens the details when the button is usable; otherwise it is passed to the host as
    // F2Click.
    if (keyCode == kKeyF2 && shift == 0) {
        if (m_details->Visible() && m_details->Enabled()) detailsClicked();
        else emit F2Click();
        return;
    }
    // Delete empties the value only when "none" is allowed, and marks a change only if there was a
    // key.
    if (keyCode == kKeyDelete && shift == 0 && m_allowNone) {
        if (!m_currentKey.isEmpty()) markChanged();
        m_currentKey.clear();
        writeText(QString());
        ignoreErrors([&] { showPicture(m_defaultPicture); });
        ignoreErrors([&] {
            if (m_box->Rows() > 0) m_box->showRow(0);
        });
    }
}

// Handles keys in either list with no modifiers, and returns true when the key is consumed.
bool kvSearchCombo::keyInList(int key, Qt::KeyboardModifiers modifiers, bool results) {
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return false;
    if (!results && key == Qt::Key_Up) {
        // Up moves the list's row; the row becomes the value as a selection
        // change by the user does. (Down closes the list: the grid's KeyDown.)
        const int row = m_box->Row() - 1;
        if (row >= 0 && row < m_box->Rows()) {
            ignoreErrors([&] { m_box->setRow(row); });
            TakeSelectedRow();
        }
        return true;
    }
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Escape and Tab both go back to the text box without taking the list's row.
    const bool back = key == Qt::Key_Escape || key == Qt::Key_Tab;
    if (!enter && !back) return false;
    if (!results) {
        if (enter) {
            TakeSelectedRow();
            HideList();
        } else {
            ignoreErrors([&] { m_text->SetFocus(); });
            HideList();
        }
        return true;
    }
    // Enter in the results takes the result, closes the list and sends a Tab, so the focus moves
    // on from this control.
    if (enter) {
        if (m_rowsStale) LoadRows(true);
        TakeSearchResult();
        // The focus goes back to the text box first, so that the Tab sent
        // below moves it on from this control.
        ignoreErrors([&] { m_text->SetFocus(); });
        HideSearchList();
        ignoreErrors([] { kv::services().keys().send(QStringLiteral("{Tab}"), false); });
    } else {
        ignoreErrors([&] { m_text->SetFocus(); });
        HideSearchList();
    }
    return true;
}

// Only KeyPress events inside either grid are handled; the rest go to the base class.
bool kvSearchCombo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* w = qobject_cast<QWidget*>(watched);
        const bool inBox = w && (w == m_box || m_box->isAncestorOf(w));
        const bool inBox2 = w && (w == m_box2 || m_box2->isAncestorOf(w));
        if ((inBox || inBox2) && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (keyInList(key->key(), key->modifiers(), inBox2)) return true;
        }
    }
    return VB::UserControl::eventFilter(watched, event);
}

// The button toggles the list. When the list is open, it stops the commit and focuses the text,
// and textGotFocus closes the list.
void kvSearchCombo::openClicked() {
    if (m_rowsStale) LoadRows(true);
    if (listOpen()) {
        m_commit->stop();
        ignoreErrors([&] { m_text->SetFocus(); });
        return;
    }
    // A result that is highlighted when the full list opens is taken first.
    if (resultsOpen()) {
        TakeSearchResult();
        HideSearchList();
    }
    ShowList();
    ignoreErrors([&] { m_box->SetFocus(); });
    TakeSelectedRow();
}

void kvSearchCombo::ShowDetails() { detailsClicked(); }

// Opens the details dialog for the current key and takes back the key the dialog returns. Both
// commit steps stop first, so the dialog does not trigger validation.
void kvSearchCombo::detailsClicked() {
    m_commit->dropPending();
    m_commit->stop();
    if (!m_details->Visible() || !m_details->Enabled()) return;
    kv::ObjectRef dialog;
    ignoreErrors([&] { dialog = kv::createObject(QStringLiteral("kvtcomdlg.wwsdialog")); });
    if (dialog)
        ignoreErrors([&] { kv::setProperty(dialog.get(), QStringLiteral("Connection"), Connection()); });
    // Row 0 is used when the grid is empty.
    const QString rememberedKey = at(m_rowKeys, m_box->Rows() > 0 ? m_box->Row() : 0);
    const QString rememberedText = m_text->Text();
    const QString keyBefore = m_currentKey;
    if (dialog) {
        // The dialog is modal: the host may remove this control, or delete
        // its form, while it is open. Then the key it hands back goes nowhere.
        const QPointer<kvSearchCombo> alive(this);
        // The arguments go by reference: the dialog writes the chosen key back into the second
        // one, and null means no key.
        QVector<kv::Variant> args{kv::Variant(int32_t(m_detailsDialog)), kv::Variant(m_currentKey)};
        ignoreErrors([&] { kv::invoke(dialog.get(), QStringLiteral("Show"), kv::vbMethod, args); });
        if (!alive) return;
        ignoreErrors([&] { m_currentKey = args[1].isNull() ? QString() : args[1].toString(); });
    }
    // The rows are read again after the dialog, and the returned key is selected.
    LoadRows(true);
    // With the key unchanged, the text from before is written back, since LoadRows(true) overwrote
    // it with the row's text.
    if (rememberedKey == m_currentKey) {
        writeText(rememberedText);
    } else {
        const QString chosen = m_currentKey;
        ApplyProperties();
        SelectCurrentValue();
        TakeSelectedRow();
        // A key the dialog handed back is a change the host hears of, as a
        // pick in the list is (taking another row than the chosen key raised
        // DataChanged already); the commit follows when the focus leaves.
        if (m_currentKey == chosen && m_currentKey != keyBefore) markChanged();
    }
}

// ------------------------------------------------------------ properties applied, layout

void kvSearchCombo::ApplyProperties() {
    SetRowSourceQuery();
    if (m_currentKey.isEmpty()) ignoreErrors([&] { m_text->setText(m_emptyText); });
    ignoreErrors([&] { m_details->setVisible_(m_hasDetails); });
    ignoreErrors([&] { setBackStyle(m_transparent ? 0 : 1); });
    ignoreErrors([&] {
        m_box->setLeft(m_flat ? m_frmBack2->Left() : m_frmBack->Left());
        m_box2->setLeft(m_box->Left());
    });
    const double tppX = kv::services().screen().twipsPerPixelX();
    // A width set in the properties is used as it stands. Otherwise a flat control takes the flat
    // frame's width. A 3D control takes the text box's width less its offset and 16 pixels; for
    // example 2500 - (300 - 0) - 16 * 15 = 1960.
    auto listWidth = [&](ListGrid* grid, const kv::Variant& setting) {
        ignoreErrors([&] {
            if (listWidthSetting(setting) != 0) {
                grid->setWidth(float(setting.toDouble()));
            } else if (m_flat) {
                grid->setWidth(m_frmBack2->Width());
            } else {
                const double width = m_text->Width() - (m_text->Left() - m_box->Left()) - 16 * tppX;
                if (width >= 0) grid->setWidth(float(width));
            }
        });
    };
    listWidth(m_box, m_comboWidth);
    listWidth(m_box2, m_searchWidth);
    // A disabled control keeps its own back color; an enabled one uses the fixed enabled color.
    const int back = m_enabled ? EnabledBackColor : BackColor();
    ignoreErrors([&] {
        m_text->setEnabled_(m_enabled);
        m_open->setEnabled_(m_enabled);
        // The details button also needs AllowEdit.
        m_details->setEnabled_(m_enabled && m_allowEdit);
        for (VB::Control* c : std::initializer_list<VB::Control*>{m_pic, m_text, m_frmBack, m_frmBack2}) c->setBackColor(back);
        m_frmBack2->setBorderColor(m_enabled ? FlatBorderColor : DisabledBorderColor);
    });
    layoutParts();
}

void kvSearchCombo::resizeEvent(QResizeEvent* event) {
    VB::UserControl::resizeEvent(event);
    layoutParts();
}

void kvSearchCombo::layoutParts() {
    LayoutCombo({.control = this, .frmBack = m_frmBack, .frmBack2 = m_frmBack2, .pic = m_pic, .text = m_text,
                 .btnOpen = m_open, .btnShowDetails = m_details, .box = m_box, .box2 = m_box2},
                {.kind = ComboKind::Search, .flat = m_flat, .hasDetails = m_hasDetails, .picVisible = m_pic->Visible()},
                m_comboWidth, m_searchWidth);
}

// ------------------------------------------------------------ persistence

void kvSearchCombo::initProperties() {
    m_allowEdit = true;
    m_enabled = true;
    m_maxRows = 7;
    ApplyProperties();
    VB::UserControl::initProperties();
}

// Each read that fails keeps the previous value. The defaults match those in writeProperties, so
// values that are not written come back unchanged.
void kvSearchCombo::readProperties(kv::PropertyBag& bag) {
    ignoreErrors([&] { m_comboWidth = bag.ReadProperty(QStringLiteral("ComboWidth"), QString()); });
    ignoreErrors([&] { m_searchWidth = bag.ReadProperty(QStringLiteral("SearchWidth"), QString()); });
    ignoreErrors([&] { m_allowNone = bag.ReadProperty(QStringLiteral("AllowNone"), true).toBool(); });
    ignoreErrors([&] { m_allowEdit = bag.ReadProperty(QStringLiteral("AllowEdit"), false).toBool(); });
    ignoreErrors([&] { m_rowSourceType = bag.ReadProperty(QStringLiteral("RowSourceType"), int32_t(0)).toLong(); });
    ignoreErrors([&] { m_maxRows = bag.ReadProperty(QStringLiteral("MaxRows"), int32_t(7)).toLong(); });
    ignoreErrors([&] { m_enabled = bag.ReadProperty(QStringLiteral("Enabled"), true).toBool(); });
    ignoreErrors([&] { m_flat = bag.ReadProperty(QStringLiteral("Flat"), false).toBool(); });
    ignoreErrors([&] { m_limitToList = bag.ReadProperty(QStringLiteral("LimitToList"), false).toBool(); });
    ignoreErrors([&] { m_emptyText = bag.ReadProperty(QStringLiteral("EmptyText"), QString()).toString(); });
    ApplyProperties();
    VB::UserControl::readProperties(bag);
}

// Each value is written with the same default that readProperties uses.
void kvSearchCombo::writeProperties(kv::PropertyBag& bag) {
    bag.WriteProperty(QStringLiteral("ComboWidth"), m_comboWidth, QString());
    bag.WriteProperty(QStringLiteral("SearchWidth"), m_searchWidth, QString());
    bag.WriteProperty(QStringLiteral("AllowNone"), m_allowNone, true);
    bag.WriteProperty(QStringLiteral("AllowEdit"), m_allowEdit, false);
    bag.WriteProperty(QStringLiteral("RowSourceType"), int32_t(m_rowSourceType), int32_t(0));
    bag.WriteProperty(QStringLiteral("MaxRows"), int32_t(m_maxRows), int32_t(7));
    bag.WriteProperty(QStringLiteral("Enabled"), m_enabled, true);
    bag.WriteProperty(QStringLiteral("Flat"), m_flat, false);
    bag.WriteProperty(QStringLiteral("LimitToList"), m_limitToList, false);
    bag.WriteProperty(QStringLiteral("EmptyText"), m_emptyText, QString());
    VB::UserControl::writeProperties(bag);
}

}  // namespace kvBasCtl
