#pragma once
// The keyword picker (form frmKeywords): a modal dialog listing the keywords
// of one section of table Keywords, in which the user picks keywords and,
// with the rights the keyword field granted, saves and deletes them.
//
// Multiselect: every pick raises DblClick(keyword) and the dialog stays
// open; otherwise a pick sets Result and closes the dialog.
//
// Statements take section and keyword as literals with doubled quotes; a
// keyword holding ";", "{" or "}" (the keyword list's syntax) is refused.
// Keys (the form sees them first): F6 new, F9 pick in the list and save
// elsewhere, F10 close, Enter moves on like Tab.

#include "platform/forms/Form.h"
#include "platform/object/Variant.h"

#include <memory>

namespace ADODB {
class Connection;
class Recordset;
}  // namespace ADODB
namespace TrueDBList {
class TDBList;
}
namespace VB {
class CommandButton;
class Label;
class TextBox;
}  // namespace VB

namespace kvBasCtl {

// The rights the keyword field grants its picker, once per thread: written
// by the field's add command right before it opens the picker, read by the
// picker's save and delete.
struct KeywordRights {
    bool MayChange = false;
    bool WarnOnChange = false;
};
KeywordRights& keywordRights();

class frmKeywords : public VB::Form {
    Q_OBJECT
    Q_PROPERTY(kv::ObjectRef Connection READ Connection WRITE setConnection)
    Q_PROPERTY(kv::Variant Section READ Section WRITE setSection)
    Q_PROPERTY(bool Multiselect READ Multiselect WRITE setMultiselect)
    Q_PROPERTY(kv::Variant Result READ Result WRITE setResult)
public:
    explicit frmKeywords(QWidget* owner = nullptr);
    ~frmKeywords() override;

    kv::ObjectRef Connection() const { return m_connection; }
    void setConnection(const kv::ObjectRef& connection) { m_connection = connection; }
    kv::Variant Section() const { return m_section; }
    void setSection(const kv::Variant& section) { m_section = section; }
    bool Multiselect() const { return m_multiselect; }
    void setMultiselect(bool on) { m_multiselect = on; }
    kv::Variant Result() const { return m_result; }
    void setResult(const kv::Variant& result) { m_result = result; }

    // Fills the list and shows the dialog modally; returns when it closes.
    // Raises when the key-sending component cannot be made.
    Q_INVOKABLE void ShowData();
    // Everything ShowData does before it shows the dialog: the caption, the
    // list, the input box and the buttons.
    void loadData();

    TrueDBList::TDBList* list() const { return m_list; }
    VB::TextBox* input() const { return m_input; }
    VB::CommandButton* saveButton() const { return m_save; }
    VB::CommandButton* deleteButton() const { return m_delete; }

signals:
    void DblClick(const QString& keyword);

private:
    void loadList(bool rebind);
    // The keyword as the table stores it (its capitals, its whole length);
    // `keyword` itself when the table has no such row.
    QString storedKeyword(const QString& keyword) const;
    void lookUp();
    // False, after telling the user why, when the database refuses it.
    bool save();
    void saveCommand();
    void deleteCommand();
    void newCommand();
    void pick();
    void inputLeft();
    void listRowChanged();
    void updateButtons();
    // Moves the record source forward from its current row to the first
    // row of the input text; stays where it was when there is none.
    bool searchForward();
    bool mayGoOn();
    QString sectionText() const;
    QString inputText() const;
    void setInputText(const QString& text);
    std::shared_ptr<ADODB::Connection> connection() const;

    kv::ObjectRef m_connection;
    kv::Variant m_section;
    bool m_multiselect = false;
    kv::Variant m_result;
    std::shared_ptr<ADODB::Recordset> m_rows;
    kv::ObjectRef m_sendKeys;
    TrueDBList::TDBList* m_list;
    VB::Label* m_caption;
    VB::TextBox* m_input;
    VB::CommandButton* m_save;
    VB::CommandButton* m_cancel;
    VB::CommandButton* m_new;
    VB::CommandButton* m_delete;
};

}  // namespace kvBasCtl
