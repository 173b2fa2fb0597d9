#pragma once

#include "Settings.h"

#include <QDialog>
#include <QFutureWatcher>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The settings dialog: every key of the settings file, checked before it is saved, and a
// test of the connection to the directory database with the values as typed.
class TZorel_Setari : public QDialog {
    Q_OBJECT
public:
    explicit TZorel_Setari(QWidget* parent = nullptr);

    // Fills the editors from the settings file and the keyring, then shows the dialog
    // window-modally without waiting.
    void FormShow();
    void ButtonTestClick();
    void ButtonSalveazaClick();

    // The values as typed.
    zorel::Settings typedSettings() const;
    bool passwordInKeyring() const;

    QLineEdit* EditServer;
    QSpinBox* EditPort;
    QComboBox* ComboSslMode;
    QLineEdit* EditSslRootCert;
    QPushButton* ButtonSslRootCert;
    QLineEdit* EditParolaDb;
    QComboBox* ComboParolaLoc;
    QLabel* LabelKeyring;
    QLineEdit* EditParolaOperator;
    QLineEdit* EditSunete;
    QLineEdit* EditCaBundle;
    QLineEdit* EditProxy;
    QPushButton* ButtonCaBundle;
    QSpinBox* EditZileJurnal;
    QSpinBox* EditCereriParalele;
    QLabel* LabelCereriParalele;
    QPushButton* ButtonTest;
    QLabel* LabelTest;
    QPushButton* ButtonSalveaza;
    QPushButton* ButtonRenunta;

private:
    struct TestOutcome {
        bool ok = false;
        QString text; // the server's version, or the exact error
    };
    void showTestOutcome();
    // The password goes to the file: the note says why (the keyring's own words, small).
    void offerFile(const QString& problem);
    void fitHeight();

    QFutureWatcher<TestOutcome> test_;
};
