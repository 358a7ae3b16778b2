// Gallery page: file name boxes in their placements, one with its history
// list open. The list is filled directly, so the page writes no history.
#include "filename/FileDialogBox.h"

#include "platform/Gallery.h"
#include "platform/forms/Form.h"

#include <QComboBox>
#include <QTimer>

namespace KVFldg {

namespace {

QWidget* makeFileDialogBoxPage(QWidget* parent, const kv::GalleryContext& context) {
    auto* form = new VB::Form(parent);
    form->setName(QStringLiteral("frmDateiname"));
    auto place = [form](const char* name, const QString& caption, int top, int height) {
        auto* box = form->create<FileDialogBox>(QString::fromLatin1(name));
        box->initNew();
        box->setCaption(caption);
        box->setGeometry(12, top, VB::pixelsX(5000), VB::pixelsY(height));
        box->setLabelWidth(1300);
        box->setCancelSave(true);
        return box;
    };
    auto* db = place("FdgDB", QStringLiteral("D&atenbank:"), 12, 345);
    auto* top = place("FdgExport", QStringLiteral("&Exportdatei:"), 110, 620);
    top->setLabelOnTop(true);
    top->setText(QStringLiteral("C:\\Export\\Adressen.csv"));
    auto* plain = place("FdgServer", QStringLiteral("&Server:"), 60, 345);
    plain->setShowButton(false);
    plain->setText(QStringLiteral("(local)"));
    for (const char* entry : {"C:\\Daten\\Firma2026.mdb", "C:\\Daten\\Firma2025.mdb", "\\\\server\\daten\\Test.mdb", ""})
        db->combo()->addItem(QString::fromUtf8(entry));
    db->setText(context.demoDatabase);
    form->resize(VB::pixelsX(5300), 260);
    form->loadForm();
    // The history list opens once the page is on screen.
    QTimer::singleShot(0, db, [db] { db->combo()->showPopup(); });
    return form;
}

}  // namespace

}  // namespace KVFldg

KV_REGISTER_GALLERY_PAGE(QStringLiteral("file-name-box"), QStringLiteral("Dateiname mit Verlauf"),
                         &KVFldg::makeFileDialogBoxPage);
