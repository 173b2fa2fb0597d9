/*
 * The intake history window builds a header of buttons and filters, a splitter with the day chart,
 * the grid and the document view, and a status footer. Each filter change goes through
 * applyFilter: the model reads the grid's first page, and a day-totals read is posted to the
 * model's database thread for the chart. A clicked day narrows only the grid. When the grid's
 * current row changes, that row's document is read on the same thread, and request counters drop
 * answers that arrive late. The action buttons pick the selected rows that fit the action. They
 * then run RetryRun, AckPendingRun or a CSV export on the run view's background action, each over
 * its own database connection, and write a summary to the status label. reloadAfterAction_ reloads
 * the grid once the action stops.
 */
#include "u_Zorel_IstoricPreluari.h"
#include "AckPendingRun.h"
#include "BackgroundAction.h"
#include "DbConnection.h"
#include "Error.h"
#include "Guard.h"
#include "HistoryCsv.h"
#include "HistoryDayChart.h"
#include "HistoryDbThread.h"
#include "HistoryDocumentView.h"
#include "HistoryModel.h"
#include "IntakeRunSetup.h"
#include "IntakeRunView.h"
#include "JournalRecord.h"
#include "QuestionBox.h"
#include "RetryRun.h"
#include "SaveFileChooser.h"
#include "u_dmCon.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace zorel;
using namespace zorel::intake;

TZorel_IstoricPreluari* Zorel_IstoricPreluari = nullptr;

namespace {

QLabel* makeLabel(const QString& text, QWidget* parent, QRect geometry)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
}

// A second chance reports its progress to the run area's bar, on the window's thread.
auto progressTo(QProgressBar* bar)
{
    // The bar is the connection's context, so a signal sent from the worker thread runs this on
    // the bar's thread. For example, handled 3 of total 7 sets the range to 0..7 and the value to
    // 3, and the format "Mesajul %v din %m" shows "Mesajul 3 din 7".
    return [bar](int handled, int total) {
        bar->setRange(0, total);
        bar->setValue(handled);
    };
}

} // namespace

TZorel_IstoricPreluari::TZorel_IstoricPreluari(QWidget* parent) : FormWindow(parent), model(new HistoryModel(this))
{
    setObjectName("Zorel_IstoricPreluari");
    setWindowTitle("Zorel_IstoricPreluari");
    resize(1100, 640);
    // The controls are made only inside buildForm; the destructor asks formBuilt() before it
    // touches runView, which only buildControls sets.
    buildForm([this] { buildControls(); });
}

