# project_version: an interface library whose header gives the tests the project's version.
include_guard(GLOBAL)
configure_file(${CMAKE_CURRENT_LIST_DIR}/project_version.h.in ${PROJECT_BINARY_DIR}/tests/generated/project_version.h)
add_library(project_version INTERFACE)
target_include_directories(project_version INTERFACE ${PROJECT_BINARY_DIR}/tests/generated)
