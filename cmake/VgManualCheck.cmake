# The test `manual`: vellagard(1) names every command and every option that
# `vellagard --help` lists. `manual_check_fails` runs the same check on the desktop
# program's page, which describes none of them, and passes only on the failure it reports.
set(vg_check_manual ${CMAKE_CURRENT_LIST_DIR}/check_manual.cmake)
add_test(NAME manual
  COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:vellagard>
          -DMANUAL=${CMAKE_SOURCE_DIR}/docs/man/vellagard.1 -P ${vg_check_manual})
add_test(NAME manual_check_fails
  COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:vellagard>
          -DMANUAL=${CMAKE_SOURCE_DIR}/docs/man/vellagard-converter.1 -P ${vg_check_manual})
set_tests_properties(manual manual_check_fails PROPERTIES LABELS manual)
set_tests_properties(manual_check_fails PROPERTIES
  PASS_REGULAR_EXPRESSION "vellagard-converter\\.1 does not describe convert --style")
