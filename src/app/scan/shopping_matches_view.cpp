/*
 * Shows owned record copies as a scrolling list of rows and reports the copy that is clicked. The
 * constructor builds the lasting frame of heading, context line, edition note and scroll area, and
 * present replaces the rows inside it on each call. Rows that may be chosen carry the copy's id as
 * a property and have this view as their event filter, so eventFilter can turn a mouse release
 * into the selected signal. The view stores no selection: a click changes no mark until the caller
 * passes the new selection to present.
 */
#include "app/scan/shopping_matches_view.h"

#include "app/model/app_model.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/symbol_icons.h"
#include "core/lookup/release_country_preference.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Ties a row to its copy. present sets it on choosable rows only, and eventFilter reads a missing
// value as a row that takes no clicks.
const char *const idProperty = "recordID";

// Artist, title and location are free text, so the label is fixed to plain text and shows markup
// as typed. Mouse events pass through to the row, since only the row frame carries the event
// filter. The scale applies to the inherited font: 10 points at 0.85 become 8.5.
QLabel *rowLabel(const QString &text, QWidget *parent, qreal scale = 0.85)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QString yearText(const RecordItem &record)
{
    return record.releaseYear() ? QString::number(*record.releaseYear()) : QObject::tr("Year not recorded");
}

// Matches of other kinds are still listed, but get no mark, tooltip or click handling.
bool choosable(ShoppingMatch::Kind kind)
{
    return kind == ShoppingMatch::Kind::barcode || kind == ShoppingMatch::Kind::conflictingBarcode;
}

// The braces have to go because the result becomes part of a row's object name, which
// makeSelectable puts into a style sheet selector.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QFrame *matchRow(AppModel &model, const ShoppingMatch &match, bool marks, bool checked, QWidget *parent)
{
    const RecordItem &record = match.record;
    auto *row = new QFrame(parent);
    row->setObjectName(u"shopping-match-"_s + idText(record.id()));
    auto *content = new QHBoxLayout(row);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(10);
    if (marks) {
        // Every row keeps the column, so all covers line up.
        auto *mark = new QLabel(row);
        mark->setObjectName(u"shopping-match-mark"_s);
        mark->setFixedSize(20, 24);
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A row that cannot be chosen keeps an empty label here instead of a circle.
        if (choosable(match.kind)) {
            const QIcon icon = symbolIcon(checked ? u"checkmark.circle.fill" : u"circle");
            mark->setPixmap(icon.pixmap(18, 18, checked ? QIcon::Normal : QIcon::Disabled));
        }
        content->addWidget(mark, 0, Qt::AlignTop);
    }
    CoverView *cover = CoverView::square(
        model, CoverRequest::of(record, model.servicesEnabled()), 48, { 24, 4, 0 }, row);
    cover->setObjectName(u"shopping-match-cover"_s);
    // Like the labels, the cover lets clicks fall through to the row.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addWidget(cover, 0, Qt::AlignTop);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    content->addLayout(lines, 1);
    QLabel *kind = rowLabel(toString(match.kind), row, 0.95);
    QFont medium = kind->font();
    medium.setWeight(QFont::Medium);
    kind->setFont(medium);
    QLabel *names = rowLabel(record.artist() + u" - "_s + record.title(), row, 0.95);
    // Caps artist and title at two lines plus 2 pixels: with a line spacing of 16 that is 34. A
    // longer name is cut off instead of stretching the row.
    names->setMaximumHeight(names->fontMetrics().lineSpacing() * 2 + 2);
    lines->addWidget(kind);
    lines->addWidget(names);
    lines->addWidget(rowLabel(ShoppingMatchesView::editionLine(record), row));
    lines->addWidget(rowLabel(QObject::tr("Media: %1").arg(toString(record.condition())) + u" \u00B7 "_s
            + QObject::tr("Sleeve: %1").arg(toString(record.sleeveCondition())),
        row));
    lines->addWidget(
        rowLabel(record.location().isEmpty() ? QObject::tr("Location not recorded") : record.location(), row));
    if (record.storageStatus() == RecordStorageStatus::inStorage) {
        auto *stored = new QHBoxLayout;
        stored->setSpacing(4);
        auto *icon = new QLabel(row);
        icon->setPixmap(symbolIcon(u"archivebox").pixmap(12, 12));
        stored->addWidget(icon);
        QLabel *text = rowLabel(QObject::tr("In Storage"), row);
        text->setObjectName(u"shopping-match-in-storage"_s);
        stored->addWidget(text, 1);
        lines->addLayout(stored);
    }
    return row;
}

