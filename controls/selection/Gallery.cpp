// Gallery pages: the selection fields panel of the demo customers with its
// groups and value list, the field definition dialog and the order dialog.
#include "controls/selection/FieldOrderDialog_p.h"
#include "controls/selection/FieldPropertiesDialog_p.h"
#include "controls/selection/SelectionFields.h"

#include "platform/ado/Connection.h"
#include "platform/forms/Form.h"
#include "platform/services/Gallery.h"

#include <QLineEdit>

namespace kvBasCtl {

namespace {

std::shared_ptr<ADODB::Connection> demoConnection(const kv::GalleryContext& context) {
    auto connection = std::make_shared<ADODB::Connection>();
    connection->Open(context.connectString);
    return connection;
}

}  // namespace

QWidget* selectionPanelGalleryPage(QWidget* parent, const kv::GalleryContext& context) {
    auto* form = new VB::Form(parent);
    form->setName(QStringLiteral("frmSelektion"));
    auto* panel = form->create<SelectionFields>(QStringLiteral("SelectionFields1"));
    panel->initNew();
    panel->setGeometry(8, 8, VB::pixelsX(6300), VB::pixelsY(2400));
    panel->Hold(true);
    panel->setConnection(demoConnection(context));
    panel->setSelFldsSource(kvSelFldsSourceKunde);
    panel->setAllowEdit(true);
    panel->setAllowAdmin(true);
    panel->Hold(false);
    panel->LoadData(kv::Variant(QStringLiteral("10001")));
    form->resize(VB::pixelsX(6300) + 16, VB::pixelsY(2400) + 16);
    form->loadForm();
    if (QLineEdit* box = panel->valueBox(0)) box->setFocus();
    return form;
}

namespace {

QWidget* makePropertiesPage(QWidget* parent, const kv::GalleryContext& context) {
    auto* dialog = new FieldPropertiesDialog(parent);
    dialog->setWindowFlags(Qt::Widget);
    dialog->setConnection(demoConnection(context));
    dialog->setFieldID(64);
    dialog->setFieldType(FieldTypeNumeric);
    dialog->setReference(QStringLiteral("KUN"));
    dialog->prepare();
    return dialog;
}

QWidget* makeOrderPage(QWidget* parent, const kv::GalleryContext& context) {
    auto* dialog = new FieldOrderDialog(parent);
    dialog->setWindowFlags(Qt::Widget);
    dialog->setConnection(demoConnection(context));
    dialog->setReference(QStringLiteral("KUN"));
    dialog->FillFieldGrid();
    dialog->UpdateMoveButtons();
    return dialog;
}

}  // namespace

}  // namespace kvBasCtl

KV_REGISTER_GALLERY_PAGE(QStringLiteral("selection-fields"), QStringLiteral("Selektionsfelder"),
                         &kvBasCtl::selectionPanelGalleryPage);
KV_REGISTER_GALLERY_PAGE(QStringLiteral("selection-field-properties"), QStringLiteral("Feldeigenschaften"),
                         &kvBasCtl::makePropertiesPage);
KV_REGISTER_GALLERY_PAGE(QStringLiteral("selection-field-order"), QStringLiteral("Feldreihenfolge"),
                         &kvBasCtl::makeOrderPage);
