' the serial-number search over the demo documents: one serial number,
' its documents as rows of the result grid, under one header row
Set cn = CreateObject("ADODB.Connection")
cn.Open DemoDatabase
Set s = CreateObject("kvBasCtl.SNSearch")
Set s.Connection = cn
s.Belegarten = "AB,LS,RG,GS"
s.SearchSN "SN4711"
Print s.MSHFlexGrid1.Rows
