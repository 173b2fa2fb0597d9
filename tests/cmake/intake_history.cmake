# The intake history: filters, paging, the documents as received, retry, acknowledge pending
# and the CSV export, against a company database of its own and the providers' stand-ins.
zorel_add_test(test_intake_history PG SOURCES test_intake_history.cpp test_faults_common.cpp intake_standin.cpp LIBS zorel_app)
target_compile_definitions(test_intake_history PRIVATE ZOREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The history window's chart of each day, against SQL of its own journal; days are local to a
# time zone away from UTC.
zorel_add_test(test_history_chart PG SOURCES test_history_chart.cpp test_faults_common.cpp LIBS zorel_app)
target_compile_definitions(test_history_chart PRIVATE ZOREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set_property(TEST test_history_chart APPEND PROPERTY ENVIRONMENT "TZ=Europe/Bucharest")
