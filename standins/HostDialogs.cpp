#include "standins/HostDialogs.h"

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/object/ComError.h"
#include "platform/object/Object.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace kvtcomdlg {

KV_REGISTER_CLASS(wwsdialog, "kvtcomdlg.wwsdialog", "");

namespace {

std::optional<QString> dialogPicker(const RowPick& pick) {
    // On the heap and watched: should the active window be deleted while the
    // picker is open, it takes the picker with it (one on the stack would be
    // freed twice), and nothing is picked.
    const QPointer<QDialog> dialog = new QDialog(QApplication::activeWindow());
    const auto release = qScopeGuard([&] { delete dialog.data(); });
    dialog->setWindowTitle(pick.title);
    auto* list = new QListWidget(dialog.data());
    for (int i = 0; i < pick.keys.size(); ++i) {
        auto* item = new QListWidgetItem(pick.texts.value(i).isEmpty() ? pick.keys[i] : pick.texts[i], list);
        item->setData(Qt::UserRole, pick.keys[i]);
        if (pick.keys[i] == pick.currentKey) list->setCurrentItem(item);
    }
    auto* buttons = new QDialogButtonBox(dialog.data());
    buttons->addButton(QStringLiteral("Über&nehmen"), QDialogButtonBox::AcceptRole);
    buttons->addButton(pick.readOnly ? QStringLiteral("&Schließen") : QStringLiteral("Abbrechen"),
                       QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.data(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.data(), &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, dialog.data(), &QDialog::accept);
    auto* layout = new QVBoxLayout(dialog.data());
    layout->addWidget(list);
    layout->addWidget(buttons);
    dialog->resize(360, 320);
    if (dialog->exec() != QDialog::Accepted || !dialog || !list->currentItem()) return std::nullopt;
    return list->currentItem()->data(Qt::UserRole).toString();
}

RowPicker& installedPicker() {
    static RowPicker picker;
    return picker;
}

QString quoted(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

}  // namespace

// Fills the pick's rows from a query of key and text (the key alone when the
// query has one column).
void readRows(ADODB::Connection& connection, const QString& query, RowPick& pick) {
    auto rs = connection.Execute(query);
    const bool twoColumns = rs->fieldCount() > 1;
    while (!rs->isEOF()) {
        pick.keys << rs->value(int32_t(0)).toString();
        pick.texts << (twoColumns ? rs->value(int32_t(1)).toString() : pick.keys.last());
        rs->MoveNext();
    }
    rs->Close();
}

RowPicker setRowPicker(RowPicker picker) {
    RowPicker previous = std::move(installedPicker());
    installedPicker() = std::move(picker);
    return previous;
}

std::optional<QString> pickRow(const RowPick& pick) {
    if (installedPicker()) return installedPicker()(pick);
    return dialogPicker(pick);
}

QString detailQuery(int dialogNumber) {
    switch (dialogNumber) {
    case 1: return QStringLiteral("SELECT Zahlungsart, Kurztext FROM Zahlungsarten ORDER BY Zahlungsart");
    case 2: return QStringLiteral("SELECT Zahlungsart, Kurztext FROM ZahlungsartenEK ORDER BY Zahlungsart");
    case 3: return QStringLiteral("SELECT ZahlbedSchl, Kurztext FROM Zahlungsbedingungen ORDER BY ZahlbedSchl");
    case 16: return QStringLiteral("SELECT Preisliste, Langtext FROM Preislistenkopf ORDER BY Preisliste");
    case 21: return QStringLiteral("SELECT Status, Bezeichnung FROM Vertriebsstati ORDER BY Status");
    case 22: return QStringLiteral("SELECT Mitbewerber, Bezeichnung FROM Mitbewerber ORDER BY Bezeichnung");
    case 23: return QStringLiteral("SELECT Herkunft, Bezeichnung FROM AdressHerkunft ORDER BY Herkunft");
    case 24: return QStringLiteral("SELECT Kennung, BezeichnungDefault FROM Laendernamen ORDER BY BezeichnungDefault");
    case 25: return QStringLiteral("SELECT Kontaktgruppe, Bezeichnung FROM Kontaktgruppen ORDER BY Bezeichnung");
    case 32:
    case 33: return QStringLiteral("SELECT GrundVerlorenSchl, Text FROM Kuendigungsgruende ORDER BY GrundVerlorenSchl");
    case 37: return QStringLiteral("SELECT GrundSchl, Text FROM KontaktGruende ORDER BY GrundSchl");
    default: return QString();
    }
}

ADODB::Connection& wwsdialog::connection() const {
    auto* c = qobject_cast<ADODB::Connection*>(m_connection.get());
    if (!c) kv::raiseRuntime(kv::rt::ObjectVariableNotSet, QStringLiteral("kvtcomdlg"));
    return *c;
}

void wwsdialog::Show(kv::Variant& DialogNumber, kv::Variant& Key) {
    ADODB::Connection& conn = connection();
    const QString query = detailQuery(DialogNumber.toLong());
    if (query.isEmpty()) return;
    RowPick pick;
    pick.title = QStringLiteral("Details");
    pick.currentKey = Key.isNull() || Key.isEmpty() ? QString() : Key.toString();
    readRows(conn, query, pick);
    if (const auto key = pickRow(pick)) Key = kv::Variant(*key);
}

void wwsdialog::Show(kv::Variant& DialogNumber, kv::Variant& Value, kv::Variant& Source, kv::Variant& FieldID,
                     const kv::Variant& Caption) {
    ADODB::Connection& conn = connection();
    if (DialogNumber.toLong() != 28) {
        Show(DialogNumber, Value);
        return;
    }
    RowPick pick;
    pick.title = Caption.isMissing() ? QString() : Caption.toString();
    pick.currentKey = Value.isNull() || Value.isEmpty() ? QString() : Value.toString();
    readRows(conn,
             QStringLiteral("SELECT ListValue FROM SelectionListValues WHERE ReferenceType=%1 AND FieldID=%2 "
                            "ORDER BY ListValue")
                 .arg(quoted(Source.toString()))
                 .arg(FieldID.toLong()),
             pick);
    if (const auto value = pickRow(pick)) Value = kv::Variant(*value);
}

}  // namespace kvtcomdlg

namespace Vindral {

KV_REGISTER_CLASS(AuskunftObject, "Vindral.AuskunftObject", "");

void PopupItems::Add(const QString& Key, const QString& Caption, const kv::Variant&, const kv::Variant&,
                     const kv::Variant&, const kv::Variant&, const kv::Variant&) {
    m_keys << Key;
    m_captions << Caption;
}

void AuskunftObject::Show(kv::Variant& Session, const QString&, const QString& Caption, const QString& Title) {
    m_result = 0;
    m_article.clear();
    auto* connection = qobject_cast<ADODB::Connection*>(
        kv::getProperty(Session.toObject().get(), QStringLiteral("Connection")).toObject().get());
    if (!connection) kv::raiseRuntime(kv::rt::ObjectVariableNotSet, QStringLiteral("Vindral"));
    kvtcomdlg::RowPick pick;
    pick.title = Title.isEmpty() ? Caption : Title;
    pick.readOnly = true;
    kvtcomdlg::readRows(*connection,
                        QStringLiteral("SELECT Artikelnummer, Bezeichnung FROM Artikel ORDER BY Artikelnummer"), pick);
    if (const auto article = kvtcomdlg::pickRow(pick)) {
        m_result = 1;
        m_article = *article;
    }
}

kv::Variant AuskunftObject::ResultDataItems(const QString& name) const {
    if (m_result != 1) return kv::Variant();
    if (name.compare(QLatin1String("Artikelnummer"), Qt::CaseInsensitive) == 0) return kv::Variant(m_article);
    return kv::Variant::null();
}

}  // namespace Vindral
