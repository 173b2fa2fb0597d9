# TecNet: protocol core, the two intake windows, against the TecNet stand-in.
zorel_add_test(test_tecnet_protocol SOURCES test_tecnet_protocol.cpp LIBS zorel_tecnet)
