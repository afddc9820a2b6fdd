/*
 * Prepares a fix for one copy and later writes the chosen part of it. The constructor fills
 * m_proposed from the candidate and the typed details, then availableFields compares it with
 * m_original, and everything offered becomes the first choice. The applying methods check that the
 * copy still equals m_original and that each chosen field is still offered before
 * HealthFields::copy moves values over. The result is a new copy; the patch itself stays
 * unchanged.
 */
#include "core/judgement/health_patch.h"

#include "core/base/clock.h"
#include "core/judgement/edition_source_links.h"
#include "core/model/metadata_cleaner.h"
#include "core/values/text.h"

namespace sleevebox {

namespace {

// Björk and BJORK are one artist to the owner.
QString healthArtistKey(const QString &artist)
{
    return Text::lowercased(Text::folded(Text::trimmed(artist), Text::Fold::caseAndDiacriticInsensitive));
}

bool hasCustomCover(const RecordItem &record)
{
    return record.customCoverData() && !record.customCoverData()->isEmpty();
}

} // namespace

HealthPatch::HealthPatch(const RecordItem &record, const std::optional<LookupCandidate> &candidate,
    const std::optional<QString> &location, std::optional<MediaCondition> media, std::optional<MediaCondition> sleeve,
    const std::optional<QUrl> &missingCoverURL, bool sortNamesOnly)
    : m_original(record)
    , m_proposed(record)
    , m_candidate(candidate)
    , m_missingCoverURL(missingCoverURL)
    , m_sortNamesOnly(sortNamesOnly)
{
    // An incompatible candidate stays in m_candidate but proposes nothing, which leaves only the
    // location and grades to offer.
    if (candidate && isCompatible(record, *candidate)) {
        // The test reads the copy's own artist, before it is replaced below.
        if (Text::isBlank(record.artist()) || healthArtistKey(record.artist()) == healthArtistKey(candidate->artist))
            m_proposed.setArtistSortName(candidate->artistSortName);
        // These values are written even where the copy already has its own. availableFields
        // filters them later, so an artist the copy already names is not offered for replacement.
        m_proposed.setArtist(candidate->artist);
        m_proposed.setTitle(MetadataCleaner::title(candidate->title));
        m_proposed.setReleaseYear(candidate->releaseYear);
        // A looked-up link is outside data: only a safe https link may become
        // the copy's cover.
        m_proposed.setCoverArtURL(EditionSourceLinks::safeHTTPS(candidate->coverArtURL));
        m_proposed.setLabel(candidate->label);
        m_proposed.setCatalogNumber(candidate->catalogNumber);
        m_proposed.setCountry(candidate->country);
    }
    // A blank location may be written here, but it is then not offered, since isMissing holds for
    // the proposal too.
    if (location)
        m_proposed.setLocation(Text::trimmed(*location));
    if (record.format() != MediaFormat::digital) {
        if (media)
            m_proposed.setCondition(*media);
        if (sleeve)
            m_proposed.setSleeveCondition(*sleeve);
    }
    // Must come last, because availableFields reads the finished m_proposed as well as the cover
    // link and sort name settings.
    const QList<HealthField> available = availableFields();
    m_fields = std::set<HealthField>(available.begin(), available.end());
}

QList<HealthField> HealthPatch::availableFields() const
{
    QList<HealthField> result;
    for (const HealthField field : allHealthFields) {
        if (m_sortNamesOnly && field != HealthField::artistSortName)
            continue;
        // A broken link is still a link, so isMissing would pass over it. It may be replaced only
        // while the copy holds exactly the link reported missing and has no custom cover.
        const bool replacesBrokenCover = field == HealthField::cover && m_missingCoverURL
            && m_original.coverArtURL() == m_missingCoverURL && !hasCustomCover(m_original);
        if (!HealthFields::isMissing(field, m_original) && !replacesBrokenCover)
            continue;
        if (HealthFields::isMissing(field, m_proposed))
            continue;
        // For a broken cover this drops a proposal that carries the same link again.
        if (HealthFields::value(field, m_original) != HealthFields::value(field, m_proposed))
            result.append(field);
    }
    return result;
}

bool HealthPatch::isCompatible(const RecordItem &record, const LookupCandidate &candidate)
{
    // The rule is one-sided: a copy of format "other" accepts a candidate of any format, but a
    // copy with a specific format refuses a candidate marked "other".
    if (record.format() != MediaFormat::other && record.format() != candidate.format)
        return false;
    if (record.musicBrainzReleaseID() && candidate.musicBrainzReleaseID
        && Text::lowercased(*record.musicBrainzReleaseID()) != Text::lowercased(*candidate.musicBrainzReleaseID))
        return false;
    // An id on one side only is no conflict: a copy with Discogs id 12 accepts a candidate without
    // one, but not a candidate with 13.
    if (record.discogsReleaseID() && candidate.discogsReleaseID
        && *record.discogsReleaseID() != *candidate.discogsReleaseID)
        return false;
    return true;
}

std::optional<RecordItem> HealthPatch::applying(const RecordItem &current) const
{
    return applying(current, SystemClock::instance());
}

std::optional<RecordItem> HealthPatch::applying(const RecordItem &current, const Clock &clock) const
{
    // Since the copy must equal m_original, the fields worked out from m_original below also hold
    // for `current`.
    if (current != m_original || m_fields.empty())
        return std::nullopt;
    const QList<HealthField> available = availableFields();
    RecordItem result = current;
    bool fillsReleaseData = false;
    for (const HealthField field : m_fields) {
        // setFields takes its set unchecked, so the test is made here. One unavailable field
        // refuses the whole patch rather than being skipped.
        if (!available.contains(field))
            return std::nullopt;
        HealthFields::copy(field, m_proposed, result);
        // Location and grades describe the owner's own copy, not the release, so choosing only
        // those adds no release ids or source link.
        fillsReleaseData = fillsReleaseData
            || (field != HealthField::location && field != HealthField::media && field != HealthField::sleeve);
    }
    // A release field can be available only if the constructor found the candidate compatible;
    // otherwise the proposal equals the original there. Ids of an incompatible candidate therefore
    // never reach the copy, and ids it already has are kept.
    if (m_candidate && fillsReleaseData) {
        if (!result.musicBrainzReleaseID())
            result.setMusicBrainzReleaseID(m_candidate->musicBrainzReleaseID);
        if (!result.discogsReleaseID())
            result.setDiscogsReleaseID(m_candidate->discogsReleaseID);
        // The copy's source link is shown as a link: only a safe one is kept.
        if (!result.hasSourceURL())
            result.setSourceURL(EditionSourceLinks::safeHTTPS(m_candidate->sourceURL));
    }
    result.setUpdatedAt(Timestamp::now(clock));
    return result;
}

} // namespace sleevebox