void TZorel_IstoricPreluari::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName("Layout1");
    header->setFixedHeight(118);
    LabelTitlu = new QLabel(QStringLiteral("Istoric preluari comenzi"), header);
    LabelTitlu->setObjectName("LabelTitlu");
    LabelTitlu->setGeometry(8, 8, 385, 23);
    LabelTitlu->setStyleSheet(QStringLiteral("color: %1;").arg(kTomato));
    ButtonReia = makeTomatoButton("ButtonReia", "Reia preluarea", header, {8, 32, 120, 44});
    ButtonConfirma = makeTomatoButton("ButtonConfirma", "Trimite confirmarea", header, {136, 32, 136, 44});
    ButtonExport = makeTomatoButton("ButtonExport", "Export CSV...", header, {280, 32, 110, 44});
    ButtonReincarca = makeTomatoButton("ButtonReincarca", "Reincarca", header, {398, 32, 100, 44});
    // what to do with a message whose content changed, or that cannot be taken in
    ButtonPreiaNou = makeTomatoButton("ButtonPreiaNou", "Preia ca document nou", header, {400, 5, 150, 24});
    ButtonConfirmaFara = makeTomatoButton("ButtonConfirmaFara", "Confirma fara preluare", header, {556, 5, 150, 24});
    ButtonScoate = makeTomatoButton("ButtonScoate", "Scoate de la furnizor", header, {712, 5, 150, 24});
    runView = new IntakeRunView(header, 520,
                                {ButtonReia, ButtonConfirma, ButtonExport, ButtonPreiaNou, ButtonConfirmaFara, ButtonScoate});

    makeLabel(QStringLiteral("De la"), header, {8, 88, 40, 22});
    DateDeLa = new QDateEdit(header);
    DateDeLa->setObjectName("DateDeLa");
    DateDeLa->setGeometry(48, 88, 110, 22);
    makeLabel(QStringLiteral("Pana la"), header, {168, 88, 50, 22});
    DatePanaLa = new QDateEdit(header);
    DatePanaLa->setObjectName("DatePanaLa");
    DatePanaLa->setGeometry(220, 88, 110, 22);
    for (QDateEdit* d : {DateDeLa, DatePanaLa}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    makeLabel(QStringLiteral("Furnizor"), header, {342, 88, 56, 22});
    ComboFurnizor = new QComboBox(header);
    ComboFurnizor->setObjectName("ComboFurnizor");
    ComboFurnizor->setGeometry(400, 88, 130, 22);
    // Item data -1 stands for every provider: periodFilter sets a provider only for data of 0 or
    // more.
    ComboFurnizor->addItem(QStringLiteral("Toti"), -1);
    ComboFurnizor->addItem(providerCaption(Provider::TecNet), int(Provider::TecNet));
    ComboFurnizor->addItem(providerCaption(Provider::ExpertSupplier), int(Provider::ExpertSupplier));
    makeLabel(QStringLiteral("Rezultat"), header, {542, 88, 56, 22});
    ComboRezultat = new QComboBox(header);
    ComboRezultat->setObjectName("ComboRezultat");
    ComboRezultat->setGeometry(600, 88, 180, 22);
    // Each item's data is the OutcomeFilter value, which periodFilter reads back as the filter's
    // outcome.
    ComboRezultat->addItem(QStringLiteral("Toate"), int(OutcomeFilter::All));
    ComboRezultat->addItem(QStringLiteral("Preluate"), int(OutcomeFilter::Accepted));
    ComboRezultat->addItem(QStringLiteral("Refuzate"), int(OutcomeFilter::Refused));
    ComboRezultat->addItem(QStringLiteral("Esuate"), int(OutcomeFilter::Failed));
    ComboRezultat->addItem(QStringLiteral("Sterse"), int(OutcomeFilter::Deleted));
    ComboRezultat->addItem(QStringLiteral("Confirmare in asteptare"), int(OutcomeFilter::AckPending));
    ComboRezultat->addItem(QStringLiteral("Cu alt continut"), int(OutcomeFilter::Conflict));
    ComboRezultat->addItem(QStringLiteral("Rezultat necunoscut"), int(OutcomeFilter::Unknown));
    makeLabel(QStringLiteral("Cauta"), header, {792, 88, 44, 22});
    EditCauta = new QLineEdit(header);
    EditCauta->setObjectName("EditCauta");
    EditCauta->setGeometry(838, 88, 250, 22);
    EditCauta->setPlaceholderText(QStringLiteral("id mesaj, nr. comanda sau eroare"));
    EditCauta->setClearButtonEnabled(true);
    layout->addWidget(header);

    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName("Splitter");
    ChartZile = new HistoryDayChart(Splitter);
    StringGrid1 = new QTableView(Splitter);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setModel(model);
    StringGrid1->setAlternatingRowColors(true);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->verticalHeader()->setDefaultSectionSize(22);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // the model sorts on the server: a click on a header reads the first page again
    StringGrid1->horizontalHeader()->setSortIndicator(int(HistoryColumn::ReceivedAt), Qt::DescendingOrder);
    StringGrid1->setSortingEnabled(true);
    // The array holds one width per column; a column added to kHistoryColumnCount without a width
    // here gets 0 from the zero-filled rest of the array.
    const int widths[kHistoryColumnCount] = {140, 110, 150, 100, 110, 100, 90, 100, 300, 100, 80, 100};
    for (int c = 0; c < kHistoryColumnCount; ++c)
        StringGrid1->setColumnWidth(c, widths[c]);
    DocumentView = new HistoryDocumentView(Splitter);
    // The factors go in splitter order (chart, grid, document view), so extra height is shared
    // 2:3:2.
    Splitter->setStretchFactor(0, 2);
    Splitter->setStretchFactor(1, 3);
    Splitter->setStretchFactor(2, 2);
    Splitter->setSizes({150, 200, 145});
    layout->addWidget(Splitter, 1);

    // the outcome of the last action on the left, the rows read on the right
    auto* footer = new QWidget(this);
    footer->setObjectName("Layout2");
    footer->setFixedHeight(27);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(4, 0, 4, 0);
    LabelStatus = new QLabel(footer);
    LabelStatus->setObjectName("LabelStatus");
    LabelInregistrari = new QLabel(footer);
    LabelInregistrari->setObjectName("LabelInregistrari");
    footerLayout->addWidget(LabelStatus, 1);
    footerLayout->addWidget(LabelInregistrari);
    layout->addWidget(footer);

    // Single shot and restarted by every keystroke, so a typed search is applied 300 ms after the
    // last edit.
    searchDelay_ = new QTimer(this);
    searchDelay_->setSingleShot(true);
    searchDelay_->setInterval(300);

    // a change of the filter shows its whole period again
    auto apply = [this] {
        runHandler([this] {
            dayShown_.reset();
            applyFilter();
        });
    };
    // The day is captured by reference, which holds because runHandler runs the lambda within this
    // call.
    connect(ChartZile, &HistoryDayChart::dayClicked, this, [this](const QDate& day) { runHandler([&] { showDay(day); }); });
    connect(DateDeLa, &QDateEdit::dateChanged, this, apply);
    connect(DatePanaLa, &QDateEdit::dateChanged, this, apply);
    connect(ComboFurnizor, &QComboBox::currentIndexChanged, this, apply);
    connect(ComboRezultat, &QComboBox::currentIndexChanged, this, apply);
    // textEdited fires only for the operator's own typing and restarts the delay.
    connect(EditCauta, &QLineEdit::textEdited, searchDelay_, qOverload<>(&QTimer::start));
    // Enter applies at once; showGrid then stops the pending delay, so the same search is not
    // applied a second time.
    connect(EditCauta, &QLineEdit::returnPressed, this, apply);
    connect(EditCauta, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t.isEmpty()) // the clear button
            searchDelay_->start();
    });
    connect(searchDelay_, &QTimer::timeout, this, apply);
    // Each move of the current row starts a read of that row's document.
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { runHandler([this] { showCurrentDocument(); }); });
    connect(model, &HistoryModel::modelReset, DocumentView, [this] { DocumentView->clear(); });
    connect(model, &HistoryModel::pageLoaded, this, [this](bool first) {
        LabelInregistrari->setText(
            QStringLiteral("Inregistrari afisate = %1%2")
                .arg(model->rowCount())
                .arg(model->atEnd() ? QString() : QStringLiteral(" (derulati pentru urmatoarele)")));
        // The first row is selected only on the first page and only when nothing is current, so
        // loading further pages while scrolling leaves the selection alone.
        if (first && model->rowCount() > 0 && !StringGrid1->currentIndex().isValid())
            StringGrid1->setCurrentIndex(model->index(0, 0));
    });
    // The model's errors come as exception_ptr and are rethrown inside runHandler, so they take
    // the same path as a handler's own errors.
    connect(model, &HistoryModel::failed, this,
            [](std::exception_ptr error) { runHandler([&] { std::rethrow_exception(error); }); });

    connect(&runView->action(), &BackgroundAction::runningChanged, this, [this](bool running) {
        // The flag is cleared before reloading, so only the end of an action that asked for it
        // triggers one reload.
        if (!running && reloadAfterAction_) {
            reloadAfterAction_ = false;
            runHandler([this] { model->reload(); });
        }
    });
    // The click handlers throw Error when no selected row fits the action, and they are connected
    // through guarded.
    connect(ButtonReia, &QPushButton::clicked, this, guarded(this, &TZorel_IstoricPreluari::ButtonReiaClick));
    connect(ButtonConfirma, &QPushButton::clicked, this, guarded(this, &TZorel_IstoricPreluari::ButtonConfirmaClick));
    connect(ButtonExport, &QPushButton::clicked, this, guarded(this, &TZorel_IstoricPreluari::ButtonExportClick));
    connect(ButtonReincarca, &QPushButton::clicked, this, guarded(this, &TZorel_IstoricPreluari::ButtonReincarcaClick));
    connect(ButtonPreiaNou, &QPushButton::clicked, this, guarded(this, &TZorel_IstoricPreluari::ButtonPreiaNouClick));
    connect(ButtonConfirmaFara, &QPushButton::clicked, this,
            guarded(this, &TZorel_IstoricPreluari::ButtonConfirmaFaraClick));
    connect(ButtonScoate, &QPushButton::clicked, this, guarded(this, &TZorel_IstoricPreluari::ButtonScoateClick));
}

