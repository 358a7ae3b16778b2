list(APPEND KVBASCTL_SOURCES
  folder/FolderStatements.h folder/FolderStatements.cpp
  folder/FolderFiles.h folder/FolderFiles.cpp
  folder/Portfolio.h folder/Portfolio.cpp
  folder/PortfolioGallery.cpp)
list(APPEND KVBASCTL_SOURCES
  folder/KeywordSupport.h
  folder/KeywordList.h folder/KeywordList.cpp
  folder/KeywordPicker.h folder/KeywordPicker.cpp
  folder/Keywords.h folder/Keywords.cpp
  folder/SerialSearchQuery.h folder/SerialSearchQuery.cpp
  folder/SerialSearch.h folder/SerialSearch.cpp)
list(APPEND KVBASCTL_SOURCES
  folder/KeywordGallery.cpp folder/SerialSearchGallery.cpp)
