Set e = CreateObject("KVHError.KVError")
Answer vbOK
e.KVErr "Die Datei fehlt."
Print "fertig"
