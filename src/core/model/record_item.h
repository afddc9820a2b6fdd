#pragma once

#include "core/model/artist_name_preference.h"
#include "core/model/listening_entry.h"
#include "core/model/media_format.h"
#include "core/model/music_metadata.h"
#include "core/model/pressing_evidence.h"
#include "core/model/record_photo.h"
#include "core/model/sale_listing.h"
#include "core/model/web_address.h"
#include "core/values/decimal.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/price_range.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace sleevebox {

namespace detail {

// The fields most copies leave empty, apart from the others: a copy without
// any of them points to one shared empty block instead of holding their room.
struct RecordItemRareData : public QSharedData {
    std::optional<ArtistNamePreference> artistNamePreference;
    std::optional<QUuid> discogsImportIdentity;
    std::optional<QString> artistSortNameOverride;
    std::optional<SaleListing> saleListing;
    QString editionNotes;
    QString vinylColor;
    std::optional<qint64> recordCount;
    std::optional<QByteArray> customCoverData;
    QList<RecordPhoto> photos;
    QList<ListeningEntry> listeningLog;
    std::optional<qint64> playNextOrder;
};

// The 40 fields of a copy, shared between copies of a record until one of
// them changes (undo snapshots and pipeline baselines share them).
struct RecordItemData : public QSharedData {
    RecordItemData();
    QSharedDataPointer<RecordItemRareData> rare;
    // Beside `rare`, so that passes over every copy that ask only whether it
    // is queued, active or logged read one line of each.
    QUuid id;
    RecordStorageStatus storageStatus = RecordStorageStatus::active;
    std::optional<QString> artistSortName;
    QString matrixRunout;
    PressingEvidence pressing;
    MusicMetadata music;
    Timestamp createdAt;
    Timestamp updatedAt;
    QString barcodeOriginal;
    QString barcodeNormalized;
    QString title;
    QString artist;
    MediaFormat format = MediaFormat::vinyl;
    QString label;
    QString catalogNumber;
    QString country;
    std::optional<qint64> releaseYear;
    MediaCondition condition = MediaCondition::unknown;
    MediaCondition sleeveCondition = MediaCondition::unknown;
    QString location;
    QStringList tags;
    // Set where the tags were cleaned (decoding, Init); setTags clears it.
    bool tagsTidy = true;
    QString notes;
    std::optional<Decimal> purchasePrice;
    std::optional<QString> purchaseCurrency;
    PriceRange value;
    std::optional<QString> musicBrainzReleaseID;
    std::optional<qint64> discogsReleaseID;
    WebAddress sourceURL;
    WebAddress coverArtURL;
};

} // namespace detail

// One physical copy in the collection: the release it belongs to, what the owner
// recorded about this very copy, and the music data of its edition. A value:
// copies are cheap (shared data) and two records are equal when all 40 fields
// are equal.
class RecordItem {
public:
    // The arguments of a new record, in the order the record takes them.
    struct Init {
        QUuid id;
        Timestamp createdAt;
        Timestamp updatedAt;
        QString barcodeOriginal;
        QString barcodeNormalized;
        QString title;
        QString artist;
        std::optional<QString> artistSortName;
        MediaFormat format = MediaFormat::vinyl;
        QString label;
        QString catalogNumber;
        QString country;
        std::optional<qint64> releaseYear;
        MediaCondition condition = MediaCondition::unknown;
        MediaCondition sleeveCondition = MediaCondition::unknown;
        QString location;
        QStringList tags;
        QString notes;
        std::optional<Decimal> purchasePrice;
        std::optional<QString> purchaseCurrency;
        PriceRange value;
        std::optional<QString> musicBrainzReleaseID;
        std::optional<qint64> discogsReleaseID;
        std::optional<QUrl> sourceURL;
        std::optional<QUrl> coverArtURL;
    };

    // Every field at its default and a null id; decoders and builders fill it in.
    RecordItem();
    // Stores the arguments unchanged except the tags, which are cleaned with
    // TagNormalizer::normalized; the other fields take their defaults.
    explicit RecordItem(const Init &init);

