# zorel-intake run as a separate process, as a scheduler runs it: exit statuses, password
# sources, the busy lock, stop signals and its JSON lines.
zorel_add_test(test_unattended_intake PG SOURCES test_unattended_intake.cpp test_faults_common.cpp
  intake_process.cpp
  LIBS zorel_intake_unattended Qt6::Widgets ZLIB::ZLIB)
add_dependencies(test_unattended_intake zorel-intake)
target_compile_definitions(test_unattended_intake PRIVATE ZOREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ZOREL_INTAKE_PROGRAM="$<TARGET_FILE:zorel-intake>")
# adds its company to the directory, which test_faults_login counts
set_tests_properties(test_unattended_intake PROPERTIES RESOURCE_LOCK qel_mob_directory)

# The chaos driver of scripts/chaos, built on the stand-ins of the test fixture.
add_executable(zorel-chaos chaos/main.cpp chaos/ChaosWorld.cpp)
target_link_libraries(zorel-chaos PRIVATE zorel_testsupport)
# A short chaos run (every kind of round once) on a cluster of its own: it stops the database.
add_test(NAME test_chaos_smoke COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/chaos/with_cluster.sh
  $<TARGET_FILE:zorel-chaos> $<TARGET_FILE:zorel-intake> --rounds 6 --orders 5)
set_tests_properties(test_chaos_smoke PROPERTIES TIMEOUT 300
  ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zorel-test-bus")

# zorel-intake watched from outside: its metrics file (checked by the real promtool), its health
# check against a real journal, its error lines' journal priority.
zorel_add_test(test_intake_monitoring PG SOURCES test_intake_monitoring.cpp test_faults_common.cpp
  intake_process.cpp
  LIBS zorel_intake_unattended Qt6::Widgets ZLIB::ZLIB)
add_dependencies(test_intake_monitoring zorel-intake)
target_compile_definitions(test_intake_monitoring PRIVATE ZOREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ZOREL_INTAKE_PROGRAM="$<TARGET_FILE:zorel-intake>")
# adds its companies to the directory, which test_faults_login counts
set_tests_properties(test_intake_monitoring PROPERTIES RESOURCE_LOCK qel_mob_directory)
