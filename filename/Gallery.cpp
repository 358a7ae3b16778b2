// Gallery page: file name boxes in their placements, one with its history
// list open. The page writes no history.
#include "filename/FileDialogBox.h"

#include "platform/forms/Form.h"
#include "platform/services/Gallery.h"

#include <QComboBox>
#include <QListView>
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
    auto* top = place("FdgExport", QStringLiteral("&Exportdatei:"), 190, 620);
    top->setLabelOnTop(true);
    top->setText(QStringLiteral("C:\\Export\\Adressen.csv"));
    auto* plain = place("FdgServer", QStringLiteral("&Server:"), 140, 345);
    plain->setShowButton(false);
    plain->setText(QStringLiteral("(local)"));
    // Showing refills the list from the stored history; the page's own
    // entries replace it afterwards, and CancelSave keeps the store as it is.
    const QString current = context.demoDatabase;
    auto fill = [db, current] {
        db->combo()->clear();
        for (const char* entry : {"C:\\Daten\\Firma2026.mdb", "C:\\Daten\\Firma2025.mdb", "\\\\server\\daten\\Test.mdb", ""})
            db->combo()->addItem(QString::fromUtf8(entry));
        db->setText(current);
    };
    fill();
    QObject::connect(db, &VB::UserControl::Show, db, fill);
    form->resize(VB::pixelsX(5300), 300);
    form->loadForm();
    // The history list as it drops down (a popup window would not be part
    // of the page's picture); the live list opens as well.
    auto* list = new QListView(form->client());
    list->setModel(db->combo()->model());
    list->setCurrentIndex(db->combo()->model()->index(0, 0));
    const QRect c = db->combo()->geometry().translated(db->pos());
    list->setGeometry(c.left(), c.bottom() + 1, c.width(), 4 * 18 + 4);
    list->raise();
    list->doItemsLayout();
    QTimer::singleShot(0, db, [db] { db->combo()->showPopup(); });
    return form;
}

}  // namespace

}  // namespace KVFldg

KV_REGISTER_GALLERY_PAGE(QStringLiteral("file-name-box"), QStringLiteral("Dateiname mit Verlauf"),
                         &KVFldg::makeFileDialogBoxPage);
