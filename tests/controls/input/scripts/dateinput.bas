' A date input of each kind: typed text, Tab, the stored value.
Set other = CreateObject("VB.TextBox")
Set d = CreateObject("kvBasCtl.DateInput")
d.SetFocus
SendKeys "1.3.24{TAB}"
Print d.FieldValue
Print d.OldValue
Set m = CreateObject("kvBasCtl.DateInput")
m.DateType = 1
m.SetFocus
SendKeys "3.25{TAB}"
Print m.FieldValue
Set w = CreateObject("kvBasCtl.DateInput")
w.DateType = 2
w.SetFocus
SendKeys "53.26{TAB}"
Print w.FieldValue
