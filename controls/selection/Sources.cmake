list(APPEND KVBASCTL_SOURCES
  selection/SelectionData.h selection/SelectionData.cpp
  selection/SelectionFields.h selection/SelectionFieldsTesting.h selection/SelectionFields.cpp
  selection/FieldPropertiesDialog_p.h selection/FieldPropertiesDialog.cpp
  selection/FieldOrderDialog_p.h selection/FieldOrderDialog.cpp
  selection/DialogParts_p.h
  selection/Gallery.cpp)
