# The intake engine through the three windows and directly: lost acknowledges, runs at the
# same time, stop, close, the journal's rows, a database without the journal's rights.
# A company database of its own keeps its journal apart from the other tests.
zorel_add_test(test_intake_engine PG SOURCES test_intake_engine.cpp test_faults_common.cpp intake_standin.cpp LIBS zorel_app ZLIB::ZLIB)
target_compile_definitions(test_intake_engine PRIVATE ZOREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
zorel_add_test(test_intake_in_flight PG SOURCES test_intake_in_flight.cpp test_faults_common.cpp LIBS zorel_app ZLIB::ZLIB)
target_compile_definitions(test_intake_in_flight PRIVATE ZOREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
