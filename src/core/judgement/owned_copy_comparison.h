#pragma once

#include "core/judgement/owned_copy_field.h"
#include "core/model/record_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace sleevebox {

// A side-by-side snapshot of two or more of the owner's copies: which shown
// fields differ and which tracks are not on every copy. Never updated; a
// refresh makes a new comparison from the current copies.
class OwnedCopyComparison {
public:
    // Keeps the first copy of every id in the given order; none when fewer than
    // two distinct copies remain.
    static std::optional<OwnedCopyComparison> make(const QList<RecordItem> &records);

    // New for every comparison made.
    const QUuid &id() const { return m_id; }
    const QList<RecordItem> &records() const { return m_records; }
    // Fields whose shown texts are not all equal.
    const QSet<OwnedCopyField> &differingFields() const { return m_differingFields; }
    // Whether every copy has a track list of its own release with titled tracks.
    bool trackListsComparable() const { return m_trackListsComparable; }
    // Per copy, the track list positions (headings counted, from 0) of tracks
    // that are not on every compared copy; empty when not comparable, otherwise
    // one entry per copy.
    const QHash<QUuid, QSet<qsizetype>> &additionalTrackOffsets() const { return m_additionalTrackOffsets; }

    // Every compared copy is still in the library, unchanged.
    bool isCurrent(const QList<RecordItem> &library) const;

    // The chosen compared copies, in comparison order, to hand to the sale
    // editor; none for no ids, an id outside the comparison, or a snapshot that
    // is no longer current.
    std::optional<QList<RecordItem>> saleCopies(const QSet<QUuid> &ids, const QList<RecordItem> &library) const;

private:
    OwnedCopyComparison() = default;

    QUuid m_id;
    QList<RecordItem> m_records;
    QSet<OwnedCopyField> m_differingFields;
    bool m_trackListsComparable = false;
    QHash<QUuid, QSet<qsizetype>> m_additionalTrackOffsets;
};

} // namespace sleevebox
