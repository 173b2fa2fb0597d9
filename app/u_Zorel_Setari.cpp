/*
 * The settings dialog: the constructor builds its editors and form, FormShow fills them from the
 * settings file and the password lookup and opens the dialog, and typedSettings turns the editors
 * back into a Settings for both the test and the save. The connection test runs on a thread-pool
 * thread through the QFutureWatcher member, whose finished signal brings the outcome back to the
 * dialog. Saving checks the values, stores the password in the chosen place, makes the connection
 * module apply the settings if it exists, and closes. When the keyring fails, the dialog switches
 * the place to the file, shows the reason and rethrows.
 */
#include "u_Zorel_Setari.h"
#include "DatabasePassword.h"
#include "Error.h"
#include "Guard.h"
#include "PgConnect.h"
#include "SettingsCheck.h"
#include "u_dmCon.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The values equal the indexes of ComboParolaLoc's two items, which are added in this order.
enum PasswordPlace { InKeyring = 0, InFile = 1 };

// Shown in LabelKeyring as rich text, with the keyring's reason below it.
const QString kNoKeyringNote =
    QStringLiteral("Keyring-ul sistemului (serviciul care pastreaza parolele sesiunii) nu raspunde. Parola bazei "
                   "de date ramane in fisierul de setari, pe care il poate citi doar utilizatorul dumneavoastra. "
                   "Pentru a o pastra in keyring, porniti un keyring (de exemplu GNOME Keyring sau KWallet), "
                   "redeschideti setarile si alegeti \"Keyring-ul sistemului\".");

// Sets the object name and returns the same pointer, so a widget can be created and named in one
// expression.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A named line edit that hides what is typed; used for both passwords.
QLineEdit* maskedEdit(const char* name)
{
    auto* edit = named(new QLineEdit, name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// A path editor with its "..." button, which opens a file picker.
QWidget* fileRow(QLineEdit* edit, QPushButton* button, const QString& caption, QWidget* dialog)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // Zero margins keep the row aligned with the single-widget rows of the form.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit);
    layout->addWidget(button);
    // The lambda copies the edit, caption and dialog pointers; with the dialog as context, the
    // connection ends when the dialog is destroyed.
    QObject::connect(button, &QPushButton::clicked, dialog, [=] {
        // The picker opens at the path already typed; cancelling returns an empty path, which
        // leaves the editor unchanged.
        const QString path = QFileDialog::getOpenFileName(dialog, caption, edit->text());
        if (!path.isEmpty())
            edit->setText(path);
    });
    return row;
}

} // namespace

