/*
 * Builds a window that lists the documents of types AVZ_C and FactCI dated within a period and
 * offers two send buttons. The constructor declares the fields of dsDoc and wraps the query in a
 * DbQueryModel. buildForm then runs buildControls, which lays out a header with the period and a
 * search button, a menu column, the grid and a status band, and which ends in FormCreate to set
 * the default period. A search binds dsDoc to dmCon's conQel, sets both dates and opens or
 * refreshes the model. The send buttons only show a status text.
 */
#include "u_Zorel_DocDeTransmis.h"
#include "DbQueryModel.h"
#include "Guard.h"
#include "u_dmCon.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

TZorel_DocDeTransmis* Zorel_DocDeTransmis = nullptr;

namespace {

// One provider is shared by every window of this class, and it stays empty until setTodayProvider
// sets it.
std::function<QDate()>& todayProvider()
{
    static std::function<QDate()> provider;
    return provider;
}

// A magnifier for the search button where the icon theme has none.
QIcon magnifierIcon()
{
    QIcon themed = QIcon::fromTheme(QStringLiteral("edit-find"));
    if (!themed.isNull())
        return themed;
    // When the theme has no edit-find icon, a 16 by 16 transparent pixmap gets a grey ring
    // spanning 2 to 10 and a round-capped handle from 10,10 to 14,14.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.setPen(QPen(QColor(60, 60, 60), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
    return QIcon(pixmap);
}

QDateEdit* makeDateEdit(const QString& name, QWidget* parent, QRect geometry)
{
    auto* e = new QDateEdit(parent);
    e->setObjectName(name);
    e->setGeometry(geometry);
    e->setCalendarPopup(true);
    // The display follows the short date format of the default locale at the time the edit is
    // made.
    e->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    return e;
}

QPushButton* makeButton(const QString& name, const QString& text, QWidget* parent, QRect geometry)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    return b;
}

const QString kInDevelopment = QStringLiteral("Functie in curs de dezvoltare...");

} // namespace

TZorel_DocDeTransmis::TZorel_DocDeTransmis(QWidget* parent)
    : FormWindow(parent),
      dsDoc(QStringLiteral("dsDoc"), nullptr,
            {"select data_doc,", "       tip_doc,", "       nr_doc,", "       partener,", "       data_anulare,",
             "       data_stoc,", "       data_edi", "from doc", "where data_doc between :pDataIncep and :pDataSf",
             "  and tip_doc in ('AVZ_C', 'FactCI')", "order by data_doc,", "         tip_doc,", "         nr_doc",
             ";"})
{
    setObjectName("Zorel_DocDeTransmis");
    setWindowTitle("Zorel_DocDeTransmis");
    resize(917, 480);

    // Each field gives its name, its kind and, for bounded text, a length; dates and timestamps
    // take 0.
    dsDoc.declareFields({
        {"data_doc", zorel::FieldKind::Date, 0, true},
        {"tip_doc", zorel::FieldKind::BoundedText, 7, true},
        {"nr_doc", zorel::FieldKind::BoundedText, 15, true},
        {"partener", zorel::FieldKind::BoundedText, 100, false},
        {"data_anulare", zorel::FieldKind::Timestamp, 0, false},
        {"data_stoc", zorel::FieldKind::Timestamp, 0, false},
        {"data_edi", zorel::FieldKind::Timestamp, 0, false},
    });
    dsDocModel = new zorel::DbQueryModel(&dsDoc, this);
    // The controls are created by buildControls through buildForm, which is why the destructor
    // checks formBuilt before touching StringGrid1.
    buildForm([this] { buildControls(); });
}

