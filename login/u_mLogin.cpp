#include "u_mLogin.h"
#include "FormWindow.h"
#include "Guard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

TmLogin* mLogin = nullptr;

TmLogin::TmLogin(QWidget* parent) : QDialog(parent)
{
    setObjectName("mLogin");
    setWindowTitle("mLogin");
    resize(415, 196);

    Label1 = new QLabel("Company", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(32, 16, 89, 23);
    Label2 = new QLabel("UserName", this);
    Label2->setObjectName("Label2");
    Label2->setGeometry(32, 56, 89, 23);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(128, 16, 193, 32);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    Edit2->setGeometry(128, 56, 193, 32);
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName("Edit3");
    Edit3->setGeometry(128, 96, 193, 32);
    Edit3->setEchoMode(QLineEdit::Password);
    Edit3->setPlaceholderText("password");
    Button1 = new QPushButton("Login", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(24, 88, 81, 49);
    Button1->setDefault(true);
    Button1->setStyleSheet(zorel::kPressedTomatoStyle);

    setTabOrder(Button1, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    Edit3->setFocus();

    connect(Button1, &QPushButton::clicked, this, [this] {
        bool ok = false;
        zorel::runHandler([&] {
            Button1Click();
            ok = true;
        });
        // The button hands its modal result to the window only when its handler returned normally.
        if (ok && button1ModalResult_ != mrNone)
            done(button1ModalResult_);
    });
}

void TmLogin::ShowModal(std::function<void(int)> onClose)
{
    onClose_ = std::move(onClose);
    exec();
}

void TmLogin::done(int result)
{
    if (onClose_)
        onClose_(result);
    QDialog::done(result);
}

void TmLogin::reject()
{
    done(mrCancel);
}

void TmLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        zorel::runHandler([this] { FormShow(); });
}

void TmLogin::Button1Click() {}

void TmLogin::FormShow() {}