// the second chances' thread uses the window's members: it ends before they go
TZorel_IstoricPreluari::~TZorel_IstoricPreluari()
{
    // stopAndWait returns only after the worker lambda has ended, because that lambda captures
    // this and uses runView and its widgets.
    if (formBuilt())
        runView->action().stopAndWait();
}

void TZorel_IstoricPreluari::FormShow()
{
    // each opening reads the company of the login as it is now, from the last week on
    model->setConnection(dmCon->conQel.settings());
    const HistoryFilter week = HistoryFilter::lastWeek(QDate::currentDate());
    // The blockers keep the two date changes from each calling apply; the single applyFilter below
    // runs once both ends are set.
    const QSignalBlocker blockFrom(DateDeLa), blockTo(DatePanaLa);
    DateDeLa->setDate(week.from);
    DatePanaLa->setDate(week.to);
    applyFilter();
}

bool TZorel_IstoricPreluari::canClose()
{
    // The window closes only when the run view agrees.
    return runView->confirmClose();
}

HistoryFilter TZorel_IstoricPreluari::filterShown() const
{
    HistoryFilter f = periodFilter();
    // A clicked day replaces both ends of the period; provider, outcome and search stay. For
    // example, a period of 01.03 to 07.03 with day 04.03 gives 04.03 to 04.03.
    if (dayShown_)
        f.from = f.to = *dayShown_;
    return f;
}

