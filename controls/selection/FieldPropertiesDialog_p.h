#pragma once
// frmSelFldProperties: the modal dialog "Feldeigenschaften" that defines a
// new selection field (FieldID -1: the value column is picked from the free
// ones of the type's range) or changes an existing one. OK saves in one
// transaction on a connection of its own (definition row first, then the new
// column reset); a failed save is shown and the dialog stays open.

#include "platform/object/Variant.h"

#include <QDialog>
#include <QVector>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ADODB {
class Connection;
}

namespace kvBasCtl {

class FieldPropertiesDialog : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString Reference READ Reference WRITE setReference)
    Q_PROPERTY(int FieldID READ FieldID WRITE setFieldID)
    Q_PROPERTY(int FieldType READ FieldType WRITE setFieldType)
    Q_PROPERTY(bool Result READ Result)

public:
    explicit FieldPropertiesDialog(QWidget* parent = nullptr);
    ~FieldPropertiesDialog() override;

    QString Reference() const { return m_reference; }
    void setReference(const QString& code) { m_reference = code; }
    int FieldID() const { return m_fieldId; }
    void setFieldID(int id) { m_fieldId = id; }
    int FieldType() const { return m_fieldType; }
    void setFieldType(int type) { m_fieldType = type; }
    bool Result() const { return m_result; }
    void setConnection(std::shared_ptr<ADODB::Connection> connection) { m_connection = std::move(connection); }

    // Fills the lists and boxes and shows the dialog modally.
    Q_INVOKABLE void ShowData();
    Q_INVOKABLE kv::Variant val2(const kv::Variant& value) const;

    // --- the parts, for tests and the gallery ---
    // Fills the dialog as ShowData does, without showing it.
    void prepare();
    // OK: saves; true when saved (the dialog then closes).
    bool save();
    QComboBox* fieldList() const { return m_cboFieldID; }
    QLineEdit* aliasBox() const { return m_txtFieldAlias; }
    QLineEdit* defaultBox() const { return m_txtDefaultValue; }
    QComboBox* formatBox() const { return m_cboNumberFormat; }
    QLabel* sample() const { return m_lblSample; }
    QCheckBox* limitToList() const { return m_chkLimitToList; }
    QCheckBox* beginGroup() const { return m_chkBeginGroup; }
    QLineEdit* titleBox() const { return m_txtTitle; }
    QComboBox* filterBox() const { return m_cboFilter; }
    QPushButton* okButton() const { return m_btnOK; }
    QPushButton* cancelButton() const { return m_btnCancel; }
    // The column a list position stands for.
    int selectedColumn() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadUsedSlots();
    void fillFieldDefinition(int fieldId);
    void resetFieldDefinition();
    void updateControlStates();
    void updateOkButton();
    void columnSelected();
    void showFormatSample();
    void normalizeDefaultValue();

    std::shared_ptr<ADODB::Connection> m_connection;
    QString m_reference;
    int m_fieldId = -1;
    int m_fieldType = 0;
    bool m_result = false;
    QVector<QString> m_usedAliases;

    QComboBox* m_cboFieldID;
    QLineEdit* m_txtFieldAlias;
    QLineEdit* m_txtDefaultValue;
    QComboBox* m_cboNumberFormat;
    QLabel* m_lblSample;
    QCheckBox* m_chkLimitToList;
    QCheckBox* m_chkBeginGroup;
    QLineEdit* m_txtTitle;
    QComboBox* m_cboFilter;
    QPushButton* m_btnOK;
    QPushButton* m_btnCancel;
};

}  // namespace kvBasCtl
