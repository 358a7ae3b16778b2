// Gallery page: the date input in its three kinds, with the day input's
// calendar open below it. The calendar is shown inside the page (a window
// of its own would not be part of the page's picture).
#include "controls/input/CalendarPopup.h"
#include "controls/input/DateInput.h"

#include "platform/Gallery.h"
#include "platform/controls/grids/CommonControls.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"

#include <QCalendarWidget>

namespace kvBasCtl {

namespace {

QWidget* makeDateInputPage(QWidget* parent, const kv::GalleryContext&) {
    auto* form = new VB::Form(parent);
    form->setName(QStringLiteral("frmDatum"));
    int top = 12;
    auto label = [&](const char* name, const QString& caption) {
        auto* l = form->create<VB::Label>(QString::fromLatin1(name));
        l->setCaption(caption);
        l->setGeometry(12, top + 3, VB::pixelsX(1100), 18);
    };
    auto place = [&](const char* name, int kind, const QString& value) {
        auto* input = form->create<DateInput>(QString::fromLatin1(name));
        input->initNew();
        input->setGeometry(12 + VB::pixelsX(1150), top, VB::pixelsX(1500), VB::pixelsY(315));
        input->setDateType(kind);
        input->setFieldValue(value);
        top += VB::pixelsY(315) + 8;
        return input;
    };
    label("lblVon", QStringLiteral("Lieferung am:"));
    auto* day = place("datLieferung", kvDateTypeDate, QStringLiteral("20261212000000"));
    label("lblMonat", QStringLiteral("Monat:"));
    place("datMonat", kvDateTypeMonth, QStringLiteral("202612"));
    label("lblWoche", QStringLiteral("Woche:"));
    place("datWoche", kvDatetypeWeek, QStringLiteral("202653"));
    form->resize(VB::pixelsX(1150) + VB::pixelsX(3000) + 40, top + 40);
    form->loadForm();

    // Not loaded: its watch for the active window would close it at once.
    CalendarPopup* popup = day->calendar();
    popup->MonthView1()->setTitleBackColor(0xFFD9C0);
    popup->setParent(form->client(), Qt::Widget);
    popup->MonthView1()->calendar()->setSelectedDate(QDate(2026, 12, 12));
    const QRect text = day->Text1()->geometry().translated(day->pos());
    popup->move(text.left() - VB::pixelsX(25), text.bottom() + 1 + VB::pixelsY(10));
    popup->show();
    popup->raise();
    form->resize(form->width(), std::max(form->height(), popup->geometry().bottom() + 12));
    return form;
}

}  // namespace

}  // namespace kvBasCtl

KV_REGISTER_GALLERY_PAGE(QStringLiteral("date-input"), QStringLiteral("Datumseingabe mit Kalender"),
                         &kvBasCtl::makeDateInputPage);