HistoryFilter TZorel_IstoricPreluari::periodFilter() const
{
    HistoryFilter f;
    f.from = DateDeLa->date();
    f.to = DatePanaLa->date();
    if (const int p = ComboFurnizor->currentData().toInt(); p >= 0)
        f.provider = Provider(p);
    f.outcome = OutcomeFilter(ComboRezultat->currentData().toInt());
    // Trimmed, so a search of spaces alone counts as no search.
    f.search = EditCauta->text().trimmed();
    return f;
}

void TZorel_IstoricPreluari::applyFilter()
{
    showGrid();
    readDayTotals();
}

void TZorel_IstoricPreluari::showGrid()
{
    // A pending typed search would repeat this same read when its timer fired.
    searchDelay_->stop();
    LabelInregistrari->setText(QStringLiteral("Wait..."));
    ChartZile->setDayShown(dayShown_);
    model->setFilter(filterShown());
}

void TZorel_IstoricPreluari::readDayTotals()
{
    HistoryDbThread* db = model->database();
    if (!db)
        return;
    // The period's filter, not filterShown, so the chart keeps every day of the period while one
    // day is clicked.
    const HistoryPageQuery query(periodFilter(), {});
    auto totals = std::make_shared<std::vector<DayOutcomeCount>>();
    // Each read takes a new number, and the counter is shared so the database thread sees later
    // ones. For example, two quick filter changes give reads 5 and 6: read 5 finds the latest at 6
    // and skips its query, and its answer is dropped too.
    const quint64 request = ++*totalsRequest_;
    db->post(
        [query, totals, request, latest = totalsRequest_](DbConnection& c) {
            // a filter changed again meanwhile: its own read follows, this one would be thrown away
            if (request != latest->load())
                return;
            // without a journal the grid's own read says so
            if (HistoryPageQuery::journalExists(c))
                *totals = query.dayTotals(c);
        },
        [this, query, totals, request](std::exception_ptr error) {
            // A read that already ran can still be overtaken before its answer reaches the
            // window's thread, so the number is checked again here.
            if (request != totalsRequest_->load())
                return;
            if (error)
                runHandler([&] { std::rethrow_exception(error); });
            else
                ChartZile->setTotals(query.filter().from, query.filter().to, *totals);
        });
}

