#pragma once

#include "core/library/library_document.h"
#include "core/model/artist_name_preference.h"
#include "core/model/record_item.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace sleevebox {

// One pending naming decision: a preferred artist name for chosen copies, checked
// when it is made and written into the library later, unless a chosen copy
// changed meanwhile. Never stored. Also holds the pass that copies known
// reusable names onto further copies of the same provider artists.
//
// Errors are thrown: ArtistNameReviewError, or the corrupt-data CodingError of
// ArtistNamePreference::validate() for an identity not in canonical form.
class ArtistNameReview {
public:
    // Checks the choice in order: at least one copy and no id twice
    // (emptySelection), no two copies with different identities at the same
    // provider (conflictingIdentities), then a preference for the first copy
    // must be valid (invalidName). The name is stored trimmed; the group id is
    // new and random.
    static ArtistNameReview make(const QList<RecordItem> &records, const QString &name, bool reuseForIdentity);

    // The chosen copies exactly as they were when the review was made.
    const QList<RecordItem> &originals() const { return m_originals; }
    const QString &name() const { return m_name; }
    bool reuseForIdentity() const { return m_reuseForIdentity; }
    const QUuid &groupID() const { return m_groupID; }

    // A copy of the document with this review's preference written into every
    // chosen copy, each stamped `at`. Throws stale when a chosen copy is gone or
    // differs in any field from its original; nothing is ever partly written.
    LibraryDocument applying(const LibraryDocument &document, Timestamp at) const;

    // A key under which spelling variants of one artist meet: a trailing
    // " (2)"-style disambiguation number removed, case and diacritics folded
    // independently of the user's locale, only letters and numbers kept.
    static QString suggestionKey(const QString &text);

    // `document` with the known reusable names of `baseline` copied onto copies
    // that are new or whose music data or credited artist changed, matched by
    // their provider artist identities only. Pure; returns `document` itself
    // when nothing is known. A copy that cannot carry the name fails the whole
    // pass with the preference's validation error.
    static LibraryDocument reusingKnownNames(const LibraryDocument &document, const LibraryDocument &baseline);

    // The identity keys of the list in order, joined with "|"; empty for none.
    static QString identitySetKey(const QList<MusicEntity> &artists);

private:
    ArtistNameReview(
        const QList<RecordItem> &originals, const QString &name, bool reuseForIdentity, const QUuid &groupID);

    QList<RecordItem> m_originals;
    QString m_name;
    bool m_reuseForIdentity = false;
    QUuid m_groupID;
};

} // namespace sleevebox
