#include "u_mLogin.h"
#include "ApplicationTitle.h"
#include "CompanyLogin.h"
#include "Error.h"
#include "FormWindow.h"
#include "Guard.h"
#include "RememberedLoginFieldLink.h"
#include "Settings.h"
#include "u_dmCon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QWindow>

TmLogin* mLogin = nullptr;

using zorel::Error;

TmLogin::TmLogin(QWidget* parent)
    : QDialog(parent),
      dsQelMobil(zorel::makeDirectoryQuery())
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

    LinkControlToField1 = new zorel::RememberedLoginFieldLink(Edit1, dsLogin, QStringLiteral("company"), this);
    LinkControlToField2 = new zorel::RememberedLoginFieldLink(Edit2, dsLogin, QStringLiteral("userName"), this);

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

TmLogin::~TmLogin()
{
    // The edits outlive dsLogin while the base class deletes its children, and an edit that
    // loses the focus then would still write through its link.
    delete LinkControlToField1;
    delete LinkControlToField2;
}

const QStringList& TmLogin::soundFileNames()
{
    static const QStringList names = {"beepERR.mp3", "beepOK.mp3", "beepGata.mp3"};
    return names;
}

QString TmLogin::rememberedLoginPath()
{
    return QDir(zorel::appDataFolder()).filePath(QStringLiteral("qelmob.json"));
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
    if (event->spontaneous())
        return;
    // The show event comes before the native window is mapped: the preparation (sound
    // downloads, an error box) waits until the window is exposed, so that it never runs unseen.
    preparation_ = Preparation::AwaitingExposure;
    QWindow* window = windowHandle();
    if (window != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window;
        if (window)
            window->installEventFilter(this);
    }
}

void TmLogin::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // a showing that never reached the screen leaves nothing to prepare
    if (!event->spontaneous())
        preparation_ = Preparation::None;
}

bool TmLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_ && event->type() == QEvent::Expose &&
        preparation_ == Preparation::AwaitingExposure && watchedWindow_->isExposed()) {
        preparation_ = Preparation::Queued;
        // queued, so that the window paints itself before the preparation blocks it
        QMetaObject::invokeMethod(this, &TmLogin::runPreparation, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void TmLogin::runPreparation()
{
    // a later hide (and show) has taken over
    if (preparation_ != Preparation::Queued)
        return;
    preparation_ = Preparation::None;
    zorel::runHandler([this] { FormShow(); });
}

void TmLogin::keyPressEvent(QKeyEvent* event)
{
    // The window closes only by a successful login or by its close box, never by Escape.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TmLogin::FormShow()
{
    const QString home = zorel::appDataFolder();
    for (const QString& name : soundFileNames())
        fetchSoundIfMissing(home, name);

    const QString path = rememberedLoginPath();
    if (QFileInfo::exists(path))
        dsLogin.loadFromFile(path);
    dsLogin.open();
    LinkControlToField1->refresh();
    LinkControlToField2->refresh();
}

void TmLogin::fetchSoundIfMissing(const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(
            QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    try {
        // Whatever the status, the body becomes the file's content.
        NetHTTPClient1.get(zorel::Settings::current().soundsBaseUrl + name, file);
    } catch (...) {
        // A half-written file would never be fetched again.
        file.close();
        file.remove();
        throw;
    }
    file.close();
}

void TmLogin::saveRememberedLogin()
{
    if (dsLogin.isOpen()) {
        // What stands typed in a field that still has the focus is part of the save.
        LinkControlToField1->commit();
        LinkControlToField2->commit();
    } else {
        // The preparation stopped before opening the table: remember the fields as they stand.
        dsLogin.open();
        const auto textOrNull = [](const QLineEdit* edit) {
            return edit->text().isEmpty() ? std::nullopt : std::optional<QString>(edit->text());
        };
        if (!Edit1->text().isEmpty() || !Edit2->text().isEmpty()) {
            dsLogin.setValue(QStringLiteral("company"), textOrNull(Edit1));
            dsLogin.setValue(QStringLiteral("userName"), textOrNull(Edit2));
        }
        LinkControlToField1->discardTyping();
        LinkControlToField2->discardTyping();
    }
    dsLogin.saveToFile(rememberedLoginPath());
}

void TmLogin::Button1Click()
{
    saveRememberedLogin();
    zorel::logInToCompany(*dmCon, dsQelMobil,
                          {Edit1->text(), Edit2->text(), Edit3->text(), zorel::ApplicationTitle::current()});
    Edit3->clear();
    button1ModalResult_ = mrOk;
}
