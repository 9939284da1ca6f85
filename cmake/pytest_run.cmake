# One Python-level test: run TEST_PY with FERROWICK (with the arguments of its
# "# args: ..." line), compare stdout with TEST_EXP and the exit status with its
# "# exit: N" line (0 when it has none). "# options: ..." go to `ferrowick run` before
# the file. "# sigint: S" sends SIGINT after S seconds;
# "# vty: A.py B.py" runs the test in a copy of its directory where those modules
# are precompiled with VTY_CROSS (and their sources removed); when the test itself
# is listed, its .vty is what runs. -DVTY_SELF=ON runs every test that way.
file(STRINGS ${TEST_PY} exit_lines REGEX "^# exit: [0-9]+$")
set(want_status 0)
if(exit_lines)
  string(REGEX REPLACE "^# exit: ([0-9]+)$" "\\1" want_status "${exit_lines}")
endif()
file(STRINGS ${TEST_PY} arg_lines REGEX "^# args: ")
set(test_args)
if(arg_lines)
  string(REGEX REPLACE "^# args: " "" arg_text "${arg_lines}")
  separate_arguments(test_args UNIX_COMMAND "${arg_text}")
endif()
file(STRINGS ${TEST_PY} option_lines REGEX "^# options: ")
set(run_options)
if(option_lines)
  string(REGEX REPLACE "^# options: " "" option_text "${option_lines}")
  separate_arguments(run_options UNIX_COMMAND "${option_text}")
endif()
get_filename_component(test_dir ${TEST_PY} DIRECTORY)
get_filename_component(test_file ${TEST_PY} NAME)
set(run_prefix)
file(STRINGS ${TEST_PY} sigint_lines REGEX "^# sigint: [0-9.]+$")
if(sigint_lines)
  # Ctrl-C from outside after that many seconds.
  string(REGEX REPLACE "^# sigint: " "" sigint_after "${sigint_lines}")
  # --foreground: the signal goes to the program alone, once (not also to the group).
  set(run_prefix timeout --foreground --preserve-status -s INT ${sigint_after})
endif()
file(STRINGS ${TEST_PY} vty_lines REGEX "^# vty: ")
if(VTY_SELF)
  # With VTY_SELF the program itself runs precompiled too; one vty-cross refuses is
  # skipped (the message is the test's skip mark).
  file(MAKE_DIRECTORY ${WORK_DIR})
  execute_process(COMMAND ${VTY_CROSS} ${TEST_PY} -o ${WORK_DIR}/${test_file}.check.vty
                  RESULT_VARIABLE self_status OUTPUT_QUIET ERROR_VARIABLE self_err)
  if(NOT self_status EQUAL 0)
    message("not precompilable: ${self_err}")
    return()
  endif()
  if(vty_lines)
    set(vty_lines "${vty_lines} ${test_file}")
  else()
    set(vty_lines "# vty: ${test_file}")
  endif()
endif()
if(vty_lines)
  # The test runs in a copy of its directory where these modules are precompiled.
  set(copy_dir ${WORK_DIR}/${test_file}.root)
  file(REMOVE_RECURSE ${copy_dir})
  file(COPY ${test_dir}/ DESTINATION ${copy_dir})
  string(REGEX REPLACE "^# vty: " "" vty_text "${vty_lines}")
  separate_arguments(vty_modules UNIX_COMMAND "${vty_text}")
  list(REMOVE_DUPLICATES vty_modules)
  foreach(module ${vty_modules})
    string(REGEX REPLACE "\\.py$" ".vty" module_vty "${module}")
    execute_process(COMMAND ${VTY_CROSS} ${module} -o ${module_vty} WORKING_DIRECTORY ${copy_dir}
                    RESULT_VARIABLE vty_status ERROR_VARIABLE vty_err)
    if(NOT vty_status EQUAL 0)
      message(FATAL_ERROR "vty-cross ${module} failed: ${vty_err}")
    endif()
    if(module STREQUAL test_file)
      set(test_file ${module_vty})  # the program itself runs precompiled
    else()
      file(REMOVE ${copy_dir}/${module})
    endif()
  endforeach()
  set(test_dir ${copy_dir})
endif()
execute_process(COMMAND ${run_prefix} ${FERROWICK} run ${run_options} ${test_dir}/${test_file} ${test_args}
                WORKING_DIRECTORY ${test_dir}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
file(READ ${TEST_EXP} want)
if(NOT out STREQUAL want)
  message(FATAL_ERROR "output differs from ${TEST_EXP}; got:\n${out}\nstderr:\n${err}")
endif()
if(NOT status STREQUAL want_status)
  message(FATAL_ERROR "exit status ${status}, expected ${want_status}\nstderr:\n${err}")
endif()
