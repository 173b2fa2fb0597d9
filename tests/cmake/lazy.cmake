# libpq and libcurl are loaded at first use. The test program must not link either itself,
# or it would find them loaded from the start.
zorel_add_test(test_lazy_libraries PG SOURCES test_lazy_libraries.cpp LIBS zorel_app)
