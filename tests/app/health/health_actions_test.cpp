// The health review's two app-model actions: the release lookups of one copy
// against the loopback services, and applying previews as one undoable change.
#include "app/model/undo_manager.h"
#include "app/scan/scan_session_harness.h"
#include "core/base/product.h"
#include "core/remote/release_search.h"
#include "health_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

const QString kUpc = u"036000291452"_s; // a valid UPC-A

RemoteResult<ReleaseSearchAnswer> lookUp(HealthHarness &h, const RecordItem &record, const Cancellation &cancel = {})
{
    std::optional<RemoteResult<ReleaseSearchAnswer>> result;
    h.model->health().healthLookup(
        record, cancel, [&result](RemoteResult<ReleaseSearchAnswer> answer) { result.emplace(std::move(answer)); });
    EXPECT_FALSE(result) << "the answer comes from the event loop";
    h.until([&] { return result.has_value(); });
    return result ? *result : RemoteResult<ReleaseSearchAnswer>(RemoteError::cancelled());
}

TEST(HealthLookup, ATypedTwelveDigitCodeAsksEachServiceOnceForFiftyReleasesInEuros)
{
    HealthHarness h;
    h.remote.server.addReply(HealthHarness::musicBrainzPath(),
        musicBrainzReply(
            { musicBrainzRelease(u"5b11f4ce-a62d-471e-81fc-a69a8278c7da"_s, u"Band"_s, u"Album"_s, kUpc) }));
    h.remote.server.addReply(
        HealthHarness::discogsPath(), discogsReply({ discogsResult(1001, u"Band"_s, u"Album"_s, kUpc) }));
    h.storeToken(u"tok123"_s);
    h.start();
    RecordItem::Init typed = samples::init();
    typed.barcodeOriginal = kUpc; // typed only, never normalised
    typed.barcodeNormalized = QString();

    const RemoteResult<ReleaseSearchAnswer> answer = lookUp(h, RecordItem(typed));
    ASSERT_TRUE(answer.ok());
    ASSERT_EQ(answer.value().results.size(), 2);
    EXPECT_EQ(answer.value().results[0].source, LookupSource::musicBrainz) << "MusicBrainz first";
    EXPECT_EQ(answer.value().results[1].source, LookupSource::discogs);
    EXPECT_EQ(answer.value().results[1].value.currency, u"EUR"_s);
    EXPECT_TRUE(answer.value().warnings.isEmpty());

    const auto musicBrainz = h.requestsTo(HealthHarness::musicBrainzPath());
    ASSERT_EQ(musicBrainz.size(), 1) << "only the first variant is sent, not the one with a leading zero";
    EXPECT_EQ(musicBrainz[0].queryValue(u"query"_s), u"barcode:"_s + kUpc);
    EXPECT_EQ(musicBrainz[0].queryValue(u"limit"_s), u"50"_s);
    EXPECT_EQ(musicBrainz[0].header("User-Agent"), Product::userAgent().toUtf8());
    const auto discogs = h.requestsTo(HealthHarness::discogsPath());
    ASSERT_EQ(discogs.size(), 1);
    EXPECT_EQ(discogs[0].queryValue(u"barcode"_s), kUpc);
    EXPECT_EQ(discogs[0].queryValue(u"per_page"_s), u"50"_s);
    EXPECT_EQ(discogs[0].header("Authorization"), QByteArray("Discogs token=tok123"));
}

TEST(HealthLookup, AFailedServiceBecomesAWarningInServiceOrder)
{
    const QString musicBrainzDown = u"MusicBrainz is temporarily unavailable. Try again later."_s;
    const QString discogsDown = u"Discogs is temporarily unavailable. Try again later."_s;
    struct Case {
        int musicBrainzStatus;
        int discogsStatus;
        qsizetype results;
        QStringList warnings;
    };
    const QList<Case> cases {
        { 503, 200, 1, { musicBrainzDown } },
        { 200, 503, 1, { discogsDown } },
        { 503, 503, 0, { musicBrainzDown, discogsDown } },
    };
    for (const Case &c : cases) {
        HealthHarness h;
        h.remote.server.addReply(HealthHarness::musicBrainzPath(),
            c.musicBrainzStatus == 200 ? musicBrainzReply(
                { musicBrainzRelease(u"5b11f4ce-a62d-471e-81fc-a69a8278c7da"_s, u"Band"_s, u"Album"_s, kUpc) })
                                       : CannedReply::withStatus(c.musicBrainzStatus));
        h.remote.server.addReply(HealthHarness::discogsPath(),
            c.discogsStatus == 200 ? discogsReply({ discogsResult(1001, u"Band"_s, u"Album"_s, kUpc) })
                                   : CannedReply::withStatus(c.discogsStatus));
        h.storeToken(u"tok123"_s);
        h.start();
        const RemoteResult<ReleaseSearchAnswer> answer = lookUp(h, lackingCopy(1, kUpc));
        ASSERT_TRUE(answer.ok()) << "failed barcode searches never fail the lookup";
        EXPECT_EQ(answer.value().results.size(), c.results);
        EXPECT_EQ(answer.value().warnings, c.warnings);
    }
}

