#include "app/scan/shopping_matches_view.h"

#include "app/covers/cover_view.h"
#include "app/model/app_model.h"
#include "core/lookup/edition_display_title.h"
#include "core/model/artist_name_preference.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

const char *const idProperty = "recordID";

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QFrame *matchRow(AppModel &model, const ShoppingMatch &match, bool checked, QWidget *parent)
{
    const RecordItem &record = match.record;
    auto *row = new QFrame(parent);
    row->setObjectName(u"shopping-match-"_s + record.id().toString(QUuid::WithoutBraces).toUpper());
    row->setAccessibleName(editionDisplayTitle(record));
    row->setStyleSheet(checked
            ? u"QFrame#%1 { background: rgba(10, 132, 255, 36); border-radius: 6px; }"_s.arg(row->objectName())
            : QString());
    auto *content = new QHBoxLayout(row);
    content->setContentsMargins(6, 4, 6, 4);
    content->setSpacing(10);
    CoverView *cover = CoverView::square(
        model, CoverRequest::of(record, model.servicesEnabled()), 48, { 24, 4, 0 }, row);
    cover->setObjectName(u"shopping-match-cover"_s);
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addWidget(cover, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    content->addLayout(lines, 1);
    QLabel *title
        = rowLabel(editionDisplayTitle(record) + u" — "_s + ArtistNamePreference::effectiveArtistName(record), row);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    QStringList details { toString(record.format()) };
    if (!record.location().isEmpty())
        details.append(record.location());
    details.append(toString(match.kind));
    QLabel *detail = rowLabel(details.join(u" · "_s), row);
    detail->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(title);
    lines->addWidget(detail);
    lines->addStretch(1);
    return row;
}

} // namespace

ShoppingMatchesView::ShoppingMatchesView(AppModel &model, bool selectable, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_selectable(selectable)
    , m_rows(new QVBoxLayout(this))
{
    setObjectName(u"shopping-owned-matches"_s);
    setAccessibleName(u"shopping-owned-matches"_s);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
}

void ShoppingMatchesView::present(const QList<ShoppingMatch> &matches, const std::optional<QUuid> &selection)
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_ids.clear();
    for (const ShoppingMatch &match : matches) {
        m_ids.append(match.id());
        QFrame *row = matchRow(m_model, match, m_selectable && selection == match.id(), this);
        if (m_selectable) {
            row->setProperty(idProperty, match.id());
            row->setCursor(Qt::PointingHandCursor);
            row->installEventFilter(this);
        }
        m_rows->addWidget(row);
    }
    setVisible(!matches.isEmpty());
}

bool ShoppingMatchesView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const QVariant id = watched->property(idProperty);
        if (id.isValid()) {
            Q_EMIT selected(id.toUuid());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace sleevebox
