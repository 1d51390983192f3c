# The Windows build's own checks: the host's record layout (at compile time), each
# .AEX read as a file, and every .AEX rendering under Wine against the native library.

# Compile-time only: a wrong offset or size fails the build.
add_library(vl_layout_check OBJECT ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp)
target_include_directories(vl_layout_check PRIVATE ${PROJECT_SOURCE_DIR}/framework)
