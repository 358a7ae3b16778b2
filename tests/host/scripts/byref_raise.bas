' A member that sets its by-reference outputs and then raises: the caller's
' variables take the outputs all the same.
On Error Resume Next
Set s = CreateObject("KVHCore.KVStringFunctions")
a = "alt"
b = "alt"
s.SplitText "Text", a, b, 1, -1
Print "[" & a & "][" & b & "]"; Err.Number
