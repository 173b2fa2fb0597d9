# The start-up's objects and the work windows built after the menu's first paint.
zorel_add_test(test_startup_windows PG SOURCES test_startup_windows.cpp LIBS zorel_app)
