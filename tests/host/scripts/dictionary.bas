Set d = CreateObject("Scripting.Dictionary")
d.Add "k", 12
Print d("k")
