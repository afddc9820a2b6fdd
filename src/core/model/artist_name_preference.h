#pragma once

#include "core/model/music_entity.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

namespace sleevebox {

class RecordItem;

// The errors of choosing and reusing preferred artist names, with the text the
// user reads.
class ArtistNameReviewError : public std::exception {
public:
    enum class Case {
        invalidName,
        emptySelection,
        stale,
        conflictingIdentities,
    };

    explicit ArtistNameReviewError(Case value);

    Case value() const { return m_case; }
    QString description() const;
    const char *what() const noexcept override;

    static QString description(Case value);

    friend bool operator==(const ArtistNameReviewError &a, const ArtistNameReviewError &b)
    {
        return a.m_case == b.m_case;
    }

private:
    Case m_case;
};

// A copy's preferred artist name, bound to the credited artist text, the linked
// releases and the main artist identities the copy had when it was chosen. It
// applies only while all of these are unchanged.
class ArtistNamePreference {
public:
    // Memberwise, exactly as given (decoded values; see validate()).
    ArtistNamePreference(const QUuid &groupID, const QString &name, const QString &creditedArtist,
        const QList<MusicEntity> &artists, std::optional<qint64> discogsReleaseID,
        const std::optional<QString> &musicBrainzReleaseID, bool reuseForIdentity);

    // A preference for the copy as it is now, with the name trimmed. Throws what
    // validate() throws.
    static ArtistNamePreference make(
        const QUuid &groupID, const QString &name, const RecordItem &record, bool reuseForIdentity);

    const QUuid &groupID() const { return m_groupID; }
    const QString &name() const { return m_name; }
    const QString &creditedArtist() const { return m_creditedArtist; }
    const QList<MusicEntity> &artists() const { return m_artists; }
    std::optional<qint64> discogsReleaseID() const { return m_discogsReleaseID; }
    const std::optional<QString> &musicBrainzReleaseID() const { return m_musicBrainzReleaseID; }
    bool reuseForIdentity() const { return m_reuseForIdentity; }

    // Throws ArtistNameReviewError(invalidName) when the name, the credited artist or
    // the identity list breaks a rule, and a corrupt-data CodingError when an
    // identity is not in canonical form.
    void validate() const;
    // validate() for stored data: every failure becomes a corrupt-data CodingError
    // at the given coding path (a copy's decoder reports it for its key).
    void validateStored(const QString &codingPath = {}) const;

    // Whether the preference still describes the copy: same credited artist, same
    // release ids and the same main artist identity keys in the same order.
    bool applies(const RecordItem &record) const;

    // A copy's main artists: the identities of its release-wide "Artist" credits,
    // each key once, by key; empty unless every such credit is linked, and empty
    // when the music data belongs to another release.
    static QList<MusicEntity> primaryArtistIdentities(const RecordItem &record);
    // The copy's preference when it has one that applies.
    static std::optional<ArtistNamePreference> active(const RecordItem &record);
    // The applying preference's name, otherwise the copy's artist unchanged.
    static QString effectiveArtistName(const RecordItem &record);

    // The seven keys; absent release ids are left out. Decoding checks only
    // presence and JSON types.
    void encode(JsonWriter &writer) const;
    static ArtistNamePreference decode(const JsonObjectReader &reader);

    // Texts compare as canonically equivalent (NFC) text.
    friend bool operator==(const ArtistNamePreference &a, const ArtistNamePreference &b);

private:
    QUuid m_groupID;
    QString m_name;
    QString m_creditedArtist;
    QList<MusicEntity> m_artists;
    std::optional<qint64> m_discogsReleaseID;
    std::optional<QString> m_musicBrainzReleaseID;
    bool m_reuseForIdentity = false;
};

} // namespace sleevebox
