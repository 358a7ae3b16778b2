#include "controls/folder/SerialSearch.h"

#include "controls/common/Common_p.h"
#include "controls/folder/KeywordSupport_p.h"
#include "controls/folder/SerialSearchQuery_p.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/forms/Form.h"
#include "platform/forms/IntrinsicControls.h"
#include "platform/forms/ScriptHost.h"
#include "platform/grids/CommonControls.h"
#include "platform/grids/FlexGrid.h"
#include "platform/object/ComError.h"
#include "platform/object/ControlClass.h"
#include "platform/object/Object.h"
#include "platform/object/Text.h"
#include "platform/services/Services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>

#include <dlfcn.h>

namespace kvBasCtl {

KV_REGISTER_CONTROL(SNSearch, "kvBasCtl.SNSearch", "");

namespace {

const QString kTitle = QStringLiteral("Seriennummernsuche");
const int kBorderColor = 0xB99D7F;  // RGB(127, 157, 185)
enum Keys : short { KeyF4 = 115, KeyF9 = 120 };
const int kFixedWidths[] = {0, 240, 1200, 1000, 1200};

// The folder of this library (the animation clip lies beside it).
QString libraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&libraryFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

// While a search fills the result grid, the grid shows the rows found so far
// a few times a second rather than after every row (its Redraw is off in
// between): painting it and moving its view to each new cell costs many
// times the search itself. Window messages are still processed after every
// row (the stop button, the host's events).
class GridPainting {
public:
    explicit GridPainting(MSFlexGridLib::MSFlexGrid* grid) : m_grid(grid) {
        if (m_grid && !m_grid->Redraw()) m_grid = nullptr;  // the owner holds it off
        if (m_grid) m_grid->setRedraw(false);
        m_shown.start();
    }
    ~GridPainting() { end(); }
    GridPainting(const GridPainting&) = delete;
    GridPainting& operator=(const GridPainting&) = delete;

