#include "sqladmin/ProgressForm.h"

#include "errors/KVError.h"
#include "platform/ado/Recordset.h"
#include "platform/controls/SSSplitter.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/forms/Picture.h"
#include "platform/grids/BoundGrid.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>

namespace KVBSql7Uti {

namespace {

const QString kWaiting = QStringLiteral("Warte");
const QString kStarted = QStringLiteral("Gestartet");
const QString kDone = QStringLiteral("OK");
const QString kFailed = QStringLiteral("Fehler");
const QString kStatus = QStringLiteral("Status");
const QString kStep = QStringLiteral("Schritt");
const QString kCount = QStringLiteral("Fortschritt");

// A field's text; Null (a new row) is the empty text.
QString textOf(const ADODB::Recordset& rs, const QString& field) {
    const kv::Variant v = rs.value(field);
    return v.isNull() ? QString() : v.toString();
}

// The picture of a row state: a coloured disc with a mark.
QPixmap statePicture(const QString& state) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::lightGray;
    if (state == kStarted) fill = QColor(0xF0, 0xC0, 0x30);
    else if (state == kDone) fill = QColor(0x30, 0xA0, 0x40);
    else if (state == kFailed) fill = QColor(0xD0, 0x30, 0x30);
    p.setPen(fill.darker(140));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (state == kDone) {
        QPainterPath tick;
        tick.moveTo(4.5, 8);
        tick.lineTo(7, 10.5);
        tick.lineTo(11.5, 5.5);
        p.drawPath(tick);
    } else if (state == kFailed) {
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    } else if (state == kStarted) {
        p.drawLine(QPointF(8, 4), QPointF(8, 8));
        p.drawLine(QPointF(8, 8), QPointF(11, 10));
    } else {
        p.drawEllipse(QRectF(5, 5, 6, 6));
    }
    return pm;
}

}  // namespace

ProgressForm::ProgressForm(QWidget* owner) : VB::Form(owner) {
    setName(QStringLiteral("ProgressForm"));
    setCaption(QStringLiteral("Konvertierungsfortschritt"));
    setStartUpPosition(VB::vbStartUpScreen);
    // A window of work in progress: the call that shows it returns once the
    // work is done, even where a host drives the windows a call opens.
    setProperty("kvShowsWork", true);
    resize(VB::pixelsX(7800), VB::pixelsY(4800));

    SSSplitter1 = create<kv::SSSplitter>(QStringLiteral("SSSplitter1"));
    SSSplitter1->setVertical(true);

    TDBGrid1 = create<TrueDBGrid::TDBGrid>(QStringLiteral("TDBGrid1"));
    const char* const columns[][2] = {{"Status", "Status"}, {"Schritt", "Schritt"}, {"Datensätze", "Fortschritt"}};
    for (const auto& c : columns) {
        auto* column = TDBGrid1->columns().Add().as<TrueDBGrid::Column>();
        column->setCaption(QString::fromUtf8(c[0]));
        column->setDataField(QString::fromLatin1(c[1]));
    }
    TrueDBGrid::Column* state = TDBGrid1->columns().at(0);
    state->setWidth(700);
    state->setAlignment(2);
    state->items().setTranslate(true);
    for (const QString& s : {kWaiting, kStarted, kDone, kFailed})
        state->items().Add(kv::Variant(s), VB::pictureOf(statePicture(s)));
    TDBGrid1->columns().at(1)->setWidth(4800);
    TDBGrid1->columns().at(2)->setWidth(1500);
    TDBGrid1->columns().at(2)->setAlignment(1);
    TDBGrid1->HoldFields();

    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(6, 4, 6, 6);
    cmdPrint = create<VB::CommandButton>(QStringLiteral("cmdPrint"), buttons);
    cmdPrint->setCaption(QStringLiteral("Drucken"));
    cmdCancel = create<VB::CommandButton>(QStringLiteral("cmdCancel"), buttons);
    cmdCancel->setCaption(QStringLiteral("Abbrechen"));
    for (VB::CommandButton* b : {cmdPrint, cmdCancel}) b->setFixedSize(VB::pixelsX(1215), VB::pixelsY(375));
    row->addStretch();
    row->addWidget(cmdPrint);
    row->addWidget(cmdCancel);
    buttons->setFixedHeight(VB::pixelsY(375) + 10);

    SSSplitter1->addPane(TDBGrid1);
    SSSplitter1->addPane(buttons);
    SSSplitter1->splitter()->setStretchFactor(0, 1);
    SSSplitter1->splitter()->setStretchFactor(1, 0);
    SSSplitter1->setAutoSize(kv::SSSplitter::ssAutoSizeFillContainer);

    connect(this, &VB::Form::Load, this, [this] {
        m_canceled = false;
        m_gridBound = false;
    });
    connect(this, &VB::Form::QueryUnload, this, [this](short& cancel, short mode) {
        if (!m_running || mode != VB::vbFormControlMenu) return;
        if (cmdCancel->Enabled()) m_canceled = true;
        cancel = 1;
    });
    // The window goes with its unloading (by code or by its close box).
    connect(this, &VB::Form::Unload, this, [this](short& cancel) {
        if (!cancel) deleteLater();
    });
    connect(cmdCancel, &VB::Control::Click, this, [this] { cancelClicked(); });
    connect(cmdPrint, &VB::Control::Click, this, [this] { printClicked(); });
}

