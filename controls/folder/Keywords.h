#pragma once
// Keywords (kvBasCtl.Keywords): the keyword field of a record. The host
// hands the keywords in and out through FieldValue in the stored form
// «{kw}{kw}»; the field shows and takes them as «kw; kw». A right click
// opens the field's menu: add keywords picked in the keyword picker, remove
// the selected keyword.
//
// Session supplies the connection and the host's settings: the lock of the
// field (section "Keywords_" + KeywordTable, key "Locked"; only "0" makes
// the field editable, a lock that cannot be read leaves it read-only) and
// the picker's editing rights (IsAdmin and "KVTComDlg"/"AllowVPSave").
// Without a Session the picker may only pick.
//
// Events: DataChanged on every notified change of the text, AfterUpdate
// when the field loses the focus after a change (not while its menu or the
// picker is open). Writing FieldValue raises neither.

#include "controls/folder/KeywordList.h"
#include "platform/forms/UserControl.h"

#include <memory>

class QLineEdit;
class QMenu;
class QAction;

namespace kvBasCtl {

class frmKeywords;

class Keywords : public VB::UserControl {
    Q_OBJECT
    Q_CLASSINFO("TypeName", "Keywords")
    Q_CLASSINFO("DefaultMember", "FieldValue")
    Q_CLASSINFO("DispId.1745027075", "FieldValue")
    Q_CLASSINFO("DispId.1745027074", "KeywordTable")
    Q_CLASSINFO("DispId.1745027073", "Session")
    Q_CLASSINFO("DispId.1745027072", "Connection")
    Q_PROPERTY(QString FieldValue READ FieldValue WRITE setFieldValue)
    Q_PROPERTY(QString KeywordTable READ KeywordTable WRITE setKeywordTable)
    Q_PROPERTY(kv::ObjectRef Session READ Session WRITE setSession)
    Q_PROPERTY(kv::ObjectRef Connection READ Connection WRITE setConnection)
public:
    explicit Keywords(QWidget* parent = nullptr);
    ~Keywords() override;

    // Normalises the shown text (notifying a change) and returns the
    // stored form.
    QString FieldValue();
    void setFieldValue(const QString& value);
    QString KeywordTable() const { return m_keywordTable; }
    void setKeywordTable(const QString& table);
    kv::ObjectRef Session() const { return m_session; }
    // Takes the session's Connection and reads the lock; errors of both
    // reach the caller.
    void setSession(const kv::ObjectRef& session);
    kv::ObjectRef Connection() const { return m_connection; }
    void setConnection(const kv::ObjectRef& connection) { m_connection = connection; }

    QLineEdit* textBox() const { return m_text; }
    QMenu* popupMenu() const { return m_menu; }
    // The picker opened last (nullptr before the first add command).
    frmKeywords* picker() const { return m_picker.get(); }
    const KeywordList& keywords() const { return m_keywords; }
    bool isChanged() const { return m_changed; }
    QSize defaultSize() const override { return {240, 22}; }

    // The menu commands.
    void addKeywords();
    void removeKeyword();

signals:
    void AfterUpdate();
    void DataChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void parse();
    void format(bool notify);
    void lockTest();
    void selectKeywordAtCaret();
    int selectedKeyword(bool exact) const;
    void insertPicked(const QString& keyword);
    void showPopup(const QPoint& globalPos);
    void textChanged();
    void focusLost();

    QLineEdit* m_text;
    QMenu* m_menu;
    QAction* m_add;
    QAction* m_delete;
    QString m_keywordTable;
    kv::ObjectRef m_session;
    kv::ObjectRef m_connection;
    KeywordList m_keywords;
    bool m_changed = false;
    bool m_popupPending = false;
    bool m_suppressChange = false;
    std::unique_ptr<frmKeywords> m_picker;
};

}  // namespace kvBasCtl
