# The intake journal and the run lock, against the test cluster.
zorel_add_test(test_intake_journal PG SOURCES test_intake_journal.cpp LIBS zorel_intake_journal)
