#include "app/scan/shopping_matches_view.h"

#include "core/judgement/shopping_check.h"
#include "core/lookup/edition_display_title.h"
#include "core/model/artist_name_preference.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QString rowText(const ShoppingMatch &match)
{
    const RecordItem &record = match.record;
    QStringList details { toString(record.format()) };
    if (!record.location().isEmpty())
        details.append(record.location());
    details.append(toString(match.kind));
    return editionDisplayTitle(record) + u" — "_s + ArtistNamePreference::effectiveArtistName(record) + u'\n'
        + details.join(u" · "_s);
}

} // namespace

ShoppingMatchesView::ShoppingMatchesView(bool selectable, QWidget *parent)
    : QWidget(parent)
    , m_selectable(selectable)
    , m_rows(new QVBoxLayout(this))
{
    setObjectName(u"shopping-owned-matches"_s);
    setAccessibleName(u"shopping-owned-matches"_s);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
}

void ShoppingMatchesView::present(const std::optional<RecordItem> &query, const QString &barcode,
    const QList<RecordItem> &records, const std::optional<QUuid> &selection)
{
    const QList<ShoppingMatch> matches
        = query ? ShoppingCheck::matches(*query, records) : ShoppingCheck::matchesForBarcode(barcode, records);
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_ids.clear();
    for (const ShoppingMatch &match : matches) {
        const QUuid id = match.id();
        m_ids.append(id);
        auto *row = new QPushButton(rowText(match), this);
        row->setObjectName(u"shopping-match-"_s + id.toString(QUuid::WithoutBraces).toUpper());
        row->setAccessibleName(editionDisplayTitle(match.record));
        row->setFlat(true);
        row->setStyleSheet(u"QPushButton { text-align: left; padding: 6px; }"
                           u"QPushButton:checked { background: rgba(10, 132, 255, 36); border-radius: 6px; }"_s);
        row->setCheckable(m_selectable);
        row->setChecked(m_selectable && selection == id);
        row->setFocusPolicy(m_selectable ? Qt::StrongFocus : Qt::NoFocus);
        if (m_selectable)
            connect(row, &QPushButton::clicked, this, [this, id] { Q_EMIT selected(id); });
        m_rows->addWidget(row);
    }
    setVisible(!matches.isEmpty());
}

} // namespace sleevebox
