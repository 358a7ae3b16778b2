// Gallery page: a keyword field on the demo database with its picker open
// beside it.
#include "controls/folder/KeywordPicker_p.h"
#include "controls/folder/Keywords.h"
#include "platform/ado/Connection.h"
#include "platform/forms/Form.h"
#include "platform/services/Gallery.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kvBasCtl {

namespace {

QWidget* makeKeywordPage(QWidget* parent, const kv::GalleryContext& context) {
    auto* page = new QWidget(parent);
    auto* row = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Schlagworte:"), page));
    auto* field = new Keywords(page);
    field->setFixedSize(VB::pixelsX(4200), VB::pixelsY(285));
    auto connection = std::make_shared<ADODB::Connection>();
    connection->Open(context.connectString);
    field->setConnection(connection);
    field->setKeywordTable(QStringLiteral("Adressen"));
    field->setFieldValue(QStringLiteral("{Kunde}{Messe 2004}"));
    left->addWidget(field);
    left->addStretch(1);
    row->addLayout(left);
    // The picker as the field's add command opens it, placed on the page.
    auto* picker = new frmKeywords;
    picker->setConnection(connection);
    picker->setMultiselect(true);
    picker->setSection(QStringLiteral("Adressen"));
    picker->setResult(QStringLiteral("Stammkunde"));
    picker->loadData();
    picker->setParent(page, Qt::Widget);
    picker->setFixedSize(picker->size());
    row->addWidget(picker, 0, Qt::AlignTop);
    QObject::connect(picker, &frmKeywords::DblClick, field, [field](const QString& keyword) {
        field->setFieldValue(field->FieldValue() + u'{' + keyword + u'}');
    });
    return page;
}

}  // namespace

}  // namespace kvBasCtl

KV_REGISTER_GALLERY_PAGE(QStringLiteral("keyword-field"), QStringLiteral("Schlagworte mit Auswahl"),
                         &kvBasCtl::makeKeywordPage);
