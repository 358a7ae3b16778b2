# Warnings for our own code only.
function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# kv_deliverable(NAME <lib> SOURCES ... [LIBS ...])
# One shared library per deliverable. The library name is the file name the
# class registry loads when a ProgID of its type library is first asked for.
function(kv_deliverable)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${ARG_NAME} SHARED ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PUBLIC kvplatform ${ARG_LIBS})
  kv_warnings(${ARG_NAME})
endfunction()

# kv_test(NAME <test> SOURCES ... [LIBS ...])
# A GoogleTest executable; every test runs headless.
function(kv_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${ARG_NAME} PRIVATE kvplatform kvtestsupport ${ARG_LIBS}
                        GTest::gtest Qt6::Test)
  target_compile_definitions(${ARG_NAME} PRIVATE
    KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KV_FIXTURE_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  kv_warnings(${ARG_NAME})
  gtest_discover_tests(${ARG_NAME}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=de_DE.UTF-8;KV_LIBRARY_PATH=${CMAKE_BINARY_DIR}/lib;KV_REGISTRY_FILE=${CMAKE_BINARY_DIR}/test-registry.db"
    DISCOVERY_TIMEOUT 60)
endfunction()

# kv_bench(NAME <bench> SOURCES ... [LIBS ...])
function(kv_bench)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  # A benchmark of a deliverable that is not in the tree is skipped.
  foreach(lib ${ARG_LIBS})
    if(NOT TARGET ${lib})
      return()
    endif()
  endforeach()
  foreach(src ${ARG_SOURCES})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
      return()
    endif()
  endforeach()
  add_executable(${ARG_NAME} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/bench/BenchMain.cpp)
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${ARG_NAME} PRIVATE kvplatform ${ARG_LIBS} benchmark::benchmark Qt6::Widgets)
  kv_warnings(${ARG_NAME})
  set_property(GLOBAL APPEND PROPERTY KV_BENCHMARKS ${ARG_NAME})
endfunction()
