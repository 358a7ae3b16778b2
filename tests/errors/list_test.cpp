// The error list of a thread and the rendering of its entries.

#include "ErrorTestSupport.h"

#include "core/KVComponentErrors.h"
#include "resources/KVModResources.h"

#include <thread>

using namespace KVHError;
using errtest::err;

namespace {

class ErrorList : public errtest::ErrorTest {};

}  // namespace

TEST_F(ErrorList, TextEntryRendersAsDialogTextGridRowAndLogLine) {
    err().KVErr(QStringLiteral("Text"));
    EXPECT_TRUE(err().KVIsError());
    EXPECT_EQ(err().KVErrCount(), 1);
    const auto e = entry(1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ErrorType(), ERR_NORMAL);
    EXPECT_TRUE(e->ErrorSource().isMissing());
    EXPECT_EQ(e->SysErrNumber(), 0);
    EXPECT_EQ(e->GetErrLine(), QStringLiteral("Fehler\tText\t\t\t\t"));
    EXPECT_EQ(e->GetErrText(), QStringLiteral("Text\r\n"));
    EXPECT_EQ(e->GetLogErrLine(), QStringLiteral("Dienstag, 5. März 2024;Fehler;Text;;;;"));
    EXPECT_EQ(e->GetErrStyleStr(), 48);
}

TEST_F(ErrorList, EntryWithModuleAndSystemError) {
    kv::Err().set(kv::ComError(kv::componentError(5), QStringLiteral("KVBAdo"), QStringLiteral("Verbindung fehlt")));
    err().KVErr(QStringLiteral("Speichern fehlgeschlagen"), int32_t(ERR_WARNING), int32_t(2));
    const auto e = entry(1);
    const QString module = kv::globalInstance<KVHModResources::KVModResources>().M(2);
    EXPECT_EQ(e->GetErrText(), QStringLiteral("Speichern fehlgeschlagen\r\n in Modul: ") + module +
                                   QStringLiteral("\r\n\r\nSystemfehler-Nr: 5 in Modul: KVBAdo\r\n"
                                                  "Beschreibung: Verbindung fehlt"));
    EXPECT_EQ(e->GetErrLine(), QStringLiteral("Warnung\tSpeichern fehlgeschlagen\t") + module +
                                   QStringLiteral("\t5\tKVBAdo\tVerbindung fehlt"));
    EXPECT_EQ(kv::Err().Number, kv::componentError(5)) << "the pending error stays";
}

TEST_F(ErrorList, MessagesAndOriginsByNumber) {
    KVErrDescription d;
    struct Case {
        const char* what;
        kv::Variant message;
        QString expected;
        bool empty;
    } cases[] = {
        {"Long id", int32_t(6003), QStringLiteral("&Mehr"), false},
        {"Long id without text", int32_t(99999), QString(), false},
        {"16-bit integer is no id", int16_t(6003), QString(), true},
        {"Double is no id", 6003.0, QString(), true},
        {"Empty", kv::Variant(), QString(), true},
        {"Null", kv::Variant::null(), QString(), true},
        {"left out", kv::Variant::missing(), QString(), true},
        {"text as is", QStringLiteral("6003"), QStringLiteral("6003"), false},
    };
    for (const auto& c : cases) {
        const kv::Variant text = d.GetErrStr(c.message);
        EXPECT_EQ(text.isEmpty(), c.empty) << c.what;
        EXPECT_EQ(text.toString(), c.expected) << c.what;
    }
    EXPECT_EQ(d.GetErrStrModule(int32_t(1)).toString(), QStringLiteral("Resource-String (1) nicht gefunden"));
    EXPECT_EQ(d.GetErrStrModule(int32_t(2306)).toString(), QStringLiteral("Resource-String (2306) nicht gefunden"));
    EXPECT_TRUE(d.GetErrStrModule(int16_t(2)).isEmpty());

    // An origin without a module name reads the same in text, row and log.
    err().KVErr(QStringLiteral("x"), kv::Variant::missing(), int32_t(1));
    const auto e = entry(1);
    EXPECT_TRUE(e->GetErrText().contains(QStringLiteral(" in Modul: Resource-String (1) nicht gefunden")));
    EXPECT_EQ(e->GetErrLine().split(QLatin1Char('\t')).at(2), QStringLiteral("Resource-String (1) nicht gefunden"));
    EXPECT_TRUE(logLines().value(0).contains(";Resource-String (1) nicht gefunden;"));
}

