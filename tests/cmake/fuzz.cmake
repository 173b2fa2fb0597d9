# The fuzz targets' entry points, run with g++ on the inputs that once made them fail
# (tests/fuzz-regressions/<target>/) and on their seeds (fuzz/corpus/<target>/).
zorel_add_test(test_fuzz_regressions
  SOURCES test_fuzz_regressions.cpp ${PROJECT_SOURCE_DIR}/fuzz/FuzzEntries.cpp
  LIBS zorel_tecnet zorel_login zorel_intake_history)
target_include_directories(test_fuzz_regressions PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
target_compile_definitions(test_fuzz_regressions PRIVATE
  ZOREL_FUZZ_REGRESSIONS="${CMAKE_CURRENT_SOURCE_DIR}/fuzz-regressions"
  ZOREL_FUZZ_SEEDS="${PROJECT_SOURCE_DIR}/fuzz/corpus")
