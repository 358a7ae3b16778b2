Set conv = CreateObject("KVSQLConv3.KVSQLConv")
Print conv.InitConv("update", "upd", "fehlt", "kvadmin", "pw", "Anna")
