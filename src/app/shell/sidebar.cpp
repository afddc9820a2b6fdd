#include "app/shell/sidebar.h"

#include "app/model/app_model.h"
#include "app/model/browse_state.h"
#include "app/model/sales_actions.h"
#include "app/inspector/metric_tile.h"
#include "app/shell/symbol_icons.h"
#include "core/model/record_item.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString grouped(qsizetype count)
{
    return QLocale().toString(qint64(count));
}

} // namespace

Sidebar::Sidebar(AppModel &model, QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
{
    setObjectName(u"sidebar"_s);
    setAccessibleName(tr("Sidebar"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *content = new QWidget(this);
    content->setObjectName(u"sidebar-content"_s);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 18, 20, 18);
    stack->setSpacing(16);

    auto *summary = new QWidget(content);
    summary->setObjectName(u"sidebar-summary"_s);
    auto *summaryStack = new QVBoxLayout(summary);
    summaryStack->setContentsMargins(0, 0, 0, 0);
    summaryStack->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *heading = plainLabel(tr("Collection"), summary);
    QFont title2 = heading->font();
    title2.setPointSizeF(title2.pointSizeF() * 1.4);
    title2.setBold(true);
    heading->setFont(title2);
    m_total = plainLabel(QString(), summary);
    m_total->setObjectName(u"collection-summary-count"_s);
    m_total->setFont(title2);
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(m_total);
    summaryStack->addLayout(header);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    m_vinyl = new MetricTile(tr("Vinyl"), QString(), u"record.circle"_s, summary);
    m_vinyl->setObjectName(u"metric-tile-vinyl"_s);
    m_cd = new MetricTile(tr("CD"), QString(), u"opticaldisc"_s, summary);
    m_cd->setObjectName(u"metric-tile-cd"_s);
    m_tape = new MetricTile(tr("Tape"), QString(), u"rectangle.stack"_s, summary);
    m_tape->setObjectName(u"metric-tile-tape"_s);
    grid->addWidget(m_vinyl, 0, 0);
    grid->addWidget(m_cd, 0, 1);
    grid->addWidget(m_tape, 1, 0);
    summaryStack->addLayout(grid);

    stack->addWidget(summary);

    // The workspace rows; the sales row is the first built.
    m_sales = new QPushButton(content);
    m_sales->setObjectName(u"sidebar-sales"_s);
    m_sales->setFlat(true);
    m_sales->setCheckable(true);
    m_sales->setFixedHeight(32);
    auto *salesRow = new QHBoxLayout(m_sales);
    salesRow->setContentsMargins(8, 0, 8, 0);
    salesRow->setSpacing(8);
    auto *salesIcon = new QLabel(m_sales);
    salesIcon->setPixmap(symbolIcon(u"tag").pixmap(16, 16));
    salesRow->addWidget(salesIcon);
    salesRow->addWidget(plainLabel(tr("Sales"), m_sales));
    salesRow->addStretch(1);
    m_salesCount = plainLabel(QString(), m_sales);
    m_salesCount->setObjectName(u"sidebar-sales-count"_s);
    m_salesCount->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_salesCount->setForegroundRole(QPalette::PlaceholderText);
    salesRow->addWidget(m_salesCount);
    connect(m_sales, &QPushButton::clicked, this,
        [this] { m_model.browse().setWorkspace(CollectionWorkspace::sales); });
    stack->addWidget(m_sales);

    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    stack->addWidget(divider);
    stack->addStretch(1);
    setWidget(content);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            refresh();
    });
    connect(&m_model.browse(), &BrowseState::changed, this, [this](BrowseState::Member member) {
        if (member == BrowseState::Member::workspace)
            refresh();
    });
    refresh();
}

void Sidebar::refresh()
{
    // Every copy counts in the total; only these three formats have a tile.
    qsizetype vinyl = 0, cd = 0, tape = 0;
    const QList<RecordItem> &records = m_model.records();
    for (const RecordItem &record : records) {
        switch (record.format()) {
        case MediaFormat::vinyl:
            ++vinyl;
            break;
        case MediaFormat::cd:
            ++cd;
            break;
        case MediaFormat::cassette:
            ++tape;
            break;
        default:
            break;
        }
    }
    m_total->setText(grouped(records.size()));
    m_total->setAccessibleName(tr("Collection, %1 copies").arg(grouped(records.size())));
    m_vinyl->setContent(tr("Vinyl"), grouped(vinyl), u"record.circle"_s);
    m_cd->setContent(tr("CD"), grouped(cd), u"opticaldisc"_s);
    m_tape->setContent(tr("Tape"), grouped(tape), u"rectangle.stack"_s);

    const qsizetype forSale = m_model.salesActions().listedRecords().size();
    m_salesCount->setText(grouped(forSale));
    m_sales->setAccessibleName(tr("Sales, %1 copies for sale").arg(forSale));
    m_sales->setChecked(m_model.browse().workspace() == CollectionWorkspace::sales);
}

} // namespace sleevebox
