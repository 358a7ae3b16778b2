anrede = "Grüße Müller"
Print anrede & ": " & Len("äöüÄ€") & " €"