TZorel_Setari::TZorel_Setari(QWidget* parent) : QDialog(parent)
{
    setObjectName("Zorel_Setari");
    setWindowTitle("Setari");

    EditServer = named(new QLineEdit, "EditServer");
    EditPort = named(new QSpinBox, "EditPort");
    // The range of TCP port numbers.
    EditPort->setRange(1, 65535);
    ComboSslMode = named(new QComboBox, "ComboSslMode");
    // This item's data is a null QString, so choosing "(implicit)" yields an empty sslMode in
    // typedSettings; every other item carries its mode name as data.
    ComboSslMode->addItem(QStringLiteral("(implicit)"), QString());
    for (const QString& mode : zorel::sslModes())
        ComboSslMode->addItem(mode, mode);
    EditSslRootCert = named(new QLineEdit, "EditSslRootCert");
    ButtonSslRootCert = named(new QPushButton("..."), "ButtonSslRootCert");
    EditParolaDb = maskedEdit("EditParolaDb");
    ComboParolaLoc = named(new QComboBox, "ComboParolaLoc");
    ComboParolaLoc->addItem(QStringLiteral("Keyring-ul sistemului"));
    ComboParolaLoc->addItem(QStringLiteral("Fisierul de setari"));
    LabelKeyring = named(new QLabel, "LabelKeyring");
    LabelKeyring->setWordWrap(true);
    LabelKeyring->setTextFormat(Qt::RichText);
    // Selectable, so the keyring's reason can be copied.
    LabelKeyring->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelKeyring->setFrameShape(QFrame::StyledPanel);
    LabelKeyring->setMargin(6);
    EditParolaOperator = maskedEdit("EditParolaOperator");
    EditSunete = named(new QLineEdit, "EditSunete");
    EditCaBundle = named(new QLineEdit, "EditCaBundle");
    EditProxy = named(new QLineEdit, "EditProxy");
    EditProxy->setPlaceholderText(QStringLiteral("fara proxy"));
    ButtonCaBundle = named(new QPushButton("..."), "ButtonCaBundle");
    EditZileJurnal = named(new QSpinBox, "EditZileJurnal");
    EditZileJurnal->setRange(0, 36500);
    // The special text replaces the number only at the minimum, 0.
    EditZileJurnal->setSpecialValueText(QStringLiteral("0 (pastrate oricat)"));
    EditCereriParalele = named(new QSpinBox, "EditCereriParalele");
    // The upper bound is zorel::kMaxParallelRequests.
    EditCereriParalele->setRange(1, zorel::kMaxParallelRequests);
    LabelCereriParalele = named(new QLabel(QStringLiteral(
                                    "1: o cerere dupa alta, in ordinea furnizorului (implicit). 2-16: doar pentru "
                                    "furnizori despre care se stie ca accepta cereri simultane")),
                                "LabelCereriParalele");
    LabelCereriParalele->setWordWrap(true);
    ButtonTest = named(new QPushButton("Testeaza conexiunea"), "ButtonTest");
    LabelTest = named(new QLabel, "LabelTest");
    LabelTest->setWordWrap(true);
    LabelTest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ButtonSalveaza = named(new QPushButton("Salveaza"), "ButtonSalveaza");
    ButtonRenunta = named(new QPushButton("Renunta"), "ButtonRenunta");
    // Enter in any editor presses Salveaza.
    ButtonSalveaza->setDefault(true);

    auto* form = new QFormLayout(this);
    form->addRow("Server central", EditServer);
    form->addRow("Port", EditPort);
    form->addRow("Mod SSL", ComboSslMode);
    form->addRow("Certificat radacina", fileRow(EditSslRootCert, ButtonSslRootCert, "Certificat radacina", this));
    form->addRow("Parola bazei de date", EditParolaDb);
    form->addRow("Parola pastrata in", ComboParolaLoc);
    form->addRow(LabelKeyring);
    form->addRow("Parola implicita operator", EditParolaOperator);
    form->addRow("Adresa sunetelor", EditSunete);
    form->addRow("Fisier CA suplimentar", fileRow(EditCaBundle, ButtonCaBundle, "Fisier CA suplimentar", this));
    form->addRow("Proxy HTTP", EditProxy);
    form->addRow("Zile pastrare documente jurnal", EditZileJurnal);
    form->addRow("Cereri simultane la furnizori", EditCereriParalele);
    form->addRow(LabelCereriParalele);
    // The test button and its result share one row.
    form->addRow(ButtonTest, LabelTest);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonSalveaza);
    buttons->addWidget(ButtonRenunta);
    form->addRow(buttons);
    // A width of 520 and the height the layout asks for.
    resize(520, sizeHint().height());

    using zorel::guarded;
    connect(ButtonTest, &QPushButton::clicked, this, guarded(this, &TZorel_Setari::ButtonTestClick));
    connect(ButtonSalveaza, &QPushButton::clicked, this, guarded(this, &TZorel_Setari::ButtonSalveazaClick));
    // Renunta closes the dialog with no check and nothing saved.
    connect(ButtonRenunta, &QPushButton::clicked, this, &QDialog::reject);
    // The watcher belongs to the dialog's thread, so showTestOutcome runs there and may touch the
    // widgets.
    connect(&test_, &QFutureWatcher<TestOutcome>::finished, this, &TZorel_Setari::showTestOutcome);
}

void TZorel_Setari::FormShow()
{
    // Read from the file at each opening, so edits left unsaved from an earlier opening are
    // dropped.
    const zorel::Settings s = zorel::Settings::load();
    EditServer->setText(s.centralHost);
    EditPort->setValue(s.centralPort);
    // a mode the file holds but libpq does not know stays visible, and saving refuses it
    if (ComboSslMode->findData(s.sslMode) < 0)
        ComboSslMode->addItem(s.sslMode, s.sslMode);
    ComboSslMode->setCurrentIndex(ComboSslMode->findData(s.sslMode));
    EditSslRootCert->setText(s.sslRootCert);
    EditParolaOperator->setText(s.defaultOperatorPassword);
    EditSunete->setText(s.soundsBaseUrl);
    EditCaBundle->setText(s.caBundle);
    EditProxy->setText(s.proxy);
    EditZileJurnal->setValue(s.journalKeepDocumentsDays);
    EditCereriParalele->setValue(s.parallelRequests);
    // A result from an earlier test is cleared.
    LabelTest->clear();

    // The lookup yields the password and, when the keyring did not answer, the reason as text; an
    // empty reason means the keyring is used.
    const zorel::DatabasePassword password = zorel::DatabasePassword::lookup(s);
    EditParolaDb->setText(password.value);
    if (password.keyringProblem.isEmpty()) {
        ComboParolaLoc->setCurrentIndex(InKeyring);
        LabelKeyring->clear();
        LabelKeyring->hide();
        // Run after hiding the note, so the dialog shrinks back to the form without it.
        fitHeight();
    } else {
        offerFile(password.keyringProblem);
    }
    open();
}

