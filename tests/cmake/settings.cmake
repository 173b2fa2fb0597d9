zorel_add_test(test_settings_dialog PG SOURCES test_settings_dialog.cpp LIBS zorel_app Qt6::Network)
# A real Secret Service: gnome-keyring in a private D-Bus session.
zorel_add_test(test_keyring PG SOURCES test_keyring.cpp LIBS zorel_app
  WRAP bash ${CMAKE_CURRENT_SOURCE_DIR}/fixture/with_keyring.sh)
