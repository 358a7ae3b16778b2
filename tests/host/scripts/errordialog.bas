Set e = CreateObject("KVHError.KVError")
Answer vbNo
Print e.KVErrShow("Die Datei fehlt.", , , vbYesNo)
Print e.KVErrShow("Zuletzt.")
