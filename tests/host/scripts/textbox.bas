Set t = CreateObject("VB.TextBox")
Trace t
t.SetFocus
SendKeys "ab"
Print t.Text