    // Fields 1 to 40, in declared order.
    const std::optional<ArtistNamePreference> &artistNamePreference() const { return d->rare->artistNamePreference; }
    const std::optional<QUuid> &discogsImportIdentity() const { return d->rare->discogsImportIdentity; }
    const std::optional<QString> &artistSortName() const { return d->artistSortName; }
    // When present, even blank, artistSortName is not used.
    const std::optional<QString> &artistSortNameOverride() const { return d->rare->artistSortNameOverride; }
    const std::optional<SaleListing> &saleListing() const { return d->rare->saleListing; }
    const QString &matrixRunout() const { return d->matrixRunout; }
    const PressingEvidence &pressing() const { return d->pressing; }
    const QString &editionNotes() const { return d->rare->editionNotes; }
    const QString &vinylColor() const { return d->rare->vinylColor; }
    std::optional<qint64> recordCount() const { return d->rare->recordCount; }
    const std::optional<QByteArray> &customCoverData() const { return d->rare->customCoverData; }
    const QList<RecordPhoto> &photos() const { return d->rare->photos; }
    const MusicMetadata &music() const { return d->music; }
    const QList<ListeningEntry> &listeningLog() const { return d->rare->listeningLog; }
    std::optional<qint64> playNextOrder() const { return d->rare->playNextOrder; }
    const QUuid &id() const { return d->id; }
    Timestamp createdAt() const { return d->createdAt; }
    Timestamp updatedAt() const { return d->updatedAt; }
    const QString &barcodeOriginal() const { return d->barcodeOriginal; }
    const QString &barcodeNormalized() const { return d->barcodeNormalized; }
    const QString &title() const { return d->title; }
    const QString &artist() const { return d->artist; }
    MediaFormat format() const { return d->format; }
    const QString &label() const { return d->label; }
    const QString &catalogNumber() const { return d->catalogNumber; }
    const QString &country() const { return d->country; }
    std::optional<qint64> releaseYear() const { return d->releaseYear; }
    MediaCondition condition() const { return d->condition; }
    MediaCondition sleeveCondition() const { return d->sleeveCondition; }
    const QString &location() const { return d->location; }
    RecordStorageStatus storageStatus() const { return d->storageStatus; }
    const QStringList &tags() const { return d->tags; }
    const QString &notes() const { return d->notes; }
    const std::optional<Decimal> &purchasePrice() const { return d->purchasePrice; }
    const std::optional<QString> &purchaseCurrency() const { return d->purchaseCurrency; }
    const PriceRange &value() const { return d->value; }
    const std::optional<QString> &musicBrainzReleaseID() const { return d->musicBrainzReleaseID; }
    std::optional<qint64> discogsReleaseID() const { return d->discogsReleaseID; }
    // Addresses are kept as text and parsed on each call; the has* forms cost nothing.
    std::optional<QUrl> sourceURL() const { return d->sourceURL.url(); }
    std::optional<QUrl> coverArtURL() const { return d->coverArtURL.url(); }
    bool hasSourceURL() const { return d->sourceURL.isPresent(); }
    bool hasCoverArtURL() const { return d->coverArtURL.isPresent(); }
    // The addresses fully encoded, as saved; null when there is none.
    const QString &sourceURLText() const { return d->sourceURL.text(); }
    const QString &coverArtURLText() const { return d->coverArtURL.text(); }