    void end() {
        if (m_grid) m_grid->setRedraw(true);
        m_grid = nullptr;
    }
    // Shows the grid once when it has not been shown for a while.
    void rowAdded() {
        if (!m_grid || m_shown.elapsed() < kIntervalMs) return;
        m_grid->setRedraw(true);
        PumpEvents();
        if (m_grid) m_grid->setRedraw(false);
        m_shown.restart();
    }

private:
    static constexpr int kIntervalMs = 200;
    QPointer<MSFlexGridLib::MSFlexGrid> m_grid;
    QElapsedTimer m_shown;
};

}  // namespace

SNSearch::SNSearch(QWidget* parent) : VB::UserControl(parent) {
    setKeyPreview(true);
    auto place = [this](VB::Control* c, const char* name, float left, float top, float width, float height) {
        c->setParent(this);
        c->setObjectName(QString::fromLatin1(name));
        c->Move(left, top, width, height);
        c->setFont(QFont(QStringLiteral("Tahoma"), 8));
        return c;
    };
    auto label = [&](const char* name, const char* caption, float l, float t, float w, float h) {
        auto* c = static_cast<VB::Label*>(place(new VB::Label, name, l, t, w, h));
        c->setCaption(QString::fromUtf8(caption));
        return c;
    };
    auto frameShape = [&](const char* name, float l, float t, float w, float h) {
        auto* c = static_cast<VB::Shape*>(place(new VB::Shape, name, l, t, w, h));
        c->setBorderColor(kBorderColor);
        return c;
    };
    m_animation = static_cast<MSComCtl2::Animation*>(place(new MSComCtl2::Animation, "Animation1", 75, 150, 1815, 825));
    m_lblSerial = label("lblSeriennummer", "Seriennummer:", 2070, 180, 1095, 240);
    m_shpSerial = frameShape("shpSeriennummer", 3375, 150, 2835, 285);
    m_serial = static_cast<VB::TextBox*>(place(new VB::TextBox, "txtSeriennummer", 3420, 190, 2760, 230));
    m_lblArticle = label("lblArtikelnummer", "Artikelnummer:", 2070, 585, 1095, 240);
    m_shpArticle = frameShape("shpArtikelnummer", 3375, 555, 2835, 285);
    m_article = static_cast<VB::TextBox*>(place(new VB::TextBox, "txtArtikelnummer", 3420, 595, 2520, 230));
    m_lookup = static_cast<VB::CommandButton*>(place(new VB::CommandButton, "btnArtikelauskunft", 5970, 585, 240, 240));
    m_lookup->setStyle(VB::vbButtonGraphical);
    m_lookup->setEnabled(false);
    m_lblFrom = label("lblDatumVon", "Belegdatum von:", 2070, 990, 1275, 240);
    m_lblTo = label("lblDatumBis", "bis:", 4710, 990, 300, 240);
    m_lblTypes = label("lblSuchenIn", "Suchen in:", 2070, 1395, 1275, 240);
    auto check = [&](const char* name, const char* caption, float top) {
        auto* c = static_cast<VB::CheckBox*>(place(new VB::CheckBox, name, 3375, top, 1365, 285));
        c->setCaption(QString::fromUtf8(caption));
        c->setValue(VB::vbChecked);
        return c;
    };
    m_chkAB = check("chkBelegeAB", "Aufträge", 1395);
    m_chkLS = check("chkBelegeLS", "Lieferscheine", 1665);
    m_chkRG = check("chkBelegeRG", "Rechnungen", 1935);
    m_chkGS = check("chkBelegeGS", "Gutschriften", 2205);
    m_lblAddress = label("lblAdresse", "Adresse:", 5040, 1395, 690, 240);
    const char* const options[] = {"Auftraggeber", "Versandanschrift", "Rechnungsanschrift"};
    for (int i = 0; i < 3; ++i) {
        m_optAddress[i] = static_cast<VB::OptionButton*>(place(new VB::OptionButton, "optAdresse", 5895, 1395 + 315 * i, 1905, 285));
        m_optAddress[i]->setArrayIndex(i);
        m_optAddress[i]->setCaption(QString::fromLatin1(options[i]));
    }
    m_optAddress[0]->setValue(true);
    m_frame = frameShape("Frame", 0, 3000, 9000, 3000);
    m_grid = static_cast<MSHierarchicalFlexGridLib::MSHFlexGrid*>(
        place(new MSHierarchicalFlexGridLib::MSHFlexGrid, "MSHFlexGrid1", 16, 3016, 8968, 2968));
    m_search = static_cast<VB::CommandButton*>(place(new VB::CommandButton, "btnSearch", 9090, 180, 1500, 345));
    m_search->setCaption(QStringLiteral("Suche starten"));
    m_stopButton = static_cast<VB::CommandButton*>(place(new VB::CommandButton, "btnStop", 9090, 585, 1500, 345));
    m_stopButton->setCaption(QStringLiteral("Anhalten"));
    m_stopButton->setEnabled(false);

    // The date inputs are the control library's own, placed by ProgID.
    auto dateInput = [this](const char* name, float left) {
        kv::ObjectRef input;
        ignoreErrors([&] { input = kv::createObject(QStringLiteral("kvBasCtl.DateInput")); });
        if (auto* w = qobject_cast<QWidget*>(input.get())) {
            w->setParent(this);
            w->setObjectName(QString::fromLatin1(name));
            if (auto* c = qobject_cast<VB::Control*>(w)) c->Move(left, 945, 1200, 285);
            else w->setGeometry(VB::pixelsX(left), VB::pixelsY(945), VB::pixelsX(1200), VB::pixelsY(285));
            w->show();
        } else {
            input.reset();
        }
        return input;
    };
    m_dateFrom = dateInput("txtDatumVon", 3375);
    m_dateTo = dateInput("txtDatumBis", 5010);

    // Tab order of the band.
    QList<QWidget*> order = {m_serial, m_article, m_lookup};
    for (const kv::ObjectRef& d : {m_dateFrom, m_dateTo})
        if (auto* w = qobject_cast<QWidget*>(d.get())) order << w;
    order << m_chkAB << m_chkLS << m_chkRG << m_chkGS << m_optAddress[0] << m_optAddress[1] << m_optAddress[2]
          << m_grid << m_search << m_stopButton;
    for (int i = 0; i < order.size(); ++i)
        if (auto* c = qobject_cast<VB::Control*>(order[i])) c->setTabIndex(i);
    // The frames of the constituents hand the focus on to the Qt widgets
    // that take it: those are chained.
    auto takesFocus = [](QWidget* w) {
        while (w->focusProxy()) w = w->focusProxy();
        return w;
    };
    for (int i = 1; i < order.size(); ++i) setTabOrder(takesFocus(order[i - 1]), takesFocus(order[i]));

    m_menu = new QMenu(QStringLiteral("Belege"), this);
    m_menu->setObjectName(QStringLiteral("mnuBelege"));
    m_edit = m_menu->addAction(QStringLiteral("Bearbeiten..."));
    m_edit->setObjectName(QStringLiteral("mnuBelege_Edit"));
    m_menu->addSeparator()->setObjectName(QStringLiteral("mnuTrennlinie1"));
    m_preview = m_menu->addAction(QStringLiteral("Seitenansicht"));
    m_preview->setObjectName(QStringLiteral("mnuBelege_Preview"));
    m_print = m_menu->addAction(QStringLiteral("Drucken"));
    m_print->setObjectName(QStringLiteral("mnuBelege_Print"));
    connect(m_edit, &QAction::triggered, this, [this] { raiseAction(QStringLiteral("EditBeleg")); });
    connect(m_preview, &QAction::triggered, this, [this] { raiseAction(QStringLiteral("PreviewBeleg")); });
    connect(m_print, &QAction::triggered, this, [this] { raiseAction(QStringLiteral("PrintBeleg")); });

    connect(m_search, &VB::Control::Click, this, [this] { searchFromForm(); });
    connect(m_stopButton, &VB::Control::Click, this, [this] { stop(); });
    connect(m_lookup, &VB::Control::Click, this, [this] { lookupArticle(); });
    for (int i = 0; i < 3; ++i) {
        connect(m_optAddress[i], &VB::Control::Click, this, [this] {
            for (int k = 0; k < 3; ++k)
                if (m_optAddress[k]->Value()) m_adresse = k;
            ignoreErrors([&] { layoutParts(); });
        });
    }
    for (VB::TextBox* box : {m_serial, m_article}) {
        connect(box, &VB::Control::GotFocus, this, [box] {
            box->setSelStart(0);
            box->setSelLength(int(box->Text().size()));
        });
    }
    connect(m_grid, &VB::Control::MouseDown, this,
            [this](short button, short, float x, float y) { gridMouseDown(button, x, y); });
    connect(m_grid, &VB::Control::DblClick, this, [this] { gridDblClick(); });
    connect(this, &VB::Control::KeyDown, this, [this](short& keyCode, short shift) { keyDown(keyCode, shift); });
    connect(this, &VB::Control::KeyPress, this, [this](short& keyAscii) { keyPress(keyAscii); });

    // Creation.
    ignoreErrors([&] { m_sendKeys = kv::createObject(QStringLiteral("KVBSendKeys.KVSendKeys")); });
    const int pictureNumbers[] = {296, 297, 298, 299};  // order, delivery note, invoice, credit note pictures
    kv::ObjectRef pictures;
    ignoreErrors([&] { pictures = kv::createObject(QStringLiteral("KVResPictures.ResourcePictures")); });
    for (int i = 0; i < 4; ++i) {
        const SerialDocumentType& type = serialDocumentTypes()[i];
        ignoreErrors([&] {
            if (pictures) {
                kv::Variant number(pictureNumbers[i]);
                QVector<kv::Variant> args{number};
                m_pictures.insert(type.pictureKey, kv::invoke(pictures.get(), QStringLiteral("GetPicture"), kv::vbMethod, args));
            }
        });
    }
    ignoreErrors([&] {
        if (pictures) {
            QVector<kv::Variant> args{kv::Variant(39)};
            m_lookup->setPicture(kv::invoke(pictures.get(), QStringLiteral("GetPicture"), kv::vbMethod, args));
        }
    });
    ignoreErrors([&] { m_animation->Open(libraryFolder() + QStringLiteral("/SNSearch.avi")); });
    setupResultGrid();
    resize(VB::pixelsX(10700), VB::pixelsY(6000));
}

SNSearch::~SNSearch() {
    m_sendKeys.reset();
    m_dateFrom.reset();
    m_dateTo.reset();
}

QSize SNSearch::defaultSize() const { return {VB::pixelsX(10700), VB::pixelsY(6000)}; }

QWidget* SNSearch::part(const QString& name) const { return findChild<QWidget*>(name); }

void SNSearch::setBelegarten(const QString& types) { m_belegarten = types; }

void SNSearch::setAdresse(int address) {
    m_adresse = address;
    ignoreErrors([&] { layoutParts(); });
}

void SNSearch::setStyle(int style) {
    m_style = style;
    setupResultGrid();
}

void SNSearch::setSession(const kv::ObjectRef& session) {
    m_session = session;
    if (!session) kv::raise(91);
    m_connection = kv::getProperty(session.get(), QStringLiteral("Connection")).toObject();
    m_lookup->setEnabled(true);
}

QList<QWidget*> SNSearch::searchForm() const {
    QList<QWidget*> parts = {m_search,  m_stopButton, m_lblSerial, m_serial, m_shpSerial, m_lblArticle, m_article,
                             m_shpArticle, m_lookup, m_lblFrom,  m_lblTo,  m_lblTypes, m_chkAB,      m_chkLS,
                             m_chkRG,   m_chkGS,   m_lblAddress, m_optAddress[0], m_optAddress[1], m_optAddress[2],
                             m_animation};
    for (const kv::ObjectRef& d : {m_dateFrom, m_dateTo})
        if (auto* w = qobject_cast<QWidget*>(d.get())) parts << w;
    return parts;
}

void SNSearch::setupResultGrid() {
    ignoreErrors([&] {
        m_grid->setVisible_(true);
        m_grid->setCols(8);
        m_grid->setRows(2);
        m_grid->setFixedRows(1);
        m_grid->setFixedCols(0);
        const char* const headers[] = {"", "", "Beleg-Nr.", "Belegdatum", "Auftrag", "Auftrag durch", "Versand an",
                                       "Rechnung an"};
        for (int c = 0; c < 8; ++c) m_grid->setTextMatrix(0, c, QString::fromUtf8(headers[c]));
        m_grid->setRow(1);
        m_grid->setCol(1);
        m_grid->setColSel(7);
    });
    for (QWidget* w : searchForm()) {
        ignoreErrors([&] {
            if (auto* c = qobject_cast<VB::Control*>(w)) c->setVisible_(m_style != 1);
            else w->setProperty("Visible", m_style != 1);
        });
    }
    ignoreErrors([&] { layoutParts(); });
}

void SNSearch::resizeEvent(QResizeEvent* event) {
    VB::UserControl::resizeEvent(event);
    ignoreErrors([&] { layoutParts(); });
}

void SNSearch::layoutParts() {
    const float width = Width(), height = Height();
    if (m_style != 0) {
        m_frame->setTop(0);
    } else {
        m_frame->setTop(3000);
        m_search->setLeft(width - m_search->Width());
        m_stopButton->setLeft(width - m_stopButton->Width());
    }
    m_frame->setLeft(0);
    m_frame->setWidth(width);
    m_frame->setHeight(std::max(0.0f, height - m_frame->Top()));
    m_grid->Move(m_frame->Left() + 16, m_frame->Top() + 16, std::max(0.0f, m_frame->Width() - 32),
                 std::max(0.0f, m_frame->Height() - 32));
    int rest = int(std::lround(m_grid->Width()));
    for (int c = 0; c < 5; ++c) {
        m_grid->setColWidth(c, kFixedWidths[c]);
        rest -= kFixedWidths[c];
    }
    rest = std::max(0, rest - 260);
    const int shown = m_adresse == 1 || m_adresse == 2 ? 5 + m_adresse : 5;
    for (int c = 5; c < 8; ++c) m_grid->setColWidth(c, c == shown ? rest : 0);
}

void SNSearch::searchFromForm() {
    QString types;
    if (m_chkAB->Value() == VB::vbChecked) types += QStringLiteral("; AB");
    if (m_chkLS->Value() == VB::vbChecked) types += QStringLiteral("; LS");
    if (m_chkRG->Value() == VB::vbChecked) types += QStringLiteral("; RG");
    if (m_chkGS->Value() == VB::vbChecked) types += QStringLiteral("; GS");
    m_belegarten = types;
    SearchSN(m_serial->Text(), m_article->Text(), dateValue(m_dateFrom), dateValue(m_dateTo));
}

QString SNSearch::dateValue(const kv::ObjectRef& input) const {
    QString text;
    if (input) {
        ignoreErrors([&] {
            const kv::Variant v = kv::getProperty(input.get(), QStringLiteral("FieldValue"));
            text = v.isNull() || v.isEmpty() ? QString() : v.toString();
        });
    }
    return text;
}

kv::Variant SNSearch::documentPicture(const QString& code) const {
    return m_pictures.value(DocTypePictureKey(code));
}

kv::Variant SNSearch::SearchSN(const QString& SerialNumber, const QString& Artikelnummer, const QString& DatumVon,
                               const QString& DatumBis) {
    if (m_searching) return {};  // a search from an event handler of the running one
    m_searching = true;
    // Window messages are processed after every row: an event handler may
    // remove the control, or unload or delete its form, meanwhile. The search
    // then ends at once and touches nothing of the control.
    const QPointer<SNSearch> alive(this);
    int failure = 0;
    QString failureText;
    auto step = [&](const std::function<void()>& work) {
        try {
            work();
        } catch (const kv::ComError& e) {
            if (!failure) {
                failure = e.number() ? e.number() : -1;
                failureText = e.description();
            }
        } catch (const std::exception& e) {
            if (!failure) {
                failure = -1;
                failureText = QString::fromLocal8Bit(e.what());
            }
        }
    };
    int found = 0;
    step([&] {
        if (m_style != 0) VB::screen().setMousePointer(11);
        else m_animation->Play(-1);
    });
    step([&] {
        m_stopButton->setEnabled(true);
        m_search->setEnabled(false);
    });
    step([&] {
        m_grid->Clear();
        setupResultGrid();
    });
    GridPainting painting(m_grid);
    const auto connection = std::dynamic_pointer_cast<ADODB::Connection>(m_connection);
    const bool dateLimits = !kv::Trim(DatumVon).isEmpty() || !kv::Trim(DatumBis).isEmpty();
    for (const SerialDocumentType& type : serialDocumentTypes()) {
        PumpEvents();
        if (!alive) return {};
        if (SearchesType(m_belegarten, type.code)) {
            const DateStorage storage = dateLimits ? dateStorageOf(connection, type) : DateStorage::Text;
            const SerialSearchConditions conditions =
                BuildSearchConditions(SerialNumber, Artikelnummer, DatumVon, DatumBis, storage);
            auto rows = std::make_shared<ADODB::Recordset>();
            step([&] {
                if (!connection) kv::raise(91, QString(), QStringLiteral("Keine Datenbankverbindung."));
                rows->Open(SearchStatement(type, conditions), connection, ADODB::adOpenKeyset, ADODB::adLockReadOnly);
            });
            if (rows->State() != ADODB::adStateClosed) {
                while (!failure && !m_stop && !rows->isEOF()) {
                    SerialSearchRow row;
                    step([&] { row = ReadSearchRow(*rows, type.code); });
                    if (failure) break;
                    step([&] {
                        insertResultRow(row.code, row.number, row.date, row.order, row.orderedBy, row.shipTo,
                                        row.billTo);
                    });
                    if (!alive) return {};
                    ++found;
                    painting.rowAdded();
                    if (!alive) return {};
                    step([&] { rows->MoveNext(); });
                }
                step([&] { rows->Close(); });
            }
        }
        if (failure || m_stop) break;
    }
    painting.end();
    // The end runs whatever happened before.
    ignoreErrors([&] {
        m_grid->setRow(1);
        m_grid->setCol(1);
        m_grid->setColSel(7);
    });
    ignoreErrors([&] {
        if (m_grid->Rows() > 2) m_grid->RemoveItem(m_grid->Rows() - 1);
    });
    m_stop = false;
    ignoreErrors([&] {
        m_search->setEnabled(true);
        m_stopButton->setEnabled(false);
    });
    ignoreErrors([&] {
        if (m_style != 0) VB::screen().setMousePointer(0);
        else m_animation->Stop();
    });
    m_searching = false;
    if (failure) {
        kv::MsgBox(QStringLiteral("Die Suche ist fehlgeschlagen.\n") + failureText, kv::vbExclamation, kTitle);
        if (alive) ignoreErrors([&] { m_serial->SetFocus(); });
    } else if (found < 1) {
        kv::MsgBox(QStringLiteral("Suche abgeschlossen. Es wurden keine Belege gefunden."), kv::vbInformation, kTitle);
        if (alive) ignoreErrors([&] { m_serial->SetFocus(); });
    } else {
        ignoreErrors([&] { m_grid->SetFocus(); });
    }
    return {};
}

void SNSearch::insertResultRow(const QString& code, const QString& number, const QString& date, const QString& order,
                               const QString& orderedBy, const QString& shipTo, const QString& billTo) {
    const QString key = ResultSortKey(code, number, date);
    // The rows found so far are in order, the empty last row after them: the
    // new row goes before the first one that is empty or sorts after it.
    int low = 1, high = m_grid->Rows();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const QString text = m_grid->TextMatrix(middle, 0);
        if (text.isEmpty() || text > key) high = middle;
        else low = middle + 1;
    }
    const int place = low < m_grid->Rows() ? low : -1;
    if (place > 0) {
        m_grid->AddItem(key, kv::Variant(place));
        m_grid->setRow(place);
        m_grid->setCol(1);
        m_grid->setCellPicture(documentPicture(code));
        const QString cells[] = {number, ShownDocumentDate(date), order, orderedBy, shipTo, billTo};
        for (int c = 2; c < 8; ++c) {
            m_grid->setCol(c);
            m_grid->setCellAlignment(0);
            m_grid->setTextMatrix(place, c, cells[c - 2]);
        }
    }
    PumpEvents();
}

