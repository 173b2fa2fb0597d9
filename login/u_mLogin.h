#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The login window: company, operator and password, shown modally by the main menu.
class TmLogin : public QDialog {
    Q_OBJECT
public:
    enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

    explicit TmLogin(QWidget* parent = nullptr);

    // Shows the window modally; when it closes, onClose runs with its modal result before
    // the window is hidden, then the call returns.
    void ShowModal(std::function<void(int)> onClose);

    void Button1Click();
    void FormShow();

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QPushButton* Button1;

public slots:
    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void(int)> onClose_;
    int button1ModalResult_ = mrCancel;
};

extern TmLogin* mLogin;
