# The board's UART over TCP and a pseudo-terminal, driven from outside (pytest).
add_test(NAME uart_link_tests
         COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${CMAKE_SOURCE_DIR}/tests/uart_link)
set_tests_properties(uart_link_tests PROPERTIES
                     ENVIRONMENT "FERROWICK=$<TARGET_FILE:ferrowick>;${VT_TEST_ENV}"
                     TIMEOUT 120)