TEST(HealthLookup, WithoutATokenOnlyMusicBrainzIsAskedAndNothingIsSaidAboutDiscogs)
{
    HealthHarness h;
    h.remote.server.addReply(HealthHarness::musicBrainzPath(), musicBrainzReply({}));
    h.start();
    const RemoteResult<ReleaseSearchAnswer> answer = lookUp(h, lackingCopy(1, kUpc));
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(answer.value().warnings.isEmpty());
    EXPECT_EQ(h.requestsTo(HealthHarness::musicBrainzPath()).size(), 1);
    EXPECT_TRUE(h.requestsTo(HealthHarness::discogsPath()).isEmpty());
}

TEST(HealthLookup, ACopyWithoutBarcodeDigitsIsFoundByAReleaseSearchOnArtistTitleAndCatalogueNumber)
{
    HealthHarness h;
    h.remote.server.addReply(HealthHarness::musicBrainzPath(), musicBrainzReply({}));
    h.start();
    RecordItem::Init fields = samples::init();
    fields.barcodeOriginal = u"no digits"_s;
    fields.barcodeNormalized = QString();
    const RemoteResult<ReleaseSearchAnswer> answer = lookUp(h, RecordItem(fields));
    ASSERT_TRUE(answer.ok());
    const auto musicBrainz = h.requestsTo(HealthHarness::musicBrainzPath());
    ASSERT_EQ(musicBrainz.size(), 1);
    const ReleaseSearch expected(fields.artist, fields.title, fields.catalogNumber, QString(), std::nullopt);
    EXPECT_EQ(musicBrainz[0].queryValue(u"query"_s), expected.musicBrainzQuery());
    EXPECT_EQ(musicBrainz[0].queryValue(u"limit"_s), u"50"_s);
}

TEST(HealthLookup, AnInjectedLookupIsAskedAloneWithTheNormalizedBarcode)
{
    HealthHarness h;
    QStringList asked;
    ScanServices services;
    services.barcodeLookup = [&asked](const QString &barcode, RemoteCallback<QList<LookupCandidate>> done) {
        asked.append(barcode);
        done(QList<LookupCandidate> { release(u"musicbrainz:a"_s) });
    };
    h.start(services);
    const RemoteResult<ReleaseSearchAnswer> answer = lookUp(h, lackingCopy(1, kUpc));
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value().results.size(), 1);
    EXPECT_EQ(asked, QStringList { kUpc });
    EXPECT_EQ(h.remote.server.requestCount(), 0);
}

TEST(HealthLookup, ACancelledLookupFailsWithTheCancellation)
{
    HealthHarness h;
    CannedReply held = musicBrainzReply({});
    held.hold = true;
    h.remote.server.addReply(HealthHarness::musicBrainzPath(), held);
    h.start();
    Cancellation cancel;
    std::optional<RemoteResult<ReleaseSearchAnswer>> result;
    h.model->health().healthLookup(lackingCopy(1, kUpc), cancel,
        [&result](RemoteResult<ReleaseSearchAnswer> answer) { result.emplace(std::move(answer)); });
    h.until([&] { return h.remote.server.heldCount() == 1; });
    cancel.cancel();
    h.until([&] { return result.has_value(); });
    ASSERT_FALSE(result->ok());
    EXPECT_TRUE(result->error().isCancelled());
}

// --- Applying ------------------------------------------------------------------

HealthPatch locationPatch(const RecordItem &record, const QString &location)
{
    return HealthPatch(record, std::nullopt, location, std::nullopt, std::nullopt, std::nullopt, false);
}

TEST(ApplyHealthPatches, AnyCopyChangedAfterItsPreviewRefusesTheWholeSetAndLeavesTheFileAlone)
{
    HealthHarness h;
    h.start();
    const QList<RecordItem> copies { lackingCopy(1), lackingCopy(2), lackingCopy(3) };
    ASSERT_TRUE(h.setRecords(copies));
    QList<HealthPatch> patches;
    for (const RecordItem &copy : copies)
        patches.append(locationPatch(copy, u"Shelf B"_s));
    // The second copy changes after its preview.
    QList<RecordItem> changed = h.model->records();
    changed[1].setTitle(u"Renamed"_s);
    ASSERT_TRUE(h.setRecords(changed));
    const QByteArray before = h.libraryBytes();
    const QList<RecordItem> recordsBefore = h.model->records();

    std::optional<ChangeOutcome> outcome;
    h.model->health().applyHealthPatches(patches, [&outcome](const ChangeOutcome &o) { outcome = o; });
    h.waitForChange();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->saved);
    ASSERT_TRUE(outcome->failure);
    EXPECT_EQ(outcome->failure->title, u"Preview is out of date"_s);
    EXPECT_EQ(outcome->failure->message,
        u"A record changed or was removed after this preview. Nothing was applied. Create a new preview to continue."_s);
    EXPECT_EQ(h.model->alert(), outcome->failure) << "the refusal is this change's own alert";
    EXPECT_EQ(h.model->records(), recordsBefore);
    EXPECT_EQ(h.libraryBytes(), before);
}

