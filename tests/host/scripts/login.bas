' the login dialog, answered by the statements after it
Set dlg = CreateObject("KVBLogin2000.KVLogin2000")
dlg.ApplicationName = "KVDemo"
dlg.LoginModus = 0
dlg.DB = "beispielSQL"
dlg.Server = "(local)"
result = dlg.ShowDlg()
Set f = Screen.ActiveForm
Print f.Caption
f.txtUser.Text = "Meier"
f.txtPassword.Text = "Geheim 1 "
Click f.CmdOK
Print result
Print dlg.User
Print dlg.Password
