# Header-only libraries from Debian's packages (nlohmann-json3-dev,
# libcli11-dev), installed by tools/setup.sh. Cross builds must not see the
# rest of /usr/include, so each library's directory is copied into the build
# tree and only that is put on the include path.
set(VELTRANE_HEADER_LIBS ${CMAKE_BINARY_DIR}/header-libraries)
foreach(dir IN ITEMS nlohmann CLI)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run tools/setup.sh")
  endif()
  file(COPY /usr/include/${dir} DESTINATION ${VELTRANE_HEADER_LIBS})
endforeach()
add_library(veltrane_header_libraries INTERFACE)
target_include_directories(veltrane_header_libraries SYSTEM INTERFACE ${VELTRANE_HEADER_LIBS})
