# Drive-image tests: `ferrowick drive` against mtools and fsck.fat (pytest).
add_test(NAME drive_image_tests
         COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${CMAKE_SOURCE_DIR}/tests/drive)
set_tests_properties(drive_image_tests PROPERTIES
                     ENVIRONMENT "FERROWICK=$<TARGET_FILE:ferrowick>;${VT_TEST_ENV}"
                     TIMEOUT 300)
