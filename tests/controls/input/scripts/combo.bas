' a lookup combo of countries on the demo database: value, text, list by keys
Set cn = CreateObject("ADODB.Connection")
cn.Open DemoDatabase
Set c = CreateObject("kvBasCtl.kvCombo")
Trace c
c.RowSourceType = 5
Set c.Connection = cn
c.FieldValue = "CH"
Print c.TextValue
Print c.Column(0)
c.SetFocus
SendKeys "{F4}"
SendKeys "{DOWN}"
SendKeys "{ENTER}"
Print c.FieldValue
c.SetFocus
SendKeys "{F4}"
SendKeys "{UP}"
SendKeys "{ENTER}"
Print c.FieldValue
Print c.TextValue
