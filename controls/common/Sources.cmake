list(APPEND KVBASCTL_SOURCES
  common/Common.h common/Common.cpp)
