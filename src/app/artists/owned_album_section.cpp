/*
 * Lays out one owned album as a disclosure with a row for each copy. The header exists from the
 * start, while editions and rows are made only when buildContent() runs on an expanded section. A
 * row's clicks, buttons and menu leave through the OwnedCopyActions callbacks with the copy's id,
 * so a row edits no record itself. The section remembers the focused id because focus can be set
 * before the rows exist, and passes focus and place refreshes to those already built. Toggling
 * emits expansionChanged but builds nothing, so the owner has to call buildContent().
 */
#include "app/artists/owned_album_section.h"

#include "app/boxes/storage_actions.h"
#include "app/model/app_model.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/source_link.h"
#include "app/widgets/symbol_icons.h"
#include "core/values/text.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

QLabel *secondary(const QString &text, QWidget *parent, qreal scale = 0.9)
{
    QLabel *label = plainLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

// The button shows no text, so the accessible name carries the copy's title; the tooltip reads the
// same on each row.
QToolButton *iconButton(const QString &symbol, const QString &tooltip, const QString &accessible, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(tooltip);
    button->setAccessibleName(accessible);
    button->setAutoRaise(true);
    return button;
}

// Only a count of exactly 1 takes the singular, so zero reads "0 copies".
QString counted(qsizetype count, const QString &one, const QString &many)
{
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

} // namespace

// The row holds its own RecordItem. The format and condition lines stay as built here, and only
// the place can be read again later.
OwnedCopyRow::OwnedCopyRow(AppModel &model, const RecordItem &copy, const OwnedCopyActions &actions, QWidget *parent)
    : QFrame(parent)
    , m_model(model)
    , m_copy(copy)
    , m_id(copy.id())
    , m_actions(actions)
{
    setObjectName(u"owned-copy-"_s + Text::uuidString(m_id));
    setFocusPolicy(Qt::ClickFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    m_text = new QWidget(this);
    // setFocused() tints the row through the Window colour of this widget, which is painted only
    // with auto-fill on.
    m_text->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(m_text);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(1);
    column->addWidget(plainLabel(formatLine(copy), m_text));
    m_place = secondary(place(), m_text, 0.85);
    column->addWidget(m_place);
    column->addWidget(secondary(copyLine(copy), m_text, 0.85));
    row->addWidget(m_text, 1);

    const QString title = copy.title();
    // The handlers capture the id by value and look up the callback in m_actions when clicked;
    // with the row as context they are disconnected when it is destroyed.
    const QUuid id = m_id;
    auto *open = iconButton(u"arrow.up.forward"_s, tr("Open in Collection"), tr("Open %1 in Collection").arg(title), this);
    connect(open, &QToolButton::clicked, this, [this, id] { m_actions.openInCollection(id); });
    auto *quick = iconButton(u"eye"_s, tr("Quick View"), tr("Quick View: %1").arg(title), this);
    connect(quick, &QToolButton::clicked, this, [this, id] { m_actions.quickView(id); });
    auto *edit = iconButton(u"pencil"_s, tr("Edit Record Details"), tr("Edit %1").arg(title), this);
    connect(edit, &QToolButton::clicked, this, [this, id] { m_actions.openRecord(id); });
    row->addWidget(open);
    row->addWidget(quick);
    row->addWidget(edit);
    // Makes the background transparent at once; otherwise auto-fill would paint the inherited
    // Window colour until the first focus change.
    setFocused(false);
}

QString OwnedCopyRow::place() const
{
    // An address worked out from storage wins over the location text kept in the record, which is
    // the fallback when there is none.
    const std::optional<QString> address = m_model.storageActions().physicalAddress(m_copy);
    return address ? *address : m_copy.location();
}

void OwnedCopyRow::refreshPlace()
{
    // An unchanged place leaves the label and its layout alone, so refreshing many rows stays
    // cheap.
    const QString text = place();
    if (text != m_place->text())
        m_place->setText(text);
}

QString OwnedCopyRow::formatLine(const RecordItem &copy)
{
    // A missing year becomes an empty string and is dropped by the same test as the other parts:
    // without country and year the line reads "Vinyl · CAT 1".
    QStringList parts;
    for (const QString &part : { toString(copy.format()), copy.country(),
             copy.releaseYear() ? QString::number(*copy.releaseYear()) : QString(), copy.catalogNumber() }) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u" · "_s);
}

QString OwnedCopyRow::copyLine(const RecordItem &copy)
{
    // Eight characters of the id are enough to tell copies apart by eye, but they are not a unique
    // key; code must use copyID().
    return u"Copy "_s + Text::uuidString(copy.id()).left(8) + u" · "_s + toString(copy.condition()) + u" / "_s
        + toString(copy.sleeveCondition());
}

void OwnedCopyRow::setFocused(bool focused)
{
    // Only the Window colour is replaced, so Highlight stays intact and repeated calls compute the
    // same 10% tint instead of fading it further.
    QPalette palette = m_text->palette();
    QColor tint = palette.color(QPalette::Highlight);
    tint.setAlphaF(0.1f);
    palette.setColor(QPalette::Window, focused ? tint : QColor(Qt::transparent));
    m_text->setPalette(palette);
}

void OwnedCopyRow::mousePressEvent(QMouseEvent *event)
{
    // Other buttons do not move the focus, so opening the context menu leaves it where it was.
    if (event->button() == Qt::LeftButton)
        m_actions.focus(m_id);
    QFrame::mousePressEvent(event);
}

void OwnedCopyRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first press of a double-click has already focused the row. Returning early matters
    // because QWidget's default handler calls mousePressEvent(), which would ask for the focus
    // again; a double-click with a modifier held does take that path.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        m_actions.openRecord(m_id);
        return;
    }
    QFrame::mouseDoubleClickEvent(event);
}