void TZorel_IstoricPreluari::showDay(const QDate& day)
{
    // the same day again shows the whole period
    if (dayShown_ == day)
        dayShown_.reset();
    else
        dayShown_ = day;
    // The chart's totals are left as they are, since its period has not changed; only the grid and
    // the chart's marked day follow.
    showGrid();
}

void TZorel_IstoricPreluari::ButtonReincarcaClick()
{
    // Reloading reads the chart's totals again as well as the grid.
    applyFilter();
}

void TZorel_IstoricPreluari::showCurrentDocument()
{
    const QModelIndex current = StringGrid1->currentIndex();
    // The number goes up before any early return, so an answer still pending for an earlier row is
    // dropped even when the new row has no document.
    const quint64 request = ++documentRequest_;
    if (!current.isValid()) {
        DocumentView->clear();
        return;
    }
    const HistoryRow& row = model->entry(current.row());
    if (!row.hasDocument) {
        // nullopt tells the view that the row keeps no document.
        DocumentView->showDocument(std::nullopt, {});
        return;
    }
    DocumentView->clear(QStringLiteral("Wait..."));
    auto bytes = std::make_shared<std::optional<QByteArray>>();
    // The bytes are shared because the second lambda reads what the first wrote on the database
    // thread.
    model->database()->post([bytes, id = row.id](DbConnection& db) { *bytes = readJournalDocument(db, id); },
                            [this, bytes, request, name = row.messageId](std::exception_ptr error) {
                                // the operator may have moved on meanwhile
                                if (request != documentRequest_)
                                    return;
                                if (error) {
                                    DocumentView->clear();
                                    runHandler([&] { std::rethrow_exception(error); });
                                    return;
                                }
                                // The message id is the name the view shows for the document.
                                DocumentView->showDocument(*bytes, name);
                            });
}

QList<int> TZorel_IstoricPreluari::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : StringGrid1->selectionModel()->selectedRows())
        rows << i.row();
    // The selection model gives rows in the order they were selected; sorting puts them in grid
    // order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TZorel_IstoricPreluari::ButtonReiaClick()
{
    QList<RetryTarget> targets;
    for (int r : selectedRows()) {
        const HistoryRow& row = model->entry(r);
        // A row whose provider key is unknown gives no provider and is skipped.
        const auto provider = providerFromKey(row.provider);
        // Rows that are neither refused nor failed are left out without a word; the error below is
        // raised only when none remain.
        if (provider && (row.outcome == u"refused" || row.outcome == u"failed"))
            targets.append({*provider, row.messageId, {}});
    }
    if (targets.isEmpty())
        throw Error(QStringLiteral("Selectati mesaje refuzate sau esuate"));
    startRetry(targets);
}

void TZorel_IstoricPreluari::ButtonPreiaNouClick()
{
    QList<RetryTarget> targets;
    for (int r : selectedRows()) {
        const HistoryRow& row = model->entry(r);
        const auto provider = providerFromKey(row.provider);
        // The document's md5 goes with the target so that RetryRun puts it in takeAsNew for that
        // message.
        if (provider && row.outcome == u"conflict" && !row.documentMd5.isEmpty())
            targets.append({*provider, row.messageId, row.documentMd5});
    }
    if (targets.isEmpty())
        throw Error(QStringLiteral("Selectati mesaje preluate anterior cu alt continut"));
    startRetry(targets);
}

