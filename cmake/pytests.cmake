# Python-level tests: tests/py/<area>/<name>.py with the expected output in <name>.exp
# beside it, run through `ferrowick run`. A line "# exit: N" in the program gives
# the exit status it must end with (0 otherwise), "# args: ..." its arguments;
# cmake/pytest_run.cmake lists the other marks.
file(GLOB VT_PY_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/py/*/*.py)
foreach(test_py ${VT_PY_TESTS})
  string(REGEX REPLACE "\\.py$" ".exp" test_exp "${test_py}")
  if(NOT EXISTS ${test_exp})
    continue()  # a module imported by the tests, not a test itself
  endif()
  file(RELATIVE_PATH test_name ${CMAKE_SOURCE_DIR}/tests ${test_py})
  string(REGEX REPLACE "\\.py$" "" test_name "${test_name}")
  add_test(NAME ${test_name}
           COMMAND ${CMAKE_COMMAND} -DFERROWICK=$<TARGET_FILE:ferrowick> -DVTY_CROSS=$<TARGET_FILE:vty-cross>
                   -DTEST_PY=${test_py} -DTEST_EXP=${test_exp}
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/pytests
                   -P ${CMAKE_SOURCE_DIR}/cmake/pytest_run.cmake)
  set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${VT_TEST_ENV}" TIMEOUT 60)
  # The same program precompiled: whatever vty-cross accepts must load and give the
  # same output (a program it refuses is skipped).
  add_test(NAME vty/${test_name}
           COMMAND ${CMAKE_COMMAND} -DFERROWICK=$<TARGET_FILE:ferrowick> -DVTY_CROSS=$<TARGET_FILE:vty-cross>
                   -DTEST_PY=${test_py} -DTEST_EXP=${test_exp} -DVTY_SELF=ON
                   -DWORK_DIR=${CMAKE_BINARY_DIR}/vty-${test_name}
                   -P ${CMAKE_SOURCE_DIR}/cmake/pytest_run.cmake)
  set_tests_properties(vty/${test_name} PROPERTIES ENVIRONMENT "${VT_TEST_ENV}" TIMEOUT 60
                       SKIP_REGULAR_EXPRESSION "not precompilable")
endforeach()
