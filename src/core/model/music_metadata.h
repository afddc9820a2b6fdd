#pragma once

#include "core/model/media_format.h"
#include "core/model/music_entity.h"
#include "core/model/provider_sites.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <QVarLengthArray>

#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>

namespace sleevebox {

class RecordItem;

enum class VinylSize {
    seven,
    ten,
    twelve,
};

enum class VinylSpeed {
    thirtyThree,
    fortyFive,
    seventyEight,
};

QString toString(VinylSize size);
QString toString(VinylSpeed speed);
std::optional<VinylSize> vinylSizeFromString(QStringView text);
std::optional<VinylSpeed> vinylSpeedFromString(QStringView text);

inline constexpr std::array<VinylSize, 3> allVinylSizes = {
    VinylSize::seven,
    VinylSize::ten,
    VinylSize::twelve,
};
inline constexpr std::array<VinylSpeed, 3> allVinylSpeeds = {
    VinylSpeed::thirtyThree,
    VinylSpeed::fortyFive,
    VinylSpeed::seventyEight,
};

// One credit of a release or a track.
struct MusicCredit {
    QString name {};
    QString role {};
    std::optional<QString> artistID {}; // the artist's id at `source`
    std::optional<LookupSource> source {};
    QString scope {}; // empty for the release as a whole

    // Whether both credits name the same artist: by provider id when both carry
    // one from the same source, otherwise by folded name.
    bool matches(const MusicCredit &other) const;

    void encode(JsonWriter &writer) const;
    static MusicCredit decode(const JsonObjectReader &reader);

    // Texts compare as canonically equivalent (NFC) text.
    friend bool operator==(const MusicCredit &a, const MusicCredit &b);
};

struct RecordTrackView;
class PackedTracks;

// One line of a track list, headings included.
struct RecordTrack {
    qint64 disc = 1;
    QString position {};
    QString title {};
    std::optional<qint64> durationSeconds {};
    QList<MusicCredit> credits {};
    bool isHeading = false;

    // "m:ss" with unlimited minutes (3725 s gives "62:05"); empty without a duration.
    QString durationText() const;

    void encode(JsonWriter &writer) const;
    // The same object for a track read in place.
    static void encode(JsonWriter &writer, const RecordTrackView &track);
    static RecordTrack decode(const JsonObjectReader &reader);
    // decode() of each element, packed.
    static PackedTracks decodeList(const JsonArrayReader &list);

    // Texts compare as canonically equivalent (NFC) text.
    friend bool operator==(const RecordTrack &a, const RecordTrack &b);
};

// One track of a packed list, read in place: its texts point into the list.
struct RecordTrackView {
    qint64 disc = 1;
    QStringView position;
    QStringView title;
    std::optional<qint64> durationSeconds;
    const QList<MusicCredit> *credits = nullptr;
    bool isHeading = false;
    bool positionIsNull = false;
    bool titleIsNull = false;

    // The title without a copy; valid while the packed list lives.
    QString rawTitle() const
    {
        return QString::fromRawData(reinterpret_cast<const QChar *>(title.utf16()), title.size());
    }
    RecordTrack track() const;
};

// A track list kept as one run of UTF-16 units (each track's flags, numbers
// and texts one after another) with the rare track credits apart: a copy's
// tracks cost one block instead of one per track and per title, a fraction of
// the memory of a list of tracks. Read in order; the list of tracks is made
// again on demand, equal to the one packed, nulls included.
class PackedTracks {
public:
    PackedTracks() = default;
    explicit PackedTracks(const QList<RecordTrack> &tracks);

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    QList<RecordTrack> toList() const;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = RecordTrackView;
        using difference_type = std::ptrdiff_t;
        using pointer = const RecordTrackView *;
        using reference = const RecordTrackView &;

        const RecordTrackView &operator*() const { return m_view; }
        const RecordTrackView *operator->() const { return &m_view; }
        Iterator &operator++()
        {
            if (++m_index < m_list->m_count)
                read();
            return *this;
        }
        bool operator==(const Iterator &other) const { return m_index == other.m_index; }
        bool operator!=(const Iterator &other) const { return m_index != other.m_index; }

    private:
        friend class PackedTracks;
        Iterator(const PackedTracks *list, qsizetype index);
        void read();

        const PackedTracks *m_list = nullptr;
        qsizetype m_index = 0;
        const char16_t *m_at = nullptr; // the next track's units
        qsizetype m_credit = 0; // the next track credits'
        RecordTrackView m_view;
    };
    Iterator begin() const;
    Iterator end() const;

    // Adds tracks one at a time; take() gives the list, its units in one block of their size.
    class Builder {
    public:
        void append(qint64 disc, const QString &position, const QString &title, std::optional<qint64> durationSeconds,
            QList<MusicCredit> credits, bool isHeading);
        void append(const RecordTrack &track);
        PackedTracks take();

