include(GNUInstallDirs)

# Warnings for our own code only.
function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Installs a library target into the exported package KVComponents, where a
# host outside this tree links it as KVComponents::<target>.
function(kv_install_targets)
  set_property(GLOBAL APPEND PROPERTY KV_INSTALLED_TARGETS ${ARGN})
  install(TARGETS ${ARGN} EXPORT KVComponentsTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# The find_dependency() lines of the installed package, read from the link
# interfaces of every installed target, so that each imported target a host
# inherits through KVComponents::<library> is found. Qt targets become
# components of one Qt6 lookup; other packages come from the table below. An
# imported target the table does not know stops the configuration: a package
# that would break hosts at their generate step is caught here.
function(kv_package_dependencies out)
  set(packages "SQLite::SQLite3=SQLite3" "Threads::Threads=Threads")
  get_property(targets GLOBAL PROPERTY KV_INSTALLED_TARGETS)
  set(qt "")
  set(found "")
  foreach(target IN LISTS targets)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(NOT interface)
      continue()
    endif()
    # what only the build tree sees does not reach the package
    string(REGEX REPLACE "\\$<BUILD_INTERFACE:[^>]*>" "" interface "${interface}")
    string(REGEX MATCHALL "[A-Za-z0-9_.+-]+::[A-Za-z0-9_.+-]+" names "${interface}")
    foreach(name IN LISTS names)
      if(name MATCHES "^Qt6::(.+)$")
        list(APPEND qt ${CMAKE_MATCH_1})
        continue()
      endif()
      set(package "")
      foreach(pair IN LISTS packages)
        if(pair MATCHES "^${name}=(.+)$")
          set(package ${CMAKE_MATCH_1})
        endif()
      endforeach()
      if(NOT package)
        message(FATAL_ERROR "${target} hands ${name} to the hosts that link it, and the installed package does "
                            "not know which package provides it: add it to kv_package_dependencies (cmake/KV.cmake)")
      endif()
      list(APPEND found "find_dependency(${package})")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES qt)
  list(SORT qt)
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(lines "")
  if(qt)
    list(JOIN qt " " qt)
    set(lines "find_dependency(Qt6 COMPONENTS ${qt})\n")
  endif()
  foreach(line IN LISTS found)
    string(APPEND lines "${line}\n")
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The headers a host outside the tree does not see, so the package leaves
# them out: test access (*Testing.h friends, *TestDoubles.h doubles), private
# headers (*_p.h), and the internals listed here, a folder by its path with a
# trailing "/": the SQL engine, which hosts reach through ADO, ADOX and
# SQL-DMO, the recordset state ADO shares with ADOX and the grids, how ADO
# and ADOX fail, and the script runner of the update wizard and the demo.
# KV_PUBLIC_HEADERS names the headers inside such a folder that are public
# all the same: the provider's numbers, which ADO's enumerations re-export.
set(KV_PRIVATE_HEADERS
  platform/sql/
  platform/ado/RecordsetData.h
  platform/ado/Failure.h
  platform/ado/ScriptRunner.h)
set(KV_PUBLIC_HEADERS
  platform/sql/ProviderCodes.h)

# Installs the public headers among a library's sources under
# include/kvcomponents/<folder>, so that "#include "settings/KVSettings.h""
# reads the same inside and outside the tree.
function(kv_install_public_headers)
  foreach(source IN LISTS ARGN)
    if(NOT source MATCHES "\\.h$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE file)
    file(RELATIVE_PATH header ${CMAKE_SOURCE_DIR} ${file})
    if(header MATCHES "(Testing|TestDoubles|_p)\\.h$")
      continue()
    endif()
    set(private FALSE)
    foreach(entry IN LISTS KV_PRIVATE_HEADERS)
      string(FIND "${header}" "${entry}" at)
      if(header STREQUAL entry OR (entry MATCHES "/$" AND at EQUAL 0))
        set(private TRUE)
      endif()
    endforeach()
    if(header IN_LIST KV_PUBLIC_HEADERS)
      set(private FALSE)
    endif()
    if(NOT private)
      cmake_path(GET header PARENT_PATH folder)
      install(FILES ${file} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kvcomponents/${folder})
    endif()
  endforeach()
endfunction()

# The manifest of a library that registers classes: its type libraries,
# file, ProgIDs and class ids, written beside the library after each build
# (by kvmanifest, which loads the library and lists what it registered) and
# installed with it. The class registry finds classes through these files;
# a manifest names the library as lib<name>.so, the link to its versioned file.
function(kv_manifest target)
  add_dependencies(${target} kvmanifest)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:kvmanifest> $<TARGET_LINKER_FILE:${target}>
            $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.kvmanifest
    VERBATIM)
  install(FILES $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.kvmanifest
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# Usage requirements shared by every library of the tree, and its version:
# the file is lib<name>.so.<major>.<minor> (the ABI may change with the minor
# version, as the package's version file says), lib<name>.so links to it.
function(kv_library_defaults target)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>
                             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kvcomponents>)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
                                             SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  kv_warnings(${target})
  kv_install_targets(${target})