void TZorel_IstoricPreluari::startRetry(const QList<RetryTarget>& targets)
{
    // The summary is shared: the worker lambda fills it and the finishing lambda reads it.
    auto summary = std::make_shared<RetrySummary>();
    runView->ProgressBarPreluare->setFormat(QStringLiteral("Mesajul %v din %m"));
    // the lock, the journal and the host name are those of an intake run from a window
    const IntakeRunSetup setup = intakeRunFor(Provider::TecNet, dmCon->conQel, dmCon->glUser);
    runView->LabelJurnal->clear();
    // This is set before start, so the grid is reloaded when the action ends, whatever its
    // outcome.
    reloadAfterAction_ = true;
    runView->start(
        [this, targets, summary, setup] {
            // The worker thread opens its own connection from the setup's settings rather than
            // using the window's connection.
            DbConnection db(QStringLiteral("conQelRun"));
            db.applySettings(setup.connection);
            RetryRun run(db, setup.who.operatorCode, setup.who.hostName, setup.options, runView->action().stopFlag());
            // RetryRun lives on the worker thread while the bar and label live on the window's
            // thread, so these signals reach them across threads.
            connect(&run, &RetryRun::progress, runView->ProgressBarPreluare, progressTo(runView->ProgressBarPreluare));
            connect(&run, &RetryRun::notice, runView->LabelJurnal, &QLabel::setText);
            *summary = run.run(targets);
        },
        [this, summary] {
            // For example, with no conflicts and no unknowns the middle suffix is empty, and a
            // stopped run adds " (oprita de operator)".
            const RunSummary& s = summary->runs;
            LabelStatus->setText(QStringLiteral("Reluare: preluate = %1, preluate anterior = %2, refuzate = %3, "
                                                "esuate = %4, negasite la furnizor = %5%6%7")
                                     .arg(s.accepted)
                                     .arg(s.alreadyAccepted)
                                     .arg(s.refused)
                                     .arg(s.failed)
                                     .arg(summary->notWaiting)
                                     .arg(s.conflicts + s.unknown > 0
                                              ? QStringLiteral(", cu alt continut = %1, necunoscute = %2")
                                                    .arg(s.conflicts)
                                                    .arg(s.unknown)
                                              : QString())
                                     .arg(s.stopped ? QStringLiteral(" (oprita de operator)") : QString()));
        },
        true);
}

QList<qint64> TZorel_IstoricPreluari::selectedIds(const std::function<bool(const HistoryRow&)>& wanted,
                                                 const QString& noneText) const
{
    QList<qint64> ids;
    for (int r : selectedRows())
        if (wanted(model->entry(r)))
            ids << model->entry(r).id;
    if (ids.isEmpty())
        throw Error(noneText);
    return ids;
}

void TZorel_IstoricPreluari::ButtonConfirmaClick()
{
    const QList<qint64> ids =
        selectedIds([](const HistoryRow& row) { return row.outcome == u"accepted" && row.ack != u"done"; },
                    QStringLiteral("Selectati mesaje preluate cu confirmarea in asteptare"));
    startAckOnly(ids, AckOnly::LateAcknowledge);
}

void TZorel_IstoricPreluari::ButtonConfirmaFaraClick()
{
    const QList<qint64> ids =
        selectedIds([](const HistoryRow& row) { return row.outcome == u"conflict" && row.hasDocument; },
                    QStringLiteral("Selectati mesaje preluate anterior cu alt continut"));
    startAckOnly(ids, AckOnly::Removal);
}

