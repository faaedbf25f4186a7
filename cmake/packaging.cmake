# What a Windows download holds: the window program, the console host and
# README.txt, installed flat. tools/package installs each Windows build
# into a folder of its own and makes an archive of it.

# CR LF: the text is for Notepad.
configure_file(${PROJECT_SOURCE_DIR}/app/README.txt.in ${VELTRANE_GENERATED}/README.txt @ONLY
               NEWLINE_STYLE CRLF)

install(TARGETS veltrane veltrane-collect RUNTIME DESTINATION .)
install(FILES ${VELTRANE_GENERATED}/README.txt DESTINATION .)

# Stripped by the linker, which stamps no time, rather than by strip, which
# would stamp one.
foreach(exe IN ITEMS veltrane veltrane-collect)
  target_link_options(${exe} PRIVATE $<$<CONFIG:Release>:-s>)
endforeach()

# The archive's name, for tools/package.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(VELTRANE_PACKAGE_ARCH win32)
else()
  set(VELTRANE_PACKAGE_ARCH win64)
endif()
file(CONFIGURE OUTPUT ${VELTRANE_GENERATED}/package-name
     CONTENT "veltrane-${PROJECT_VERSION}-${VELTRANE_PACKAGE_ARCH}\n")