endfunction()

# kv_platform_library(NAME <lib> [NO_MANIFEST] SOURCES ... [LIBS ...] [PRIVATE_LIBS ...])
# One library of the platform layer. LIBS: what its public headers need,
# handed on to whoever links it; PRIVATE_LIBS: what only its sources use. Symbols are hidden unless a public
# header exports them (KV_PUBLIC, platform/object/Export.h). NO_MANIFEST: a
# library that registers no class.
function(kv_platform_library)
  cmake_parse_arguments(ARG "NO_MANIFEST" "NAME" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${ARG_NAME} SHARED ${ARG_SOURCES})
  set_target_properties(${ARG_NAME} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  kv_library_defaults(${ARG_NAME})
  if(NOT ARG_NO_MANIFEST)
    kv_manifest(${ARG_NAME})
  endif()
  kv_install_public_headers(${ARG_SOURCES})
endfunction()

# kv_deliverable(NAME <lib> SOURCES ... [LIBS ...] [PRIVATE_LIBS ...])
# One shared library per deliverable, with its manifest beside it. LIBS and
# PRIVATE_LIBS as for kv_platform_library: a host that links a deliverable
# gets what the deliverable's public headers need, nothing more.
function(kv_deliverable)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${ARG_NAME} SHARED ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  kv_library_defaults(${ARG_NAME})
  kv_manifest(${ARG_NAME})
  kv_install_public_headers(${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY KV_DELIVERABLES ${ARG_NAME})
endfunction()

# The member reference of every deliverable, written into the build folder
# after each build (kvreference, one file per deliverable). The test
# docs_reference_is_current fails when docs/reference/ differs from it; the
# target update-reference copies it there.
function(kv_reference)
  get_property(deliverables GLOBAL PROPERTY KV_DELIVERABLES)
  set(out ${CMAKE_BINARY_DIR}/docs/reference)
  set(files "")
  foreach(lib ${deliverables})
    list(APPEND files $<TARGET_LINKER_FILE:${lib}>)
  endforeach()
  add_custom_command(OUTPUT ${out}/.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}
    COMMAND kvreference ${out} ${files}
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/.stamp
    DEPENDS kvreference ${deliverables}
    COMMENT "Writing the member reference of the deliverables"
    VERBATIM)
  add_custom_target(reference ALL DEPENDS ${out}/.stamp)
  add_custom_target(update-reference
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_SOURCE_DIR}/docs/reference
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${out} ${CMAKE_SOURCE_DIR}/docs/reference
    COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_SOURCE_DIR}/docs/reference/.stamp
    DEPENDS reference
    COMMENT "Copying the member reference into docs/reference"
    VERBATIM)
  add_test(NAME docs_reference_is_current
           COMMAND sh -c "diff -ru -x .stamp \"$0\" \"$1\" || { echo 'docs/reference/ differs from the classes; refresh it: cmake --build build --target update-reference'; exit 1; }"
                   ${CMAKE_SOURCE_DIR}/docs/reference ${out})
endfunction()

# The tests of a directory that run a program other than a test executable
# (kvhost scripts, shell checks) get a home of their own below the build
# folder, one per test: HOME, the XDG folders, the registry store, the local
# servers' root and the demo folder, each unless the test sets it itself.
# Called once per directory; the tests are looked at when the directory's
# CMakeLists.txt is done.
function(kv_isolate_directory_tests)
  get_property(scheduled DIRECTORY PROPERTY KV_TESTS_ISOLATED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY KV_TESTS_ISOLATED TRUE)
    cmake_language(DEFER CALL _kv_isolate_tests_now)
  endif()
endfunction()

function(_kv_isolate_tests_now)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_test_property(${test} ENVIRONMENT env)
    if(NOT env)
      set(env "")
    endif()
    set(home ${CMAKE_CURRENT_BINARY_DIR}/home/${test})
    file(MAKE_DIRECTORY ${home}/home ${home}/runtime)
    file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    foreach(pair "HOME=${home}/home" "XDG_CONFIG_HOME=${home}/home/.config"
                 "XDG_DATA_HOME=${home}/home/.local/share" "XDG_CACHE_HOME=${home}/home/.cache"
                 "XDG_RUNTIME_DIR=${home}/runtime" "KV_REGISTRY_FILE=${home}/registry.db"
                 "KV_SERVER_ROOT=${home}/servers" "KV_DEMO_DIR=${home}/demo")
      string(REGEX REPLACE "=.*" "" name "${pair}")
      if(NOT env MATCHES "(^|;)${name}=")
        list(APPEND env "${pair}")
      endif()
    endforeach()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}")
  endforeach()