TEST(ApplyHealthPatches, TheStatusCountsTheAppliedRecordsAndOneUndoRestoresTheFile)
{
    struct Case {
        int copies;
        QString status;
    };
    for (const Case &c : QList<Case> { { 1, u"Updated 1 record."_s }, { 3, u"Updated 3 records."_s } }) {
        HealthHarness h;
        h.start();
        QList<RecordItem> copies;
        for (int n = 1; n <= c.copies; ++n)
            copies.append(lackingCopy(n));
        copies.append(lackingCopy(9)); // never previewed, never touched
        ASSERT_TRUE(h.setRecords(copies));
        const QByteArray before = h.libraryBytes();
        const LibraryDocument documentBefore = h.model->libraryDocument();
        QList<HealthPatch> patches;
        for (int n = 0; n < c.copies; ++n)
            patches.append(locationPatch(copies[n], u" Shelf B "_s));

        std::optional<ChangeOutcome> outcome;
        h.model->health().applyHealthPatches(patches, [&outcome](const ChangeOutcome &o) { outcome = o; });
        h.waitForChange();
        ASSERT_TRUE(outcome && outcome->saved);
        EXPECT_EQ(h.model->statusMessage().toStdString(), c.status.toStdString());
        for (int n = 0; n < c.copies; ++n)
            EXPECT_EQ(h.model->records()[n].location(), u"Shelf B"_s);
        EXPECT_EQ(h.model->records().last(), copies.last());
        EXPECT_EQ(h.model->undoManager().undoActionName(), u"Fix Collection Health"_s);

        h.model->prepareHistoryChange(false);
        h.waitForChange();
        EXPECT_EQ(h.model->libraryDocument(), documentBefore);
        EXPECT_EQ(h.libraryBytes(), before);
    }
}

TEST(ApplyHealthPatches, NothingChosenOrTwoPreviewsOfOneCopyFailWithoutAWord)
{
    HealthHarness h;
    h.start();
    const RecordItem copy = lackingCopy(1);
    ASSERT_TRUE(h.setRecords({ copy }));
    HealthPatch unticked = locationPatch(copy, u"Shelf B"_s);
    unticked.setFields({});
    const QList<QList<HealthPatch>> refused {
        {},
        { unticked },
        { locationPatch(copy, u"Shelf B"_s), locationPatch(copy, u"Shelf C"_s) },
    };
    for (const QList<HealthPatch> &patches : refused) {
        std::optional<ChangeOutcome> outcome;
        h.model->health().applyHealthPatches(patches, [&outcome](const ChangeOutcome &o) { outcome = o; });
        ASSERT_TRUE(outcome) << "refused at once";
        EXPECT_FALSE(outcome->saved);
        EXPECT_FALSE(outcome->failure);
        EXPECT_FALSE(h.model->alert());
        EXPECT_FALSE(h.model->isPreparingRecordChange());
    }
}

TEST(ApplyHealthPatches, ARunningChangeRefusesTheApplyWithItsOwnAlert)
{
    HealthHarness h;
    h.start();
    const RecordItem copy = lackingCopy(1);
    ASSERT_TRUE(h.setRecords({ copy, lackingCopy(2) }));
    LibraryDocument other = h.model->libraryDocument();
    other.setRecords({ h.model->records().constLast() });
    h.model->prepareRecordChange(other, u"Delete Record"_s, false, [](bool) {});
    ASSERT_TRUE(h.model->isPreparingRecordChange());

    std::optional<ChangeOutcome> outcome;
    h.model->health().applyHealthPatches(
        { locationPatch(copy, u"Shelf B"_s) }, [&outcome](const ChangeOutcome &o) { outcome = o; });
    ASSERT_TRUE(outcome && outcome->failure);
    EXPECT_EQ(outcome->failure->title, u"Change was not saved"_s);
    EXPECT_EQ(outcome->failure->message, u"Wait for the current save to finish, then try again."_s);
    h.waitForChange();
}

} // namespace
} // namespace sleevebox::test
