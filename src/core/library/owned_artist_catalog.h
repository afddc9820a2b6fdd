#pragma once

#include "core/model/record_item.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <stop_token>

namespace sleevebox {

// One edition of an album: the copies of one linked release, or one unlinked copy.
struct OwnedEditionGroup {
    class Identity {
    public:
        enum class Kind { discogs, musicBrainz, unlinked };

        static Identity discogs(qint64 releaseID) { return Identity(Kind::discogs, releaseID, {}); }
        static Identity musicBrainz(const QUuid &releaseID) { return Identity(Kind::musicBrainz, 0, releaseID); }
        // The payload is the copy's own id.
        static Identity unlinked(const QUuid &copyID) { return Identity(Kind::unlinked, 0, copyID); }

        Kind kind() const { return m_kind; }
        qint64 discogsReleaseID() const { return m_discogs; }
        const QUuid &uuid() const { return m_uuid; }

        // "discogs:<n>", "musicbrainz:<UUID>" or "unlinked:<UUID>", UUIDs upper-case.
        QString id() const;
        bool isLinked() const { return m_kind != Kind::unlinked; }
        // The provider's public release page; none for an unlinked copy.
        std::optional<QUrl> sourceURL() const;

        friend bool operator==(const Identity &, const Identity &) = default;

    private:
        Identity(Kind kind, qint64 discogs, const QUuid &uuid) : m_kind(kind), m_discogs(discogs), m_uuid(uuid) {}
        Kind m_kind;
        qint64 m_discogs;
        QUuid m_uuid;
    };

    Identity identity;
    QList<RecordItem> copies; // never empty

    QString id() const { return identity.id(); }

    friend bool operator==(const OwnedEditionGroup &, const OwnedEditionGroup &) = default;
};

size_t qHash(const OwnedEditionGroup::Identity &identity, size_t seed = 0);

struct OwnedAlbumGroup {
    QString id;
    QString title;
    QList<OwnedEditionGroup> editions; // never empty

    qsizetype copyCount() const;
    qsizetype linkedEditionCount() const;
    qsizetype unlinkedCopyCount() const;

    friend bool operator==(const OwnedAlbumGroup &, const OwnedAlbumGroup &) = default;
};

struct OwnedArtistGroup {
    QString id;
    QString name;
    QString sortName;
    QList<OwnedAlbumGroup> albums; // never empty
    // The copies of all its albums, counted by build() on the worker.
    qsizetype copyCount = 0;

    // Copies that share their data compare at once.
    friend bool operator==(const OwnedArtistGroup &, const OwnedArtistGroup &) = default;
};

// The owned copies as artists, albums and editions, for the Artists workspace.
namespace OwnedArtistCatalog {

// Every copy lands in exactly one edition; each level comes in display order.
// Pure and thread-safe. Checks `stop` before each copy of the release-link pass,
// each artist and each album, and returns an empty list once it is requested.
QList<OwnedArtistGroup> build(const QList<RecordItem> &records, std::stop_token stop = {});

// The catalogue of `library` from `catalogue`, build()'s of `previous`, an
// earlier version: only the artists whose copies changed are built again,
// equal to build(library). None when a build is the better road: more than
// `limit` copies changed or held by those artists, a changed release link
// (it moves copies of other artists), or a name or title whose first written
// form depends on the library's order.
// The limit the Artists page follows changes within.
inline constexpr qsizetype defaultFollowLimit = 400;
std::optional<QList<OwnedArtistGroup>> follow(const QList<OwnedArtistGroup> &catalogue,
    const QList<RecordItem> &previous, const QList<RecordItem> &library, qsizetype limit);

// Inner white space collapsed to one space, trimmed, case folded without a
// locale's exceptions; accents and widths stay.
QString nameKey(const QString &text);

} // namespace OwnedArtistCatalog

} // namespace sleevebox
