/*
 * The program's main window, kept in a global: the constructor places two faces at fixed
 * geometries, Layout1 with the login button and Layout2 with the work buttons. FormCreate hides
 * Layout2 until LoginClosed receives an OK result, which swaps the faces and enables the history
 * action. Each work button opens one global work window; the settings dialog is created at its
 * first use and then reused. Closing the window asks for confirmation while background actions
 * run, stops them and quits the application.
 */
#include "u_Zorim_Menu.h"
#include "BackgroundAction.h"
#include "FormWindow.h"
#include "Guard.h"
#include "IntakeRunView.h"
#include "QuestionBox.h"
#include "u_Zorel_DocDeTransmis.h"
#include "u_Zorel_IstoricPreluari.h"
#include "u_Zorel_Setari.h"
#include "u_Zorel_TecNet_PreluareComenzi.h"
#include "u_Zorim_ExpertSupp_PreluareComenzi_REST.h"
#include "u_Zorim_TecNet_PreluareComenzi_REST.h"
#include "u_dmCon.h"
#include "u_mLogin.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

TZorim_Menu* Zorim_Menu = nullptr;

namespace {

// A label with a name, a fixed geometry and text in the colour zorel::kTomato.
QLabel* makeTomatoLabel(const QString& name, const QString& text, QWidget* parent, QRect geometry)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(zorel::kTomato));
    return l;
}

} // namespace

TZorim_Menu::TZorim_Menu(QWidget* parent) : QWidget(parent)
{
    setObjectName("Zorim_Menu");
    setWindowTitle("Zorim_Menu");
    // 354 pixels high: Layout1 takes the top 50 and Layout2 the remaining 304.
    resize(312, 354);

    Layout1 = new QWidget(this);
    Layout1->setObjectName("Layout1");
    Layout1->setGeometry(0, 0, 312, 50);
    ButtonLogin = zorel::makeTomatoButton("ButtonLogin", "Login", Layout1, {0, 0, 90, 50});
    Label1 = makeTomatoLabel("Label1", "Zorel v.2024-06-13", Layout1, {96, 8, 209, 23});
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Layout2 = new QWidget(this);
    Layout2->setObjectName("Layout2");
    Layout2->setGeometry(0, 50, 312, 304);
    LabelNumeFirma = makeTomatoLabel("LabelNumeFirma", "LabelNumeFirma", Layout2, {8, 8, 298, 23});
    ButtonPreluareComenzi_TecNet =
        zorel::makeTomatoButton("ButtonPreluareComenzi_TecNet", "Preluare comenzi TecNet(REST)", Layout2,
                                {8, 40, 297, 44});
    ButtonPreluareComenzi_ExpSupp =
        zorel::makeTomatoButton("ButtonPreluareComenzi_ExpSupp", "Preluare comenzi ExpertSupp(REST)", Layout2,
                                {8, 96, 297, 44});
    ButtonAvzFact =
        zorel::makeTomatoButton("ButtonAvzFact", "Avize si Facturi Client", Layout2, {8, 152, 297, 44});
    // At y 240, below the three buttons that end at 196 (152 + 44) and the history button's band
    // from 204 to 232.
    ButtonPreluareComenzi =
        zorel::makeTomatoButton("ButtonPreluareComenzi", "Preluare Comenzi EDI TecNet", Layout2, {8, 240, 297, 44});
    // Disabled from the start; LoginClosed relies on this when it leaves no control focused.
    ButtonPreluareComenzi->setEnabled(false);
    // in the free band between the documents and the legacy intake
    ButtonIstoric = zorel::makeTomatoButton("ButtonIstoric", "Istoric preluari", Layout2, {8, 204, 140, 28});

    // Chains the four work buttons from top to bottom, in the order they appear.
    setTabOrder(ButtonPreluareComenzi_TecNet, ButtonPreluareComenzi_ExpSupp);
    setTabOrder(ButtonPreluareComenzi_ExpSupp, ButtonAvzFact);
    setTabOrder(ButtonAvzFact, ButtonPreluareComenzi);

    using zorel::guarded;
    connect(ButtonLogin, &QPushButton::clicked, this, guarded(this, &TZorim_Menu::ButtonLoginClick));
    connect(ButtonPreluareComenzi_TecNet, &QPushButton::clicked, this,
            guarded(this, &TZorim_Menu::ButtonPreluareComenzi_TecNetClick));
    connect(ButtonPreluareComenzi_ExpSupp, &QPushButton::clicked, this,
            guarded(this, &TZorim_Menu::ButtonPreluareComenzi_ExpSuppClick));
    connect(ButtonAvzFact, &QPushButton::clicked, this, guarded(this, &TZorim_Menu::ButtonAvzFactClick));
    connect(ButtonPreluareComenzi, &QPushButton::clicked, this,
            guarded(this, &TZorim_Menu::ButtonPreluareComenziClick));

    // The settings take no room on the window: a shortcut and the right-click menu.
    ActionSetari = new QAction(QStringLiteral("Setari..."), this);
    ActionSetari->setObjectName("ActionSetari");
    ActionSetari->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addAction(ActionSetari);
    // Right-click shows every action added with addAction, so both Setari and Istoric appear
    // there.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(ActionSetari, &QAction::triggered, this, guarded(this, &TZorim_Menu::ActionSetariExecute));

    // The history needs a login: its action is on only once the work face shows.
    ActionIstoric = new QAction(QStringLiteral("Istoric preluari..."), this);
    ActionIstoric->setObjectName("ActionIstoric");
    ActionIstoric->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    ActionIstoric->setEnabled(false);
    addAction(ActionIstoric);
    connect(ActionIstoric, &QAction::triggered, this, guarded(this, &TZorim_Menu::ActionIstoricExecute));
    // The button goes through the action, so while the action is disabled the button does nothing
    // either.
    connect(ButtonIstoric, &QPushButton::clicked, ActionIstoric, &QAction::trigger);

    // The window starts on its login face.
    FormCreate();
}

