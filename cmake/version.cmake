# The project's version, from project() alone, for the programs (caption,
# --version), the version block and manifest, and the archives' names.
if(PROJECT_VERSION_PATCH STREQUAL "")
  set(VELTRANE_VERSION_PATCH 0)
else()
  set(VELTRANE_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
set(VELTRANE_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${VELTRANE_VERSION_PATCH}.0")

set(VELTRANE_GENERATED ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/veltrane_version.h.in
               ${VELTRANE_GENERATED}/veltrane_version.h @ONLY)

add_library(veltrane_version INTERFACE)
target_include_directories(veltrane_version INTERFACE ${VELTRANE_GENERATED})
