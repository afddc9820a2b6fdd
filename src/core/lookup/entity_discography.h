#pragma once

#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"

#include <QList>
#include <QString>

#include <optional>

namespace sleevebox {

// One release of an artist's or label's discography as a provider lists it.
// Held in memory only.
struct EntityDiscographyEntry {
    LookupCandidate candidate;
    // A Discogs master that groups several editions: the entry stands for the
    // master rather than for one edition.
    std::optional<qint64> masterID;
    QString role; // the entity's role on the release, as the provider states it

    EntityDiscographyEntry() = default;
    EntityDiscographyEntry(LookupCandidate candidate, std::optional<qint64> masterID, QString role);
    EntityDiscographyEntry(LookupCandidate candidate, QString role);

    // "discogs:master:" and the master number, or else the candidate's id.
    QString id() const;
    // Whether one of the copies is this release; a master is never owned.
    bool isOwned(const QList<RecordItem> &records) const;

    friend bool operator==(const EntityDiscographyEntry &, const EntityDiscographyEntry &) = default;
};

// One page of a discography, in the provider's order. Held in memory only.
struct EntityDiscographyPage {
    QList<EntityDiscographyEntry> entries;
    // The cursor of the following page; none on the last page.
    std::optional<qint64> next;

    EntityDiscographyPage() = default;
    explicit EntityDiscographyPage(QList<EntityDiscographyEntry> entries, std::optional<qint64> next = std::nullopt);

    friend bool operator==(const EntityDiscographyPage &, const EntityDiscographyPage &) = default;
};

} // namespace sleevebox
