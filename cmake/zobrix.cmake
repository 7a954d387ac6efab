# Shared build rules.

set(ZOBRIX_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)

# Core code: plain C++20, no exceptions, no RTTI, so the stub stays small.
function(zobrix_core_library name)
  set(sources ${ARGN})
  if(NOT sources)
    message(FATAL_ERROR "library ${name}: its folder holds no sources")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ZOBRIX_WARNINGS} -fno-exceptions -fno-rtti)
  if(WIN32)
    # No -fdata-sections: for PE targets it moves zero-initialised globals
    # out of .bss into .data, where they take room in the file. Without
    # exceptions nothing unwinds, so no unwind tables either.
    target_compile_options(${name} PRIVATE -Os -ffunction-sections
      -fno-asynchronous-unwind-tables -fno-unwind-tables)
  else()
    # Lets the Linux stub drop what it does not call (its archive must start
    # within 256 KiB too).
    target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
    if(name MATCHES "^(shell|ui|launch|common|files|platform)$" AND NOT ZOBRIX_SANITIZE)
      # Start-up, dialogs, the run and file services: none is where time
      # goes, so they are built for size (the Linux stub's budget).
      target_compile_options(${name} PRIVATE -Os)
    endif()
    if(NOT ZOBRIX_SANITIZE)
      # Nothing unwinds through core code (failures are codes, and callbacks
      # must not throw into it), so it needs no unwind tables either: about
      # 24 KB of the Linux stub. Sanitizer builds keep them for their reports.
      target_compile_options(${name} PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables)
    endif()
  endif()
endfunction()

# Code that only the tool and tests use (writer, tools): full C++.
function(zobrix_library name)
  if(NOT ARGN)
    message(FATAL_ERROR "library ${name}: its folder holds no sources")
  endif()
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ZOBRIX_WARNINGS})
endfunction()

function(zobrix_warnings target)
  target_compile_options(${target} PRIVATE ${ZOBRIX_WARNINGS})
endfunction()

# Per-test time limits: a hang fails in seconds, not at the outer bound of
# scripts/test. A test that really needs longer says so (TIMEOUT seconds).
# Sanitizer builds run several times slower.
set(ZOBRIX_UNIT_TIMEOUT 30)
set(ZOBRIX_E2E_TIMEOUT 120)
if(ZOBRIX_SANITIZE)
  set(ZOBRIX_TIMEOUT_SCALE 5)
else()
  set(ZOBRIX_TIMEOUT_SCALE 1)
endif()

# A listed test or helper is built or the configure fails: none is left out
# unseen.
function(zobrix_require_sources owner)
  if(NOT ARGN)
    message(FATAL_ERROR "${owner}: no sources")
  endif()
  foreach(src ${ARGN})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "${owner}: missing source ${src}")
    endif()
  endforeach()
endfunction()