void TZorim_Menu::FormCreate()
{
    Layout2->hide();
}

void TZorim_Menu::ButtonLoginClick()
{
    // The login window's result comes back through the callback in LoginClosed.
    mLogin->ShowModal([this](int result) { LoginClosed(result); });
}

void TZorim_Menu::LoginClosed(int modalResult)
{
    // Any result other than mrOk leaves the login face in place.
    if (modalResult != TmLogin::mrOk)
        return;
    Layout1->hide();
    Layout2->show();
    // The company name is read from the connection module once the login has succeeded.
    LabelNumeFirma->setText(dmCon->glNumeFirma);
    ActionIstoric->setEnabled(true);
    // The active control is the disabled legacy button, which takes no focus: after login
    // no control of the menu has the keyboard focus.
    ButtonPreluareComenzi->setFocus();
    if (QWidget* focused = focusWidget(); focused && !focused->isEnabled())
        focused->clearFocus();
    // Any control that still holds the focus is cleared too, so both checks together leave none.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
}

void TZorim_Menu::ActionSetariExecute()
{
    // Created once with the menu as parent, so Qt deletes it with the menu; FormShow reloads the
    // values at every opening.
    if (!setari_)
        setari_ = new TZorel_Setari(this);
    setari_->FormShow();
}

void TZorim_Menu::ActionIstoricExecute()
{
    Zorel_IstoricPreluari->showWindow();
}

void TZorim_Menu::ButtonPreluareComenzi_TecNetClick()
{
    Zorim_TecNet_PreluareComenzi_REST->showWindow();
}

void TZorim_Menu::ButtonPreluareComenzi_ExpSuppClick()
{
    Zorim_ExpertSupp_PreluareComenzi_REST->showWindow();
}

void TZorim_Menu::ButtonAvzFactClick()
{
    Zorel_DocDeTransmis->showWindow();
}

void TZorim_Menu::ButtonPreluareComenziClick()
{
    Zorel_TecNet_PreluareComenzi->showWindow();
}

void TZorim_Menu::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program, even while work windows are open; an intake
    // under way is stopped between two messages first, never left running or cut off.
    if (zorel::BackgroundAction::runningCount() > 0) {
        if (!zorel::QuestionBox::ask(zorel::intake::kCloseDuringRunQuestion)) {
            event->ignore();
            return;
        }
        // Reached only when the user confirms; returns once the background actions have stopped.
        zorel::BackgroundAction::stopAllAndWait();
    }
    event->accept();
    // Ends QApplication::exec in main, after which destroyApplicationObjects runs.
    QApplication::quit();
}

void TZorim_Menu::resizeEvent(QResizeEvent* event)
{
    // The base class handles the event first.
    QWidget::resizeEvent(event);
    Layout1->setGeometry(0, 0, width(), 50);
    // Layout2 takes the whole height below Layout1's 50 pixels.
    Layout2->setGeometry(0, 50, width(), height() - 50);
    // anchored left, top and right
    LabelNumeFirma->setGeometry(8, 8, Layout2->width() - 14, 23);
}
