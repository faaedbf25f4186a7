# The window program. Included by app/CMakeLists.txt on Windows builds; the
# front end library itself lives in frontend/.
enable_language(RC)

# Resources in a target of their own: the project's warning options are
# compiler flags that the resource compiler does not take.
# windres looks for the files a resource names on the include path: the icon
# beside the script, the manifest (made with the version) in the build tree.
configure_file(${CMAKE_CURRENT_LIST_DIR}/veltrane.manifest.in
               ${VELTRANE_GENERATED}/veltrane.manifest @ONLY)
add_library(veltrane_resources OBJECT ${CMAKE_CURRENT_LIST_DIR}/veltrane.rc)
target_include_directories(veltrane_resources PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(veltrane_resources PRIVATE veltrane_version)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/veltrane.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_CURRENT_LIST_DIR}/veltrane.ico;${VELTRANE_GENERATED}/veltrane.manifest;${VELTRANE_GENERATED}/veltrane_version.h")

add_executable(veltrane WIN32 ${CMAKE_CURRENT_LIST_DIR}/veltrane_main.cpp
                              $<TARGET_OBJECTS:veltrane_resources>)
target_link_libraries(veltrane PRIVATE veltrane_frontend)
veltrane_warnings(veltrane)
