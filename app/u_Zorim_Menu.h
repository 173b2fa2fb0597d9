#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QPushButton;
class TZorel_Setari;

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
    // Opens the intake history (the small button, Ctrl+H or the context menu, after login).
    void ActionIstoricExecute();
    // Runs when the login window closes, with its modal result.
    void LoginClosed(int modalResult);
    // Opens the settings dialog, created at its first use (Ctrl+, or the window's context menu).
    void ActionSetariExecute();

    QWidget* Layout1;
    QPushButton* ButtonLogin;
    QLabel* Label1;
    QWidget* Layout2;
    QLabel* LabelNumeFirma;
    QPushButton* ButtonPreluareComenzi_TecNet;
    QPushButton* ButtonPreluareComenzi_ExpSupp;
    QPushButton* ButtonAvzFact;
    QPushButton* ButtonPreluareComenzi;
    QAction* ActionSetari;
    QPushButton* ButtonIstoric;
    QAction* ActionIstoric;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TZorel_Setari* setari_ = nullptr;
};

extern TZorim_Menu* Zorim_Menu;
