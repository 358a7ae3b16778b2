' the address folder of a demo customer: its documents list
Set cn = CreateObject("ADODB.Connection")
cn.Open DemoDatabase
Set p = CreateObject("kvBasCtl.Portfolio")
Set p.Connection = cn
p.Username = "Standard"
p.Adressart = "K"
p.Adressnummer = "10001"
p.Belegarten = "AN,AB,LS,RG,GS"
p.RequeryData
Print p.MSHFlexGrid1.DataSource.RecordCount