# A GoogleTest executable registered with ctest, each case a ctest test.
#   zobrix_test(NAME name SOURCES a.cpp b.cpp LIBS engine files [TIMEOUT s])
function(zobrix_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${ZOBRIX_UNIT_TIMEOUT})
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${ZOBRIX_TIMEOUT_SCALE}")
  zobrix_require_sources("zobrix_test(${T_NAME})" ${T_SOURCES})
  find_package(GTest REQUIRED)
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${T_NAME} PRIVATE ${ZOBRIX_WARNINGS})
  target_compile_definitions(${T_NAME} PRIVATE
    ZOBRIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZOBRIX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ZOBRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZOBRIX_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# Helpers that several test programs share, built once as a library of the
# test folder that owns them (GoogleTest and the source and build paths too).
#   zobrix_test_support(NAME name SOURCES a.cpp LIBS engine)
function(zobrix_test_support)
  cmake_parse_arguments(S "" "NAME" "SOURCES;LIBS" ${ARGN})
  zobrix_require_sources("zobrix_test_support(${S_NAME})" ${S_SOURCES})
  find_package(GTest REQUIRED)
  add_library(${S_NAME} STATIC ${S_SOURCES})
  target_link_libraries(${S_NAME} PUBLIC ${S_LIBS} GTest::gtest)
  target_include_directories(${S_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${S_NAME} PRIVATE ${ZOBRIX_WARNINGS})
  target_compile_definitions(${S_NAME} PRIVATE
    ZOBRIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZOBRIX_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# Adds the listed subsystem folders; one that is missing fails the configure.
function(zobrix_add_subsystems)
  foreach(dir ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "subsystem ${dir}: no ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()

# Adds every child folder of `parent` that has a CMakeLists.txt.
function(zobrix_add_children parent)
  file(GLOB children LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/${parent}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Sources of a folder: its own *.cpp plus those in win32/ or posix/ for the
# platform being built.
function(zobrix_folder_sources out dir)
  file(GLOB common CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    file(GLOB_RECURSE specific CONFIGURE_DEPENDS ${dir}/win32/*.cpp)
  else()
    file(GLOB_RECURSE specific CONFIGURE_DEPENDS ${dir}/posix/*.cpp)
  endif()
  set(${out} ${common} ${specific} PARENT_SCOPE)
endfunction()

# A libFuzzer target (fuzz preset only). Name it fuzz_<name>; its seed corpus
# lives in the folder's corpus/<name>/.
#   zobrix_fuzz_target(NAME fuzz_headers SOURCES headers_fuzz.cpp LIBS engine)
function(zobrix_fuzz_target)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer ${ZOBRIX_WARNINGS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY ZOBRIX_FUZZ_TARGETS
    "${F_NAME}|${CMAKE_CURRENT_SOURCE_DIR}/corpus/${F_NAME}")
endfunction()

# The Wine prefix of the build tree's own that Wine tests share, set up by a
# fixture that holds its wineserver until the last of them has ended.
set(ZOBRIX_TEST_WINEPREFIX ${PROJECT_BINARY_DIR}/wine-prefix)

function(zobrix_wine_prefix_fixture)
  get_property(done GLOBAL PROPERTY ZOBRIX_WINE_FIXTURE_DONE)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY ZOBRIX_WINE_FIXTURE_DONE TRUE)
  set(hold ${PROJECT_SOURCE_DIR}/tests/support/wine_server_hold.sh)
  add_test(NAME wine_prefix_start COMMAND bash ${hold} ${ZOBRIX_TEST_WINEPREFIX} start)
  add_test(NAME wine_prefix_stop COMMAND bash ${hold} ${ZOBRIX_TEST_WINEPREFIX} stop)
  set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP zobrix_wine LABELS e2e
    SKIP_RETURN_CODE 77 TIMEOUT 300)
  set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP zobrix_wine LABELS e2e
    SKIP_RETURN_CODE 77 TIMEOUT 60)
endfunction()

# An end-to-end test run by a script (label e2e; exit 77 means skipped).
# WINE: the test runs Win32 programs in the shared prefix (WINEPREFIX set).
#   zobrix_e2e_test(NAME name [WINE] COMMAND prog args... [TIMEOUT s])
function(zobrix_e2e_test)
  cmake_parse_arguments(E "WINE" "NAME;TIMEOUT" "COMMAND" ${ARGN})
  if(NOT E_TIMEOUT)
    set(E_TIMEOUT ${ZOBRIX_E2E_TIMEOUT})
  endif()
  math(EXPR E_TIMEOUT "${E_TIMEOUT} * ${ZOBRIX_TIMEOUT_SCALE}")
  add_test(NAME ${E_NAME} COMMAND ${E_COMMAND})
  set_tests_properties(${E_NAME} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT ${E_TIMEOUT})
  set_property(TEST ${E_NAME} APPEND PROPERTY ENVIRONMENT
    "ZOBRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "ZOBRIX_BINARY_DIR=${PROJECT_BINARY_DIR}"
    "ZOBRIX_WIN32_DIR=${PROJECT_SOURCE_DIR}/build/win32")
  if(E_WINE)
    zobrix_wine_prefix_fixture()
    set_property(TEST ${E_NAME} APPEND PROPERTY ENVIRONMENT
      "WINEPREFIX=${ZOBRIX_TEST_WINEPREFIX}" "ZOBRIX_WINEPREFIX=${ZOBRIX_TEST_WINEPREFIX}")
    set_property(TEST ${E_NAME} APPEND PROPERTY FIXTURES_REQUIRED zobrix_wine)
  endif()
endfunction()
