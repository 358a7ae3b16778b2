#include "platform/controls/ToolTipWindow.h"

#include "platform/controls/ControlSupport.h"

#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace kv {

namespace {
constexpr int32_t kInfoBack = 0xE1FFFF;  // the system's tooltip background
constexpr int32_t kInfoText = 0x000000;

QString cutAtNul(const QString& text) {
    const int nul = int(text.indexOf(QChar(0)));
    return nul < 0 ? text : text.left(nul);
}
}  // namespace

ToolTipWindow::ToolTipWindow(QWidget* owner, uint32_t style)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), m_owner(owner), m_style(style), m_back(kInfoBack),
      m_fore(kInfoText) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_showTimer.setSingleShot(true);
    m_popTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, [this] {
        if (m_pending >= 0) popUp(m_pending, QCursor::pos());
    });
    connect(&m_popTimer, &QTimer::timeout, this, [this] { pop(); });
}

ToolTipWindow::~ToolTipWindow() {
    // The tools' windows stop reporting to this one.
    const QVector<ToolInfo> tools = std::exchange(m_tools, {});
    for (const ToolInfo& t : tools)
        if (QWidget* w = widgetFromHandle(t.id)) w->removeEventFilter(this);
}

int ToolTipWindow::indexOf(int32_t owner, int32_t id) const {
    for (int i = 0; i < m_tools.size(); ++i)
        if (m_tools[i].id == id && m_tools[i].owner == owner) return i;
    return -1;
}

int ToolTipWindow::indexOfWidget(QObject* widget) const {
    for (int i = 0; i < m_tools.size(); ++i)
        if ((m_tools[i].flags & TTF_IDISHWND) && widgetFromHandle(m_tools[i].id) == widget) return i;
    return -1;
}

void ToolTipWindow::watch(int32_t id) {
    if (QWidget* w = widgetFromHandle(id)) {
        w->installEventFilter(this);
        w->setAttribute(Qt::WA_Hover);
    }
}

void ToolTipWindow::unwatch(int32_t id) {
    for (const ToolInfo& t : m_tools)
        if (t.id == id && (t.flags & TTF_IDISHWND)) return;  // still used by another tool record
    if (QWidget* w = widgetFromHandle(id)) w->removeEventFilter(this);
}

bool ToolTipWindow::addTool(const ToolInfo& tool) {
    if ((tool.flags & TTF_IDISHWND) && !widgetFromHandle(tool.id)) return false;
    ToolInfo t = tool;
    t.text = cutAtNul(t.text);
    m_tools.append(t);
    if ((t.flags & TTF_IDISHWND) && (t.flags & TTF_SUBCLASS)) watch(t.id);
    return true;
}

bool ToolTipWindow::delTool(const ToolInfo& tool) {
    const int i = indexOf(tool.owner, tool.id);
    if (i < 0) return false;
    if (m_current == i || m_pending == i) pop();
    m_tools.remove(i);
    // A tip on its way to a later tool stays with that tool.
    if (m_current > i) --m_current;
    if (m_pending > i) --m_pending;
    unwatch(tool.id);
    return true;
}

bool ToolTipWindow::enumTool(int i, ToolInfo& tool) const {
    if (i < 0 || i >= m_tools.size()) return false;
    tool = m_tools[i];
    return true;
}

bool ToolTipWindow::updateTipText(const ToolInfo& tool) {
    const int i = indexOf(tool.owner, tool.id);
    if (i < 0) return false;
    m_tools[i].text = cutAtNul(tool.text);
    if (i == m_current && isVisible()) {
        resize(tipSize(m_tools[i].text));
        update();
    }
    return true;
}

void ToolTipWindow::setDelayTime(int which, int ms) {
    switch (which) {
    case TTDT_AUTOMATIC:
        if (ms < 0) {
            m_initial = 500, m_autopop = 5000, m_reshow = 100;
        } else {
            m_initial = ms, m_autopop = ms * 10, m_reshow = ms / 5;
        }
        break;
    case TTDT_RESHOW: m_reshow = ms < 0 ? 100 : ms; break;
    case TTDT_AUTOPOP: m_autopop = ms < 0 ? 5000 : ms; break;
    case TTDT_INITIAL: m_initial = ms < 0 ? 500 : ms; break;
    default: break;
    }
}

