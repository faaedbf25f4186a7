# GoogleTest from the distribution's source, built by whichever toolchain
# builds the project.
set(VELTRANE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${VELTRANE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The 32-bit programs cannot run here (no 32-bit Wine): CTest checks their
# images here, and runs them in the guest system (cmake/guest32.cmake).
if(WIN32 AND CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(VELTRANE_RUN_TESTS OFF)
  include(${CMAKE_CURRENT_LIST_DIR}/guest32.cmake)
else()
  set(VELTRANE_RUN_TESTS ON)
  set(VELTRANE_GUEST32 OFF)
endif()

# veltrane_code_page_twin(NAME COMMAND...): on Windows, COMMAND once more as
# NAME_cp936 under code page 936 (Wine takes it from zh_CN.UTF-8), where a
# path byte with the value of "\" can be the second half of a character.
# One wineserver serves processes of both code pages side by side, so the
# twin shares the prefix and the test's work places. The lock keeps the
# Wine tests one at a time under `ctest -j` as well: the prefix's one
# desktop takes the X display of whichever process starts it (none, for a
# console program), and windows of tests on other displays then fail.
function(veltrane_code_page_twin name)
  if(NOT WIN32)
    return()
  endif()
  add_test(NAME ${name}_cp936 COMMAND ${ARGN})
  get_test_property(${name} ENVIRONMENT environment)
  if(NOT environment)
    set(environment "")
  endif()
  get_test_property(${name} WORKING_DIRECTORY directory)
  if(directory)
    set_tests_properties(${name}_cp936 PROPERTIES WORKING_DIRECTORY ${directory})
  endif()
  get_test_property(${name} TIMEOUT timeout)
  if(timeout)
    set_tests_properties(${name}_cp936 PROPERTIES TIMEOUT ${timeout})
  endif()
  get_test_property(${name} LABELS labels)
  if(NOT labels)
    set(labels "")
  endif()
  list(APPEND environment VELTRANE_WINE_LANG=zh_CN.UTF-8)
  list(APPEND labels cp936)
  set_tests_properties(${name}_cp936 PROPERTIES ENVIRONMENT "${environment}" LABELS "${labels}")
  set_tests_properties(${name}_cp936 PROPERTIES RESOURCE_LOCK wineprefix)
endfunction()

# veltrane_add_test(NAME TARGET [ONE_CODE_PAGE] [WORKING_DIRECTORY DIR]
#                   [TIMEOUT S] [LABELS L] COMMAND...): runs COMMAND as test NAME, or,
# where test programs cannot run, checks TARGET's image under that name and
# hands the command to the guest. On Windows it runs once more under code
# page 936 unless ONE_CODE_PAGE says the twin would add nothing.
function(veltrane_add_test name target)
  cmake_parse_arguments(ARG "ONE_CODE_PAGE" "WORKING_DIRECTORY;TIMEOUT;LABELS" "" ${ARGN})
  set(command ${ARG_UNPARSED_ARGUMENTS})
  # The programs under test keep their indexes here, not in the user's
  # cache.
  set(cache XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-cache)
  if(VELTRANE_RUN_TESTS)
    if(ARG_WORKING_DIRECTORY)
      add_test(NAME ${name} COMMAND ${command} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
    else()
      add_test(NAME ${name} COMMAND ${command})
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${cache}")
    if(ARG_TIMEOUT)
      set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
    if(ARG_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    if(WIN32)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wineprefix)
      if(NOT ARG_ONE_CODE_PAGE)
        veltrane_code_page_twin(${name} ${command})
      endif()
    endif()
  else()
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tools/check-pe-image ${CMAKE_OBJDUMP}
                     $<TARGET_FILE:${target}>)
    if(VELTRANE_GUEST32)
      if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      endif()
      # CTest's own limit where a test sets none would let a hang hold the
      # guest for hours; the guest scales this by its slowness.
      if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 150)
      endif()
      # As add_test does: a command that names an executable target runs
      # its file through the emulator.
      list(GET command 0 program)
      if(TARGET ${program})
        list(REMOVE_AT command 0)
        list(PREPEND command ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${program}>)
      endif()
      veltrane_guest_test(${name} ${ARG_WORKING_DIRECTORY} ${ARG_TIMEOUT} env ${cache} ${command})
    endif()
  endif()
endfunction()

# veltrane_test(NAME SOURCES... LIBS ...): one test program, one CTest test.
# Cross builds run it through the toolchain's emulator (wine64, or 32-bit
# Wine in the guest).
function(veltrane_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  veltrane_warnings(${name})
  veltrane_add_test(${name} ${name} ${name} --gtest_brief=1)
endfunction()
