list(APPEND KVBASCTL_SOURCES
  folder/FolderStatements_p.h folder/FolderStatements.cpp
  folder/FolderFiles_p.h folder/FolderFiles.cpp
  folder/Portfolio.h folder/PortfolioTesting.h folder/Portfolio.cpp
  folder/PortfolioGallery.cpp
  folder/KeywordSupport_p.h
  folder/KeywordList.h folder/KeywordList.cpp
  folder/KeywordPicker_p.h folder/KeywordPicker.cpp
  folder/Keywords.h folder/Keywords.cpp
  folder/SerialSearchQuery_p.h folder/SerialSearchQuery.cpp
  folder/SerialSearch.h folder/SerialSearch.cpp)
list(APPEND KVBASCTL_SOURCES
  folder/KeywordGallery.cpp folder/SerialSearchGallery.cpp)