// Expects a row from matchRow, whose object name the highlight below relies on. It only dresses
// the row; present adds the id and the event filter that make it react.
void makeSelectable(QFrame *row, const ShoppingMatch &match, bool checked)
{
    const RecordItem &record = match.record;
    const QString country = ReleaseCountryPreference::shortName(record.country());
    row->setProperty("accessibilityIdentifier", QString(u"shopping-select-copy-"_s + idText(record.id())));
    row->setToolTip(QObject::tr("Select this owned copy"));
    row->setAccessibleName(QObject::tr("Select owned copy: %1")
            .arg(QStringList { record.title(), toString(record.format()), country, record.location() }.join(u", "_s)));
    row->setAccessibleDescription(QStringList { toString(match.kind), record.artist(), yearText(record),
        QObject::tr("Media: %1").arg(toString(record.condition())),
        QObject::tr("Sleeve: %1").arg(toString(record.sleeveCondition())),
        record.storageStatus() == RecordStorageStatus::inStorage ? QObject::tr("In Storage") : QObject::tr("Active") }
            .join(u". "_s));
    row->setProperty("selected", checked);
    row->setCursor(Qt::PointingHandCursor);
    // The selector names this one row because QLabel is a QFrame too, and a bare QFrame rule would
    // also tint the labels inside. An unchecked row gets an empty style sheet.
    row->setStyleSheet(checked
            ? u"QFrame#%1 { background: rgba(10, 132, 255, 36); border-radius: 6px; }"_s.arg(row->objectName())
            : QString());
}

} // namespace

// An empty short name counts as no country, so the line has three parts even when country and year
// are both missing.
QString ShoppingMatchesView::editionLine(const RecordItem &record)
{
    const QString country = ReleaseCountryPreference::shortName(record.country());
    return QStringList { toString(record.format()), country.isEmpty() ? tr("Country not recorded") : country,
        yearText(record) }
        .join(u" \u00B7 "_s);
}

ShoppingMatchesView::ShoppingMatchesView(AppModel &model, bool selectable, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_selectable(selectable)
{
    setObjectName(u"shopping-owned-matches"_s);
    setAccessibleName(u"shopping-owned-matches"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto *headingRow = new QHBoxLayout;
    headingRow->setSpacing(6);
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolIcon(u"square.stack").pixmap(16, 16));
    m_heading = new QLabel(this);
    m_heading->setObjectName(u"shopping-owned-heading"_s);
    m_heading->setTextFormat(Qt::PlainText);
    QFont headline = m_heading->font();
    headline.setBold(true);
    m_heading->setFont(headline);
    headingRow->addWidget(icon);
    headingRow->addWidget(m_heading, 1);
    stack->addLayout(headingRow);

    m_context = rowLabel(QString(), this);
    m_context->setObjectName(u"shopping-owned-context"_s);
    m_editionNote = rowLabel(tr("Edition not established from barcode."), this);
    m_editionNote->setObjectName(u"shopping-owned-edition-note"_s);
    m_editionNote->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(m_context);
    stack->addWidget(m_editionNote);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"shopping-owned-list"_s);
    // The rows widget follows the width of the viewport, which is what makes the long labels wrap;
    // sideways scrolling is off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is shown permanently keeps the row width the same whether or not the rows
    // overflow.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(12);
    m_scroll->setWidget(rows);
    stack->addWidget(m_scroll);
    // Stays hidden until present is given at least one match.
    hide();
}

// Rebuilds the list from nothing in the order of the matches. An unset selection checks no row,
// and a view that is not selectable ignores the selection. Without a query in the context, the
// barcode is shown as what was looked for.
void ShoppingMatchesView::present(
    const QList<ShoppingMatch> &matches, const std::optional<QUuid> &selection, const Context &context)
{
    // Old rows go later: a click on one of them may be what redraws the view.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // The closing stretch has no widget, hence the test. takeAt hands over the layout item,
        // which is deleted at once, while the widget waits for the event loop.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Detached right away, so a search by object name below this view finds the new rows
            // only.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    m_ids.clear();
    m_heading->setText(tr("Owned copies (%1)").arg(matches.size()));
    if (context.query) {
        m_context->setText(tr("Looking at: ") + editionLine(*context.query));
        m_context->setForegroundRole(QPalette::PlaceholderText);
    } else {
        m_context->setText(tr("Scanned barcode: ") + context.barcode);
        m_context->setForegroundRole(QPalette::WindowText);
    }
    // The note speaks of a barcode, so it is hidden when a release is being looked at.
    m_editionNote->setVisible(!context.query);

    for (const ShoppingMatch &match : matches) {
        m_ids.append(match.id());
        const bool checked = m_selectable && selection == match.id();
        QFrame *row = matchRow(m_model, match, m_selectable, checked, m_rows->parentWidget());
        if (m_selectable && choosable(match.kind)) {
            makeSelectable(row, match, checked);
            row->setProperty(idProperty, match.id());
            // Only the row itself needs the filter, because its labels and cover are transparent
            // to the mouse.
            row->installEventFilter(this);
        }
        m_rows->addWidget(row);
        auto *line = new QFrame(m_rows->parentWidget());
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        m_rows->addWidget(line);
    }
    // Takes up spare height, so that a short list stays at the top of the fixed area.
    m_rows->addStretch(1);
    // One match gets 140 points, more get 260.
    m_scroll->setFixedHeight(matches.size() <= 1 ? 140 : 260);
    // With no matches the heading reads 0, but the whole view is hidden along with it.
    setVisible(!matches.isEmpty());
}

// Reports the copy behind a released row and consumes the event. A slot may call present during
// the signal and so retire this very row, which is why nothing touches the row after the emit.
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
