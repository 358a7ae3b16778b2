#include "errors/frmErroroutput.h"

#include "errors/ErrorIcons.h"
#include "errors/ErrorList.h"
#include "platform/forms/Font.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"
#include "resources/KVResources.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

namespace KVHError {

namespace {

// The form's design, in twips.
constexpr int ClientWidth = 6450;
constexpr int TextLeft = 810, TextTop = 30, TextWidth = 4365, TextHeight = 1485;
constexpr int ButtonLeft = 5220, ButtonTop = 30, ButtonStep = 390, ButtonWidth = 1185, ButtonHeight = 315;
constexpr int GridLeft = 90, GridTop = 1710, GridWidth = 6315, GridHeight = 1995;
constexpr int BottomMargin = 60;

// Column headers and their widths in characters.
const std::pair<const char*, int> Columns[] = {{"Typ", 15},      {"Fehler", 112},     {"Herkunft", 11},
                                               {"SystemNr", 8},  {"Modul", 23},       {"Beschreibung", 167}};

int px(int twips, bool vertical = false) {
    const double perPixel = vertical ? kv::TwipsPerPixelY() : kv::TwipsPerPixelX();
    return int(twips / (perPixel > 0 ? perPixel : 15.0) + 0.5);
}
QRect twipsRect(int left, int top, int width, int height) {
    return QRect(px(left), px(top, true), px(width), px(height, true));
}

QString text(int id) { return kv::globalInstance<KVHResources::KVResources>().R(id); }

QString displayText(QString s) {
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// A run of more characters than this without a blank is broken anywhere, and
// so is the whole text it stands in: breaking such a run only at word
// boundaries looks along the whole run for every line, a time that grows with
// the square of its length.
constexpr int LongestWord = 500;

bool hasLongWord(const QString& s) {
    int run = 0;
    for (const QChar c : s) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > LongestWord) return true;
    }
    return false;
}

// A grid cell holds no more of its text than this: the widest column shows
// 167 characters, and a longer text would be laid out whole at every paint
// only to be cut.
constexpr int CellCharacters = 1024;

}  // namespace

QSize frmErroroutput::collapsedSize() {
    return QSize(px(ClientWidth), px(TextTop + TextHeight + BottomMargin, true));
}
QSize frmErroroutput::expandedSize() {
    return QSize(px(ClientWidth), px(GridTop + GridHeight + BottomMargin, true));
}

frmErroroutput::frmErroroutput(QWidget* parent, bool embedded) : QDialog(parent), m_embedded(embedded) {
    if (embedded) setWindowFlags(Qt::Widget);
    else setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                        Qt::MSWindowsFixedSizeDialogHint);
    setObjectName(QStringLiteral("frmErroroutput"));
    // The dialog is laid out for the forms' face (MS Sans Serif 8.25), not
    // for whatever font the host's application has.
    setFont(VB::Font().toQFont());

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("txtError"));
    m_text->setGeometry(twipsRect(TextLeft, TextTop, TextWidth, TextHeight));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setTabChangesFocus(true);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setFocusPolicy(Qt::StrongFocus);
    m_text->installEventFilter(this);

    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(QStringLiteral("OK"), this);
        b->setObjectName(QStringLiteral("btn%1").arg(i));
        b->setGeometry(twipsRect(ButtonLeft, ButtonTop + i * ButtonStep, ButtonWidth, ButtonHeight));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, i] { buttonClicked(i); });
        m_buttons[size_t(i)] = b;
    }

    m_grid = new QTableWidget(0, 6, this);
    m_grid->setObjectName(QStringLiteral("gridErr"));
    m_grid->setGeometry(twipsRect(GridLeft, GridTop, GridWidth, GridHeight));
    m_grid->verticalHeader()->hide();
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setWordWrap(false);
    // The mean advance of the small letters: the font's own average width
    // is not to be trusted (some faces give it in font units).
    const int charWidth =
        std::max(1, qRound(m_grid->fontMetrics().horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz")) / 26.0));
    int column = 0;
    for (const auto& [header, width] : Columns) {
        m_grid->setHorizontalHeaderItem(column, new QTableWidgetItem(QString::fromLatin1(header)));
        m_grid->setColumnWidth(column, width * charWidth);
        ++column;
    }
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 4);
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int) { gridClicked(row); });

    m_tabOrder = {m_text, m_buttons[0], m_buttons[1], m_buttons[2], m_buttons[3], m_grid};
    makeDefault(0);
    makeCancel(1);
    applyTabOrder();
    setFixedSize(expandedSize());
}

