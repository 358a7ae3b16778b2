list(APPEND KVBASCTL_SOURCES
  input/ProgressBar.h input/ProgressBar.cpp
  input/Frame.h input/Frame.cpp
  input/LookupCombo.h input/LookupCombo.cpp
  input/UpDown.h input/UpDown.cpp
  input/UpDownBox.h input/UpDownBox.cpp
  input/Gallery.cpp)
