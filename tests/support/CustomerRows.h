#pragma once
// The customer rows that the data pump's tests and benchmark copy: a Jet
// table Kunden (Nr, Name, PLZ, Umsatz) filled with `rows` rows through a
// prepared command in one transaction. Header-only, for tests and benchmarks.

#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Parameter.h"

namespace kvtest {

inline void fillCustomers(const std::shared_ptr<ADODB::Connection>& jet, int rows) {
    jet->Execute("CREATE TABLE Kunden (Nr LONG, Name TEXT(50), PLZ TEXT(5), Umsatz DOUBLE)");
    auto insert = std::make_shared<ADODB::Command>();
    insert->setActiveConnection(jet);
    insert->setCommandText(QStringLiteral("INSERT INTO Kunden (Nr, Name, PLZ, Umsatz) VALUES (?, ?, ?, ?)"));
    insert->setPrepared(true);
    auto params = insert->Parameters();
    params->Append(insert->createParameter("Nr", ADODB::adInteger));
    params->Append(insert->createParameter("Name", ADODB::adVarWChar, ADODB::adParamInput, 50));
    params->Append(insert->createParameter("PLZ", ADODB::adVarWChar, ADODB::adParamInput, 5));
    params->Append(insert->createParameter("Umsatz", ADODB::adDouble));
    jet->BeginTrans();
    for (int k = 1; k <= rows; ++k) {
        params->at(0)->setValue(kv::Variant(int32_t(k)));
        params->at(1)->setValue(kv::Variant(QStringLiteral("Kunde %1").arg(k)));
        params->at(2)->setValue(kv::Variant(QStringLiteral("0%1").arg(1000 + k % 9000)));
        params->at(3)->setValue(kv::Variant(k * 0.5));
        int affected = 0;
        insert->Execute(affected, kv::Variant::missing(), ADODB::adExecuteNoRecords);
    }
    jet->CommitTrans();
}

}  // namespace kvtest
