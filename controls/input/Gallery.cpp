// Gallery page: the input controls on a host form with the demo data, one
// lookup combo with its list open.
#include "controls/input/Frame.h"
#include "controls/input/LookupCombo.h"

#include "controls/common/Common_p.h"
#include "controls/input/ProgressBar.h"
#include "controls/input/UpDown.h"
#include "controls/input/UpDownBox.h"

#include "platform/ado/Connection.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/ComError.h"
#include "platform/services/Gallery.h"

#include <QTimer>

namespace kvBasCtl {

QWidget* inputControlsGalleryPage(QWidget* parent, const kv::GalleryContext& context) {
    auto* form = new VB::Form(parent);
    form->setName(QStringLiteral("frmEingabe"));
    auto connection = std::make_shared<ADODB::Connection>();
    ignoreErrors([&] { connection->Open(context.connectString); });

    auto* frame = form->create<Frame>(QStringLiteral("fraStamm"));
    frame->initNew();
    frame->setTitle(QStringLiteral("Stammdaten"));
    frame->setGeometry(8, 8, 420, 300);

    auto label = [form](const char* name, const char* caption, int top) {
        auto* l = form->create<VB::Label>(QString::fromLatin1(name));
        l->setCaption(QString::fromUtf8(caption));
        l->setGeometry(20, top + 4, 120, 18);
    };
    auto combo = [&](const char* name, int type, const char* key, int top) {
        auto* c = form->create<kvCombo>(QString::fromLatin1(name));
        c->initNew();
        c->setGeometry(140, top, VB::pixelsX(3600), VB::pixelsY(315));
        c->setRowSourceType(type);
        c->setConnection(connection);
        c->setFieldValue(QString::fromLatin1(key));
        return c;
    };
    label("lblZahlart", "Zahlungsart (flach):", 30);
    combo("cboZahlart", kvComboZahlungsarten, "LS", 30)->setFlat(true);
    label("lblStatus", "Vertriebsstatus:", 62);
    combo("cboStatus", kvComboVertriebsStati, "B", 62)->setFrameless(true);
    label("lblLand", "Land:", 94);
    auto* country = combo("cboLand", kvComboLaendernamen, "D", 94);

    label("lblAnzahl", "Anzahl:", 200);
    auto* count = form->create<UpDownBox>(QStringLiteral("udbAnzahl"));
    count->initNew();
    count->setGeometry(140, 200, VB::pixelsX(1100), VB::pixelsY(315));
    count->setMaxValue(20);
    count->setFieldValue(3);
    auto* flatCount = form->create<UpDownBox>(QStringLiteral("udbFlach"));
    flatCount->initNew();
    flatCount->setFlat(true);
    flatCount->setGeometry(230, 200, VB::pixelsX(1100), VB::pixelsY(285));
    auto* spin = form->create<UpDown>(QStringLiteral("udPlain"));
    spin->initNew();
    spin->move(320, 202);
    auto* disabledSpin = form->create<UpDown>(QStringLiteral("udDisabled"));
    disabledSpin->initNew();
    disabledSpin->setControlEnabled(false);
    disabledSpin->move(345, 202);

    label("lblFortschritt", "Fortschritt:", 240);
    auto* bar = form->create<ProgressBar>(QStringLiteral("prgImport"));
    bar->initNew();
    bar->setGeometry(140, 240, 260, 19);
    bar->setPercent(60);
    auto* multi = form->create<ProgressBar>(QStringLiteral("prgMulti"));
    multi->initNew();
    multi->setMultiColor(true);
    multi->setGeometry(140, 270, 260, 19);
    multi->setPercent(85);

    form->resize(440, 320);
    form->loadForm();
    // The country list open over the controls below it.
    country->raise();
    QTimer::singleShot(0, country, [country] { country->openList(); });
    return form;
}

}  // namespace kvBasCtl

KV_REGISTER_GALLERY_PAGE(QStringLiteral("input-controls"), QStringLiteral("Eingabesteuerelemente"),
                         &kvBasCtl::inputControlsGalleryPage);