    private:
        void number(qint64 value);
        void text(const QString &text);

        QVarLengthArray<char16_t, 1024> m_units;
        QList<QList<MusicCredit>> m_credits;
        qsizetype m_count = 0;
    };

    // The same tracks packed alike (texts unit for unit, nulls alike). Lists
    // that differ here may still be equal as tracks (texts compare as NFC).
    bool samePacking(const PackedTracks &other) const;

private:
    QString m_units;
    QList<QList<MusicCredit>> m_credits; // of the tracks that have any, in order
    qsizetype m_count = 0;
};

// The music data of a copy's edition: tracks, credits, genres, labels, vinyl
// details and where the data came from. Copies share their data until changed.
class MusicMetadata {
public:
    // The empty metadata: no data at all, not hand-edited.
    MusicMetadata();
    MusicMetadata(const MusicMetadata &other);
    MusicMetadata(MusicMetadata &&other) noexcept;
    MusicMetadata &operator=(const MusicMetadata &other);
    MusicMetadata &operator=(MusicMetadata &&other) noexcept;
    ~MusicMetadata();

    std::optional<qint64> originalYear() const;
    const QStringList &genres() const;
    const QStringList &styles() const;
    const QList<MusicCredit> &credits() const;
    // Absent and empty are different values.
    const std::optional<QList<MusicEntity>> &labels() const;
    // The tracks made from their packed form: keep one list rather than asking
    // again. packedTracks() reads them in place.
    QList<RecordTrack> tracks() const;
    const PackedTracks &packedTracks() const;
    qsizetype trackCount() const;
    std::optional<VinylSize> vinylSize() const;
    std::optional<VinylSpeed> vinylSpeed() const;
    std::optional<LookupSource> source() const;
    const std::optional<QString> &sourceReleaseID() const;
    std::optional<Timestamp> checkedAt() const;
    bool manuallyEdited() const;

    void setOriginalYear(std::optional<qint64> year);
    void setGenres(const QStringList &genres);
    void setStyles(const QStringList &styles);
    void setCredits(const QList<MusicCredit> &credits);
    void setLabels(const std::optional<QList<MusicEntity>> &labels);
    void setTracks(const QList<RecordTrack> &tracks);
    void setVinylSize(std::optional<VinylSize> size);
    void setVinylSpeed(std::optional<VinylSpeed> speed);
    void setSource(std::optional<LookupSource> source);
    void setSourceReleaseID(const std::optional<QString> &id);
    void setCheckedAt(std::optional<Timestamp> checkedAt);
    void setManuallyEdited(bool edited);

    // True when this equals the empty metadata.
    bool isEmpty() const;

    // Fails with a corrupt-data coding error when a stored limit is broken.
    void validate() const;

    // The release page of the recorded source, when the release id is usable.
    std::optional<QUrl> sourceURL(const ProviderSites &sites = ProviderSites::publicSites()) const;

    // The service that can fill music data automatically for a copy that has none.
    static std::optional<LookupSource> automaticSource(
        const RecordItem &record, const ProviderSites &sites = ProviderSites::publicSites());

    // Whether this data was read for the release the copy links now.
    bool belongs(const RecordItem &record) const;

    // A digest of a copy's edition data; none when it cannot be computed (which
    // counts as a changed edition). The mobile layer supplies the real one.
    using EditionFingerprint = std::function<std::optional<QString>(const RecordItem &)>;

    // Whether the copy now in the library is still the same edition with the same
    // music data as when a fetch started.
    static bool hasCurrentBaseline(
        const RecordItem &original, const std::optional<RecordItem> &current, const EditionFingerprint &fingerprint);

    // Whether fetched data may replace the copy's music data without asking.
    static bool canApplyAutomaticPreview(const MusicMetadata &preview, const RecordItem &original,
        const std::optional<RecordItem> &current, const MusicMetadata &draft, const EditionFingerprint &fingerprint,
        const ProviderSites &sites = ProviderSites::publicSites());

    // Release credits, then every track's credits in track order.
    QList<MusicCredit> allCredits() const;
    // Genres, styles, credit names, track titles and label names joined by spaces.
    QString searchableText() const;
    // Sum of the playable tracks' durations; none when any is missing or out of range.
    std::optional<qint64> listeningDurationSeconds() const;
    // One line saying where the data came from.
    QString provenanceSummary(const ProviderSites &sites = ProviderSites::publicSites()) const;

    // JSON object; optional keys are left out when absent. Decoding does not validate.
    void encode(JsonWriter &writer) const;
    static MusicMetadata decode(const JsonObjectReader &reader);

    bool operator==(const MusicMetadata &other) const;
    bool operator!=(const MusicMetadata &other) const { return !(*this == other); }

private:
    class Data;
    QSharedDataPointer<Data> d;
};

} // namespace sleevebox
