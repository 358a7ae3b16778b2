Set s = CreateObject("SQLDMO.SQLServer")
s.Connect "dmohost", "kvadmin", "Host-Test-Pw1"
Print s.TrueName
Print s.Databases.Count
Print s.Databases("msdb").Name
s.DisConnect
