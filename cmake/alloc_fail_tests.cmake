# Allocation-failure sweep: one entry per folder of Python-level tests, each program run
# with one allocation after another made to fail (tests/alloc_fail/sweep.py).
# Runs of one entry at a time; ctest counts them as that many processors.
set(VT_ALLOC_FAIL_JOBS 4)
file(GLOB VT_PY_TEST_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/py/*)
foreach(test_dir ${VT_PY_TEST_DIRS})
  if(NOT IS_DIRECTORY ${test_dir})
    continue()
  endif()
  get_filename_component(area ${test_dir} NAME)
  add_test(NAME alloc_fail/${area}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/alloc_fail/sweep.py
                   $<TARGET_FILE:ferrowick> $<TARGET_FILE:vty-cross> ${CMAKE_BINARY_DIR}/alloc_fail ${test_dir}
                   ${VT_ALLOC_FAIL_JOBS})
  set_tests_properties(alloc_fail/${area} PROPERTIES ENVIRONMENT "${VT_TEST_ENV}" TIMEOUT 600
                       PROCESSORS ${VT_ALLOC_FAIL_JOBS})
endforeach()