ProgressForm::~ProgressForm() = default;

QString ProgressForm::ShortStepName(const QString& step) {
    const qsizetype from = step.indexOf(QLatin1String(" from "));
    const qsizetype to = step.indexOf(QLatin1String(" to "));
    // Without " from " there is no table to cut out: the text stays whole.
    if (from < 0 || to < 0) return step;
    const qsizetype start = from + 5;  // the space after "from"
    if (to < start) return step;
    return step.mid(start, to - start);
}

std::shared_ptr<ADODB::Recordset> ProgressForm::progressRecordset() {
    if (m_progress) return m_progress;
    auto rs = std::make_shared<ADODB::Recordset>();
    rs->setCursorLocation(ADODB::adUseClient);
    auto fields = rs->Fields();
    fields->Append(kStatus, ADODB::adVarChar, 10);
    fields->Append(kStep, ADODB::adVarChar, 255);
    fields->Append(kCount, ADODB::adInteger);
    rs->Open(kv::Variant::missing(), kv::Variant::missing(), ADODB::adOpenStatic, ADODB::adLockBatchOptimistic, -1);
    m_progress = rs;
    return rs;
}

bool ProgressForm::findRow(const QString& text) {
    ADODB::Recordset& rs = *m_progress;
    if (rs.RecordCount() == 0) return false;
    for (rs.MoveLast(); !rs.isBOF(); rs.MovePrevious())
        if (textOf(rs, kStep) == text) return true;
    return false;
}

void ProgressForm::update(const QString& status, const QString& step, int count, const QString& errorText) {
    // The row holds at most 255 characters; a longer text is known by those.
    const QString text = ShortStepName(step).left(255);
    ADODB::Recordset& rs = *progressRecordset();
    const bool onRow = !rs.isEOF() && !rs.isBOF() && rs.RecordCount() > 0;
    if (!onRow || textOf(rs, kStep) != text) {
        if (!m_gridBound || !findRow(text)) rs.AddNew();
    }
    if (textOf(rs, kStatus) != kFailed) rs.setValue(kStatus, status);
    rs.setValue(kStep, text);
    if (count > 0) rs.setValue(kCount, int32_t(count));
    if (!errorText.isEmpty()) rs.setValue(kStatus, kFailed);
    rs.Update();
}

void ProgressForm::Progress(const QString& status, const QString& step, int count, const QString& errorText) {
    kv::resumeNext([&] { update(status, step, count, errorText); }, kv::OnError::LeaveErr);
    kv::DoEvents();
}

void ProgressForm::ShowGrid() {
    Show(kv::Variant(int32_t(VB::vbModeless)));
    TDBGrid1->setDataSource(kv::Variant(kv::ObjectRef(progressRecordset())));
    TDBGrid1->ReBind();
    m_gridBound = true;
}

void ProgressForm::Ready() {
    cmdCancel->setCaption(QStringLiteral("Schließen"));
    cmdCancel->setDefault(true);
    cmdCancel->setCancel(true);
}

void ProgressForm::cancelClicked() {
    m_canceled = true;
    if (cmdCancel->Default()) unloadForm(VB::vbFormCode);
}

void ProgressForm::printClicked() {
    try {
        TDBGrid1->PrintData(kv::Variant(Caption()));
    } catch (const kv::ComError& e) {
        kv::globalInstance<KVHError::KVError>().KVErrShow(e.description(), int32_t(KVHError::ERR_NORMAL), e.source());
    }
}

}  // namespace KVBSql7Uti
