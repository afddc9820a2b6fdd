/*
 * Gives merge conflicts their choice texts, their ids and readable copy names. A conflict id is a
 * prefix followed by a UUID or, through ofGroup(), by the digest of the group's members, so it
 * depends on those ids alone. CopyLabels finds a copy's name in an index that the first value()
 * call builds from the three documents and later calls reuse.
 */
#include "core/sync/phone_cloud_conflict.h"

#include "core/backup/library_sync_artwork.h"
#include "core/sync/conflict_side_text.h"
#include "core/values/text.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(PhoneCloudChoice choice)
{
    switch (choice) {
    case PhoneCloudChoice::local:
        return u"local"_s;
    case PhoneCloudChoice::remote:
        return u"remote"_s;
    case PhoneCloudChoice::both:
        break;
    }
    return u"both"_s;
}

std::optional<PhoneCloudChoice> phoneCloudChoiceFromString(QStringView text)
{
    // Compares with toString(), so the two directions cannot drift apart; a new choice has to be
    // added to this list.
    for (PhoneCloudChoice choice : { PhoneCloudChoice::local, PhoneCloudChoice::remote, PhoneCloudChoice::both }) {
        if (text == toString(choice))
            return choice;
    }
    return std::nullopt;
}

namespace PhoneCloudConflictId {

QString of(const QString &prefix, const QUuid &id)
{
    return prefix + Text::uuidString(id);
}

QString groupDigest(const QSet<QUuid> &members)
{
    QStringList texts;
    texts.reserve(members.size());
    for (const QUuid &id : members)
        texts.append(Text::uuidString(id));
    // The iteration order of a QSet can differ between runs; unsorted, the same members could get
    // another id.
    texts.sort();
    return LibrarySyncArtwork::digest(texts.join(u',').toUtf8());
}

QString ofGroup(const QString &prefix, const QSet<QUuid> &members)
{
    return prefix + groupDigest(members);
}

} // namespace PhoneCloudConflictId

CopyLabels::CopyLabels(const LibraryDocument &base, const LibraryDocument &local, const LibraryDocument &remote)
    : m_base(base)
    , m_local(local)
    , m_remote(remote)
{ }

QString CopyLabels::value(const QUuid &id, const QString &fallback) const
{
    if (!m_copies) {
        QHash<QUuid, const RecordItem *> copies;
        copies.reserve(m_local.records().size() + m_remote.sales().size());
        const auto add = [&copies](const RecordItem &copy) {
            // operator[] adds a null pointer for an unseen id, so a later copy with the same id is
            // ignored.
            const RecordItem *&first = copies[copy.id()];
            if (!first)
                first = &copy;
        };
        for (const LibraryDocument *document : { &m_local, &m_remote, &m_base }) {
            for (const RecordItem &record : document->records())
                add(record);
        }
        // A second pass, so that a base record still wins over a local sale.
        for (const LibraryDocument *document : { &m_local, &m_remote, &m_base }) {
            for (const SoldRecord &sale : document->sales())
                add(sale.record);
        }
        m_copies = std::move(copies);
    }
    const RecordItem *copy = m_copies->value(id);
    return copy ? ConflictSideText::displayArtist(*copy) + u" - "_s + copy->title() : fallback;
}

QString PhoneCloudReviewFailure::message() const
{
    return std::visit([](const auto &failure) { return failure.message(); }, m_reason);
}

} // namespace sleevebox
