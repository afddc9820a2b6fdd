/*
 * Packs a list of tracks into one run of UTF-16 units plus a side list of credits, and reads it
 * back one view at a time. A Builder collects tracks and take() hands over the result; each track
 * is a flags unit, the disc, the duration if there is one, the position and the title.
 * Iterator::read() consumes the units in that same order, so writer and reader must change
 * together. Views borrow from the packed list, while RecordTrackView::track() makes an owning
 * copy.
 */
#include "core/model/music_metadata.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

enum TrackFlag : char16_t {
    heading = 1,
    hasDuration = 2,
    hasCredits = 4,
    nullPosition = 8,
    nullTitle = 16,
};

// Numbers in 15-bit groups, lowest first, the top bit saying another follows;
// signed ones zigzagged so that small negative numbers stay short.
quint64 readGroups(const char16_t *&at)
{
    quint64 value = 0;
    for (int shift = 0;; shift += 15) {
        const char16_t unit = *at++;
        value |= quint64(unit & 0x7FFF) << shift;
        if (!(unit & 0x8000))
            return value;
    }
}

qint64 readNumber(const char16_t *&at)
{
    const quint64 zigzag = readGroups(at);
    return qint64(zigzag >> 1) ^ -qint64(zigzag & 1);
}

// The view borrows the packed units. The length counts UTF-16 units, as Builder::text() took it
// from QString::size().
QStringView readText(const char16_t *&at)
{
    const auto length = qsizetype(readGroups(at));
    const QStringView text(at, length);
    at += length;
    return text;
}

// Null and empty texts both have length 0 and compare equal in Qt, so only the flag can tell which
// one to give back.
QString ownText(QStringView text, bool isNull)
{
    if (isNull)
        return QString();
    if (text.isEmpty())
        return u""_s;
    return text.toString();
}

} // namespace

RecordTrack RecordTrackView::track() const
{
    return RecordTrack { disc, ownText(position, positionIsNull), ownText(title, titleIsNull), durationSeconds,
        credits ? *credits : QList<MusicCredit>(), isHeading };
}

PackedTracks::PackedTracks(const QList<RecordTrack> &tracks)
{
    Builder builder;
    for (const RecordTrack &track : tracks)
        builder.append(track);
    *this = builder.take();
}

QList<RecordTrack> PackedTracks::toList() const
{
    QList<RecordTrack> tracks;
    tracks.reserve(m_count);
    for (const RecordTrackView &track : *this)
        tracks.append(track.track());
    return tracks;
}

// Reading starts at the first unit whatever the index, because tracks vary in length and cannot be
// found by number; only 0 and m_count are therefore usable. At m_count nothing is read, which also
// covers an empty list.
PackedTracks::Iterator::Iterator(const PackedTracks *list, qsizetype index)
    : m_list(list)
    , m_index(index)
    , m_at(reinterpret_cast<const char16_t *>(list->m_units.constData()))
{
    if (m_index < m_list->m_count)
        read();
}

void PackedTracks::Iterator::read()
{
    const char16_t flags = *m_at++;
    m_view.isHeading = flags & heading;
    m_view.positionIsNull = flags & nullPosition;
    m_view.titleIsNull = flags & nullTitle;
    m_view.disc = readNumber(m_at);
    m_view.durationSeconds = (flags & hasDuration) ? std::optional<qint64>(readNumber(m_at)) : std::nullopt;
    m_view.position = readText(m_at);
    m_view.title = readText(m_at);
    // Only tracks with credits have an entry in m_credits, so this cursor moves apart from the
    // track index: if just the third track has credits, they are entry 0.
    m_view.credits = (flags & hasCredits) ? &m_list->m_credits[m_credit++] : nullptr;
}

PackedTracks::Iterator PackedTracks::begin() const
{
    return Iterator(this, 0);
}

PackedTracks::Iterator PackedTracks::end() const
{
    return Iterator(this, m_count);
}

void PackedTracks::Builder::number(qint64 value)
{
    // Moves the sign into bit 0: 3 becomes 6 and -3 becomes 5.
    quint64 zigzag = (quint64(value) << 1) ^ quint64(value >> 63);
    while (zigzag >= 0x8000) {
        m_units.append(char16_t((zigzag & 0x7FFF) | 0x8000));
        zigzag >>= 15;
    }
    m_units.append(char16_t(zigzag));
}

void PackedTracks::Builder::text(const QString &text)
{
    quint64 length = quint64(text.size());
    while (length >= 0x8000) {
        // A length of 40000 takes two units: 0x9C40, its low 15 bits with the top bit set, then 1.
        m_units.append(char16_t((length & 0x7FFF) | 0x8000));
        length >>= 15;
    }
    m_units.append(char16_t(length));
    // constData(), not utf16(): that one makes a null text empty.
    m_units.append(reinterpret_cast<const char16_t *>(text.constData()), text.size());
}

void PackedTracks::Builder::append(qint64 disc, const QString &position, const QString &title,
    std::optional<qint64> durationSeconds, QList<MusicCredit> credits, bool isHeading)
{
    char16_t flags = 0;
    if (isHeading)
        flags |= heading;
    if (durationSeconds)
        flags |= hasDuration;
    if (!credits.isEmpty())
        flags |= hasCredits;
    if (position.isNull())
        flags |= nullPosition;
    if (title.isNull())
        flags |= nullTitle;
    m_units.append(flags);
    number(disc);
    if (durationSeconds)
        number(*durationSeconds);
    text(position);
    text(title);
    if (!credits.isEmpty())
        m_credits.append(std::move(credits));
    ++m_count;
}

void PackedTracks::Builder::append(const RecordTrack &track)
{
    append(track.disc, track.position, track.title, track.durationSeconds, track.credits, track.isHeading);
}

PackedTracks PackedTracks::Builder::take()
{
    PackedTracks tracks;
    if (m_count > 0)
        tracks.m_units = QString(reinterpret_cast<const QChar *>(m_units.constData()), m_units.size());
    m_credits.squeeze();
    // The exchanges and the clear below leave the builder empty, ready for another list.
    tracks.m_credits = std::exchange(m_credits, {});
    tracks.m_count = std::exchange(m_count, 0);
    m_units.clear();
    return tracks;
}

// Compares code units, so canonically equivalent texts spelled with different code points give
// false, as do a null and an empty title.
bool PackedTracks::samePacking(const PackedTracks &other) const
{
    return m_count == other.m_count && m_units == other.m_units && m_credits == other.m_credits;
}

} // namespace sleevebox
