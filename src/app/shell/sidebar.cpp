#include "app/shell/sidebar.h"

#include "app/model/app_model.h"
#include "app/inspector/metric_tile.h"
#include "app/shell/symbol_icons.h"
#include "core/model/record_item.h"

#include <QFontDatabase>
#include <QGridLayout>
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
    stack->addStretch(1);
    setWidget(content);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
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
}

} // namespace sleevebox
