list(APPEND KVBASCTL_SOURCES
  input/DateRules.h input/DateRules.cpp
  input/CalendarPopup.h input/CalendarPopup.cpp
  input/DateInput.h input/DateInput.cpp
  input/DateInputGallery.cpp
  input/SearchCombo.h input/SearchCombo.cpp
  input/SearchComboGallery.cpp)
