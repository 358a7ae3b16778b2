// Gallery page: a date input and a search combo over the demo database's
// contact groups, with the combo's search results open for a typed text.
#include "controls/input/DateInput.h"
#include "controls/input/SearchCombo.h"

#include "controls/common/Common_p.h"
#include "controls/common/ListGrid_p.h"
#include "platform/ado/Connection.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/services/Gallery.h"

namespace kvBasCtl {

QWidget* searchComboGalleryPage(QWidget* parent, const kv::GalleryContext& context) {
    auto* form = new VB::Form(parent);
    form->setName(QStringLiteral("frmSuche"));
    auto label = [form](const char* name, const QString& caption, int top) {
        auto* l = form->create<VB::Label>(QString::fromLatin1(name));
        l->setCaption(caption);
        l->setGeometry(12, top + 3, VB::pixelsX(1400), 18);
    };
    const int left = 12 + VB::pixelsX(1450);
    label("lblDatum", QStringLiteral("Kontakt am:"), 12);
    auto* date = form->create<DateInput>(QStringLiteral("datKontakt"));
    date->initNew();
    date->setGeometry(left, 12, VB::pixelsX(1500), VB::pixelsY(315));
    date->setFieldValue(QStringLiteral("20261212000000"));
    const int top = 12 + VB::pixelsY(315) + 10;
    label("lblGruppe", QStringLiteral("Kontaktgruppe:"), top);
    auto* combo = form->create<kvSearchCombo>(QStringLiteral("cboGruppe"));
    combo->initNew();
    combo->setGeometry(left, top, VB::pixelsX(3000), VB::pixelsY(315));
    combo->setRowSourceType(kvSearchComboCRMKategorien);
    form->resize(left + VB::pixelsX(3000) + 24, top + 170);
    form->loadForm();
    ignoreErrors([&] {
        auto connection = std::make_shared<ADODB::Connection>();
        connection->setConnectionString(context.connectString);
        connection->Open();
        combo->setConnection(kv::Variant(kv::ObjectRef(connection)));
        combo->setFieldValue(QStringLiteral("KUN"));
        // What the user typed, searched at once rather than after the pause.
        combo->m_text->setText(QStringLiteral("er"));
        combo->RunSearch();
    });
    return form;
}

}  // namespace kvBasCtl

KV_REGISTER_GALLERY_PAGE(QStringLiteral("search-combo"), QStringLiteral("Suchkombination mit Suchergebnis"),
                         &kvBasCtl::searchComboGalleryPage);
