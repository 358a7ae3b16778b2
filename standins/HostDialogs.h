#pragma once
// Stand-ins for two dialogs of the host: the detail and value-list dialog
// (ProgID "kvtcomdlg.wwsdialog") and the article information
// (ProgID "Vindral.AuskunftObject"). Each lists rows of the host database in
// a modal dialog and hands back the row the user takes. Tests replace the
// dialog with a scripted answer through `setRowPicker`.

#include "platform/object/Variant.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ADODB {
class Connection;
}

namespace kvtcomdlg {

// What a stand-in dialog shows: a title, rows of key and text, the key of
// the row to select first, and whether the user may only look.
struct RowPick {
    QString title;
    QStringList keys;
    QStringList texts;
    QString currentKey;
    bool readOnly = false;
};
// The key of the row the user took, nothing when the dialog was closed
// without taking one.
using RowPicker = std::function<std::optional<QString>(const RowPick&)>;

// Installs the picker the stand-ins use (nullptr: the modal QDialog) and
// returns the one it replaces.
RowPicker setRowPicker(RowPicker picker);
// Asks the installed picker.
std::optional<QString> pickRow(const RowPick& pick);

// The key and text query of a detail dialog number (the master-data table
// behind a combo); "" for a number without a table.
QString detailQuery(int dialogNumber);

class wwsdialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(kv::ObjectRef Connection READ Connection WRITE setConnection)
public:
    kv::ObjectRef Connection() const { return m_connection; }
    void setConnection(const kv::ObjectRef& connection) { m_connection = connection; }

    // The detail dialog: lists the table of the dialog number and writes
    // the key of the row taken into Key (Key stays when nothing is taken or
    // the number has no table). Needs a Connection (91 without one).
    Q_INVOKABLE void Show(kv::Variant& DialogNumber, kv::Variant& Key);
    // The value-list dialog (dialog number 28): lists the values of table
    // SelectionListValues for the source and field and writes the value
    // taken into Value.
    Q_INVOKABLE void Show(kv::Variant& DialogNumber, kv::Variant& Value, kv::Variant& Source, kv::Variant& FieldID,
                          const kv::Variant& Caption);

private:
    ADODB::Connection& connection() const;
    kv::ObjectRef m_connection;
};

}  // namespace kvtcomdlg

namespace Vindral {

// The pop-up items of the article information: recorded, not shown.
class PopupItems : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Count READ Count)
public:
    int Count() const { return int(m_captions.size()); }
    Q_INVOKABLE void Add(const QString& Key, const QString& Caption, const kv::Variant& Picture = kv::Variant(),
                         const kv::Variant& BeginGroup = kv::Variant(), const kv::Variant& Visible = kv::Variant(),
                         const kv::Variant& Enabled = kv::Variant(), const kv::Variant& Default = kv::Variant());
    QStringList keys() const { return m_keys; }
    QStringList captions() const { return m_captions; }

private:
    QStringList m_keys;
    QStringList m_captions;
};

// The article information: lists the articles of the session's database
// (table Artikel: Artikelnummer, Bezeichnung) read-only; taking one sets
// Result 1 and ResultDataItems("Artikelnummer").
class AuskunftObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("Optional.Show", "Key=\"\"; Caption=\"\"")
    Q_PROPERTY(kv::ObjectRef PopupItems READ PopupItemsRef)
    Q_PROPERTY(QString TreeSearch READ TreeSearch WRITE setTreeSearch)
    Q_PROPERTY(int Result READ Result)
public:
    kv::ObjectRef PopupItemsRef() const { return m_popupItems; }
    QString TreeSearch() const { return m_treeSearch; }
    void setTreeSearch(const QString& value) { m_treeSearch = value; }
    int Result() const { return m_result; }

    // Session: an object with a Connection property (the host's Session).
    Q_INVOKABLE void Show(kv::Variant& Session, const QString& Key = QString(), const QString& Caption = QString(),
                          const QString& Title = QString());
    // The taken row's column; Empty before a row was taken.
    Q_INVOKABLE kv::Variant ResultDataItems(const QString& name) const;

private:
    std::shared_ptr<Vindral::PopupItems> m_popupItems = std::make_shared<Vindral::PopupItems>();
    QString m_treeSearch;
    int m_result = 0;
    QString m_article;
};

}  // namespace Vindral