kv::Variant SNSearch::GetDataPart(const kv::Variant& FeldNr, const kv::Variant& Text, const kv::Variant& Trenner,
                                  const kv::Variant& TextKZ) {
    return kvBasCtl::GetDataPart(FeldNr, Text, Trenner, TextKZ);
}

QString SNSearch::currentRowCode() const {
    const QString key = m_grid->TextMatrix(m_grid->Row(), 0);
    const kv::Variant rank = kvBasCtl::GetDataPart(2, key, QStringLiteral("¦"), QString());
    int number = 0;
    ignoreErrors([&] { number = int(rank.toDouble()); });
    return DocTypeFromRank(number);
}

kv::Variant SNSearch::currentRowData() const {
    // The document number as the document has it: "012" or "24E3" read as
    // numbers would name another document.
    const QString key = m_grid->TextMatrix(m_grid->Row(), 0);
    return kv::Variant(currentRowCode() + u'¦' + key.section(u'¦', 2, 2));
}

void SNSearch::raiseAction(const QString& action) {
    QString name = action;
    kv::Variant data = currentRowData();
    emit Action(name, data);
}

void SNSearch::showResultMenu(const QPoint& globalPos) {
    const QString code = currentRowCode();
    const bool order = code == QLatin1String("AB");
    const bool document = code == QLatin1String("LS") || code == QLatin1String("RG") || code == QLatin1String("GS");
    m_edit->setEnabled(order);
    m_preview->setEnabled(document);
    m_print->setEnabled(document);
    m_menu->setDefaultAction(order ? m_edit : document ? m_preview : nullptr);
    if (VB::popupMenusWait()) m_menu->exec(globalPos);
    else m_menu->popup(globalPos);
}

