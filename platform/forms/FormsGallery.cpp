// The gallery page of the forms runtime: a form with every intrinsic
// control, a menu and a user-drawn picture.
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/services/Gallery.h"

#include <QMenuBar>

namespace VB {

namespace {

// Places a control at (x, y, w, h) in pixels.
template <class T>
T* put(Form* form, const QString& name, QRect r, QWidget* container = nullptr) {
    T* c = form->create<T>(name, container);
    c->setGeometry(r);
    return c;
}

QWidget* makeIntrinsicControlsPage(QWidget* parent, const kv::GalleryContext&) {
    auto* form = new Form;
    if (parent) {
        form->setParent(parent);
        form->setWindowFlags(Qt::Widget);
    }
    form->setCaption(QStringLiteral("Steuerelemente"));
    Menu* file = form->addMenu(QStringLiteral("mnuDatei"), QStringLiteral("&Datei"));
    file->addItem(QStringLiteral("mnuNeu"), QStringLiteral("&Neu"));
    file->addItem(QStringLiteral("mnuSep"), QStringLiteral("-"));
    file->addItem(QStringLiteral("mnuEnde"), QStringLiteral("&Beenden"));
    Menu* edit = form->addMenu(QStringLiteral("mnuBearbeiten"), QStringLiteral("&Bearbeiten"));
    edit->addItem(QStringLiteral("mnuKopieren"), QStringLiteral("&Kopieren"))->setChecked(true);

    put<Label>(form, "lblName", {16, 16, 90, 20})->setCaption(QStringLiteral("Name:"));
    auto* name = put<TextBox>(form, "txtName", {110, 14, 200, 24});
    name->setText(QStringLiteral("Müller GmbH & Co. KG"));
    put<Label>(form, "lblKennwort", {16, 48, 90, 20})->setCaption(QStringLiteral("Kennwort:"));
    auto* password = put<TextBox>(form, "txtKennwort", {110, 46, 200, 24});
    password->setPasswordChar(QStringLiteral("*"));
    password->setText(QStringLiteral("geheim"));
    auto* notes = put<TextBox>(form, "txtNotiz", {110, 78, 200, 60});
    notes->setMultiLine(true);
    notes->setText(QStringLiteral("Lieferung frei Haus,\nZahlung 14 Tage 2 % Skonto"));

    auto* frame = put<Frame>(form, "fraZahlung", {330, 10, 200, 128});
    frame->setCaption(QStringLiteral("Zahlungsart"));
    const char* options[] = {"Überweisung", "Lastschrift", "Bar"};
    for (int i = 0; i < 3; ++i) {
        auto* o = form->create<OptionButton>(QStringLiteral("optZahlung"), frame->area(), i);
        o->setGeometry(12, 24 + i * 30, 170, 24);
        o->setCaption(QString::fromUtf8(options[i]));
        if (i == 0) o->setValue(true);
    }

    auto* check1 = put<CheckBox>(form, "chkAktiv", {16, 150, 140, 24});
    check1->setCaption(QStringLiteral("Aktiv"));
    check1->setValue(vbChecked);
    auto* check2 = put<CheckBox>(form, "chkGesperrt", {16, 178, 140, 24});
    check2->setCaption(QStringLiteral("Teilweise"));
    check2->setValue(vbGrayed);

    auto* list = put<ListBox>(form, "lstArtikel", {170, 150, 140, 90});
    for (const char* s : {"Schraube M6", "Mutter M6", "Unterlegscheibe", "Dübel 8 mm", "Winkel"})
        list->AddItem(QString::fromUtf8(s));
    list->setListIndex(1);
    auto* combo = put<ComboBox>(form, "cboEinheit", {330, 150, 200, 26});
    for (const char* s : {"Stück", "Meter", "Karton"}) combo->AddItem(QString::fromUtf8(s));
    combo->setListIndex(0);

    auto* picture = put<PictureBox>(form, "picVorschau", {330, 186, 120, 90});
    picture->setScaleMode(vbPixels);
    picture->setBackColor(0xFFFFFF);
    picture->Line(10, 10, 110, 80, 0x0000C0, 1);
    picture->Line(10, 80, 110, 10, 0xC00000);
    picture->setCurrentX(14);
    picture->setCurrentY(30);
    picture->Print(QStringLiteral("PictureBox"));

    QPixmap pixmap(48, 48);
    pixmap.fill(QColor(0x30, 0x80, 0xC0));
    put<Image>(form, "imgLogo", {470, 190, 48, 48})->setPicturePixmap(pixmap);

    auto* circle = put<Shape>(form, "shpKreis", {16, 210, 60, 60});
    circle->setShapeKind(3);
    circle->setFillStyle(0);
    circle->setFillColor(0x40C040);
    auto* box = put<Shape>(form, "shpRahmen", {86, 210, 70, 50});
    box->setShapeKind(4);
    box->setBorderWidth(2);
    auto* line = form->create<Line>(QStringLiteral("linTrenner"));
    line->setX1(240);
    line->setY1(4260);
    line->setX2(7800);
    line->setY2(4260);
    line->setBorderColor(0x808080);
    form->create<TimerControl>(QStringLiteral("tmrUhr"))->setInterval(0);

    auto* ok = put<CommandButton>(form, "cmdOK", {330, 296, 96, 30});
    ok->setCaption(QStringLiteral("OK"));
    ok->setDefault(true);
    auto* cancel = put<CommandButton>(form, "cmdAbbrechen", {434, 296, 96, 30});
    cancel->setCaption(QStringLiteral("Abbrechen"));
    cancel->setCancel(true);
    cancel->setToolTipText(QStringLiteral("Schließt ohne zu speichern"));

    form->resize(548, 350 + (form->menuBar() ? form->menuBar()->sizeHint().height() : 0));
    form->loadForm();
    return form;
}

}  // namespace

}  // namespace VB

KV_REGISTER_GALLERY_PAGE(QStringLiteral("intrinsic-controls"), QStringLiteral("Steuerelemente der Formulare"),
                         &VB::makeIntrinsicControlsPage);
