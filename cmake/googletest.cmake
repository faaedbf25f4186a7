# GoogleTest from the distribution's source, built by whichever toolchain
# builds the project.
set(VELTRANE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${VELTRANE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The 32-bit programs cannot run here (no 32-bit Wine): that build compiles
# every test program, so anyone with Windows can run them, and CTest checks
# their images instead.
if(WIN32 AND CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(VELTRANE_RUN_TESTS OFF)
else()
  set(VELTRANE_RUN_TESTS ON)
endif()

# veltrane_add_test(NAME TARGET COMMAND...): runs COMMAND as test NAME, or,
# where test programs cannot run, checks TARGET's image under that name.
function(veltrane_add_test name target)
  if(VELTRANE_RUN_TESTS)
    add_test(NAME ${name} COMMAND ${ARGN})
    # The programs under test keep their indexes here, not in the user's
    # cache.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
                         "XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-cache")
  else()
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tools/check-pe-image ${CMAKE_OBJDUMP}
                     $<TARGET_FILE:${target}>)
  endif()
endfunction()

# veltrane_test(NAME SOURCES... LIBS ...): one test program, one CTest test.
# Cross builds run it through the toolchain's emulator (wine64).
function(veltrane_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  veltrane_warnings(${name})
  veltrane_add_test(${name} ${name} ${name} --gtest_brief=1)
endfunction()