void frmErroroutput::Initialize(std::shared_ptr<kv::Collection> errors, int style, bool showMoreButton) {
    m_errors = std::move(errors);
    m_style = style;
    m_showMore = showMoreButton;
}

void frmErroroutput::setStandardIcon(int style) {
    switch (style) {
    case kv::vbCritical: m_icon = IDI_HAND; break;
    case kv::vbQuestion: m_icon = IDI_QUESTION; break;
    case kv::vbInformation: m_icon = IDI_ASTERISK; break;
    default: m_icon = IDI_EXCLAMATION; break;
    }
    update();
}

void frmErroroutput::load() {
    m_grid->setRowCount(0);
    m_rows.clear();
    m_buttons[3]->setText(text(KVHResources::IDS_BTN_MORE));
    resizeForDetails();
    setupButtons();
    if (!m_errors) return;
    const int count = m_errors->Count();
    for (int position = 1; position <= count; ++position) {
        const Entry entry = entryAt(*m_errors, position);
        if (!entry) continue;
        if (entry->messageText().isEmpty() && entry->SysErrNumber() != 0)
            entry->setError(entry->SysErrDesc() + QLatin1Char('(') + entry->SysErrSource() + QLatin1Char(')'));
        if (position == 1) {
            showText(displayText(entry->messageText()));
            setWindowTitle(entry->GetErrTypeStr());
        }
        const QStringList cells = entry->GetErrLine().split(QLatin1Char('\t'));
        const int row = m_grid->rowCount();
        m_grid->insertRow(row);
        m_rows.push_back(entry);
        for (int c = 0; c < 6 && c < cells.size(); ++c)
            m_grid->setItem(row, c, new QTableWidgetItem(cells.at(c).left(CellCharacters)));
    }
}

void frmErroroutput::setupButtons() {
    struct Button {
        int caption;
        int answer;
    };
    auto set = [this](int index, Button b) {
        m_buttons[size_t(index)]->setText(text(b.caption));
        m_buttons[size_t(index)]->setProperty("answer", b.answer);  // for hosts that answer dialogs
        m_values[size_t(index)] = b.answer;
        m_buttons[size_t(index)]->setVisible(true);
    };
    auto hide = [this](int index) {
        m_buttons[size_t(index)]->setVisible(false);
        m_buttons[size_t(index)]->setProperty("answer", 0);
        m_values[size_t(index)] = 0;
    };
    using namespace KVHResources;
    const Button ok{IDS_BTN_OK, kv::vbOK}, cancel{IDS_BTN_CANCEL, kv::vbCancel}, abort{IDS_BTN_ABORT, kv::vbAbort},
        retry{IDS_BTN_RETRY, kv::vbRetry}, ignore{IDS_BTN_IGNORE, kv::vbIgnore}, yes{IDS_BTN_YES, kv::vbYes},
        no{IDS_BTN_NO, kv::vbNo};
    switch (m_style & 0xF) {
    case kv::vbOKCancel:
        set(0, ok); set(1, cancel); hide(2);
        makeCancel(1);
        break;
    case kv::vbAbortRetryIgnore:
        setStandardIcon(kv::vbQuestion);
        set(0, abort); set(1, retry); set(2, ignore);
        break;
    case kv::vbYesNoCancel:
        setStandardIcon(kv::vbQuestion);
        set(0, yes); set(1, no); set(2, cancel);
        makeCancel(2);
        break;
    case kv::vbYesNo:
        setStandardIcon(kv::vbQuestion);
        set(0, yes); set(1, no); hide(2);
        break;
    case kv::vbRetryCancel:
        set(0, retry); set(1, cancel); hide(2);
        makeCancel(1);
        break;
    default:  // OK only, and the styles 6 to 15 that name no buttons
        set(0, ok); hide(1); hide(2);
        makeCancel(0);
        break;
    }

    const int iconBits = m_style & 0xF0;
    if (iconBits == kv::vbCritical || iconBits == kv::vbQuestion || iconBits == kv::vbExclamation ||
        iconBits == kv::vbInformation)
        setStandardIcon(iconBits);

    switch (m_style & 0xF00) {
    case kv::vbDefaultButton1: makeDefault(0); break;
    case kv::vbDefaultButton2:
        makeDefault(1);
        moveInTabOrder(m_buttons[0], m_showMore ? 4 : 3);
        break;
    case kv::vbDefaultButton3:
        makeDefault(2);
        moveInTabOrder(m_buttons[2], 1);
        if (m_showMore) moveInTabOrder(m_buttons[3], 2);
        break;
    case kv::vbDefaultButton4:
        if (m_showMore) {
            makeDefault(3);
            moveInTabOrder(m_buttons[3], 1);
        } else {
            makeDefault(0);
        }
        break;
    default: break;
    }
    applyTabOrder();
    m_buttons[3]->setVisible(m_showMore);
}

