/*
 * Lays out a cover beside three lines of text taken from a record. The static lines works the
 * texts out and the constructor puts them into labels by position, so it must return title, artist
 * and facts in that order. The texts are read once: a later change to the record does not reach
 * the labels, and the other lines reads back what they show.
 */
#include "app/widgets/music_record_summary.h"

#include "app/widgets/cover_view.h"
#include "app/widgets/workspace_widgets.h"
#include "core/model/record_item.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace sleevebox {

MusicRecordSummary::MusicRecordSummary(AppModel &model, const RecordItem &record, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(workspace::coverView(model, record, 56, 24, 4, this), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    const QStringList texts = lines(record);
    m_title = workspace::plainLabel(texts.at(0), this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_artist = workspace::secondaryLabel(texts.at(1), this);
    column->addWidget(m_artist);
    m_facts = workspace::secondaryLabel(texts.at(2), this);
    QFont small = m_facts->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_facts->setFont(small);
    column->addWidget(m_facts);
    row->addLayout(column, 1);
}

QStringList MusicRecordSummary::lines(const RecordItem &record)
{
    // A preferred artist name counts just where it applies to this record; otherwise the record's
    // own artist is shown.
    const auto &preference = record.artistNamePreference();
    // Empty places are left out so that no separator stands alone: format A, no country and
    // location B give "A · B".
    QStringList facts { toString(record.format()) };
    for (const QString &text : { record.country(), record.location() })
        if (!text.isEmpty())
            facts.append(text);
    return { record.title().isEmpty() ? tr("Untitled record") : record.title(),
        preference && preference->applies(record) ? preference->name() : record.artist(), facts.join(u" · "_s) };
}

QStringList MusicRecordSummary::lines() const
{
    return { m_title->text(), m_artist->text(), m_facts->text() };
}

} // namespace sleevebox
