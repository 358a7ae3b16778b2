' The administration class on a local server made for the run.
Set kv = CreateObject("KVBSql7Uti.KVSQLDMO")
kv.Connect "kvhost", "kvadmin", "Host-Test-Pw1"
Print kv.servername
kv.ExecuteQuery "CREATE DATABASE Lager", "master"
Set dbs = kv.DatabaseList
Print dbs.Count
Print dbs(dbs.Count)
Print kv.DBExists("Lager")
Print kv.GetDB("Lager").Name
