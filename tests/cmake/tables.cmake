# In-memory tables, their grid model and binding, and the JSON-to-table adapter.
zorel_add_test(test_mem_table SOURCES test_mem_table.cpp LIBS zorel_services_gui)
zorel_add_test(test_json_adapter SOURCES test_json_adapter.cpp LIBS zorel_services)
