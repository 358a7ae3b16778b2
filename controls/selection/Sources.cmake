list(APPEND KVBASCTL_SOURCES
  selection/SelectionData.h selection/SelectionData.cpp
  selection/SelectionFields.h selection/SelectionFieldsTesting.h selection/SelectionFields.cpp
  selection/FieldPropertiesDialog.h selection/FieldPropertiesDialog.cpp
  selection/FieldOrderDialog.h selection/FieldOrderDialog.cpp
  selection/DialogParts.h
  selection/Gallery.cpp)
