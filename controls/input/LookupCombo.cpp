#include "controls/input/LookupCombo.h"

#include "controls/input/LookupCombo_p.h"

#include "controls/common/BorderBoxes_p.h"
#include "controls/common/ComboLayout_p.h"
#include "controls/common/Common_p.h"
#include "controls/common/DataAccess_p.h"
#include "controls/common/ListGrid_p.h"
#include "controls/common/ListPopup_p.h"
#include "controls/common/Pictures_p.h"
#include "platform/ado/Connection.h"
#include "platform/forms/Font.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/object/ComError.h"
#include "platform/object/ControlClass.h"
#include "platform/object/Object.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"

#include <QApplication>
#include <QPointer>

namespace kvBasCtl {

KV_REGISTER_CONTROL(kvCombo, "kvBasCtl.kvCombo", "{6C1D2A43-7B3E-4F0A-9C55-2E81B7D40A13}");

namespace {

constexpr int White = 0xFFFFFF;
constexpr int FocusBack = 0x800000;
constexpr int NormalFore = 0x800000;
constexpr int ColumnCount = 10;

// Virtual key codes and shift bits of the key events.
constexpr short VkReturn = 13, VkTab = 9, VkEscape = 27, VkPageUp = 33, VkPageDown = 34, VkEnd = 35, VkHome = 36,
                VkUp = 38, VkDown = 40, VkDelete = 46, VkF2 = 113, VkF4 = 115;
constexpr short CtrlMask = 2, AltMask = 4;

}  // namespace

RowSourceQuery rowSourceQuery(int type) {
    switch (type) {
    case kvComboVertriebsStati:
        return {QStringLiteral("SELECT Status, Bezeichnung, Gewichtung FROM Vertriebsstati WHERE Status<>'-' ORDER BY Status"), 21};
    case kvComboMitbewerber:
        return {QStringLiteral("SELECT Mitbewerber, Bezeichnung FROM Mitbewerber WHERE Mitbewerber<>'-' ORDER BY Bezeichnung"), 22};
    case kvComboAdressherkunft:
        return {QStringLiteral("SELECT Herkunft, Bezeichnung FROM AdressHerkunft WHERE Herkunft<>'-' ORDER BY Herkunft"), 23};
    case kvComboLaendernamen:
        return {QStringLiteral("SELECT Kennung, BezeichnungDefault FROM Laendernamen WHERE Kennung<>'-' ORDER BY "
                               "Laendernamen.BezeichnungDefault"),
                24};
    case kvComboTerminKategorien:
        return {QStringLiteral("SELECT Nummer, Bezeichnung FROM Termin_Kategorien Where Typ=1 Or Typ=3 ORDER BY Nummer"), 0};
    case kvComboZahlungsbedingungen:
        return {QStringLiteral("SELECT Zahlungsbedingungen.ZahlbedSchl, Case WHEN Zahlungsbedingungen.Kurztext Is Null "
                               "Then 'Schlüssel ' + ZahlbedSchl ELSE Kurztext END As Text From Zahlungsbedingungen "
                               "ORDER BY Zahlungsbedingungen.ZahlbedSchl"),
                3};
    case kvComboAufgabenKategorien:
        return {QStringLiteral("SELECT Nummer, Bezeichnung FROM Termin_Kategorien Where Typ=2 Or Typ=3 ORDER BY Bezeichnung"), 0};
    case kvComboPreislisten:
        return {QStringLiteral("SELECT Preisliste, Langtext As Bezeichnung From Preislistenkopf WHERE Preisliste<>'-' "
                               "ORDER BY Preisliste"),
                16};
    case kvComboZahlungsarten:
        return {QStringLiteral("SELECT Zahlungsart, Kurztext As Bezeichnung From Zahlungsarten WHERE Zahlungsart<>'-' "
                               "ORDER BY Zahlungsart"),
                1};
    case kvComboZahlungsartenEK:
        return {QStringLiteral("SELECT Zahlungsart, Kurztext As Bezeichnung From ZahlungsartenEK WHERE "
                               "Zahlungsart<>'-' ORDER BY Zahlungsart"),
                2};
    case kvComboGundVerlorenKunde:
        return {QStringLiteral("SELECT GrundVerlorenSchl, Text From Kuendigungsgruende WHERE Anzeigetyp=1 or "
                               "Anzeigetyp=3 ORDER BY GrundVerlorenSchl"),
                32};
    case kvComboGundVerlorenVertrag:
        return {QStringLiteral("SELECT GrundVerlorenSchl, Text From Kuendigungsgruende WHERE Anzeigetyp=2 or "
                               "Anzeigetyp=3 ORDER BY GrundVerlorenSchl"),
                33};
    case kvComboKontaktGrund:
        return {QStringLiteral("SELECT GrundSchl, Text From KontaktGruende ORDER BY GrundSchl"), 37};
    default: return {};
    }
}

QVector<QPair<QString, QString>> valueListRows(const QString& list) {
    QVector<QPair<QString, QString>> rows;
    QString rest = list + u';';
    for (qsizetype first = rest.indexOf(u';'); first >= 0; first = rest.indexOf(u';')) {
        const QString key = rest.left(first);
        rest = rest.mid(first + 1);
        const qsizetype second = rest.indexOf(u';');
        if (second >= 0) {
            rows.append({key, rest.left(second)});
            rest = rest.mid(second + 1);
        } else {
            rows.append({key, QString()});
        }
    }
    return rows;
}

// ---------------------------------------------------------------- creation

kvCombo::kvCombo(QWidget* parent)
    : VB::UserControl(parent), m_commit([this] { commit(); }) {
    setKeyPreview(true);
    const BorderBoxes borders = makeBorderBoxes(this);
    m_frmBack = borders.frame3D;
    m_frmBack2 = borders.flat;
    m_frmBack2->setBackStyle(1);
    m_pic = new VB::PictureBox(this);
    m_pic->setName(QStringLiteral("pic"));
    m_pic->setBorderStyle(0);
    m_pic->setVisible_(false);
    m_text = new VB::TextBox(this);
    m_text->setName(QStringLiteral("Text1"));
    m_text->setLocked(true);
    m_btnOpen = new VB::CommandButton(this);
    m_btnOpen->setName(QStringLiteral("btnOpen"));
    m_btnOpen->setStyle(1);
    m_btnOpen->setTabStop(false);
    m_btnDetails = new VB::CommandButton(this);
    m_btnDetails->setName(QStringLiteral("btnShowDetails"));
    m_btnDetails->setStyle(1);
    m_btnDetails->setTabStop(false);
    m_box = new ListGrid(this);
    m_box->setName(QStringLiteral("Box"));
    for (VB::Control* part : {static_cast<VB::Control*>(m_text), static_cast<VB::Control*>(m_box)}) {
        ignoreErrors([&] {
            part->font_().setName(QStringLiteral("Tahoma"));
            part->font_().setSize(8.25);
        });
    }
    m_box->setGeometry(0, VB::pixelsY(ListTop), VB::pixelsX(2000), VB::pixelsY(18 * 15));
    setFocusProxy(m_text);

    m_commit.setHold([this] { return m_btnDetails->isAncestorOf(QApplication::focusWidget()) || m_btnDetails->hasFocus(); },
                     true);

    connect(m_text, &VB::Control::GotFocus, this, &kvCombo::textGotFocus);
    connect(m_text, &VB::Control::LostFocus, this, &kvCombo::textLostFocus);
    connect(m_text, &VB::Control::Click, this, [this] {
        ignoreErrors([&] { m_text->setSelStart(0); });
        ignoreErrors([&] { m_text->setSelLength(0); });
    });
    connect(m_text, &VB::Control::KeyDown, this, &kvCombo::textKeyDown);
    connect(m_text, &VB::Control::KeyPress, this, &kvCombo::textKeyPress);
    connect(m_box, &VB::Control::GotFocus, this, [this] {
        m_commit.partEntered();
        m_listFocused = true;
    });
    connect(m_box, &VB::Control::LostFocus, this, [this] {
        m_commit.partLeft();
        m_listFocused = false;
    });
    connect(m_box, &VB::Control::Click, this, [this] {
        takeSelectedRow();
        hideList();
    });
    connect(m_box, &MSFlexGridLib::MSFlexGrid::SelChange, this, [this] { takeSelectedRow(); });
    connect(m_box, &VB::Control::KeyDown, this, &kvCombo::listKeyDown);
    connect(m_box, &VB::Control::KeyPress, this, [this](short& keyAscii) { typeAhead(keyAscii); });
    connect(m_btnOpen, &VB::Control::Click, this, &kvCombo::openClicked);
    connect(m_btnOpen, &VB::Control::GotFocus, this, [this] { m_commit.dropPending(); });
    connect(m_btnDetails, &VB::Control::Click, this, &kvCombo::detailsSequence);
    // The focus leaving from the details button (the dialog left it there)
    // commits as leaving from the text part does.
    connect(m_btnDetails, &VB::Control::LostFocus, this, [this] { m_commit.partLeft(); });
    connect(this, &VB::Control::KeyDown, this, &kvCombo::previewKeyDown);
    connect(this, &VB::UserControl::ExitFocus, this, [this] { hideList(); });
    connect(this, &VB::UserControl::Show, this, [this] {
        if (m_rowSourceType == kvComboValueList) {
            loadRows();
            selectCurrentValue();
            takeSelectedRow();
        }
    });

    // The start of an instance.
    ignoreErrors([&] { m_btnOpen->setPicture(resourcePicture(40)); });
    ignoreErrors([&] { m_btnDetails->setPicture(resourcePicture(41)); });
    m_allowEdit = true;
    m_enabled = true;
    m_maxRows = 7;
    resize(defaultSize());
    applyProperties();
}

kvCombo::~kvCombo() { m_commit.stop(); }

QSize kvCombo::defaultSize() const { return {VB::pixelsX(2400), VB::pixelsY(315)}; }

// ---------------------------------------------------------------- properties

void kvCombo::setFlat(bool on) {
    m_flat = on;
    applyProperties();
    PropertyChanged(QStringLiteral("Flat"));
}

void kvCombo::setFrameless(bool on) {
    m_frameless = on;
    applyProperties();
    PropertyChanged(QStringLiteral("Frameless"));
}

kv::Variant kvCombo::EmptyText() const {
    return m_emptyText.isEmpty() ? kv::Variant::null() : kv::Variant(m_emptyText);
}

void kvCombo::setEmptyText(const kv::Variant& text) {
    ignoreErrors([&] { m_emptyText = text.isNull() || text.isEmpty() ? QString() : text.toString(); });
    applyProperties();
    if (m_rowSourceType > 1 || !kv::Trim(m_rowSource).isEmpty()) reload();
    PropertyChanged(QStringLiteral("EmptyText"));
}

void kvCombo::setRowSourceType(int type) {
    if (type != m_rowSourceType) {
        m_rowSourceType = type;
        if (type > 1 || !kv::Trim(m_rowSource).isEmpty()) {
            reload();
            m_changed = false;
        }
        PropertyChanged(QStringLiteral("RowSourceType"));
    }
    applyProperties();
}

kv::Variant kvCombo::RowSource() const { return BlankToNull(m_rowSource); }

void kvCombo::setRowSource(const kv::Variant& source) {
    m_rowSource = source.isNull() || source.isEmpty() ? QString() : source.toString();
    reload();
    m_changed = false;
    PropertyChanged(QStringLiteral("RowSource"));
}

void kvCombo::setControlEnabled(bool on) {
    m_enabled = on;
    applyProperties();
    PropertyChanged(QStringLiteral("Enabled"));
}

void kvCombo::setAllowNone(bool on) {
    m_allowNone = on;
    if (m_rowSourceType > 1 || !kv::Trim(m_rowSource).isEmpty()) reload();
    PropertyChanged(QStringLiteral("AllowNone"));
}

void kvCombo::setAllowEdit(bool on) {
    m_allowEdit = on;
    applyProperties();
    PropertyChanged(QStringLiteral("AllowEdit"));
}

int kvCombo::currentRow() const {
    const int row = m_box->Row();
    return row >= 0 && row < m_keys.size() ? row : -1;
}

kv::Variant kvCombo::TextValue() const {
    if (!m_loaded) kv::raiseRuntime(kv::rt::SubscriptOutOfRange);
    const int row = currentRow();
    if (row < 0 || BlankToNull(m_keys[row]).isNull()) return kv::Variant::null();
    return BlankToNull(m_texts[row]);
}

kv::Variant kvCombo::FieldValue() const {
    if (!m_loaded) return kv::Variant();
    const int row = currentRow();
    return BlankToNull(row < 0 ? QString() : m_keys[row]);
}

void kvCombo::setFieldValue(const kv::Variant& value) {
    m_storedKey = value.isNull() || value.isEmpty() ? QString() : value.toString();
    applyProperties();
    selectCurrentValue();
    takeSelectedRow();
    m_changed = false;
}

void kvCombo::setComboWidth(const kv::Variant& width) {
    m_comboWidth = width;
    applyProperties();
    PropertyChanged(QStringLiteral("ComboWidth"));
}

void kvCombo::setTransparentControl(bool on) {
    m_transparent = on;
    applyProperties();
}

void kvCombo::setConnection(const kv::ObjectRef& connection) {
    auto* conn = qobject_cast<ADODB::Connection*>(connection.get());
    if (connection && !conn) kv::raiseRuntime(kv::rt::TypeMismatch);
    m_connectionRef = connection;
    m_connection = conn ? std::shared_ptr<ADODB::Connection>(connection, conn) : nullptr;
    reload();
    m_changed = false;
}

kv::Variant kvCombo::Column(int col) const {
    if (!m_loaded || col < 0 || col >= ColumnCount) return kv::Variant::null();
    const int row = currentRow();
    if (row < 0) return kv::Variant::null();
    if (col == 0) return BlankToNull(m_keys[row]);
    if (col == 1) return BlankToNull(m_texts[row]);
    if (row >= m_extra.size()) return kv::Variant::null();
    return BlankToNull(m_extra[row].value(col - 2));
}

void kvCombo::ShowDetails() { detailsSequence(); }

bool kvCombo::listOpen() const { return m_box->Visible(); }

// ---------------------------------------------------------------- persistence

void kvCombo::initProperties() {
    VB::UserControl::initProperties();
    applyProperties();
}

void kvCombo::readProperties(kv::PropertyBag& bag) {
    auto read = [&bag](const char* key, const kv::Variant& def, auto&& store) {
        ignoreErrors([&] { store(bag.ReadProperty(QString::fromLatin1(key), def)); });
    };
    read("ComboWidth", QString(), [this](const kv::Variant& v) { m_comboWidth = v; });
    read("AllowNone", true, [this](const kv::Variant& v) { m_allowNone = v.toBool(); });
    read("AllowEdit", false, [this](const kv::Variant& v) { m_allowEdit = v.toBool(); });
    read("RowSourceType", int32_t(0), [this](const kv::Variant& v) { m_rowSourceType = v.toLong(); });
    read("RowSource", QString(), [this](const kv::Variant& v) { m_rowSource = v.toString(); });
    read("MaxRows", int32_t(7), [this](const kv::Variant& v) { m_maxRows = v.toLong(); });
    read("Enabled", true, [this](const kv::Variant& v) { m_enabled = v.toBool(); });
    read("Flat", false, [this](const kv::Variant& v) { m_flat = v.toBool(); });
    read("Frameless", false, [this](const kv::Variant& v) { m_frameless = v.toBool(); });
    read("EmptyText", QString(), [this](const kv::Variant& v) { m_emptyText = v.toString(); });
    VB::UserControl::readProperties(bag);
    applyProperties();
}

void kvCombo::writeProperties(kv::PropertyBag& bag) {
    auto write = [&bag](const char* key, const kv::Variant& value, const kv::Variant& def) {
        ignoreErrors([&] { bag.WriteProperty(QString::fromLatin1(key), value, def); });
    };
    write("ComboWidth", m_comboWidth, QString());
    write("AllowNone", m_allowNone, true);
    write("AllowEdit", m_allowEdit, false);
    write("RowSourceType", int32_t(m_rowSourceType), int32_t(0));
    write("RowSource", m_rowSource, QString());
    write("MaxRows", int32_t(m_maxRows), int32_t(7));
    write("Enabled", m_enabled, true);
    write("Flat", m_flat, false);
    write("Frameless", m_frameless, false);
    write("EmptyText", m_emptyText, QString());
    VB::UserControl::writeProperties(bag);
}

// ---------------------------------------------------------------- rows

void kvCombo::setRowSourceQuery() {
    const RowSourceQuery q = rowSourceQuery(m_rowSourceType);
    m_hasDetails = q.dialogNumber != 0;
    m_dialogNumber = q.dialogNumber;
    m_query = q.sql.isEmpty() ? m_rowSource : q.sql;
    if (m_rowSourceType == kvComboValueList) m_query.clear();
}

void kvCombo::reload() {
    loadRows();
    selectCurrentValue();
    takeSelectedRow();
}

void kvCombo::loadRows() {
    setRowSourceQuery();
    ignoreErrors([&] { m_box->clearRows(); });
    m_keys.clear();
    m_texts.clear();
    m_extra.clear();
    m_rowsByInitial.clear();
    m_loaded = true;
    if (!m_connection && m_rowSourceType != kvComboValueList) return;

    auto addRow = [&](const QString& key, const QString& text) {
        m_keys.append(key);
        m_texts.append(text);
    };
    if (m_allowNone) addRow(QString(), m_emptyText);
    if (m_rowSourceType == kvComboValueList) {
        for (const auto& [key, text] : valueListRows(m_rowSource)) addRow(key, text);
    } else {
        // read once, in order: straight from the statement
        RowReader rows(m_connection, m_query, {}, RowReader::Forward);
        const int fields = rows.fieldCount();
        for (; !rows.atEnd(); rows.next()) {
            const QString key = rows.text(0);
            addRow(key, fields >= 2 ? rows.text(1) : key);
            if (fields > 2) {
                QStringList extra;
                for (int k = 2; k < std::min(fields, ColumnCount); ++k) extra.append(rows.text(k));
                m_extra.resize(m_keys.size() - 1);
                m_extra.append(extra);
            }
        }
    }
    ignoreErrors([&] { m_box->appendRows(m_texts); });
    // The last row with the value's key (exact text) is the one to take.
    const int remembered = int(m_keys.lastIndexOf(m_storedKey));
    m_box->showRow(0);
    if (m_maxRows == 0) m_maxRows = 7;
    m_box->fitHeight(m_maxRows);
    if (remembered >= 0) {
        ignoreErrors([&] { m_box->setRow(remembered); });
        takeSelectedRow();
    }
}

const QVector<int>& kvCombo::rowsWithInitial(QChar initial) {
    if (m_rowsByInitial.isEmpty() && !m_texts.isEmpty()) {
        // sorted lists bring long runs of one initial: look its list up once per run
        char16_t last = 0;
        QVector<int>* rows = nullptr;
        for (int row = 0; row < m_texts.size(); ++row) {
            if (m_texts[row].isEmpty()) continue;
            const char16_t c = m_texts[row].at(0).toUpper().unicode();
            if (!rows || c != last) {
                rows = &m_rowsByInitial[c];
                last = c;
            }
            rows->append(row);
        }
    }
    static const QVector<int> none;
    auto it = m_rowsByInitial.constFind(initial.unicode());
    return it == m_rowsByInitial.constEnd() ? none : *it;
}

void kvCombo::selectCurrentValue() {
    const int found = int(m_keys.indexOf(m_storedKey));
    if (found >= 0) {
        m_box->showRow(found);
        takeSelectedRow();
        return;
    }
    ignoreErrors([&] { m_pic->setPicture(kv::Variant(kv::ObjectRef())); });
    ignoreErrors([&] { m_text->setText(QString()); });
    if (m_box->Rows() > 0) ignoreErrors([&] { m_box->setRow(0); });
}

void kvCombo::takeSelectedRow() {
    if (m_box->Cols() == 0) return;
    const int row = currentRow();
    if (row < 0) return;  // no rows: the stored key waits for a load
    ignoreErrors([&] { m_text->setText(m_texts[row]); });
    ignoreErrors([&] { m_box->setCol(1); });
    if (m_keys[row] != m_storedKey) {
        // The key is stored before the event, so a handler that sets another
        // value is not undone afterwards.
        m_storedKey = m_keys[row];
        m_changed = true;
        emit DataChanged();
        return;
    }
    m_storedKey = m_keys[row];
}

// ---------------------------------------------------------------- look

void kvCombo::applyProperties() {
    setRowSourceQuery();
    if (m_storedKey.isEmpty()) ignoreErrors([&] { m_text->setText(m_emptyText); });
    ignoreErrors([&] { m_btnDetails->setVisible_(m_hasDetails); });
    ignoreErrors([&] { setBackStyle(m_transparent ? 0 : 1); });
    ignoreErrors([&] { m_box->setLeft((m_flat || m_frameless) ? m_frmBack2->Left() : m_frmBack->Left()); });
    const double width = listWidthSetting(m_comboWidth);
    if (width != 0) ignoreErrors([&] { m_box->setWidth(float(width)); });
    const int back = m_enabled ? White : BackColor();
    ignoreErrors([&] { m_text->setEnabled_(m_enabled); });
    ignoreErrors([&] { m_btnOpen->setEnabled_(m_enabled); });
    ignoreErrors([&] { m_btnDetails->setEnabled_(m_enabled && m_allowEdit); });
    for (VB::Control* part : {static_cast<VB::Control*>(m_text), static_cast<VB::Control*>(m_frmBack),
                              static_cast<VB::Control*>(m_frmBack2)})
        ignoreErrors([&] { part->setBackColor(back); });
    ignoreErrors([&] { m_frmBack2->setBorderColor(m_enabled ? FlatBorderColor : DisabledBorderColor); });
    layout();
}

void kvCombo::layout() {
    ComboParts parts;
    parts.control = this;
    parts.frmBack = m_frmBack;
    parts.frmBack2 = m_frmBack2;
    parts.pic = m_pic;
    parts.text = m_text;
    parts.btnOpen = m_btnOpen;
    parts.btnShowDetails = m_btnDetails;
    parts.box = m_box;
    ComboLook look;
    look.kind = ComboKind::Lookup;
    look.flat = m_flat;
    look.frameless = m_frameless;
    look.hasDetails = m_hasDetails;
    look.picVisible = m_pic->Visible();
    LayoutCombo(parts, look, m_comboWidth);
}

void kvCombo::resizeEvent(QResizeEvent* event) {
    VB::UserControl::resizeEvent(event);
    layout();
}

// ---------------------------------------------------------------- list

void kvCombo::showList() {
    ShowList(*this, *m_box);
    layout();
}

void kvCombo::hideList() {
    // The focus leaves the list before it goes, so it stays in the control.
    if (m_box->isAncestorOf(QApplication::focusWidget()) && m_text->Enabled())
        ignoreErrors([&] { m_text->SetFocus(); });
    HideList(*this, *m_box, *m_frmBack);
}

void kvCombo::openList() {
    if (!m_box->Visible()) showList();
    ignoreErrors([&] { m_box->SetFocus(); });
    takeSelectedRow();
}

void kvCombo::openClicked() {
    if (m_box->Visible()) {
        m_commit.stop();
        ignoreErrors([&] { m_text->SetFocus(); });
        if (m_box->Visible()) hideList();
        return;
    }
    openList();
}

// ---------------------------------------------------------------- focus and keys

void kvCombo::textGotFocus() {
    if (m_enabled) {
        ignoreErrors([&] { m_text->setBackColor(FocusBack); });
        ignoreErrors([&] { m_text->setForeColor(White); });
    }
    ignoreErrors([&] { m_text->setSelStart(0); });
    ignoreErrors([&] { m_text->setSelLength(0); });
    m_commit.partEntered();
    if (m_box->Visible()) hideList();
}

void kvCombo::textLostFocus() {
    if (m_enabled) {
        ignoreErrors([&] { m_text->setBackColor(White); });
        ignoreErrors([&] { m_text->setForeColor(NormalFore); });
    }
    m_commit.partLeft();
}

void kvCombo::textKeyDown(short& keyCode, short shift) {
    if (((keyCode == VkUp || keyCode == VkDown || keyCode == VkF4) && shift == 0) ||
        (keyCode == VkDown && shift == AltMask)) {
        if (!m_keys.isEmpty() || keyCode == VkF4 || shift == AltMask) {
            openList();
            keyCode = 0;
        }
        return;
    }
    if (keyCode == VkF2 && shift == 0) {
        if (detailsAvailable()) detailsSequence();
        else emit F2Click();
        return;
    }
    if (keyCode == VkDelete && shift == 0 && m_allowNone) {
        if (!m_storedKey.isEmpty()) {
            m_changed = true;
            emit DataChanged();
        }
        m_storedKey.clear();
        ignoreErrors([&] { m_text->setText(QString()); });
        ignoreErrors([&] { m_pic->setPicture(kv::Variant(kv::ObjectRef())); });
        if (m_box->Rows() > 0) m_box->showRow(0);
        keyCode = 0;
    }
}

void kvCombo::textKeyPress(short& keyAscii) {
    if (keyAscii == VkReturn && !m_listFocused) {
        keyAscii = 0;
        ignoreErrors([] { kv::services().keys().send(QStringLiteral("{Tab}"), false); });
        return;
    }
    typeAhead(keyAscii);
}

void kvCombo::typeAhead(short& keyAscii) {
    if (keyAscii <= 0) return;
    QString typed;
    if (!ignoreErrors([&] { typed = kv::Chr(keyAscii & 0xFF); })) return;
    if (isListInitial(typed)) jumpToInitial(typed.at(0));
    keyAscii = 0;  // the text part is read-only: nothing is typed
}

namespace {

// Compares two texts in upper case, character code by character code,
// without making upper-case copies.
int compareUpper(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).toUpper().unicode(), y = b.at(i).toUpper().unicode();
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

void kvCombo::jumpToInitial(QChar typed) {
    const QString current = m_text->Text();
    // the rows with that initial, in list order
    const QVector<int>& rows = rowsWithInitial(typed.toUpper());
    int found = -1;
    for (auto row = rows.cbegin(); row != rows.cend() && found < 0; ++row)
        if (compareUpper(m_texts[*row], current) > 0) found = *row;
    for (auto row = rows.cbegin(); row != rows.cend() && found < 0; ++row)
        if (compareUpper(m_texts[*row], current) < 0) found = *row;
    if (found >= 0) m_storedKey = m_keys[found];
    selectCurrentValue();
    m_changed = true;
    emit DataChanged();
}

void kvCombo::previewKeyDown(short& keyCode, short shift) {
    if (!m_listFocused) return;
    if (keyCode == VkReturn && shift == 0) {
        takeSelectedRow();
        hideList();
        keyCode = 0;
    } else if ((keyCode == VkEscape || keyCode == VkTab) && (shift & (CtrlMask | AltMask)) == 0) {
        hideList();
        ignoreErrors([&] { m_text->SetFocus(); });
        keyCode = 0;
    }
}

void kvCombo::listKeyDown(short& keyCode, short shift) {
    if (listToggleKey(keyCode, shift)) {
        hideList();
        keyCode = 0;
        return;
    }
    // Moving through the list takes each row it reaches.
    if (shift != 0 || m_keys.isEmpty()) return;
    const int page = std::max(1, m_maxRows - 1);
    const int row = std::max(currentRow(), 0);
    int to = -1;
    switch (keyCode) {
    case VkUp: to = row - 1; break;
    case VkPageUp: to = row - page; break;
    case VkPageDown: to = row + page; break;
    case VkHome: to = 0; break;
    case VkEnd: to = int(m_keys.size()) - 1; break;
    default: return;
    }
    keyCode = 0;
    to = std::clamp(to, 0, int(m_keys.size()) - 1);
    if (to == row) return;
    ignoreErrors([&] { m_box->setRow(to); });
    ignoreErrors([&] {
        if (!m_box->RowIsVisible(to)) m_box->setTopRow(std::max(0, to < m_box->TopRow() ? to : to - m_maxRows + 1));
    });
    takeSelectedRow();
}

// ---------------------------------------------------------------- commit and details

void kvCombo::commit() {
    hideList();
    if (!m_changed) return;
    emit DataChanged();
    emit AfterUpdate();
    m_changed = false;
}

bool kvCombo::detailsAvailable() const { return m_btnDetails->Visible() && m_btnDetails->Enabled(); }

void kvCombo::detailsSequence() {
    m_commit.dropPending();
    m_commit.stop();
    if (!detailsAvailable()) return;
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    kv::ObjectRef dialog;
    ignoreErrors([&] {
        dialog = kv::createObject(QStringLiteral("kvtcomdlg.wwsdialog"));
        kv::setProperty(dialog.get(), QStringLiteral("Connection"), kv::Variant(m_connectionRef));
    });
    const int row = currentRow();
    const QString before = row >= 0 ? m_keys[row] : QString();
    if (dialog) {
        QVector<kv::Variant> args{int32_t(m_dialogNumber), m_storedKey};
        // The dialog is modal: the host may remove this control, or delete
        // its form, while it is open. Then the key it hands back goes nowhere.
        const QPointer<kvCombo> alive(this);
        ignoreErrors([&] { kv::invoke(dialog.get(), QStringLiteral("Show"), kv::vbMethod, args); });
        if (!alive) return;
        ignoreErrors([&] { m_storedKey = args[1].isNull() || args[1].isEmpty() ? QString() : args[1].toString(); });
    }
    loadRows();
    // The dialog chose another key, or the value's row went away meanwhile:
    // the text part and the value show the same row again.
    if (before != m_storedKey || !m_keys.contains(m_storedKey)) {
        const QString chosen = m_storedKey;
        applyProperties();
        selectCurrentValue();
        takeSelectedRow();
        // Taking another row than the chosen key raised DataChanged already.
        // A chosen key that is in the list is heard of like a pick in the
        // list; the commit follows when the focus leaves.
        const bool heard = m_storedKey != chosen;
        if (currentRow() >= 0 && m_keys[currentRow()] != before) {
            m_changed = true;
            if (!heard) emit DataChanged();
            if (hadFocus) ignoreErrors([&] { m_text->SetFocus(); });
        }
    }
    dialog.reset();
}

}  // namespace kvBasCtl
