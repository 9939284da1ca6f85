# Unit tests (GoogleTest, built here for 32-bit from Debian's sources).
set(VT_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${VT_GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_executable(unit_tests ${VT_UNIT_TEST_SOURCES})
add_dependencies(unit_tests genhdr)
target_link_libraries(unit_tests PRIVATE firmware GTest::gtest_main Threads::Threads m)
# The firmware's warnings, as errors; GoogleTest needs exceptions and RTTI.
target_compile_options(unit_tests PRIVATE -fno-strict-aliasing ${VT_WARNING_FLAGS})
target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(unit_tests PRIVATE VT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                              VT_BINARY_DIR="${CMAKE_BINARY_DIR}")

include(GoogleTest)
set(VT_TEST_ENV "ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${VT_TEST_ENV}")
include(${CMAKE_SOURCE_DIR}/cmake/drive_tests.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/uart_link_tests.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/usb_mount.cmake)
