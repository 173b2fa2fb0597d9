# Fault tests: the intake windows and the login against providers, replies and a database
# that fail in the middle of a run, and against hostile texts.
function(zorel_add_fault_test name)
  cmake_parse_arguments(F "PG" "" "LIBS" ${ARGN})
  if(F_PG)
    set(pg PG)
  endif()
  zorel_add_test(${name} ${pg} SOURCES ${name}.cpp test_faults_common.cpp LIBS ${F_LIBS} ZLIB::ZLIB)
  target_compile_definitions(${name} PRIVATE ZOREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

zorel_add_fault_test(test_faults_tecnet PG LIBS zorel_tecnet_gui)
zorel_add_fault_test(test_faults_expertsupp PG LIBS zorel_expertsupplier_gui)
# runs a PostgreSQL cluster of its own, which it stops in the middle of an intake
zorel_add_fault_test(test_faults_db_stop LIBS zorel_tecnet_gui zorel_expertsupplier_gui)
zorel_add_fault_test(test_faults_login PG LIBS zorel_login_gui)
# counts the directory's companies while adding one: not beside test_login, which adds its own
set_tests_properties(test_faults_login PROPERTIES RESOURCE_LOCK qel_mob_directory)
# the 50 MB replies and the gzip bombs take their time under the sanitizers
set_tests_properties(test_faults_tecnet test_faults_expertsupp PROPERTIES TIMEOUT 600)
