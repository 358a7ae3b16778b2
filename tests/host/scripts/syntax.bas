Print 1
Print (
