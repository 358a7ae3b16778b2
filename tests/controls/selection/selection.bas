' the selection fields of a demo customer: load, print, type into one, save
Set cn = CreateObject("ADOX.Catalog").Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=@DB@;")
cn.Execute "CREATE TABLE SelectionFields (ReferenceType TEXT(3) NOT NULL, FieldID LONG NOT NULL, FieldType LONG, FieldAlias TEXT(50), NumberFormat TEXT(50), DefaultValue TEXT(255), LimitToList YESNO, BeginGroup YESNO, GroupTitle TEXT(50), Filter LONG, TabIndex LONG, CONSTRAINT PK_SelectionFields PRIMARY KEY (ReferenceType, FieldID))"
cn.Execute "INSERT INTO SelectionFields VALUES ('KUN', 0, 0, 'Branche', NULL, NULL, True, True, 'Allgemein', 0, 1)"
cn.Execute "INSERT INTO SelectionFields VALUES ('KUN', 1, 2, 'Kunde seit', NULL, NULL, False, False, NULL, 0, 2)"
cn.Execute "INSERT INTO SelectionFields VALUES ('KUN', 64, 1, 'Jahresumsatz', '#,##0.00', '0', False, True, 'Vertrieb', 1, 3)"
cn.Execute "CREATE TABLE SelectionListValues (ReferenceType TEXT(3) NOT NULL, FieldID LONG NOT NULL, ListValue TEXT(255))"
cn.Execute "CREATE TABLE SelectionValuesKUN (ReferenceID TEXT(20) NOT NULL, Selection0 TEXT(255), Selection1 TEXT(255), Selection64 DOUBLE, CONSTRAINT PK_SelectionValuesKUN PRIMARY KEY (ReferenceID))"
cn.Execute "INSERT INTO SelectionValuesKUN VALUES ('10001', 'Bauunternehmen', '20150301', 125000.5)"
Set sf = CreateObject("kvBasCtl.SelectionFields")
sf.Hold True
Set sf.Connection = cn
sf.SelFldsSource = 0
sf.Hold False
sf.LoadData "10001"
Print sf.FieldCount
Print sf.FieldText(0)
Print sf.FieldText(1)
Print sf.FieldText(2)
sf.SetFieldText 2, "1.234,5"
Print sf.IsDirty
sf.SaveData
Print sf.IsDirty
Set rs = cn.Execute("SELECT Selection64 FROM SelectionValuesKUN WHERE ReferenceID = '10001'")
Print rs("Selection64")