void TZorel_IstoricPreluari::ButtonScoateClick()
{
    const QList<qint64> ids =
        selectedIds([](const HistoryRow& row) { return row.outcome == u"failed" && row.hasDocument; },
                    QStringLiteral("Selectati mesaje esuate al caror document este pastrat"));
    // The question shows the count of ids found; a refusal returns before anything starts.
    if (!QuestionBox::ask(QStringLiteral("Mesajele selectate (%1) vor fi confirmate la furnizor fara a fi preluate "
                                         "si nu vor mai fi oferite. Continuati?")
                              .arg(ids.size())))
        return;
    startAckOnly(ids, AckOnly::Removal);
}

void TZorel_IstoricPreluari::startAckOnly(const QList<qint64>& ids, AckOnly kind)
{
    auto summary = std::make_shared<AckPendingSummary>();
    runView->ProgressBarPreluare->setFormat(QStringLiteral("Mesajul %v din %m"));
    // The setup is built for Provider::TecNet, as in startRetry, whatever providers the selected
    // rows have.
    const IntakeRunSetup setup = intakeRunFor(Provider::TecNet, dmCon->conQel, dmCon->glUser);
    reloadAfterAction_ = true;
    runView->start(
        [this, ids, kind, summary, setup] {
            DbConnection db(QStringLiteral("conQelRun"));
            db.applySettings(setup.connection);
            AckPendingRun run(db, setup.who.operatorCode, setup.who.hostName, runView->action().stopFlag(), kind);
            connect(&run, &AckPendingRun::progress, runView->ProgressBarPreluare,
                    progressTo(runView->ProgressBarPreluare));
            *summary = run.run(ids);
        },
        [this, summary] {
            LabelStatus->setText(QStringLiteral("Confirmari trimise = %1, esuate = %2, deja confirmate = %3%4%5")
                                     .arg(summary->acknowledged)
                                     .arg(summary->failed)
                                     .arg(summary->skipped)
                                     .arg(summary->conflicts > 0
                                              ? QStringLiteral(", cu alt continut = %1").arg(summary->conflicts)
                                              : QString())
                                     .arg(summary->stopped ? QStringLiteral(" (oprita de operator)") : QString()));
        },
        true);
}

void TZorel_IstoricPreluari::ButtonExportClick()
{
    const QString path = SaveFileChooser::ask(this, QStringLiteral("Export CSV"), QStringLiteral("istoric_preluari.csv"),
                                              QStringLiteral("CSV (*.csv)"));
    // An empty path means the operator cancelled, so nothing starts.
    if (path.isEmpty())
        return;
    auto written = std::make_shared<qint64>(0);
    // The settings are copied on the window's thread; the worker opens its own "conQelExport"
    // connection from them.
    const DbConnectionSettings connection = dmCon->conQel.settings();
    QProgressBar* bar = runView->ProgressBarPreluare;
    bar->setFormat(QStringLiteral("%v din %m"));
    runView->start(
        [this, path, written, connection, query = model->query(), bar] {
            DbConnection db(QStringLiteral("conQelExport"));
            db.applySettings(connection);
            // QSaveFile writes to a temporary file and replaces the target only on commit, so a
            // stopped or failing export leaves any earlier file at that path as it was.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                throw Error(fileNotWrittenText(path, file.errorString()));
            const std::atomic_bool& stop = runView->action().stopFlag();
            *written = exportHistoryCsv(db, query, file, [bar](qint64 done, qint64 total) {
                // the bar counts in int: a journal is far below its limit
                QMetaObject::invokeMethod(bar, [bar, done, total] {
                    bar->setRange(0, int(total));
                    bar->setValue(int(done));
                });
            }, stop);
            if (stop.load()) {
                // A stopped export discards the temporary file and returns without raising an
                // error.
                file.cancelWriting();
                return;
            }
            if (!file.commit())
                throw Error(fileNotWrittenText(path, file.errorString()));
        },
        [this, path, written] {
            // The stop flag is read after the action has ended, so an export stopped by the
            // operator reports that instead of a count.
            LabelStatus->setText(runView->action().stopFlag().load()
                                     ? QStringLiteral("Export oprit de operator")
                                     : QStringLiteral("Inregistrari exportate = %1 in %2").arg(*written).arg(path));
        },
        true);
}