endfunction()

# The code of the tests themselves (not the libraries they test) is built
# with less optimisation and line tables only: a test program's own code is
# mostly GoogleTest's expanded assertions and lambdas, whose -O2 and full debug
# information took about half the build's time, and what a test checks is the
# libraries, built as configured. Stack traces (the sanitizers' too) keep
# their file and line.
# -Winvalid-pch: a test whose flags stopped matching the precompiled headers'
# says so (the build's warning check fails) instead of parsing them again
# unseen.
function(kv_test_code_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1> -Winvalid-pch)
endfunction()

# kv_test(NAME <test> SOURCES ... [LIBS ...] [COST <seconds>])
# A GoogleTest executable; every test runs headless, each process in a home
# of its own (tests/support/TestSandbox.h).
# DATA marks a test of the data platform (SQL layer, ADO/ADOX, local server,
# settings, fault loops): labelled "data" and built by the target data-tests,
# which CI builds and runs under the sanitizers on every run. CONTROLS marks
# a test of the forms runtime, the grids, the common controls and the input,
# selection and folder controls built on them: labelled
# "controls" and built by the target controls-tests, which CI runs under the
# sanitizers on every run too. COST: about how long the longest test of the
# executable takes; CTest starts such tests first (until it has timed them
# itself), so that a parallel run does not end waiting on one of them.
function(kv_test)
  cmake_parse_arguments(ARG "DATA;CONTROLS" "NAME;COST" "SOURCES;LIBS" ${ARGN})
  # main() is kvtestmain's, compiled once for every test program.
  add_executable(${ARG_NAME} ${ARG_SOURCES} $<TARGET_OBJECTS:kvtestmain>)
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${ARG_NAME} PRIVATE kvplatform kvtestsupport ${ARG_LIBS}
                        GTest::gtest Qt6::Test)
  target_compile_definitions(${ARG_NAME} PRIVATE
    KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KV_FIXTURE_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  kv_warnings(${ARG_NAME})
  kv_test_code_options(${ARG_NAME})
  target_precompile_headers(${ARG_NAME} REUSE_FROM kvtestmain)
  kv_isolate_directory_tests()
  set(label other)
  if(ARG_DATA)
    set(label data)
    set_property(GLOBAL APPEND PROPERTY KV_DATA_TESTS ${ARG_NAME})
  elseif(ARG_CONTROLS)
    set(label controls)
    get_property(listed GLOBAL PROPERTY KV_CONTROLS_TESTS)
    if(NOT listed)
      cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _kv_controls_tests_target)
    endif()
    set_property(GLOBAL APPEND PROPERTY KV_CONTROLS_TESTS ${ARG_NAME})
  endif()
  set(cost "")
  if(ARG_COST)
    set(cost COST ${ARG_COST})
  endif()
  gtest_discover_tests(${ARG_NAME}
    # One variable only: the discovered tests' properties pass through a
    # flattened list, so a second entry would become a property name of its
    # own. test_main puts Qt offscreen; manifests are found beside the
    # libraries.
    PROPERTIES ENVIRONMENT "LC_ALL=de_DE.UTF-8"
               LABELS ${label} ${cost}
    DISCOVERY_TIMEOUT 60
    # parameters are named by the suites; suites named ...Child are what a
    # test starts in a process of its own, no tests of their own
    NO_PRETTY_VALUES
    TEST_FILTER "-*Child.*")
endfunction()

# The target controls-tests, made once every CONTROLS test is known.
function(_kv_controls_tests_target)
  get_property(tests GLOBAL PROPERTY KV_CONTROLS_TESTS)
  add_custom_target(controls-tests DEPENDS ${tests})
endfunction()

# kv_bench(NAME <bench> SOURCES ... [LIBS ...])
# A benchmark whose source or library is missing is a configuration error,
# not a benchmark silently left out.
function(kv_bench)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  foreach(lib ${ARG_LIBS})
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "benchmark ${ARG_NAME}: no library target ${lib}")
    endif()
  endforeach()
  foreach(src ${ARG_SOURCES})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src})
      message(FATAL_ERROR "benchmark ${ARG_NAME}: missing source ${CMAKE_CURRENT_SOURCE_DIR}/${src}")
    endif()
  endforeach()
  add_executable(${ARG_NAME} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/bench/BenchMain.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/TestSandbox.cpp)
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${ARG_NAME} PRIVATE kvplatform kvtestdoubles ${ARG_LIBS} benchmark::benchmark Qt6::Widgets)
  kv_warnings(${ARG_NAME})
  set_property(GLOBAL APPEND PROPERTY KV_BENCHMARKS ${ARG_NAME})
endfunction()
