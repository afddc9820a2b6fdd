/*
 * Shows one lookup candidate as a selectable row and builds the text lines it displays. The
 * constructor lays out cover, texts and mark once from its own copy of the candidate; afterwards
 * the selection is the part that changes, through setSelected. A left click or the Space key emits
 * clicked and leaves the selection as it was, so the owner must answer by calling setSelected on
 * the rows concerned.
 */
#include "app/widgets/candidate_row.h"

#include "app/scan/cover_thumbnail.h"
#include "app/widgets/symbol_icons.h"
#include "core/lookup/release_country_preference.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

QString sourceDisplayName(LookupSource source)
{
    // There is no default label, so a compiler can warn when a new source is added without a name
    // here. Manual leaves the switch and takes the final return.
    switch (source) {
    case LookupSource::musicBrainz:
        return u"MusicBrainz"_s;
    case LookupSource::discogs:
        return u"Discogs"_s;
    case LookupSource::manual:
        break;
    }
    return u"Manual"_s;
}

QString candidateDetailsLine(const LookupCandidate &candidate, const QLocale &locale)
{
    QStringList items { sourceDisplayName(candidate.source), toString(candidate.format) };
    // Source and format go in untested; each later part is added when it is present, so a missing
    // one leaves no doubled separator. With year 1977 and no country, the catalogue number follows
    // "1977" directly.
    if (candidate.releaseYear)
        items.append(QString::number(*candidate.releaseYear)); // never grouped
    if (!candidate.country.isEmpty())
        items.append(ReleaseCountryPreference::displayName(candidate.country, locale));
    if (!candidate.catalogNumber.isEmpty())
        items.append(candidate.catalogNumber);
    if (!candidate.label.isEmpty())
        items.append(candidate.label);
    return items.join(u" · "_s);
}

QString candidateArtistText(const LookupCandidate &candidate)
{
    return candidate.artist.isEmpty() ? QObject::tr("Unknown artist") : candidate.artist;
}

CandidateRow::CandidateRow(AppModel &model, const LookupCandidate &candidate, bool isSelected, QWidget *parent)
    : QFrame(parent)
    , m_candidate(candidate)
{
    setObjectName(u"candidate-row"_s);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);
    row->addWidget(makeCoverThumbnail(model, candidate.coverArtURL, std::nullopt, 48, 28, 6, this), 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new QLabel(candidate.title, this);
    m_title->setObjectName(u"candidate-title"_s);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_artist = new QLabel(candidateArtistText(candidate), this);
    m_artist->setObjectName(u"candidate-artist"_s);
    m_details = new QLabel(candidateDetailsLine(candidate), this);
    m_details->setObjectName(u"candidate-details"_s);
    QFont caption = m_details->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_details->setFont(caption);
    // Plain text shows characters such as "<" in a title as they are, where a label's default
    // would guess at markup. Title and details wrap; the artist stays on one line.
    for (QLabel *label : { m_title, m_artist, m_details }) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(label != m_artist);
        texts->addWidget(label);
    }
    m_artist->setForegroundRole(QPalette::PlaceholderText);
    m_details->setForegroundRole(QPalette::PlaceholderText);
    row->addLayout(texts, 1);

    m_mark = new QLabel(this);
    m_mark->setObjectName(u"candidate-selected-mark"_s);
    m_mark->setAccessibleName(tr("Selected suggestion"));
    const QIcon check = symbolIcon(u"checkmark.circle.fill");
    if (check.isNull())
        m_mark->setText(u"✓"_s);
    else
        m_mark->setPixmap(check.pixmap(18, 18));
    row->addWidget(m_mark, 0, Qt::AlignTop);
    // Comes last because it needs the mark to exist. It draws even an unselected row, since
    // m_marked is still false and the early return is not taken.
    setSelected(isSelected);
}

void CandidateRow::setSelected(bool selected)
{
    // Asked again at every step of a scan; a style sheet set anew polishes
    // the row and its labels again.
    if (m_marked && selected == m_isSelected)
        return;
    m_marked = true;
    m_isSelected = selected;
    m_mark->setVisible(selected);
    // Assistive technology hears the selection on the row itself too.
    setAccessibleDescription(selected ? tr("Selected suggestion") : QString());
    // The selector names the object name set in the constructor, so the tint stays on the frame
    // and does not reach the labels inside; change both together.
    setStyleSheet(selected ? u"QFrame#candidate-row { background: rgba(10, 132, 255, 31); border-radius: 8px; }"_s
                           : u"QFrame#candidate-row { background: transparent; }"_s);
}

void CandidateRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the row before letting go cancels the click, because the release position must
    // still lie inside it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QFrame::mouseReleaseEvent(event);
}

void CandidateRow::keyPressEvent(QKeyEvent *event)
{
    // Space is consumed here. Other keys go to the base class, which lets the parent have them.
    if (event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace sleevebox