void OwnedCopyRow::contextMenuEvent(QContextMenuEvent *event)
{
    // exec() blocks until the menu closes, so a menu on the stack outlives the action chosen from
    // it.
    QMenu menu(this);
    const QUuid id = m_id;
    menu.addAction(tr("Edit Record Details"), this, [this, id] { m_actions.openRecord(id); });
    menu.addAction(tr("Quick View"), this, [this, id] { m_actions.quickView(id); });
    menu.addAction(tr("Open in Collection"), this, [this, id] { m_actions.openInCollection(id); });
    menu.exec(event->globalPos());
}

// Makes the header and an empty content widget. Even with `expanded` true no copy row exists until
// buildContent() is called.
OwnedAlbumSection::OwnedAlbumSection(AppModel &model, const OwnedAlbumGroup &album, bool expanded,
    const OwnedCopyActions &actions, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_album(album)
    , m_actions(actions)
{
    setObjectName(u"owned-album"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 6, 0, 6);
    stack->setSpacing(4);

    auto *label = new QWidget(this);
    auto *row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    m_disclosure = new QToolButton(label);
    m_disclosure->setObjectName(u"album-disclosure"_s);
    m_disclosure->setAccessibleName(album.title);
    m_disclosure->setCheckable(true);
    // Set before toggled is connected below, so the initial state does not emit expansionChanged.
    m_disclosure->setChecked(expanded);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    row->addWidget(m_disclosure, 0, Qt::AlignVCenter);
    // first() requires a non-empty list: an album must come with at least one edition. An edition
    // without copies is allowed and just leaves out the cover.
    const OwnedEditionGroup &first = album.editions.first();
    if (!first.copies.isEmpty()) {
        auto *cover = new CoverView(model, label);
        cover->setFixedSize(52, 52);
        cover->setPlaceholderSize(24);
        cover->setCornerRadius(4);
        cover->setAccessibleName(QString());
        cover->setRecord(first.copies.first());
        row->addWidget(cover, 0, Qt::AlignVCenter);
    }
    auto *text = new QVBoxLayout;
    text->setSpacing(1);
    QLabel *title = plainLabel(album.title, label);
    title->setWordWrap(true);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    text->addWidget(title);
    text->addWidget(secondary(countsLine(album), label, 0.85));
    row->addLayout(text, 1);
    stack->addWidget(label);

    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(28, 0, 0, 0);
    m_contentLayout->setSpacing(6);
    // Hidden until built, so an expanded section that is still waiting for its rows shows no empty
    // gap.
    m_content->setVisible(false);
    stack->addWidget(m_content);

    // Runs for clicks and for setExpanded() alike. On the first expansion m_built is still false
    // and the content stays hidden. isExpanded() already gives the new state when the signal goes
    // out, so a listener may call buildContent() directly.
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool on) {
        m_disclosure->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        m_content->setVisible(on && m_built);
        Q_EMIT expansionChanged(m_album.id, on);
    });
}