void TZorel_DocDeTransmis::buildControls()
{
    auto* header = new QWidget(this);
    header->setObjectName("Header");
    header->setFixedHeight(33);
    LabelNumeForma = new QLabel(QStringLiteral("Avize si Facturi in perioada"), header);
    LabelNumeForma->setObjectName("LabelNumeForma");
    LabelNumeForma->setGeometry(48, 8, 225, 25);
    QFont titleFont = LabelNumeForma->font();
    titleFont.setPixelSize(17); // a size in device-independent pixels, so the title fits its 225 wide label
    LabelNumeForma->setFont(titleFont);
    LabelNumeForma->setStyleSheet(QStringLiteral("color: %1;").arg(zorel::kTomato));
    DateEdit1 = makeDateEdit("DateEdit1", header, {288, 8, 100, 22});
    DateEdit2 = makeDateEdit("DateEdit2", header, {400, 8, 100, 22});
    Button3 = new QToolButton(header);
    Button3->setObjectName("Button3");
    Button3->setGeometry(504, 8, 33, 22);
    Button3->setIcon(magnifierIcon());
    Button3->setAutoRaise(true);

    auto* menu = new QWidget(this);
    menu->setObjectName("MenuColumn");
    menu->setFixedWidth(153);
    Button1 = makeButton("Button1", QStringLiteral("Trimite Doc (TecNet)"), menu, {8, 16, 137, 22});
    Button2 = makeButton("Button2", QStringLiteral("Trimite Doc (ExpertSupp)"), menu, {8, 48, 137, 22});

    StringGrid1 = new QTableView(this);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setModel(dsDocModel);

    auto* status = new QWidget(this);
    status->setObjectName("StatusBand");
    status->setFixedHeight(27);
    LabelStatus = new QLabel(status);
    LabelStatus->setObjectName("LabelStatus");
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(8, 0, 8, 0);
    statusLayout->addWidget(LabelStatus);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(menu);
    // The grid takes all spare width and the middle row takes all spare height, while header, menu
    // column and status band keep their fixed sizes.
    middle->addWidget(StringGrid1, 1);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(header);
    rows->addLayout(middle, 1);
    rows->addWidget(status);

    setTabOrder(DateEdit1, DateEdit2);
    setTabOrder(DateEdit2, Button3);

    // the stated widths hold whatever columns a search brings back
    connect(dsDocModel, &QAbstractItemModel::modelReset, this, [this] { applyColumnWidths(); });
    // The widths are applied once here as well, and a column the model does not have is skipped.
    applyColumnWidths();

    using zorel::guarded;
    connect(Button3, &QToolButton::clicked, this, guarded(this, &TZorel_DocDeTransmis::Button3Click));
    connect(Button1, &QPushButton::clicked, this, guarded(this, &TZorel_DocDeTransmis::Button1Click));
    connect(Button2, &QPushButton::clicked, this, guarded(this, &TZorel_DocDeTransmis::Button2Click));

    // FormCreate needs the date edits, so it runs at the end of buildControls.
    FormCreate();
}

TZorel_DocDeTransmis::~TZorel_DocDeTransmis()
{
    // the grid must not read the query while the window's members go away
    if (formBuilt())
        StringGrid1->setModel(nullptr);
}

void TZorel_DocDeTransmis::setTodayProvider(std::function<QDate()> provider)
{
    todayProvider() = std::move(provider);
}

QDate TZorel_DocDeTransmis::today()
{
    // Without a provider, the system date is used.
    return todayProvider() ? todayProvider()() : QDate::currentDate();
}

void TZorel_DocDeTransmis::FormCreate()
{
    // The default period runs from createdOn_ minus ten days through createdOn_, and the query's
    // between includes both ends.
    DateEdit1->setDate(createdOn_.addDays(-10));
    DateEdit2->setDate(createdOn_);
}

void TZorel_DocDeTransmis::Button3Click()
{
    dsDoc.setConnection(&dmCon->conQel);
    dsDoc.setParam(QStringLiteral("pDataIncep"), DateEdit1->date());
    dsDoc.setParam(QStringLiteral("pDataSf"), DateEdit2->date());
    // The first search opens the model and later searches refresh it with the new parameters.
    if (dsDoc.isActive())
        dsDocModel->refresh();
    else
        dsDocModel->open();
}

void TZorel_DocDeTransmis::Button1Click()
{
    LabelStatus->setText(kInDevelopment);
}

void TZorel_DocDeTransmis::Button2Click()
{
    LabelStatus->setText(kInDevelopment);
}

void TZorel_DocDeTransmis::applyColumnWidths()
{
    const std::pair<const char*, int> widths[] = {{"nr_doc", 100}, {"partener", 300}};
    // Only nr_doc and partener get fixed widths, 100 and 300; a name that columnOf does not find
    // gives a negative index and is skipped.
    for (const auto& [name, width] : widths)
        if (const int column = dsDocModel->columnOf(QString::fromLatin1(name)); column >= 0)
            StringGrid1->setColumnWidth(column, width);
}
