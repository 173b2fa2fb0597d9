#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The main menu, the program's main window: the Login face before a successful login,
// the work face (company name and the work windows' buttons) after it.
class TZorim_Menu : public QWidget {
    Q_OBJECT
public:
    explicit TZorim_Menu(QWidget* parent = nullptr);

    void FormCreate();
    void ButtonLoginClick();
    void ButtonPreluareComenzi_TecNetClick();
    void ButtonPreluareComenzi_ExpSuppClick();
    void ButtonAvzFactClick();
    void ButtonPreluareComenziClick();
    // Runs when the login window closes, with its modal result.
    void LoginClosed(int modalResult);

    QWidget* Layout1;
    QPushButton* ButtonLogin;
    QLabel* Label1;
    QWidget* Layout2;
    QLabel* LabelNumeFirma;
    QPushButton* ButtonPreluareComenzi_TecNet;
    QPushButton* ButtonPreluareComenzi_ExpSupp;
    QPushButton* ButtonAvzFact;
    QPushButton* ButtonPreluareComenzi;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

extern TZorim_Menu* Zorim_Menu;