QString OwnedAlbumSection::countsLine(const OwnedAlbumGroup &album)
{
    // Parts with a zero count are kept: counts of 0, 1 and 1 give "0 linked editions · 1 unlinked
    // copy · 1 copy".
    return counted(album.linkedEditionCount(), tr("linked edition"), tr("linked editions")) + u" · "_s
        + counted(album.unlinkedCopyCount(), tr("unlinked copy"), tr("unlinked copies")) + u" · "_s
        + counted(album.copyCount(), tr("copy"), tr("copies"));
}

bool OwnedAlbumSection::isExpanded() const
{
    return m_disclosure->isChecked();
}

void OwnedAlbumSection::setExpanded(bool expanded)
{
    // A checkable button emits toggled only when its state changes, so setting the present state
    // again sends no expansionChanged.
    m_disclosure->setChecked(expanded);
}

void OwnedAlbumSection::buildContent()
{
    // Can be called repeatedly: a built section is left alone, and a collapsed one keeps m_built
    // false so that a later call can still build it.
    if (m_built || !isExpanded())
        return;
    m_built = true;
    for (const OwnedEditionGroup &edition : m_album.editions) {
        auto *header = new QHBoxLayout;
        QLabel *kind = plainLabel(edition.identity.isLinked() ? tr("Linked edition") : tr("Unlinked copy"), m_content);
        QFont bold = kind->font();
        bold.setBold(true);
        kind->setFont(bold);
        header->addWidget(kind, 0, Qt::AlignTop);
        header->addStretch(1);
        if (const auto url = edition.identity.sourceURL()) {
            // Any linked kind other than discogs gets the MusicBrainz caption, so a new kind needs
            // its own branch here.
            const QString title = edition.identity.kind() == OwnedEditionGroup::Identity::Kind::discogs
                ? tr("Data provided by Discogs")
                : tr("MusicBrainz");
            // sourceLink() may return null; the edition then keeps its header without a link.
            if (QLabel *link = sourceLink(url, title, m_content)) {
                link->setToolTip(
                    edition.id() + tr(". Recorded source link; it does not verify your physical pressing."));
                header->addWidget(link, 0, Qt::AlignTop);
            }
        }
        m_contentLayout->addLayout(header);
        for (const RecordItem &copy : edition.copies) {
            auto *row = new OwnedCopyRow(m_model, copy, m_actions, m_content);
            // Applies a focus that was set before this row existed. An empty m_focused equals no
            // id, so no row is tinted then.
            row->setFocused(m_focused == copy.id());
            m_contentLayout->addWidget(row);
        }
    }
    // The toggled handler ran while m_built was false and left the content hidden, so it has to be
    // shown here.
    m_content->setVisible(true);
}

// The id is stored even when no rows are built, for buildContent() to use. Rows are direct
// children of m_content, so the search need not descend into their widgets.
void OwnedAlbumSection::setFocusedCopy(const std::optional<QUuid> &id)
{
    m_focused = id;
    for (OwnedCopyRow *row : m_content->findChildren<OwnedCopyRow *>(Qt::FindDirectChildrenOnly))
        row->setFocused(id == row->copyID());
}

// Rows built later read their place in their constructor and need no refresh.
void OwnedAlbumSection::refreshPlaces()
{
    for (OwnedCopyRow *row : m_content->findChildren<OwnedCopyRow *>(Qt::FindDirectChildrenOnly))
        row->refreshPlace();
}

} // namespace sleevebox
