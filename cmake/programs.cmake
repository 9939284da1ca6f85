# Host programs beside `ferrowick`, and the Python-level tests.

# vty-cross has its own entry point: keep it out of the ferrowick program.
set(VT_VTY_CROSS_SOURCE ${CMAKE_SOURCE_DIR}/tools/host/vty_cross.cpp)
get_target_property(vt_ferrowick_sources ferrowick SOURCES)
list(REMOVE_ITEM vt_ferrowick_sources ${VT_VTY_CROSS_SOURCE})
set_target_properties(ferrowick PROPERTIES SOURCES "${vt_ferrowick_sources}")

add_executable(vty-cross ${VT_VTY_CROSS_SOURCE})
add_dependencies(vty-cross genhdr)
target_link_libraries(vty-cross PRIVATE firmware Threads::Threads m)
target_compile_options(vty-cross PRIVATE ${VT_FIRMWARE_FLAGS})
if(VT_STATIC_PROGRAMS AND NOT CMAKE_BUILD_TYPE STREQUAL "Sanitize")
  target_link_options(vty-cross PRIVATE -static)
endif()

include(${CMAKE_SOURCE_DIR}/cmake/pytests.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/alloc_fail_tests.cmake)

add_test(NAME vty_cross/syntax_error
         COMMAND ${CMAKE_COMMAND} -DVTY_CROSS=$<TARGET_FILE:vty-cross>
                 -DSRC=${CMAKE_SOURCE_DIR}/tests/vty_cross/bad_syntax.py -DOUT=${CMAKE_BINARY_DIR}/bad_syntax.vty
                 -P ${CMAKE_SOURCE_DIR}/cmake/vty_cross_error.cmake)
