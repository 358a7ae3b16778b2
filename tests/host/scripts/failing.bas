Print 1
Set x = CreateObject("No.Such")
Print 2
