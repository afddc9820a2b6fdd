/*
 * Builds a browsing library from short descriptions and reads the visible list back as plain ints.
 * A copy's number runs through everything: Copy::make() derives id, barcode and creation time from
 * it, the BrowseHarness constructor commits the records and waits, and shown() turns ids back into
 * numbers. Copies in one library therefore need different numbers.
 */
#pragma once

#include "app/model/app_model_edits_support.h"
#include "app/browser/browse_state.h"
#include "core/library/smart_collection.h"

#include <QSignalSpy>

namespace sleevebox::test {

// One copy with the fields browsing looks at; each copy gets its own barcode.
struct Copy {
    Copy(int number, const QString &artistName, const QString &albumTitle, MediaFormat mediaFormat = MediaFormat::vinyl,
        RecordStorageStatus storageStatus = RecordStorageStatus::active)
        : n(number)
        , artist(artistName)
        , title(albumTitle)
        , format(mediaFormat)
        , storage(storageStatus)
    { }

    int n = 1;
    QString artist = QStringLiteral("Miles Davis");
    QString title = QStringLiteral("Kind of Blue");
    MediaFormat format = MediaFormat::vinyl;
    RecordStorageStatus storage = RecordStorageStatus::active;
    QStringList tags;
    QString location = QStringLiteral("Shelf A");
    QStringList tracks;
    QStringList credits;
    std::optional<int> value; // median, EUR

    RecordItem make() const
    {
        RecordItem::Init fields = samples::init();
        fields.id = samples::uuid(n);
        fields.artist = artist;
        fields.title = title;
        fields.format = format;
        fields.tags = tags;
        fields.location = location;
        fields.notes = QString();
        // Pads to at least three digits, so copy 7 gets 4006381333007; from 1000 up the barcode
        // grows past 13 digits.
        fields.barcodeOriginal = QStringLiteral("4006381333%1").arg(n, 3, 10, QLatin1Char('0'));
        fields.barcodeNormalized = fields.barcodeOriginal;
        fields.createdAt = Timestamp(700000000.0 + n);
        // Without a value, the median stays as samples::init() left it.
        if (value)
            fields.value.median = Decimal(*value);
        RecordItem record(fields);
        record.setStorageStatus(storage);
        MusicMetadata music;
        QList<RecordTrack> list;
        for (const QString &title : tracks) {
            RecordTrack track;
            track.title = title;
            list.append(track);
        }
        music.setTracks(list);
        QList<MusicCredit> people;
        for (const QString &name : credits) {
            MusicCredit credit;
            credit.name = name;
            people.append(credit);
        }
        music.setCredits(people);
        // Set even when tracks and credits are empty, so the record's music comes from this copy
        // alone.
        record.setMusic(music);
        return record;
    }
};

// A started model holding `copies`, committed through the pipeline.
struct BrowseHarness {
    ModelHarness h;

    explicit BrowseHarness(const QList<Copy> &copies, const QList<SmartCollection> &collections = {})
    {
        // Has to come first, because the next line already dereferences h.model.
        h.start();
        // Starting from the model's current document keeps everything except the records and smart
        // collections replaced below.
        LibraryDocument document = h.model->libraryDocument();
        QList<RecordItem> records;
        for (const Copy &copy : copies)
            records.append(copy.make());
        document.setRecords(records);
        document.setSmartCollections(collections);
        commit(h, document);
        waitForSearch();
    }

    AppModel &model() { return *h.model; }
    BrowseState &browse() { return h.model->browse(); }

    // The search index, and a large library's new order or filter, are made
    // off the main thread; tests that read the list wait for them.
    void waitForSearch()
    {
        spinUntil([this] { return browse().isShownListReady(); });
    }

    void search(const QString &text)
    {
        browse().setSearchText(text);
        waitForSearch();
    }

    // Keeps the order of filteredRecords(), so tests can check sorting as well as filtering. It
    // does not wait itself; after a change made directly on browse(), call waitForSearch() first.
    QList<int> shown()
    {
        QList<int> numbers;
        for (const RecordItem &record : browse().filteredRecords())
            numbers.append(number(record.id()));
        return numbers;
    }

    // Reads the last twelve characters as a decimal number, so an id ending in 000000000012 gives
    // 12; a hex letter there would make toInt() return 0.
    static int number(const QUuid &id) { return id.toString(QUuid::WithoutBraces).right(12).toInt(); }
    static QUuid id(int n) { return samples::uuid(n); }
};

} // namespace sleevebox::test
