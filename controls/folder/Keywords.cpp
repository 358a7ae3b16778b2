#include "controls/folder/Keywords.h"

#include "controls/common/Common_p.h"
#include "controls/folder/KeywordPicker_p.h"
#include "controls/folder/KeywordSupport_p.h"
#include "platform/forms/ScriptHost.h"
#include "platform/object/ComError.h"
#include "platform/object/ControlClass.h"
#include "platform/object/Object.h"
#include "platform/object/Text.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace kvBasCtl {

KV_REGISTER_CONTROL(Keywords, "kvBasCtl.Keywords", "{38241EA7-C20C-4442-96CC-ACA4841885BC}");

Keywords::Keywords(QWidget* parent) : VB::UserControl(parent), m_text(new QLineEdit(this)), m_menu(new QMenu(this)) {
    m_text->setObjectName(QStringLiteral("txtKeywords"));
    m_text->setFrame(false);
    m_text->setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_text->setContextMenuPolicy(Qt::NoContextMenu);  // the field's own menu only
    m_text->installEventFilter(this);
    setFocusProxy(m_text);
    m_menu->setObjectName(QStringLiteral("mnuPopup"));
    m_menu->setTitle(QStringLiteral("Popup"));
    m_add = m_menu->addAction(QStringLiteral("Schlagwort hinzufügen..."));
    m_add->setObjectName(QStringLiteral("mnuAdd"));
    m_delete = m_menu->addAction(QStringLiteral("Schlagwort entfernen"));
    m_delete->setObjectName(QStringLiteral("mnuDelete"));
    connect(m_add, &QAction::triggered, this, [this] { addKeywords(); });
    connect(m_delete, &QAction::triggered, this, [this] { removeKeyword(); });
    connect(m_menu, &QMenu::aboutToHide, this, [this] { m_popupPending = false; });
    connect(m_text, &QLineEdit::textChanged, this, [this] { textChanged(); });
}

Keywords::~Keywords() = default;

QString Keywords::FieldValue() {
    ignoreErrors([&] { parse(); });
    ignoreErrors([&] { format(true); });
    return StoredKeywords(m_keywords.texts);
}

void Keywords::setFieldValue(const QString& value) {
    m_keywords = ParseKeywords(value);
    format(false);
    m_text->setCursorPosition(int(m_text->text().size()));
    m_text->deselect();
    m_changed = false;
}

void Keywords::setKeywordTable(const QString& table) {
    m_keywordTable = table;
    // A lock that cannot be read keeps the field read-only.
    if (!ignoreErrors([&] { lockTest(); })) m_text->setReadOnly(true);
}

void Keywords::setSession(const kv::ObjectRef& session) {
    m_session = session;
    if (!session) kv::raise(91);
    m_connection = kv::getProperty(session.get(), QStringLiteral("Connection")).toObject();
    try {
        lockTest();
    } catch (...) {
        m_text->setReadOnly(true);
        throw;
    }
}

void Keywords::lockTest() {
    const QString table = kv::Trim(m_keywordTable);
    if (table.isEmpty() || !m_session) return;
    const kv::Variant locked =
        kv::callMethod(m_session.get(), QStringLiteral("GetSetting"),
                       {QStringLiteral("Keywords_") + table, QStringLiteral("Locked"), QStringLiteral("1"), 2});
    m_text->setReadOnly(locked.toString() != QLatin1String("0"));
}

void Keywords::parse() { m_keywords = ParseKeywords(m_text->text()); }

void Keywords::format(bool notify) {
    const QString joined = ShownKeywords(m_keywords.texts);
    if (joined == m_text->text()) return;
    m_suppressChange = !notify;
    m_text->setText(joined);
    m_suppressChange = false;
}

void Keywords::textChanged() {
    if (m_suppressChange) return;
    m_changed = true;
    emit DataChanged();
}

void Keywords::focusLost() {
    if (m_popupPending || !m_changed) return;
    ignoreErrors([&] { parse(); });
    ignoreErrors([&] { format(false); });
    emit AfterUpdate();
    m_changed = false;
}

