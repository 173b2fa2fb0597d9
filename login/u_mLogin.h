#pragma once

#include "DbQuery.h"
#include "PlainHttpClient.h"
#include "RememberedLoginTable.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWindow;

namespace zorel {
class RememberedLoginFieldLink;
}

// The login window: company, operator and password, shown modally by the main menu.
class TmLogin : public QDialog {
    Q_OBJECT
public:
    enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

    explicit TmLogin(QWidget* parent = nullptr);
    ~TmLogin() override;

    // Shows the window modally; when it closes, onClose runs with its modal result before
    // the window is hidden, then the call returns.
    void ShowModal(std::function<void(int)> onClose);

    void Button1Click();
    // The preparation of each showing; it runs once the window is on screen.
    void FormShow();
    // Whether the window was shown and its preparation has not run yet.
    bool preparationPending() const { return preparation_ != Preparation::None; }

    // The modal result that Button1 hands to the window after a normal return of its handler.
    int Button1ModalResult() const { return button1ModalResult_; }

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QPushButton* Button1;

    // The directory lookup, on dmCon->conQelMob.
    zorel::DbQuery dsQelMobil;
    // The remembered company and operator, kept in "qelmob.json".
    zorel::RememberedLoginTable dsLogin;
    zorel::RememberedLoginFieldLink* LinkControlToField1; // Edit1 <-> company
    zorel::RememberedLoginFieldLink* LinkControlToField2; // Edit2 <-> userName
    zorel::PlainHttpClient NetHTTPClient1;

    // The sound files that the preparation fetches when missing, in fetching order.
    static const QStringList& soundFileNames();
    static QString rememberedLoginPath();

public slots:
    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Preparation { None, AwaitingExposure, Queued };

    void runPreparation();
    void fetchSoundIfMissing(const QString& folder, const QString& name);
    void saveRememberedLogin();

    std::function<void(int)> onClose_;
    int button1ModalResult_ = mrCancel;
    Preparation preparation_ = Preparation::None;
    QPointer<QWindow> watchedWindow_; // the native window whose exposure starts the preparation
};

extern TmLogin* mLogin;
