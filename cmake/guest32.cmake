# The 32-bit build's tests run inside a guest system (tools/guest32): this
# machine runs no 32-bit Linux program, so 32-bit Wine cannot start here.
# Every test the build registers through veltrane_add_test is written, with
# its command, into guest32/tests.list; one CTest test boots the guest and
# runs the whole list, once with code page 1252 and once with 936, and one
# CTest test per test and code page gives back that test's output and
# status.
option(VELTRANE_GUEST32 "Run the 32-bit build's tests in the guest system (tools/guest32)" ON)

# The code pages the guest runs the list under: the name of the results'
# folder, the CTest name's prefix, the LANG Wine gets.
set(VELTRANE_GUEST_PASSES "cp1252|guest32_|C.UTF-8" "cp936|guest32_cp936_|zh_CN.UTF-8")

string(ASCII 31 VELTRANE_GUEST_SEP)

# veltrane_guest_test(NAME WORKING_DIRECTORY TIMEOUT COMMAND...): one line
# of the list (name, the host's time limit, where it runs, the command with
# every argument apart), and its CTest tests.
function(veltrane_guest_test name workdir timeout)
  set(line "${name}${VELTRANE_GUEST_SEP}${timeout}${VELTRANE_GUEST_SEP}${workdir}")
  foreach(arg IN LISTS ARGN)
    string(APPEND line "${VELTRANE_GUEST_SEP}${arg}")
  endforeach()
  set_property(GLOBAL APPEND_STRING PROPERTY VELTRANE_GUEST_LIST "${line}\n")
  foreach(pass IN LISTS VELTRANE_GUEST_PASSES)
    string(REPLACE "|" ";" pass "${pass}")
    list(GET pass 0 folder)
    list(GET pass 1 prefix)
    add_test(NAME ${prefix}${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tools/guest32 result ${CMAKE_BINARY_DIR} ${folder} ${name})
    set_tests_properties(${prefix}${name} PROPERTIES FIXTURES_REQUIRED guest32 LABELS guest32)
  endforeach()
endfunction()

# Called once the whole project is read: the list, and the test that makes
# the results.
function(veltrane_guest_finish)
  get_property(list GLOBAL PROPERTY VELTRANE_GUEST_LIST)
  set(passes "")
  foreach(pass IN LISTS VELTRANE_GUEST_PASSES)
    string(REPLACE "|" "${VELTRANE_GUEST_SEP}" pass "${pass}")
    string(APPEND passes "${pass}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/guest32/passes.list CONTENT "${passes}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/guest32/tests.list CONTENT "${list}")
  # Each code page the guest really ran with, asked of Wine there.
  foreach(pass IN LISTS VELTRANE_GUEST_PASSES)
    string(REPLACE "|" ";" pass "${pass}")
    list(GET pass 0 folder)
    list(GET pass 1 prefix)
    add_test(NAME ${prefix}code_page
             COMMAND ${PROJECT_SOURCE_DIR}/tools/guest32 result ${CMAKE_BINARY_DIR} ${folder} code_page)
    set_tests_properties(${prefix}code_page PROPERTIES FIXTURES_REQUIRED guest32 LABELS guest32)
  endforeach()
  # The first run also makes the guest's image (minutes, once per recipe);
  # the time limits inside the guest end a test that hangs well before this.
  add_test(NAME guest32_run COMMAND ${PROJECT_SOURCE_DIR}/tools/guest32 run ${CMAKE_BINARY_DIR})
  set_tests_properties(guest32_run PROPERTIES FIXTURES_SETUP guest32 TIMEOUT 7200 LABELS guest32)
endfunction()

if(VELTRANE_GUEST32)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL veltrane_guest_finish)
endif()
