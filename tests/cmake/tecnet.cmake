# TecNet: protocol core, the two intake windows, against the TecNet stand-in.
zorel_add_test(test_tecnet_protocol SOURCES test_tecnet_protocol.cpp LIBS zorel_tecnet)
zorel_add_test(test_tecnet_rest_window PG SOURCES test_tecnet_rest_window.cpp LIBS zorel_tecnet_gui)
# both window tests repoint the TECNET configuration row (and one swaps the order procedure)
set_tests_properties(test_tecnet_rest_window PROPERTIES RESOURCE_LOCK tecnet_config)
zorel_add_test(test_tecnet_legacy_window PG SOURCES test_tecnet_legacy_window.cpp LIBS zorel_tecnet_gui)
set_tests_properties(test_tecnet_legacy_window PROPERTIES RESOURCE_LOCK tecnet_config)