bool frmErroroutput::isExpanded() const { return m_buttons[3]->text() != text(KVHResources::IDS_BTN_MORE); }

void frmErroroutput::resizeForDetails() {
    const bool expanded = isExpanded();
    m_grid->setVisible(expanded);
    setFixedSize(expanded ? expandedSize() : collapsedSize());
}

void frmErroroutput::makeDefault(int index) {
    m_default = index;
    for (int i = 0; i < 4; ++i) m_buttons[size_t(i)]->setDefault(i == index);
}

void frmErroroutput::makeCancel(int index) { m_cancel = index; }

void frmErroroutput::moveInTabOrder(QWidget* w, int position) {
    m_tabOrder.removeOne(w);
    m_tabOrder.insert(qBound(0, position, int(m_tabOrder.size())), w);
}

void frmErroroutput::applyTabOrder() {
    for (int i = 0; i + 1 < m_tabOrder.size(); ++i) setTabOrder(m_tabOrder[i], m_tabOrder[i + 1]);
}

void frmErroroutput::buttonClicked(int index) {
    if (index == 3) {
        const QString more = text(KVHResources::IDS_BTN_MORE);
        m_buttons[3]->setText(m_buttons[3]->text() == more ? text(KVHResources::IDS_BTN_LESS) : more);
        resizeForDetails();
        return;
    }
    m_result = m_values[size_t(index)];
    if (!m_embedded) accept();
}

void frmErroroutput::gridClicked(int row) {
    if (row < 0 || row >= m_rows.size()) return;
    showText(displayText(m_rows.at(row)->GetErrText()));
}

// Words are broken at their ends, a word longer than a line anywhere; a text
// with a very long run is broken anywhere (LongestWord).
void frmErroroutput::showText(const QString& text) {
    m_text->setWordWrapMode(hasLongWord(text) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->setPlainText(text);
}

bool frmErroroutput::pressDefault() {
    QPushButton* b = m_default >= 0 ? m_buttons[size_t(m_default)] : nullptr;
    if (!b || !b->isVisible() || !b->isEnabled()) return false;
    b->click();
    return true;
}

bool frmErroroutput::pressCancel() {
    QPushButton* b = m_cancel >= 0 ? m_buttons[size_t(m_cancel)] : nullptr;
    if (!b || !b->isVisible() || !b->isEnabled()) return false;
    b->click();
    return true;
}

void frmErroroutput::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        pressCancel();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A focused button answers for itself; elsewhere the default button.
        for (QPushButton* b : m_buttons) {
            if (focusWidget() == b && b->isVisible()) {
                b->click();
                event->accept();
                return;
            }
        }
        pressDefault();
        event->accept();
        return;
    }
    default: QDialog::keyPressEvent(event);
    }
}

bool frmErroroutput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            keyPressEvent(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmErroroutput::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    const QPixmap icon = systemIcon(m_icon);
    if (icon.isNull()) return;
    QPainter p(this);
    p.drawPixmap(10, 10, icon);
}

}  // namespace KVHError