    // Setters store the value as given (setTags does not clean; callers that take
    // tags from users pass them through TagNormalizer::normalized).
    void setArtistNamePreference(const std::optional<ArtistNamePreference> &preference);
    void setDiscogsImportIdentity(const std::optional<QUuid> &identity);
    void setArtistSortName(const std::optional<QString> &sortName);
    void setArtistSortNameOverride(const std::optional<QString> &sortName);
    void setSaleListing(const std::optional<SaleListing> &listing);
    void setMatrixRunout(const QString &text);
    void setPressing(const PressingEvidence &pressing);
    void setEditionNotes(const QString &notes);
    void setVinylColor(const QString &color);
    void setRecordCount(std::optional<qint64> count);
    void setCustomCoverData(const std::optional<QByteArray> &data);
    void setPhotos(const QList<RecordPhoto> &photos);
    void setMusic(const MusicMetadata &music);
    void setListeningLog(const QList<ListeningEntry> &log);
    void setPlayNextOrder(std::optional<qint64> order);
    void setId(const QUuid &id);
    void setCreatedAt(Timestamp createdAt);
    void setUpdatedAt(Timestamp updatedAt);
    void setBarcodeOriginal(const QString &barcode);
    void setBarcodeNormalized(const QString &barcode);
    void setTitle(const QString &title);
    void setArtist(const QString &artist);
    void setFormat(MediaFormat format);
    void setLabel(const QString &label);
    void setCatalogNumber(const QString &catalogNumber);
    void setCountry(const QString &country);
    void setReleaseYear(std::optional<qint64> year);
    void setCondition(MediaCondition condition);
    void setSleeveCondition(MediaCondition condition);
    void setLocation(const QString &location);
    void setStorageStatus(RecordStorageStatus status);
    void setTags(const QStringList &tags);
    // The tags as decoding would leave them (trimmed, no empty ones, no repeated
    // keys); costs nothing when they are known to be tidy already.
    void tidyTags();
    bool tagsAreTidy() const { return d->tagsTidy; }
    void setNotes(const QString &notes);
    void setPurchasePrice(const std::optional<Decimal> &price);
    void setPurchaseCurrency(const std::optional<QString> &currency);
    void setValue(const PriceRange &value);
    void setMusicBrainzReleaseID(const std::optional<QString> &id);
    void setDiscogsReleaseID(std::optional<qint64> id);
    void setSourceURL(const std::optional<QUrl> &url);
    void setCoverArtURL(const std::optional<QUrl> &url);

    // The key lists sort a copy by artist: the override (even blank), else an
    // applying preference's name, else the looked-up sort name; when that is
    // blank, the displayed artist name as stored.
    QString effectiveArtistSortName() const;
    // No override and no non-blank looked-up sort name.
    bool needsArtistSortName() const;
    // The purchase currency trimmed, unless blank; else the value's currency as stored.
    QString effectivePurchaseCurrency() const;
    // The lower-cased text the collection, sales and wantlist searches match against.
    QString searchableText() const;
    // The playing time of the copy; none when its music data belongs to another release.
    std::optional<qint64> listeningDurationSeconds() const;

    // A further copy of the same release: new id, dates `at`, unknown conditions,
    // no copy-specific data (tags, notes, photos, listing, log, queue place,
    // pressing, purchase price); the release data and music data carry over.
    RecordItem additionalCopy(const QString &defaultLocation, const std::optional<QString> &purchaseCurrency,
                              Timestamp at) const;

    // The record object; absent optional fields are left out, all others written.
    void encode(JsonWriter &writer) const;
    // Reads the keys in the fixed order and stops at the first fault (thrown as
    // CodingError): required keys must be present and not null, tolerant keys
    // fall back to their defaults, embedded values are validated, tags cleaned.
    static RecordItem decode(const JsonObjectReader &reader);

    // All 40 fields equal; records sharing their data are equal at once.
    bool operator==(const RecordItem &other) const;
    bool operator!=(const RecordItem &other) const { return !(*this == other); }

    // Whether both records use the same shared data (no field was changed since
    // one was copied from the other).
    bool sharesDataWith(const RecordItem &other) const { return d == other.d; }
    // Fetches the shared reference count ahead of copying or dropping this
    // copy, so long list copies overlap their cache misses.
    void prefetchShared() const
    {
        if (const auto *data = d.constData())
            __builtin_prefetch(data, 1);
    }

private:
    bool preferenceApplies() const;

    QSharedDataPointer<detail::RecordItemData> d;
};

} // namespace sleevebox

Q_DECLARE_TYPEINFO(sleevebox::RecordItem, Q_RELOCATABLE_TYPE);