void TZorel_Setari::offerFile(const QString& problem)
{
    // The place switches to the file; the user can still switch it back before saving.
    ComboParolaLoc->setCurrentIndex(InFile);
    // The reason is HTML-escaped because the label renders rich text, so angle brackets in the
    // keyring's message show as written.
    LabelKeyring->setText(QStringLiteral("<p>%1</p><p><small>Motiv: %2</small></p>")
                              .arg(kNoKeyringNote, zorel::withFullStop(problem).toHtmlEscaped()));
    LabelKeyring->show();
    fitHeight();
}

void TZorel_Setari::fitHeight()
{
    // a wrapped note is as high as its width makes it: the form's height follows it
    layout()->activate();
    // With height-for-width (the word-wrapped labels), the height is computed for the current
    // width; otherwise the size hint is used.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
    // As a minimum height too, so the window cannot be shrunk until the note is cut off.
    setMinimumHeight(height);
    resize(width(), height);
}

zorel::Settings TZorel_Setari::typedSettings() const
{
    zorel::Settings s;
    // The host, the sounds address and the proxy are trimmed; passwords and file paths are kept
    // exactly as typed.
    s.centralHost = EditServer->text().trimmed();
    s.centralPort = EditPort->value();
    // Empty for "(implicit)", the mode name otherwise.
    s.sslMode = ComboSslMode->currentData().toString();
    s.sslRootCert = EditSslRootCert->text();
    s.databasePassword = EditParolaDb->text();
    s.defaultOperatorPassword = EditParolaOperator->text();
    s.soundsBaseUrl = EditSunete->text().trimmed();
    s.caBundle = EditCaBundle->text();
    s.proxy = EditProxy->text().trimmed();
    s.journalKeepDocumentsDays = EditZileJurnal->value();
    s.parallelRequests = EditCereriParalele->value();
    return s;
}

bool TZorel_Setari::passwordInKeyring() const
{
    return ComboParolaLoc->currentIndex() == InKeyring;
}

void TZorel_Setari::ButtonTestClick()
{
    const zorel::Settings s = typedSettings();
    // If the check throws, no test starts and the button stays enabled.
    zorel::checkSettings(s);
    zorel::DbConnectionSettings target;
    target.server = s.centralHost;
    target.port = s.centralPort;
    // The test always connects to this database as this user; only the server, port, password and
    // SSL values come from the editors.
    target.database = QStringLiteral("qel_mob");
    target.user = QStringLiteral("qel");
    target.password = s.databasePassword;
    target.sslMode = s.sslMode;
    target.sslRootCert = s.sslRootCert;
    // Disabled until showTestOutcome, so only one test runs at a time.
    ButtonTest->setEnabled(false);
    LabelTest->setText(QStringLiteral("Se testeaza conexiunea..."));
    // the connection is made, used and closed on the pool's thread
    test_.setFuture(QtConcurrent::run([target] {
        try {
            // zorel::Error and standard exceptions both become a failed outcome carrying their
            // text, so the watcher receives a result instead of an exception.
            return TestOutcome{true, zorel::serverVersion(target)};
        } catch (const zorel::Error& e) {
            return TestOutcome{false, e.innermostMessage()};
        } catch (const std::exception& e) {
            return TestOutcome{false, QString::fromUtf8(e.what())};
        }
    }));
}

void TZorel_Setari::showTestOutcome()
{
    // The future has finished when this runs, so result() does not block.
    const TestOutcome outcome = test_.result();
    LabelTest->setText((outcome.ok ? QStringLiteral("Conexiune reusita: ") : QStringLiteral("Conexiune esuata: ")) +
                       outcome.text);
    ButtonTest->setEnabled(true);
}

void TZorel_Setari::ButtonSalveazaClick()
{
    const zorel::Settings s = typedSettings();
    // The values are checked before anything is stored.
    zorel::checkSettings(s);
    try {
        // The combo's current place decides where the password goes.
        zorel::DatabasePassword::save(s, passwordInKeyring());
    } catch (const zorel::KeyringUnavailable& e) {
        offerFile(e.problem()); // a second Save then keeps the password in the file
        // Rethrown, so the failure is reported and accept is not reached; the dialog stays open
        // with the file chosen.
        throw;
    }
    // The global may be null, so the module is told only when it exists.
    if (dmCon)
        dmCon->applySettings();
    accept();
}