void SNSearch::gridMouseDown(short button, float, float) {
    if (button != 2) return;
    ignoreErrors([&] {
        const int row = m_grid->MouseRow();
        if (row >= 1) {
            m_grid->setRow(row);
            m_grid->setCol(1);
            m_grid->setColSel(7);
        }
    });
    ignoreErrors([&] { m_grid->SetFocus(); });
    ignoreErrors([&] { showResultMenu(QCursor::pos()); });
}

void SNSearch::gridDblClick() {
    const QString code = currentRowCode();
    if (code == QLatin1String("AB")) raiseAction(QStringLiteral("EditBeleg"));
    else if (code == QLatin1String("LS") || code == QLatin1String("RG") || code == QLatin1String("GS"))
        raiseAction(QStringLiteral("PreviewBeleg"));
}

void SNSearch::keyDown(short& keyCode, short shift) {
    if (shift != 0) return;
    if (keyCode == KeyF9) {
        if (m_search->Visible() && m_search->isEnabled()) searchFromForm();
    } else if (keyCode == KeyF4 && m_article->hasFocus()) {
        lookupArticle();
    }
}

void SNSearch::keyPress(short& keyAscii) {
    if (keyAscii != 13) return;
    QWidget* focus = QApplication::focusWidget();
    VB::ControlEvents* control = focus ? VB::controlOf(focus) : nullptr;
    if (control && control->controlWidget()->property("MultiLine").toBool()) return;
    keyAscii = 0;
    if (m_sendKeys)
        ignoreErrors([&] {
            kv::callMethod(m_sendKeys.get(), QStringLiteral("SendKeys2"), {QStringLiteral("{Tab}"), true});
        });
}

