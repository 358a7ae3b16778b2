list(APPEND KVBASCTL_SOURCES
  input/ProgressBar.h input/ProgressBar.cpp
  input/Frame.h input/Frame.cpp
  input/LookupCombo.h input/LookupCombo_p.h input/LookupComboTesting.h input/LookupCombo.cpp
  input/UpDown.h input/UpDown.cpp
  input/UpDownBox.h input/UpDownBox.cpp
  input/Gallery.cpp
  input/DateRules.h input/DateRules.cpp
  input/CalendarPopup_p.h input/CalendarPopup.cpp
  input/DateInput.h input/DateInputTesting.h input/DateInput.cpp
  input/DateInputGallery.cpp
  input/SearchCombo.h input/SearchComboTesting.h input/SearchCombo.cpp
  input/SearchComboGallery.cpp)
