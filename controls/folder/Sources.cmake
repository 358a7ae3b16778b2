list(APPEND KVBASCTL_SOURCES
  folder/FolderStatements.h folder/FolderStatements.cpp
  folder/FolderFiles.h folder/FolderFiles.cpp
  folder/Portfolio.h folder/Portfolio.cpp
  folder/PortfolioGallery.cpp)