void SNSearch::lookupArticle() {
    ignoreErrors([&] { m_article->SetFocus(); });
    QString article;
    ignoreErrors([&] {
        kv::ObjectRef info = kv::createObject(QStringLiteral("Vindral.AuskunftObject"));
        kv::ObjectRef items = kv::getProperty(info.get(), QStringLiteral("PopupItems")).toObject();
        kv::callMethod(items.get(), QStringLiteral("Add"),
                       {QStringLiteral("Take"), QStringLiteral("Über&nehmen"), 0, false, true, true, true});
        kv::setProperty(info.get(), QStringLiteral("TreeSearch"), QStringLiteral("Artikelauskunft"));
        QVector<kv::Variant> args{kv::Variant(m_session), QStringLiteral("AUSK_Artikelauskunft"),
                                  QStringLiteral("Artikelauskunft"), QStringLiteral("Artikelauskunft")};
        kv::invoke(info.get(), QStringLiteral("Show"), kv::vbMethod, args);
        if (kv::getProperty(info.get(), QStringLiteral("Result")).toLong() == 1)
            article = kv::callMethod(info.get(), QStringLiteral("ResultDataItems"), {QStringLiteral("Artikelnummer")})
                          .toString();
    });
    if (article.isEmpty()) return;
    m_article->setText(article);
    m_article->setSelStart(0);
    m_article->setSelLength(int(article.size()));
}

void SNSearch::initProperties() {
    setupResultGrid();
    VB::UserControl::initProperties();
}

void SNSearch::readProperties(kv::PropertyBag& bag) {
    ignoreErrors([&] { m_belegarten = bag.ReadProperty(QStringLiteral("Belegarten"), QString()).toString(); });
    ignoreErrors([&] { m_adresse = bag.ReadProperty(QStringLiteral("Adresse"), QStringLiteral("0")).toLong(); });
    ignoreErrors([&] { m_style = bag.ReadProperty(QStringLiteral("Style"), QStringLiteral("0")).toLong(); });
    setupResultGrid();
    VB::UserControl::readProperties(bag);
}

void SNSearch::writeProperties(kv::PropertyBag& bag) {
    ignoreErrors([&] { bag.WriteProperty(QStringLiteral("Belegarten"), m_belegarten, QString()); });
    ignoreErrors(
        [&] { bag.WriteProperty(QStringLiteral("Adresse"), QString::number(m_adresse), QStringLiteral("0")); });
    ignoreErrors([&] { bag.WriteProperty(QStringLiteral("Style"), QString::number(m_style), QStringLiteral("0")); });
    VB::UserControl::writeProperties(bag);
}

}  // namespace kvBasCtl
