// Gallery page: the serial-number search on the demo database after a
// search for a serial number in the first quarter of 2024.
#include "controls/folder/SerialSearch.h"
#include "platform/ado/Connection.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/services/Gallery.h"

namespace kvBasCtl {

namespace {

QWidget* makeSerialSearchPage(QWidget* parent, const kv::GalleryContext& context) {
    auto* search = new SNSearch(parent);
    search->setObjectName(QStringLiteral("SNSearch1"));
    search->resize(VB::pixelsX(10700), VB::pixelsY(6000));
    auto connection = std::make_shared<ADODB::Connection>();
    connection->Open(context.connectString);
    search->setConnection(connection);
    if (auto* serial = qobject_cast<VB::TextBox*>(search->part(QStringLiteral("txtSeriennummer"))))
        serial->setText(QStringLiteral("SN4711"));
    search->SearchSN(QStringLiteral("SN4711"), QString(), QStringLiteral("20240101000000"),
                     QStringLiteral("20240331000000"));
    return search;
}

}  // namespace

}  // namespace kvBasCtl

KV_REGISTER_GALLERY_PAGE(QStringLiteral("serial-number-search"), QStringLiteral("Seriennummernsuche"),
                         &kvBasCtl::makeSerialSearchPage);
