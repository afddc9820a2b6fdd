// The scan road against the loopback services: every outcome of a barcode
// lookup, the requests as the services expect them, and the status lines.
#include "core/base/product.h"
#include "app/browser/browse_state.h"
#include "app/model/app_model_harness.h"
#include "scan_session_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace sleevebox::test {
namespace {

// A code that is changed needs a new last digit to stay valid. Here the first twelve digits,
// weighted 1 and 3 in turn, add up to 89, and the final 1 brings that to 90.
const QString kEan = u"4006381333931"_s;   // a valid EAN-13
const QString kOther = u"5012345678900"_s; // another valid EAN-13
const QString kUpc = u"036000291452"_s;    // a valid UPC-A

// An empty but valid answer ends in "No metadata found", whereas an error status ends in a message
// about the service. Tests pick between them for that reason.
CannedReply emptyMusicBrainz() { return musicBrainzReply({}); }
CannedReply emptyDiscogs() { return discogsReply({}); }

// The code is typed with spaces around and inside it. The status, the barcode in hand and both
// requests must carry the bare thirteen digits.
TEST(ScanSessionLookup, NoAnswerAsksForAManualCopyAndSendsTheRequestsTheServicesExpect)
{
    ScanHarness h;
    h.remote.server.addReply(ScanHarness::musicBrainzPath(), emptyMusicBrainz());
    h.remote.server.addReply(ScanHarness::discogsPath(), emptyDiscogs());
    h.start();
    h.type(u" 4006381 333931 "_s);
    // Checked before the event loop runs, because this status is set while the code is being
    // submitted and the outcome replaces it later.
    EXPECT_EQ(h.model->statusMessage(), u"Looking up 4006381333931..."_s);
    h.settle();

    EXPECT_EQ(h.model->statusMessage(), u"No metadata found for 4006381333931. Add it manually."_s);
    EXPECT_EQ(h.scan().pendingBarcode(), kEan) << "the barcode stays in hand for a manual copy";
    EXPECT_TRUE(h.model->records().isEmpty());

    const auto musicBrainz = h.requestsTo(ScanHarness::musicBrainzPath());
    // Thirteen digits have no second spelling to try, so one request per service is expected. The
    // assertion is fatal because the next lines index into the list.
    ASSERT_EQ(musicBrainz.size(), 1);
    EXPECT_EQ(musicBrainz[0].queryValue(u"query"_s), u"barcode:4006381333931"_s);
    EXPECT_EQ(musicBrainz[0].queryValue(u"fmt"_s), u"json"_s);
    EXPECT_EQ(musicBrainz[0].queryValue(u"limit"_s), u"10"_s);
    EXPECT_EQ(musicBrainz[0].header("User-Agent"), Product::userAgent().toUtf8());
    const auto discogs = h.requestsTo(ScanHarness::discogsPath());
    ASSERT_EQ(discogs.size(), 1);
    EXPECT_EQ(discogs[0].queryValue(u"barcode"_s), kEan);
    EXPECT_EQ(discogs[0].queryValue(u"type"_s), u"release"_s);
    EXPECT_EQ(discogs[0].queryValue(u"per_page"_s), u"10"_s);
    EXPECT_EQ(discogs[0].header("User-Agent"), Product::userAgent().toUtf8());
    EXPECT_FALSE(discogs[0].hasHeader("Authorization")) << "no token stored, none sent";
}

// The thirteen-digit form is the same code with a zero in front: 036000291452 becomes
// 0036000291452. MusicBrainz gets both forms before Discogs gets the first, and the second form is
// tried just because the first found nothing.
TEST(ScanSessionLookup, ATwelveDigitCodeIsAskedAgainAsThirteenDigitsAtEachServiceInTurn)
{
    ScanHarness h;
    h.remote.server.addReply(ScanHarness::musicBrainzPath(), emptyMusicBrainz());
    h.remote.server.addReply(ScanHarness::discogsPath(), emptyDiscogs());
    h.start();
    h.type(kUpc);
    h.settle();
    // MusicBrainz takes the code in `query` and Discogs in `barcode`. Joining both values shows
    // whichever one a request has, so a single list can pin the order across the two services.
    QStringList order;
    for (const RecordedRequest &request : h.remote.server.requests())
        order.append(request.path + u' ' + request.queryValue(u"query"_s) + request.queryValue(u"barcode"_s));
    EXPECT_EQ(order, (QStringList{u"/ws/2/release barcode:036000291452"_s, u"/ws/2/release barcode:0036000291452"_s,
                                  u"/database/search 036000291452"_s, u"/database/search 0036000291452"_s}));
}

// MusicBrainz has nothing, which leaves the Discogs release as the sole hit, with no other source
// to contradict it. That is the case in which a copy is added without asking.
TEST(ScanSessionLookup, OneConfidentHitIsAddedAtOnceWithTheStoredToken)
{
    ScanHarness h;
    h.remote.server.addReply(ScanHarness::musicBrainzPath(), emptyMusicBrainz());
    h.remote.server.addReply(ScanHarness::discogsPath(),
                             discogsReply({discogsResult(1001, u"The Example Band"_s, u"Example Album"_s, kEan)}));
    h.storeToken(u"tok123"_s);
    // Default location and currency are set before the scan, since the copy takes them over when
    // it is added.
    h.start().setDefaultLocation(u"Crate 4"_s);
    h.model->setDefaultPaidCurrency(u"GBP"_s);
    h.type(kEan);
    h.settle();

    ASSERT_EQ(h.model->records().size(), 1);
    const RecordItem &copy = h.model->records().first();
    EXPECT_EQ(copy.title(), u"Example Album"_s);
    EXPECT_EQ(copy.discogsReleaseID(), 1001);
    EXPECT_EQ(copy.barcodeOriginal(), kEan);
    EXPECT_EQ(copy.location(), u"Crate 4"_s);
    EXPECT_EQ(copy.purchaseCurrency(), u"GBP"_s);
    // The new copy also becomes the selection in the browser.
    EXPECT_EQ(h.model->browse().selectedRecordID(), copy.id());
    EXPECT_EQ(h.model->statusMessage(), u"Added The Example Band - Example Album."_s);
    // Nothing is left in hand or on offer after the addition, so the following scan can start at
    // once.
    EXPECT_TRUE(h.scan().pendingBarcode().isEmpty());
    EXPECT_TRUE(h.scan().candidates().isEmpty());

    const auto discogs = h.requestsTo(ScanHarness::discogsPath());
    ASSERT_EQ(discogs.size(), 1);
    EXPECT_EQ(discogs[0].header("Authorization"), QByteArray("Discogs token=tok123"));
}

// Two equally good hits differ in country alone, so the session cannot decide, but it does
// preselect one.
TEST(ScanSessionLookup, SeveralConfidentHitsWaitForAChoiceBestCountryFirst)
{
    ScanHarness h;
    h.remote.server.addReply(ScanHarness::musicBrainzPath(), emptyMusicBrainz());
    // The US release comes first in the reply. Seeing 1002 in front later therefore proves that
    // the preference moved it, and that the preferred code "DE" is matched with the country name
    // "Germany".
    h.remote.server.addReply(ScanHarness::discogsPath(),
                             discogsReply({discogsResult(1001, u"Band"_s, u"Album"_s, kEan, u"US"_s),
                                           discogsResult(1002, u"Band"_s, u"Album"_s, kEan, u"Germany"_s)}));
    h.remote.server.addReply(ScanHarness::discogsPath(), emptyDiscogs()); // for the next code
    h.start().setPreferredReleaseCountry(u"DE"_s);
    h.type(kEan);
    h.settle();

    EXPECT_EQ(h.model->statusMessage(), u"Choose the correct release for 4006381333931."_s);
    EXPECT_TRUE(h.model->records().isEmpty());
    ASSERT_EQ(h.scan().candidates().size(), 2);
    EXPECT_EQ(h.scan().candidates().first().id, u"discogs:1002"_s);
    EXPECT_EQ(h.scan().selectedCandidateID(), u"discogs:1002"_s);
    // This is what separates the case from a doubtful answer: with no review required, a further
    // scan may count as consent to the selected suggestion.
    EXPECT_FALSE(h.scan().scanMatchAssessment().requiresReview());

    // The next scan confirms the shown suggestion and waits its turn.
    h.type(kOther);
    // Read before the loop runs. The confirmed copy is still being saved at this point, so the new
    // code has to wait.
    EXPECT_EQ(h.model->statusMessage(), u"Queued 5012345678900. 1 waiting."_s);
    h.settle();
    ASSERT_EQ(h.model->records().size(), 1);
    EXPECT_EQ(h.model->records().first().discogsReleaseID(), 1002);
    EXPECT_EQ(h.model->statusMessage(), u"No metadata found for 5012345678900. Add it manually."_s)
        << "the waiting code was looked up after the addition";
}

// The two services name different titles for one barcode, "Other Title" and "Album". That
// disagreement calls for a review, even though each answer alone holds a single hit.
TEST(ScanSessionLookup, DoubtfulAnswersAreShownForReviewAndAFurtherScanAddsNothing)
{
    ScanHarness h;
    h.remote.server.addReply(ScanHarness::musicBrainzPath(),
                             musicBrainzReply({musicBrainzRelease(u"5a1d2c3b-0000-4000-8000-000000000001"_s, u"Band"_s,
                                                                  u"Other Title"_s, kEan)}));
    h.remote.server.addReply(ScanHarness::discogsPath(),
                             discogsReply({discogsResult(1001, u"Band"_s, u"Album"_s, kEan)}));
    h.start();
    h.type(kEan);
    h.settle();
    EXPECT_EQ(h.model->statusMessage(), u"Review required for 4006381333931. Choose Add or Skip."_s);
    EXPECT_EQ(h.scan().candidates().size(), 2);
    EXPECT_TRUE(h.scan().scanMatchAssessment().requiresReview());

    // Unlike after a clear suggestion, these scans confirm nothing. Both codes join the queue, and
    // the review stays open until the user decides.
    h.type(kOther);
    h.type(kUpc);
    EXPECT_EQ(h.model->statusMessage(), u"Review required. Choose Add or Skip; 2 scans waiting."_s);
    EXPECT_TRUE(h.model->records().isEmpty());

    h.scan().addSelectedCandidate();
    // Queued before `settle()` runs the event loop, so the empty answers are in place by the time
    // the first waiting code is looked up.
    h.remote.server.addReply(ScanHarness::musicBrainzPath(), emptyMusicBrainz());
    h.remote.server.addReply(ScanHarness::discogsPath(), emptyDiscogs());
    h.settle();
    ASSERT_EQ(h.model->records().size(), 1) << "Add takes the selected suggestion";
    EXPECT_EQ(h.scan().pendingBarcode(), kOther) << "then the first waiting code is in hand";
    // The first waiting code found no release and now needs a decision itself, so the second one
    // stays in the queue.
    EXPECT_EQ(h.scan().scanSessionQueuedBarcodes(), QStringList{kUpc});
}

// The collection is searched before any service. The status and the matches are therefore there as
// soon as the code is submitted, with no event loop in between.
TEST(ScanSessionLookup, AnOwnedCopyIsReportedWithoutAnyRequest)
{
    ScanHarness h;
    h.start();
    RecordItem owned = samples::plainRecord(); // barcodes "0 12345-67890 5" / "012345678905"
    RecordItem second = samples::plainRecord();
    // Same content and barcodes under another id, so this counts as a second copy of the same
    // release.
    second.setId(samples::uuid(2));
    ASSERT_TRUE(h.addRecords({owned}));

    h.type(u"012345678905"_s);
    EXPECT_EQ(h.model->statusMessage(), u"Already in collection: Miles Davis - Kind of Blue."_s);
    EXPECT_EQ(h.scan().duplicateRecordIDs(), QList<QUuid>{owned.id()});
    EXPECT_EQ(h.scan().selectedDuplicateRecordID(), owned.id());
    // The loop is given a chance to send something before the requests are counted, otherwise a
    // late one would go unnoticed.
    h.settle();
    EXPECT_EQ(h.remote.server.requestCount(), 0);

    // Closes the open duplicate decision before the same code is scanned again.
    h.scan().skipCurrentScan();
    ASSERT_TRUE(h.addRecords({second}));
    h.type(u"012345678905"_s);
    EXPECT_EQ(h.model->statusMessage(), u"Already in collection: 2 copies."_s);
    EXPECT_FALSE(h.scan().selectedDuplicateRecordID()) << "with two matches the user picks one";
}

// Discogs gives one hit for the scanned code, which would be added at once if MusicBrainz had
// answered with an empty list. The failed source alone turns it into a review.
TEST(ScanSessionLookup, ASourceThatFailsIsReportedAndNothingIsAdded)
{
    ScanHarness h;
    h.remote.server.addReply(ScanHarness::musicBrainzPath(), CannedReply::withStatus(503));
    h.remote.server.addReply(ScanHarness::discogsPath(),
                             discogsReply({discogsResult(1001, u"Band"_s, u"Album"_s, kEan)}));
    h.start();
    h.type(kEan);
    h.settle();
    EXPECT_TRUE(h.scan().scanLookupIncomplete());
    EXPECT_EQ(h.scan().candidates().size(), 1);
    EXPECT_EQ(h.model->statusMessage(), u"Review required for 4006381333931. Choose Add or Skip."_s);
    EXPECT_TRUE(h.model->records().isEmpty()) << "an incomplete lookup is never added by itself";
}

// The statuses differ, 503 and 500, yet the user sees one message. The barcode stays in hand, as
// it does after a lookup that found nothing.
TEST(ScanSessionLookup, WhenBothFailTheDiscogsFailureIsTheStatus)
{
    ScanHarness h;
    h.remote.server.addReply(ScanHarness::musicBrainzPath(), CannedReply::withStatus(503));
    h.remote.server.addReply(ScanHarness::discogsPath(), CannedReply::withStatus(500));
    h.start();
    h.type(kEan);
    h.settle();
    EXPECT_EQ(h.model->statusMessage().toStdString(), "Discogs is temporarily unavailable. Try again later.");
    EXPECT_TRUE(h.model->records().isEmpty());
    EXPECT_EQ(h.scan().pendingBarcode(), kEan);
}

TEST(ScanSessionLookup, AServiceThatTimesOutSaysSo)
{
    ScanHarness h;
    h.remote.server.addReply(ScanHarness::musicBrainzPath(), emptyMusicBrainz());
    CannedReply silent = emptyDiscogs();
    // The server takes the request but keeps the reply back, so the client is left waiting.
    silent.hold = true;
    h.remote.server.addReply(ScanHarness::discogsPath(), silent);
    h.start();
    h.type(kEan);
    // The request has to be on the wire before the clock is moved, otherwise the time would pass
    // before anything is waiting for it.
    h.until([&] { return h.remote.server.heldCount() == 1; });
    // `settle()` moves virtual time just while nothing is on the wire, and a held request is. The
    // test has to carry the clock past the time limit itself; no real seconds pass.
    h.remote.scheduler.advance(12s);
    h.settle();
    EXPECT_EQ(h.model->statusMessage(), u"Discogs took too long to respond."_s);
    EXPECT_TRUE(h.model->records().isEmpty());
    h.remote.server.releaseHeld();
}

// The MusicBrainz replies are used in order: the held one goes to the first code and the empty one
// to the second.
TEST(ScanSessionLookup, ALateAnswerOfASupersededLookupNeverAppears)
{
    ScanHarness h;
    CannedReply late = musicBrainzReply(
        {musicBrainzRelease(u"5a1d2c3b-0000-4000-8000-000000000001"_s, u"Band"_s, u"Album"_s, kEan)});
    late.hold = true;
    h.remote.server.addReply(ScanHarness::musicBrainzPath(), late);
    h.remote.server.addReply(ScanHarness::musicBrainzPath(), emptyMusicBrainz());
    h.remote.server.addReply(ScanHarness::discogsPath(), emptyDiscogs());
    h.start();
    h.type(kEan);
    h.until([&] { return h.remote.server.heldCount() == 1; });

    // Skipping while the first request is still held leaves an answer on its way to a lookup that
    // is no longer wanted.
    h.scan().skipCurrentScan();
    EXPECT_EQ(h.model->statusMessage(), u"Skipped 4006381333931."_s);
    h.type(kOther);
    // Released after the second code is submitted, so the old answer arrives while another lookup
    // is current. That is when a mix-up would show.
    h.remote.server.releaseHeld();
    h.settle();
    EXPECT_EQ(h.model->statusMessage(), u"No metadata found for 5012345678900. Add it manually."_s);
    EXPECT_TRUE(h.scan().candidates().isEmpty()) << "the first code's suggestion was dropped";
    // The one request belongs to the second code; a first lookup that had carried on would make it
    // two.
    EXPECT_EQ(h.requestsTo(ScanHarness::discogsPath()).size(), 1) << "the skipped lookup never reached Discogs";
}

TEST(ScanSessionLookup, AnInjectedLookupReplacesBothServicesAndGetsTheFirstVariant)
{
    ScanHarness h;
    QStringList asked;
    ScanServices services;
    // `start()` leaves this member alone, so the injected function is the one used. It answers
    // before it returns, so the session has to cope with a result that arrives during the call.
    services.barcodeLookup = [&asked](const QString &code, RemoteCallback<QList<LookupCandidate>> done) {
        asked.append(code);
        done(RemoteServiceError::offline(u"Lookup"_s));
    };
    h.start(services);
    h.type(kUpc);
    h.settle();
    // An injected lookup is asked once, with the twelve digits as typed. There is no second
    // question with 0036000291452, as there is for the real services.
    EXPECT_EQ(asked, QStringList{kUpc});
    EXPECT_EQ(h.remote.server.requestCount(), 0);
    EXPECT_EQ(h.model->statusMessage(), u"Lookup could not be reached because this computer appears to be offline."_s);
}

// One failing source does not fail the search: the answer still carries the results of the other,
// and the failure becomes a warning beside them.
TEST(ScanSessionLookup, ReleaseSearchAsksBothServicesAndWarnsPerFailedSource)
{
    ScanHarness h;
    for (int attempt = 0; attempt < 3; ++attempt) // the first try and both retries fail
        h.remote.server.addReply(ScanHarness::musicBrainzPath(), CannedReply::withStatus(503));
    h.remote.server.addReply(ScanHarness::musicBrainzPath(), emptyMusicBrainz()); // for the second search
    h.remote.server.addReply(ScanHarness::discogsPath(),
                             discogsReply({discogsResult(1001, u"Band"_s, u"Album"_s, kEan)}));
    h.storeToken(u"tok123"_s);
    h.start();
    // Doubles as the sign that the callback has run, which is what the test waits for.
    std::optional<ReleaseSearchAnswer> answer;
    h.scan().searchReleases(ReleaseSearch(u"Band"_s, u"Album"_s, QString(), QString(), MediaFormat::vinyl), {},
                            [&answer](RemoteResult<ReleaseSearchAnswer> a) { answer = a.value(); });
    h.until([&] { return answer.has_value(); });
    ASSERT_EQ(answer->results.size(), 1);
    EXPECT_EQ(answer->warnings.join(u'|').toStdString(), "MusicBrainz is temporarily unavailable. Try again later.");
    const auto musicBrainz = h.requestsTo(ScanHarness::musicBrainzPath());
    // One first try and two retries make three. The page size is 50 here, where a barcode lookup
    // asks for 10.
    ASSERT_EQ(musicBrainz.size(), 3);
    EXPECT_EQ(musicBrainz[0].queryValue(u"limit"_s), u"50"_s);
    EXPECT_EQ(musicBrainz[0].queryValue(u"offset"_s), u"0"_s);
    const auto discogs = h.requestsTo(ScanHarness::discogsPath());
    ASSERT_EQ(discogs.size(), 1);
    EXPECT_EQ(discogs[0].queryValue(u"per_page"_s), u"50"_s);
    EXPECT_EQ(discogs[0].header("Authorization"), QByteArray("Discogs token=tok123"));

    // Without a token only MusicBrainz is asked, and no warning says so.
    h.secrets.remove(AppModel::keychainService, AppModel::discogsTokenAccount);
    // Without the reset the wait below would end at once on the first search's answer.
    answer.reset();
    h.scan().searchReleases(ReleaseSearch(u"Band"_s, QString(), QString(), QString(), std::nullopt), {},
                            [&answer](RemoteResult<ReleaseSearchAnswer> a) { answer = a.value(); });
    h.until([&] { return answer.has_value(); });
    EXPECT_TRUE(answer->results.isEmpty());
    EXPECT_TRUE(answer->warnings.isEmpty());
    // Still the one request of the first search. A barcode lookup differs here: it asks Discogs
    // even when no token is stored.
    EXPECT_EQ(h.requestsTo(ScanHarness::discogsPath()).size(), 1);
}

} // namespace
} // namespace sleevebox::test

namespace sleevebox::test {
namespace {

// With services off, the outcome reads just like a lookup that found nothing. `kEan` is in reach
// because reopening the unnamed namespace in the same file continues the earlier one.
TEST(ScanSessionLookup, WithServicesOffNothingGoesOut)
{
    ModelHarness h; // services off, no injected lookup
    AppModel &model = h.start(false);
    model.scan().scannerInput().setText(kEan);
    model.scan().submitScan();
    // The lookup is let finish before the status is read, since "Looking up" may be showing until
    // then.
    EXPECT_TRUE(processEventsUntil([&] { return !model.scan().isLookingUp(); }));
    EXPECT_EQ(model.statusMessage(), u"No metadata found for 4006381333931. Add it manually."_s);
}

} // namespace
} // namespace sleevebox::test
