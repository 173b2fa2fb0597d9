zorel_add_test(test_error_box SOURCES test_error_box.cpp LIBS zorel_services_gui)
zorel_add_test(test_db_query PG SOURCES test_db_query.cpp LIBS zorel_services)
zorel_add_test(test_menu PG SOURCES test_menu.cpp LIBS zorel_app)
zorel_add_test(test_settings SOURCES test_settings.cpp LIBS zorel_services)