TEST_F(ErrorList, PendingRunTimeErrorNumbers) {
    const std::pair<int32_t, int32_t> cases[] = {
        {kv::componentError(5), 5},
        {kv::componentError(65534), 65534},
        {kv::componentError(65535), kv::componentError(65535)},
        {kv::vbObjectError, kv::vbObjectError},
        {91, 91},
        {int32_t(0x80004005u), int32_t(0x80004005u)},
    };
    for (const auto& [pending, stored] : cases) {
        kv::Err().set(kv::ComError(pending, QStringLiteral("Quelle"), QStringLiteral("Beschreibung")));
        err().KVErr(QStringLiteral("x"));
        EXPECT_EQ(entry(1)->SysErrNumber(), stored) << pending;
        EXPECT_EQ(entry(1)->SysErrSource(), QStringLiteral("Quelle"));
        EXPECT_EQ(entry(1)->SysErrDesc(), QStringLiteral("Beschreibung"));
    }
    kv::Err().Clear();
    err().KVErr(QStringLiteral("ohne"));
    EXPECT_EQ(entry(1)->SysErrNumber(), 0);
    EXPECT_EQ(entry(1)->SysErrSource(), QString());
}

TEST_F(ErrorList, NewestFirstWithStableKeys) {
    err().KVErr(QStringLiteral("erster"));
    err().KVErr(QStringLiteral("zweiter"));
    const auto& list = *threadState().errors;
    EXPECT_EQ(entry(1)->messageText(), QStringLiteral("zweiter"));
    EXPECT_EQ(entry(2)->messageText(), QStringLiteral("erster"));
    EXPECT_EQ(entryByKey(list, QStringLiteral("1")), entry(1));
    EXPECT_EQ(entryByKey(list, QStringLiteral("0")), entry(2));

    const auto held = entry(1);
    err().KVClearError();
    EXPECT_FALSE(err().KVIsError());
    EXPECT_EQ(held->messageText(), QStringLiteral("zweiter")) << "a held entry outlives the clear";
    err().KVErr(QStringLiteral("dritter"));
    EXPECT_EQ(entryByKey(*threadState().errors, QStringLiteral("0")), entry(1));
}

TEST_F(ErrorList, ComponentErrorsBySeverity) {
    KVHCore::KVComponentErrors records;
    // Severity -> kind, in the collection's order; the last comes first.
    const std::pair<int32_t, int32_t> severities[] = {
        {1, ERR_INFORMATION}, {4, ERR_NORMAL}, {5, ERR_PGMCLOSE}, {2, ERR_WARNING},
        {3, ERR_NORMAL},      {6, ERR_QUESTION}, {0, ERR_WARNING}, {7, ERR_WARNING},
    };
    int n = 0;
    for (const auto& [severity, kind] : severities)
        records.add(severity, kv::componentError(100 + n++), QStringLiteral("Quelle%1").arg(severity),
                    QStringLiteral("Text %1").arg(severity), QStringLiteral("hilfe.chm"), 7);
    kv::Err().set(kv::ComError(91, QStringLiteral("x"), QStringLiteral("y")));  // not looked at
    err().KVComponentErr(records);
    ASSERT_EQ(err().KVErrCount(), 8);
    for (int i = 0; i < 8; ++i) {
        const auto e = entry(8 - i);
        EXPECT_EQ(e->ErrorType(), severities[i].second) << i;
        EXPECT_EQ(e->Error().toString(), QStringLiteral("Text %1").arg(severities[i].first));
        EXPECT_EQ(e->ErrorSource().toString(), QStringLiteral("Quelle%1").arg(severities[i].first));
        EXPECT_EQ(e->SysErrNumber(), kv::componentError(100 + i)) << "the record's number unchanged";
        EXPECT_EQ(e->SysErrDesc(), QStringLiteral("Text %1").arg(severities[i].first));
    }
    EXPECT_EQ(logLines().size(), 8);

    err().KVClearError();
    KVHCore::KVComponentErrors empty;
    err().KVComponentErr(empty);
    EXPECT_EQ(err().KVErrCount(), 0);
}

