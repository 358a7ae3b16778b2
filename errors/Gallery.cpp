#include "errors/Gallery.h"

#include "platform/services/Gallery.h"

#include "core/KVComponentErrors.h"
#include "errors/ErrorList.h"
#include "errors/KVError.h"
#include "errors/frmErroroutput.h"
#include "platform/object/Object.h"
#include "platform/services/Services.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace KVHError {

namespace {

// The errors of the example: a warning of a form, a component's record
// and the error of the save that failed.
struct Sample {
    kv::Variant message;
    int32_t kind;
    kv::Variant source;
    int32_t sysNumber;
    QString sysSource;
    QString sysDescription;
};

const Sample Samples[] = {
    {QStringLiteral("Die Adresse ist bereits in Bearbeitung."), ERR_WARNING, QStringLiteral("frmAdressen.frm"), 0, {}, {}},
    {QStringLiteral("Fehler beim Suchen der Einstellungen"), ERR_NORMAL, QStringLiteral("KVBSetting.KVSettings"), 4200,
     QStringLiteral("KVBSetting.KVSettings"), QStringLiteral("Fehler beim Suchen der Einstellungen")},
    {QStringLiteral("Der Beleg konnte nicht gespeichert werden."), ERR_NORMAL, int32_t(2), 3146,
     QStringLiteral("Microsoft OLE DB Provider for SQL Server"), QStringLiteral("ODBC-Aufruf fehlgeschlagen.")},
};

std::shared_ptr<kv::Collection> sampleList() {
    auto list = std::make_shared<kv::Collection>();
    for (const Sample& s : Samples) {
        auto entry = std::make_shared<KVErrDescription>();
        entry->setError(s.message);
        entry->setErrorType(s.kind);
        entry->setErrorSource(s.source);
        entry->setSysErrNumber(s.sysNumber);
        entry->setSysErrSource(s.sysSource);
        entry->setSysErrDesc(s.sysDescription);
        insertEntry(*list, entry);
    }
    return list;
}

// What the host form's button does: collect and show.
void reportErrors() {
    KVError& err = kv::globalInstance<KVError>();
    err.KVErr(Samples[0].message, Samples[0].kind, Samples[0].source);
    KVHCore::KVComponentErrors records;
    records.add(KVHCore::KVSeverityError, kv::componentError(4200), Samples[1].sysSource, Samples[1].sysDescription);
    err.KVComponentErr(records);
    kv::Err().set(kv::ComError(Samples[2].sysNumber, Samples[2].sysSource, Samples[2].sysDescription));
    err.KVErrShow(Samples[2].message, int32_t(ERR_NORMAL), Samples[2].source, int32_t(kv::vbOKCancel));
    kv::Err().Clear();
}

}  // namespace

QWidget* makeGalleryPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QHBoxLayout(page);

    auto* host = new QGroupBox(QStringLiteral("Beispielformular"), page);
    auto* hostLayout = new QVBoxLayout(host);
    auto* intro = new QLabel(QStringLiteral("Drei Fehler werden gesammelt: eine Warnung des Formulars, "
                                            "ein Fehler der Einstellungen und der fehlgeschlagene "
                                            "Speichervorgang. Der Fehlerdialog zeigt sie an und "
                                            "schreibt sie in die Protokolldatei."),
                             host);
    intro->setObjectName(QStringLiteral("lblIntro"));
    intro->setWordWrap(true);
    auto* button = new QPushButton(QStringLiteral("Beleg &speichern"), host);
    button->setObjectName(QStringLiteral("btnReport"));
    QObject::connect(button, &QPushButton::clicked, page, [] { reportErrors(); });
    hostLayout->addWidget(intro);
    hostLayout->addWidget(button);
    hostLayout->addStretch();
    // The text takes the group's whole width.
    host->setFixedWidth(260);
    layout->addWidget(host);

    // The preview: the dialog's content as the button shows it, details open.
    auto* previewBox = new QGroupBox(QStringLiteral("Fehlerdialog (Vorschau): Fehler"), page);
    auto* previewLayout = new QVBoxLayout(previewBox);
    auto* frame = new QFrame(previewBox);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto* preview = new frmErroroutput(frame, true);
    preview->setObjectName(QStringLiteral("previewDialog"));
    preview->Initialize(sampleList(), kv::vbOKCancel, true);
    preview->setStandardIcon(kv::vbExclamation);
    preview->load();
    preview->button(3)->click();  // open the details
    frameLayout->addWidget(preview);
    previewLayout->addWidget(frame);
    previewLayout->addStretch();
    layout->addWidget(previewBox);
    layout->addStretch();
    return page;
}

}  // namespace KVHError

KV_REGISTER_GALLERY_PAGE(QStringLiteral("error-dialog"), QStringLiteral("Fehlerdialog"),
                         [](QWidget* parent, const kv::GalleryContext&) { return KVHError::makeGalleryPage(parent); });
