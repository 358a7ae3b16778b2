#pragma once
// frmSelFldOrder: the modal dialog that lists every field definition of a
// source (group title, name, hidden FieldID) and moves a block of adjacent
// rows up or down; OK stores TabIndex 0, 1, 2, ... in the grid's order in one
// transaction. A failed save is shown and the dialog stays open; a query that
// cannot be read leaves one empty row.

#include <QDialog>
#include <QVector>

#include <memory>

class QPushButton;

namespace ADODB {
class Connection;
}
namespace MSFlexGridLib {
class MSFlexGrid;
}

namespace kvBasCtl {

class FieldOrderDialog : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString Reference READ Reference WRITE setReference)
    Q_PROPERTY(bool Result READ Result)

public:
    explicit FieldOrderDialog(QWidget* parent = nullptr);
    ~FieldOrderDialog() override;

    QString Reference() const { return m_reference; }
    void setReference(const QString& code) { m_reference = code; }
    bool Result() const { return m_result; }
    void setConnection(std::shared_ptr<ADODB::Connection> connection) { m_connection = std::move(connection); }

    Q_INVOKABLE void ShowData();

    // --- the parts, for tests and the gallery ---
    void FillFieldGrid();
    void UpdateMoveButtons();
    void moveUp();
    void moveDown();
    bool save();
    // The FieldIDs in the grid's order (rows without one are left out).
    QVector<int> order() const;
    MSFlexGridLib::MSFlexGrid* grid() const { return m_box; }
    QPushButton* upButton() const { return m_btnUp; }
    QPushButton* downButton() const { return m_btnDown; }
    QPushButton* okButton() const { return m_btnOK; }

private:
    void selectBlock(int first, int last);
    void copyRow(int from, int to);

    std::shared_ptr<ADODB::Connection> m_connection;
    QString m_reference;
    bool m_result = false;
    MSFlexGridLib::MSFlexGrid* m_box;
    QPushButton* m_btnUp;
    QPushButton* m_btnDown;
    QPushButton* m_btnOK;
    QPushButton* m_btnCancel;
};

}  // namespace kvBasCtl
