' A search combo on the demo database: typed text, the
' pause, the results stepped through with Down and one taken with Enter.
Set other = CreateObject("VB.TextBox")
Set cn = CreateObject("ADODB.Connection")
cn.Open DemoDatabase
Set c = CreateObject("kvBasCtl.kvSearchCombo")
c.RowSourceType = 8
Set c.Connection = cn
c.SetFocus
SendKeys "er"
Wait 800
SendKeys "{DOWN}"
Print c.TextValue
SendKeys "{DOWN}"
Print c.TextValue
SendKeys "{ENTER}"
Print c.FieldValue
