#pragma once

#include "core/judgement/shopping_match.h"
#include "core/model/record_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace sleevebox {

// The owned copies by what a scan matches them on: the barcode as stored, its
// 14-digit key, the Discogs and MusicBrainz release and the album key. It
// follows later versions of the library by keying only the copies whose data
// changed, so a scan at a large collection looks up its few candidates instead
// of keying every copy; the answers are those of the passes over the whole
// list. One thread at a time.
class OwnedCopyIndex {
public:
    OwnedCopyIndex() = default;
    explicit OwnedCopyIndex(const QList<RecordItem> &library);

    // Brings the index to `library`, usually a later version of the one it
    // follows. A copy counts as changed unless it shares its data with the copy
    // at its place.
    void follow(const QList<RecordItem> &library);
    // How many copies follow(library) would key again: those between the
    // longest head and tail `library` shares with the list followed. One pass
    // of pointer comparisons, so a caller can rebuild elsewhere instead of
    // following a bulk change here.
    qsizetype changedBy(const QList<RecordItem> &library) const;
    const QList<RecordItem> &library() const { return m_library; }

    // The copies whose normalised or entered barcode is one of `codes`, in
    // library order.
    QList<RecordItem> withBarcodeText(const QStringList &codes) const;
    // The same answer from one pass over `library`.
    static QList<RecordItem> withBarcodeText(const QStringList &codes, const QList<RecordItem> &library);
    // The copy with this id, or null; valid until the index next follows.
    const RecordItem *record(const QUuid &id) const;
    // A number growing along the library's order for the copy with this id,
    // or none when no copy has it.
    std::optional<qint64> orderOf(const QUuid &id) const;
    // RelatedAlbums::records(relatedTo, library()).
    QList<RecordItem> sameAlbum(const RecordItem &relatedTo) const;
    // The copies whose artist has this artist's RelatedAlbums::artistKey, in
    // library order; none for no artist.
    QList<RecordItem> sameArtist(const QString &artist) const;
    // The same answer from one pass over `library`.
    static QList<RecordItem> sameArtist(const QString &artist, const QList<RecordItem> &library);
    // How many copies sameArtist(artist) gives besides the one with id `other`.
    qsizetype countSameArtist(const QString &artist, const QUuid &other) const;
    // The same answer from one pass over `library`.
    static qsizetype countSameArtist(const QString &artist, const QUuid &other, const QList<RecordItem> &library);
    // ShoppingCheck::matches(query, library()).
    QList<ShoppingMatch> matches(const RecordItem &query) const;
    // Whether a copy has this Discogs release number or this MusicBrainz
    // release id (compared ignoring letter case); either one is enough.
    bool holdsRelease(std::optional<qint64> discogsReleaseID, const std::optional<QString> &musicBrainzReleaseID) const;
    static bool holdsRelease(std::optional<qint64> discogsReleaseID, const std::optional<QString> &musicBrainzReleaseID,
        const QList<RecordItem> &library);
    // ShoppingCheck::matchesForBarcode(barcode, library()).
    QList<ShoppingMatch> matchesForBarcode(const QString &barcode) const;

private:
    // Keys are worked out again from the copy when it leaves, so an entry
    // holds no copy of them.
    struct Entry {
        RecordItem record;
        qint64 order = 0; // grows along the library's order
    };
    struct Keys {
        std::optional<qint64> barcode; // the 14-digit key as a number
        std::optional<QString> album;
        QString artist;
        std::optional<QUuid> musicBrainzRelease;
    };
    // The ids under one key. Most keys name one copy: it is held in place,
    // without a block of its own.
    class Ids {
    public:
        explicit Ids(const QUuid &id)
            : m_one(id)
        { }
        Ids(const Ids &other);
        Ids &operator=(const Ids &other);
        Ids(Ids &&) noexcept = default;
        Ids &operator=(Ids &&) noexcept = default;
        ~Ids() = default;
        std::span<const QUuid> ids() const { return m_more ? std::span<const QUuid>(*m_more) : std::span(&m_one, 1); }
        void add(const QUuid &id);
        // Whether ids are left.
        bool remove(const QUuid &id);

    private:
        QUuid m_one; // the only id while m_more is null
        std::unique_ptr<std::vector<QUuid>> m_more;
    };
    template <typename Key> using Postings = QHash<Key, Ids>;

    void rebuild(const QList<RecordItem> &library);
    // The lengths of the longest head and tail `library` shares with m_library.
    std::pair<qsizetype, qsizetype> sharedEnds(const QList<RecordItem> &library) const;
    static Keys keyed(const RecordItem &record);
    // Calls `visit(postings, key)` for every posting the copy has.
    template <typename Visit> void eachPosting(const RecordItem &record, const Keys &keys, Visit visit);
    void link(const RecordItem &record);
    void unlink(const RecordItem &record);
    void renumber();
    // The copies with these ids, in library order.
    QList<RecordItem> inOrder(std::vector<QUuid> ids) const;

    QList<RecordItem> m_library;
    QHash<QUuid, Entry> m_entries;
    Postings<QString> m_byText;
    Postings<qint64> m_byBarcodeKey;
    Postings<qint64> m_byDiscogsRelease;
    Postings<QUuid> m_byMusicBrainzRelease;
    Postings<QString> m_byAlbum;
    Postings<QString> m_byArtist;
    // Set when the list holds one id twice (a document never does): answers
    // then come from passes over the whole list.
    bool m_passesOnly = false;
};

} // namespace sleevebox