TEST_F(ErrorList, ComponentErrorsNeedACollection) {
    kv::Variant nothing{kv::ObjectRef()};
    kv::Variant text{QStringLiteral("keine")};
    kv::Variant other{kv::ObjectRef(std::make_shared<KVErrDescription>())};
    EXPECT_COM_ERROR(err().KVComponentErr(nothing), 91);
    EXPECT_COM_ERROR(err().KVComponentErr(text), 13);
    EXPECT_COM_ERROR(err().KVComponentErr(other), 13);
    EXPECT_EQ(err().KVErrCount(), 0);
}

TEST_F(ErrorList, LateBoundAndSharedByAllObjectsOfAThread) {
    kv::ObjectRef a = kv::createObject(QStringLiteral("KVHError.KVError"));
    kv::ObjectRef b = kv::createObject(QStringLiteral("KVHError.KVError"));
    ASSERT_TRUE(a && b);
    kv::callMethod(a.get(), QStringLiteral("KVErr"), {QStringLiteral("von a"), int32_t(ERR_WARNING)});
    kv::callMethod(b.get(), QStringLiteral("KVErr"), {int32_t(6004), kv::Variant::missing(), QStringLiteral("modB")});
    EXPECT_EQ(kv::callMethod(a.get(), QStringLiteral("KVErrCount")).toLong(), 2);
    EXPECT_EQ(err().KVErrCount(), 2);
    EXPECT_EQ(entry(1)->messageText(), QStringLiteral("&OK"));
    EXPECT_EQ(entry(1)->ErrorType(), ERR_NORMAL);
    EXPECT_EQ(entry(2)->ErrorType(), ERR_WARNING);
    EXPECT_EQ(kv::getProperty(a.get(), QStringLiteral("KVError")).qobject(), a.get());
    kv::setProperty(b.get(), QStringLiteral("KVLogfile"), QStringLiteral("anders.log"));
    EXPECT_EQ(err().KVLogfile(), QStringLiteral("anders.log"));

    kv::ObjectRef d = kv::createObject(QStringLiteral("KVHError.KVErrDescription"));
    kv::setProperty(d.get(), QStringLiteral("Error"), int32_t(6009));
    EXPECT_EQ(kv::callMethod(d.get(), QStringLiteral("GetErrLine")).toString(), QStringLiteral("Warnung\t&Ja\t\t\t\t"));

    // Another thread has a list of its own.
    // A thread that cannot show the dialog keeps its errors and answers 0.
    int otherCount = -1, otherAnswer = -1, otherAfter = -1;
    std::thread t([&] {
        auto& own = kv::globalInstance<KVError>();
        own.KVErrInitLogging(QString(), 0, OPEN_APPEND);
        otherCount = own.KVErrCount();
        own.KVErr(QStringLiteral("anderer Thread"));
        otherAnswer = own.KVErrShow(QStringLiteral("ohne Dialog"));
        otherAfter = own.KVErrCount();
    });
    t.join();
    EXPECT_EQ(otherCount, 0);
    EXPECT_EQ(otherAnswer, 0);
    EXPECT_EQ(otherAfter, 2);
    EXPECT_EQ(err().KVErrCount(), 2);
    a.reset();  // ends without an event loop: the errors stay
    EXPECT_EQ(err().KVErrCount(), 2);
}
