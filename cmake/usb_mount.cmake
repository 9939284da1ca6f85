# The USB drive's host view on a FUSE mount (--usb-mount): its own library, since only
# the programs that mount need the 32-bit FUSE library, and its tests.
find_path(VT_FUSE3_INCLUDE fuse3/fuse.h)
find_library(VT_FUSE3_LIBRARY NAMES fuse3 PATHS /usr/lib/i386-linux-gnu NO_DEFAULT_PATH)
if(NOT VT_FUSE3_INCLUDE OR NOT VT_FUSE3_LIBRARY)
  message(STATUS "32-bit libfuse3 not found (tools/setup.sh installs it): no USB mount")
  return()
endif()

add_library(host_usb_mount STATIC ${VT_USB_MOUNT_SOURCES})
add_dependencies(host_usb_mount genhdr)
target_include_directories(host_usb_mount PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
                           ${CMAKE_SOURCE_DIR}/ports/zephyr-fw/host/include ${VT_FUSE3_INCLUDE})
# FUSE's interface has 64-bit file offsets; no firmware header with off_t is included there.
target_compile_definitions(host_usb_mount PRIVATE VT_HOST_BOARD=1 _FILE_OFFSET_BITS=64)
target_compile_options(host_usb_mount PRIVATE ${VT_FIRMWARE_FLAGS})
target_link_libraries(host_usb_mount PUBLIC ${VT_FUSE3_LIBRARY} Threads::Threads)

add_executable(usb_mount_tests ${CMAKE_SOURCE_DIR}/tests/usb_mount/test_usb_mount.cpp
                               ${CMAKE_SOURCE_DIR}/tests/unit/test_env.cpp)
add_dependencies(usb_mount_tests genhdr)
target_link_libraries(usb_mount_tests PRIVATE host_usb_mount firmware GTest::gtest_main Threads::Threads m)
target_compile_options(usb_mount_tests PRIVATE -fno-strict-aliasing -Wno-invalid-offsetof)
target_include_directories(usb_mount_tests PRIVATE ${CMAKE_SOURCE_DIR})
gtest_discover_tests(usb_mount_tests DISCOVERY_TIMEOUT 60
                     PROPERTIES ENVIRONMENT "${VT_TEST_ENV}" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

add_executable(usb_mount_helper ${CMAKE_SOURCE_DIR}/tests/usb_mount/mount_helper.cpp)
add_dependencies(usb_mount_helper genhdr)
target_link_libraries(usb_mount_helper PRIVATE host_usb_mount firmware Threads::Threads m)
target_include_directories(usb_mount_helper PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(usb_mount_tests usb_mount_helper)
target_compile_definitions(usb_mount_tests PRIVATE VT_USB_MOUNT_HELPER="$<TARGET_FILE:usb_mount_helper>")