int ToolTipWindow::delayTime(int which) const {
    switch (which) {
    case TTDT_RESHOW: return m_reshow;
    case TTDT_AUTOPOP: return m_autopop;
    case TTDT_INITIAL:
    case TTDT_AUTOMATIC: return m_initial;
    default: return 0;
    }
}

void ToolTipWindow::setTipBkColor(int32_t oleColor) {
    m_back = oleColor;
    update();
}

void ToolTipWindow::setTipTextColor(int32_t oleColor) {
    m_fore = oleColor;
    update();
}

int ToolTipWindow::setMaxTipWidth(int width) {
    const int previous = m_maxWidth;
    m_maxWidth = width;
    return previous;
}

void ToolTipWindow::setMargin(const QMargins& margin) { m_margin = margin; }

QSize ToolTipWindow::tipSize(const QString& text) const {
    const QFontMetrics fm(font());
    QRect r;
    if (m_maxWidth > 0) r = fm.boundingRect(QRect(0, 0, m_maxWidth, 100000), Qt::TextWordWrap, text);
    else r = fm.boundingRect(QRect(0, 0, 100000, 100000), 0, text);
    return QSize(r.width() + 6 + m_margin.left() + m_margin.right(), r.height() + 4 + m_margin.top() + m_margin.bottom());
}

void ToolTipWindow::popUp(int i, const QPoint& globalPos) {
    if (i < 0 || i >= m_tools.size()) return;
    m_pending = -1;
    m_showTimer.stop();
    m_current = i;
    resize(tipSize(m_tools[i].text));
    move(globalPos + QPoint(0, 20));
    show();

    update();
    m_lastShown = QDateTime::currentMSecsSinceEpoch();
    if (m_autopop > 0) m_popTimer.start(m_autopop);
    emit Shown(i);
}

QPixmap ToolTipWindow::preview(int i) {
    if (i < 0 || i >= m_tools.size()) return QPixmap();
    const int current = m_current;
    const QSize size = this->size();
    m_current = i;
    resize(tipSize(m_tools[i].text));
    const QPixmap pixmap = grab();
    m_current = current;
    resize(size);
    return pixmap;
}

void ToolTipWindow::pop() {
    m_showTimer.stop();
    m_popTimer.stop();
    m_pending = -1;
    if (isVisible()) {
        hide();
        m_lastShown = QDateTime::currentMSecsSinceEpoch();
        emit Popped();
    }
    m_current = -1;
}

bool ToolTipWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip:
        // The tool's tips come from this window, not from the widget.
        return indexOfWidget(watched) >= 0;
    case QEvent::Enter:
    case QEvent::HoverEnter: {
        const int i = indexOfWidget(watched);
        if (i < 0) break;
        QWidget* w = static_cast<QWidget*>(watched);
        const bool ownerActive = !m_owner || m_owner->isActiveWindow() || w->isActiveWindow();
        if (!(m_style & TTS_ALWAYSTIP) && !ownerActive) break;
        const bool recent = isVisible() || QDateTime::currentMSecsSinceEpoch() - m_lastShown < m_initial;
        if (isVisible() && m_current != i) hide();
        m_pending = i;
        m_showTimer.start(recent ? m_reshow : m_initial);
        break;
    }
    case QEvent::Leave:
    case QEvent::HoverLeave:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        if (indexOfWidget(watched) >= 0) pop();
        break;
    case QEvent::Hide:
        if (indexOfWidget(watched) >= 0) pop();
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void ToolTipWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor back = colorFromOle(m_back);
    p.fillRect(rect(), back);
    p.setPen(back.darker(250));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(colorFromOle(m_fore));
    const QRect textRect = rect().adjusted(3 + m_margin.left(), 2 + m_margin.top(), -3 - m_margin.right(),
                                           -2 - m_margin.bottom());
    p.drawText(textRect, m_maxWidth > 0 ? Qt::TextWordWrap : 0, currentText());
}

}  // namespace kv