void Keywords::selectKeywordAtCaret() {
    parse();
    format(false);
    int start = 0, length = 0;
    const int caret = m_text->hasSelectedText() ? m_text->selectionStart() : m_text->cursorPosition();
    if (KeywordSelectionAt(m_text->text(), caret, start, length)) m_text->setSelection(start, length);
}

int Keywords::selectedKeyword(bool exact) const {
    const int start = m_text->hasSelectedText() ? m_text->selectionStart() : m_text->cursorPosition();
    return FindSelectedKeyword(m_keywords, start, int(m_text->selectedText().size()), exact);
}

void Keywords::showPopup(const QPoint& globalPos) {
    ignoreErrors([&] { parse(); });
    ignoreErrors([&] { format(false); });
    m_text->setFocus(Qt::OtherFocusReason);
    m_add->setEnabled(true);
    m_delete->setEnabled(!kv::Trim(m_text->text()).isEmpty() && selectedKeyword(true) >= 0);
    if (VB::popupMenusWait()) {
        m_menu->exec(globalPos);
        m_popupPending = false;
    } else {
        m_menu->popup(globalPos);  // a script picks the item; closing clears the flag
    }
}

void Keywords::addKeywords() {
    KeywordRights& rights = keywordRights();
    rights.MayChange = true;
    rights.WarnOnChange = false;
    if (!m_session) {
        rights.MayChange = false;  // no host to ask: picking only
    } else if (!ignoreErrors(
                   [&] {
                       const bool admin = kv::getProperty(m_session.get(), QStringLiteral("IsAdmin")).toBool();
                       const QString list =
                           kv::callMethod(m_session.get(), QStringLiteral("GetSetting"),
                                          {QStringLiteral("KVTComDlg"), QStringLiteral("AllowVPSave"),
                                           QStringLiteral("7;"), 2})
                               .toString();
                       if (admin) rights.WarnOnChange = !ListAllowsKeywordChange(list);
                       else rights.MayChange = ListAllowsKeywordChange(list);
                   })) {
        rights.MayChange = false;  // rights that cannot be read are not granted
    }
    m_picker = std::make_unique<frmKeywords>(window());
    frmKeywords* picker = m_picker.get();
    picker->setConnection(m_connection);
    picker->setMultiselect(true);
    picker->setSection(kv::Variant(m_keywordTable));
    connect(picker, &frmKeywords::DblClick, this, [this](const QString& keyword) { insertPicked(keyword); });
    ignoreErrors([&] { picker->ShowData(); });
}

void Keywords::insertPicked(const QString& keyword) {
    const int i = selectedKeyword(false);
    m_keywords.insert(i + 1, keyword);
    ignoreErrors([&] { format(true); });
    parse();
    if (i + 1 < m_keywords.count()) m_text->setSelection(m_keywords.starts[i + 1] - 1, m_keywords.lengths[i + 1]);
    m_changed = true;
}

void Keywords::removeKeyword() {
    const int i = selectedKeyword(true);
    if (i < 0) return;
    m_keywords.removeAt(i);
    ignoreErrors([&] { format(true); });
    parse();
    m_changed = true;
}

bool Keywords::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::RightButton) break;
            ignoreErrors([&] { selectKeywordAtCaret(); });
            m_popupPending = true;
            showPopup(mouse->globalPosition().toPoint());
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                // The press has placed the caret.
                ignoreErrors([&] { selectKeywordAtCaret(); });
            }
            break;
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) focusLost();
            break;
        }
        default: break;
        }
    }
    return VB::UserControl::eventFilter(watched, event);
}

void Keywords::resizeEvent(QResizeEvent* event) {
    VB::UserControl::resizeEvent(event);
    m_text->setGeometry(1, 1, std::max(0, width() - 2), std::max(0, height() - 2));
}

void Keywords::paintEvent(QPaintEvent* event) {
    VB::UserControl::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(127, 157, 185));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace kvBasCtl
