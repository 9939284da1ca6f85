# vty-cross on a source with a syntax error: a non-zero exit, the error reported as the
# board reports it, and no output file left behind.
file(REMOVE ${OUT})
execute_process(COMMAND ${VTY_CROSS} ${SRC} -o ${OUT} RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "vty-cross accepted a syntax error")
endif()
if(NOT err MATCHES "Traceback \\(most recent call last\\):\n  File \"[^\"]*bad_syntax.py\", line 1.*SyntaxError: invalid syntax")
  message(FATAL_ERROR "unexpected report:\n${err}")
endif()
if(EXISTS ${OUT})
  message(FATAL_ERROR "an output file was left behind")
endif()
