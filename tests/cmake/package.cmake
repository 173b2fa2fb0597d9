# Makes the Debian package with CPack from this build's install rules (the program as built
# here, nothing compiled again) and checks the unpacked package.
zorel_add_test(test_package SOURCES test_package.cpp LIBS Qt6::Gui)
add_dependencies(test_package zorel_package_files)
target_compile_definitions(test_package PRIVATE
  ZOREL_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}"
  ZOREL_CPACK_CONFIG="${CMAKE_BINARY_DIR}/CPackConfig.cmake"
  ZOREL_VERSION="${PROJECT_VERSION}"
  ZOREL_APP_ID="${ZOREL_APP_ID}"
  ZOREL_JOURNAL_SQL_DIR="${PROJECT_SOURCE_DIR}/intake/journal/sql"
  ZOREL_SYSTEMD_UNIT_DIR="${PROJECT_SOURCE_DIR}/packaging/systemd")

# The unattended intake's systemd units (systemd-analyze verify) and the failure unit's script.
zorel_add_test(test_intake_alerts SOURCES test_intake_alerts.cpp)
add_dependencies(test_intake_alerts zorel-intake)
target_compile_definitions(test_intake_alerts PRIVATE ZOREL_SYSTEMD_UNIT_DIR="${PROJECT_SOURCE_DIR}/packaging/systemd"
  ZOREL_INTAKE_PROGRAM="$<TARGET_FILE:zorel-intake>")
