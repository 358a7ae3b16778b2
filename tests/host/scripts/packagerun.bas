' A package of one data pump from a Jet file into a database of a local
' server, run by the package runner: the row the server refuses goes to the
' exception file, the other rows arrive, and the run reports the failure.
Set cat = CreateObject("ADOX.Catalog")
Set jet = cat.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=alt.mdb")
jet.Execute "CREATE TABLE Artikel (Nr LONG, Bezeichnung TEXT(50))"
For i = 1 To 5
  If i = 3 Then name = "Null" Else name = "'Artikel " & i & "'"
  jet.Execute "INSERT INTO Artikel VALUES (" & i & ", " & name & ")"
Next
jet.Close
Set kv = CreateObject("KVBSql7Uti.KVSQLDMO")
kv.Connect "dtshost", "kvadmin", "Host-Test-Pw1"
kv.ExecuteQuery "CREATE DATABASE Neu", "master"
kv.ExecuteQuery "CREATE TABLE Artikel (Nr int NOT NULL, Bezeichnung nvarchar(50) NOT NULL)", "Neu"
' the package as a design tool leaves it: connection 1 the old Jet file,
' connection 2 the old server, one pump between them
Set p = CreateObject("DTS.Package")
p.Name = "Umzug"
Set c = p.Connections.New("Microsoft.Jet.OLEDB.4.0")
c.ID = 1
c.DataSource = "nirgends.mdb"
p.Connections.Add c
Set c = p.Connections.New("SQLOLEDB.1")
c.ID = 2
c.DataSource = "AltServer"
p.Connections.Add c
Set t = p.Tasks.New("DTSDataPumpTask")
t.Name = "ArtikelPumpe"
Set pump = t.CustomTask
pump.SourceConnectionID = 1
pump.SourceObjectName = "Artikel"
pump.DestinationConnectionID = 2
pump.DestinationObjectName = "[Alt].[dbo].[Artikel]"
p.Tasks.Add t
Set s = p.Steps.New
s.Name = "Schritt Artikel"
s.TaskName = "ArtikelPumpe"
p.Steps.Add s
p.SaveToStorageFile "pakete.dts"
' with the progress window and the error report, answered by Answer;
' RunPackage returns once the package has run: its window stays open with
' its close button, and every row has arrived
Set r = CreateObject("KVBSql7Uti.DTSRunner")
r.SetConnectionProperties "Quelle1", "", "alt.mdb", "", ""
r.SetConnectionProperties "Ziel2", "dtshost", "Neu", "kvadmin", "Host-Test-Pw1"
r.CommitRows = 100
r.TaskLog = "import.log"
r.PackageLog = "paket.log"
Answer vbOK
r.RunPackage "Umzug", "pakete.dts", Nothing
Set w = Screen.ActiveForm
Print w.Name; " "; r.Success
' every other row arrived
Set cn = CreateObject("ADODB.Connection")
cn.Open "Provider=SQLOLEDB.1;Data Source=dtshost;Initial Catalog=Neu;User ID=kvadmin;Password=Host-Test-Pw1"
Print cn.Execute("SELECT COUNT(*) FROM Artikel")(0)
cn.Execute "DELETE FROM Artikel"
' in batch mode the result is left in StatusDesc, no message
Set b = CreateObject("KVBSql7Uti.DTSRunner")
b.SetConnectionProperties "Quelle1", "", "alt.mdb", "", ""
b.SetConnectionProperties "Ziel2", "dtshost", "Neu", "kvadmin", "Host-Test-Pw1"
b.CommitRows = 100
b.TaskLog = "import.log"
b.BatchMode = True
b.RunPackage "Umzug", "pakete.dts", Nothing
Print b.Success
Print b.StatusDesc
Print cn.Execute("SELECT COUNT(*) FROM Artikel")(0)
