// The health review model: the lookup loop and its stop, the automatic choice
// of an exact match, cover checks before a cover is proposed, stale
// preparations, and the details preview.
#include "health_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

// An injected lookup whose answers the test gives, one barcode at a time.
struct HeldLookups {
    QStringList asked;
    QList<RemoteCallback<QList<LookupCandidate>>> waiting;

    ScanServices services()
    {
        ScanServices services;
        services.barcodeLookup = [this](const QString &barcode, RemoteCallback<QList<LookupCandidate>> done) {
            asked.append(barcode);
            waiting.append(std::move(done));
        };
        return services;
    }
    void answer(const QList<LookupCandidate> &candidates) { waiting.takeFirst()(candidates); }
};

QString code(int n)
{
    return u"4006381333"_s + QString::number(900 + n); // distinct, digits only
}

// A check that answers as told and counts what it was asked.
struct CoverAnswers {
    bool loads = true;
    QList<QUrl> asked;
    QList<std::function<void(bool)>> held;
    bool hold = false;

    HealthReviewModel::CoverCheck check()
    {
        return [this](const QUrl &url, std::function<void(bool)> done) {
            asked.append(url);
            if (hold)
                held.append(std::move(done));
            else
                done(loads);
        };
    }
};

TEST(HealthReviewModel, StoppingDuringTheThirdOfTenLookupsKeepsTwoAndMarksTheRestNotChecked)
{
    HealthHarness h;
    HeldLookups lookups;
    h.start(lookups.services());
    QList<RecordItem> copies;
    for (int n = 1; n <= 10; ++n)
        copies.append(lackingCopy(n, code(n)));
    HealthReviewModel review(*h.model, copies, {}, false);
    bool finished = false;
    review.lookup({}, [&finished] { finished = true; });
    EXPECT_TRUE(review.running());

    h.until([&] { return lookups.waiting.size() == 1; });
    lookups.answer({});
    h.until([&] { return lookups.waiting.size() == 1 && lookups.asked.size() == 2; });
    lookups.answer({ release(u"musicbrainz:a"_s) });
    h.until([&] { return lookups.asked.size() == 3; });
    EXPECT_EQ(review.entries()[2].message, u"Looking up release"_s);

    review.setStopped(true);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(review.running());
    EXPECT_EQ(review.completed(), 2);
    EXPECT_EQ(review.entries()[0].message, u"No compatible release found"_s);
    EXPECT_EQ(review.entries()[1].message, u"Choose a release"_s);
    for (qsizetype index = 2; index < 10; ++index)
        EXPECT_EQ(review.entries()[index].message, u"Not checked"_s) << index;

    // The answer that was under way changes nothing, and nothing more is asked.
    lookups.answer({ release(u"musicbrainz:b"_s) });
    QCoreApplication::processEvents();
    EXPECT_TRUE(review.entries()[2].candidates.isEmpty());
    EXPECT_EQ(lookups.asked.size(), 3);
    review.lookup();
    EXPECT_EQ(lookups.asked.size(), 3) << "a stopped review starts no lookup";
}

TEST(HealthReviewModel, OneExactMatchIsChosenAndPreparedWhileTwoWaitForAChoice)
{
    HealthHarness h;
    HeldLookups lookups;
    h.start(lookups.services());
    RecordItem::Init fields = lackingFields(1, code(1));
    fields.discogsReleaseID = 77;
    HealthReviewModel review(*h.model, { RecordItem(fields), RecordItem(fields) }, {}, false);
    review.lookup();

    LookupCandidate exact = release(u"discogs:77"_s, 77);
    exact.coverArtURL.reset();
    LookupCandidate other = release(u"musicbrainz:x"_s);
    LookupCandidate otherFormat = release(u"musicbrainz:cd"_s);
    otherFormat.format = MediaFormat::cd;
    h.until([&] { return lookups.waiting.size() == 1; });
    lookups.answer({ exact, otherFormat, other, exact });
    h.until([&] { return lookups.waiting.size() == 1; });
    lookups.answer({ exact, release(u"discogs:77b"_s, 77) });
    h.until([&] { return !review.running(); });

    const HealthReviewModel::Entry &first = review.entries()[0];
    ASSERT_EQ(first.candidates.size(), 2) << "the other format and the repeated id are dropped";
    EXPECT_EQ(first.candidateID, u"discogs:77"_s);
    EXPECT_EQ(first.message, u"Existing release matched"_s);
    ASSERT_TRUE(first.patch);
    EXPECT_TRUE(first.patch->availableFields().contains(HealthField::year));

    const HealthReviewModel::Entry &second = review.entries()[1];
    EXPECT_EQ(second.candidates.size(), 2);
    EXPECT_FALSE(second.candidateID) << "two exact matches leave the choice to the user";
    EXPECT_EQ(second.message, u"Choose a release"_s);
    EXPECT_EQ(review.completed(), 2);
    EXPECT_EQ(review.patches().size(), 1);
}

TEST(HealthReviewModel, WarningsFollowTheMessageAndAFailureIsTheEntrysMessage)
{
    HealthHarness h;
    h.remote.server.addReply(HealthHarness::musicBrainzPath(), CannedReply::withStatus(503));
    h.start();
    RecordItem::Init noDigits = lackingFields(2);
    noDigits.barcodeOriginal = QString();
    HealthReviewModel review(*h.model, { lackingCopy(1, code(1)), RecordItem(noDigits) }, {}, false);
    review.lookup();
    h.until([&] { return !review.running(); });
    const QString down = u"MusicBrainz is temporarily unavailable. Try again later."_s;
    EXPECT_EQ(review.entries()[0].message.toStdString(), QString(u"No compatible release found. "_s + down).toStdString());
    // Without digits the release search runs, and warns the same way.
    EXPECT_EQ(review.entries()[1].message.toStdString(), QString(u"No compatible release found. "_s + down).toStdString());
    EXPECT_EQ(review.completed(), 2);
    const QList<RecordedRequest> requests = h.requestsTo(HealthHarness::musicBrainzPath());
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_FALSE(requests.last().queryValue(u"query"_s).startsWith(u"barcode:"_s));
}

// A review whose one copy was looked up and offered `candidate`.
struct LookedUp {
    HealthHarness h;
    FixedLookups lookups;
    std::unique_ptr<HealthReviewModel> review;

    LookedUp(const QList<LookupCandidate> &candidates, const RecordItem &copy = lackingCopy(1, code(1)),
        const CollectionHealth::MissingCovers &missing = {}, bool sortNamesOnly = false)
    {
        lookups.answers = candidates;
        h.start(lookups.services());
        review = std::make_unique<HealthReviewModel>(*h.model, QList<RecordItem> { copy }, missing, sortNamesOnly);
        review->lookup();
        h.until([&] { return !review->running(); });
    }
};

TEST(HealthReviewModel, ACoverIsProposedOnlyWhenItsImageLoads)
{
    for (const bool loads : { true, false }) {
        const LookupCandidate candidate = release(u"musicbrainz:a"_s);
        LookedUp run({ candidate });
        HealthReviewModel &review = *run.review;
        CoverAnswers covers;
        covers.loads = loads;
        review.choose(candidate.id, 0);
        review.prepare(0, covers.check());

        const HealthReviewModel::Entry &entry = review.entries()[0];
        ASSERT_TRUE(entry.patch);
        EXPECT_EQ(covers.asked, QList<QUrl> { *candidate.coverArtURL });
        EXPECT_EQ(entry.patch->availableFields().contains(HealthField::cover), loads);
        EXPECT_EQ(entry.patch->proposed().coverArtURL().has_value(), loads);
        EXPECT_EQ(entry.coverMessage, loads ? QString() : u"Cover could not be verified; no image change proposed."_s);
        EXPECT_FALSE(entry.preparing);
        EXPECT_TRUE(entry.patch->availableFields().contains(HealthField::year)) << "the rest is still proposed";

        // Choosing the candidate again clears the note and the preview.
        review.choose(candidate.id, 0);
        EXPECT_TRUE(review.entries()[0].coverMessage.isEmpty());
        EXPECT_FALSE(review.entries()[0].patch);
    }
}

TEST(HealthReviewModel, ACoverTheSharedCacheCannotLoadProposesNoImage)
{
    const LookupCandidate candidate = release(u"musicbrainz:a"_s);
    LookedUp run({ candidate });
    HealthReviewModel &review = *run.review;
    review.choose(candidate.id, 0);
    review.prepare(0);
    EXPECT_TRUE(review.entries()[0].preparing);
    run.h.until([&] { return !review.entries()[0].preparing; });

    const HealthReviewModel::Entry &entry = review.entries()[0];
    EXPECT_EQ(run.h.covers.urls, QList<QUrl> { *candidate.coverArtURL }) << "the cache asked for the image";
    ASSERT_TRUE(entry.patch);
    EXPECT_FALSE(entry.patch->availableFields().contains(HealthField::cover));
    EXPECT_FALSE(entry.patch->proposed().coverArtURL());
    EXPECT_EQ(entry.coverMessage, u"Cover could not be verified; no image change proposed."_s);
}

TEST(HealthReviewModel, AnUnsafeCoverLinkIsNeitherFetchedNorProposed)
{
    for (const QString &link :
        { u"http://covers.example/a.jpg"_s, u"file:///etc/passwd"_s, u"https://user:secret@covers.example/a.jpg"_s }) {
        LookupCandidate candidate = release(u"musicbrainz:a"_s);
        candidate.coverArtURL = QUrl(link);
        LookedUp run({ candidate });
        CoverAnswers covers;
        run.review->choose(candidate.id, 0);
        run.review->prepare(0, covers.check());
        const HealthReviewModel::Entry &entry = run.review->entries()[0];
        EXPECT_TRUE(covers.asked.isEmpty()) << link.toStdString();
        ASSERT_TRUE(entry.patch);
        EXPECT_FALSE(entry.patch->availableFields().contains(HealthField::cover)) << link.toStdString();
    }
}

TEST(HealthReviewModel, ACopyWithACoverAndNoBrokenLinkIsNotCheckedButABrokenLinkIs)
{
    const LookupCandidate candidate = release(u"musicbrainz:a"_s);
    RecordItem::Init fields = lackingFields(1, code(1));
    fields.coverArtURL = QUrl(u"https://covers.example/old.jpg"_s);
    {
        LookedUp run({ candidate }, RecordItem(fields));
        CoverAnswers covers;
        run.review->choose(candidate.id, 0);
        run.review->prepare(0, covers.check());
        EXPECT_TRUE(covers.asked.isEmpty());
        EXPECT_FALSE(run.review->entries()[0].patch->availableFields().contains(HealthField::cover));
    }
    {
        LookedUp run({ candidate }, RecordItem(fields), { { fields.id, *fields.coverArtURL } });
        CoverAnswers covers;
        run.review->choose(candidate.id, 0);
        run.review->prepare(0, covers.check());
        EXPECT_EQ(covers.asked.size(), 1);
        EXPECT_TRUE(run.review->entries()[0].patch->availableFields().contains(HealthField::cover));
        EXPECT_EQ(run.review->entries()[0].patch->missingCoverURL(), fields.coverArtURL);
    }
}

TEST(HealthReviewModel, ChoosingAnotherReleaseDuringACoverCheckDropsTheFirstPreparation)
{
    const LookupCandidate first = release(u"musicbrainz:a"_s);
    const LookupCandidate second = release(u"musicbrainz:b"_s);
    LookedUp run({ first, second });
    HealthReviewModel &review = *run.review;
    CoverAnswers covers;
    covers.hold = true;
    review.choose(first.id, 0);
    review.prepare(0, covers.check());
    review.choose(second.id, 0);
    review.prepare(0, covers.check());
    ASSERT_EQ(covers.held.size(), 2);
    EXPECT_TRUE(review.entries()[0].preparing);

    covers.held[0](true); // the first answer arrives late
    EXPECT_FALSE(review.entries()[0].patch);
    EXPECT_TRUE(review.entries()[0].preparing) << "the second preparation still owns the entry";
    covers.held[1](true);
    ASSERT_TRUE(review.entries()[0].patch);
    EXPECT_EQ(review.entries()[0].patch->candidate()->id, second.id);
    EXPECT_FALSE(review.entries()[0].preparing);

    // A preparation of an entry that has its preview does nothing.
    review.prepare(0, covers.check());
    EXPECT_EQ(covers.held.size(), 2);
}

TEST(HealthReviewModel, SortNamesOnlyKeepsOnlyReleasesThatWouldChangeTheSortName)
{
    LookupCandidate sameName = release(u"musicbrainz:same"_s);
    sameName.artistSortName = u"Band, The"_s;
    LookupCandidate noName = release(u"musicbrainz:none"_s);
    RecordItem::Init fields = lackingFields(1, code(1));
    fields.artistSortName = u"Band, The"_s;
    {
        LookedUp run({ sameName, noName }, RecordItem(fields), {}, true);
        EXPECT_TRUE(run.review->entries()[0].candidates.isEmpty());
        EXPECT_EQ(run.review->entries()[0].message, u"No compatible release found"_s);
    }
    fields.artistSortName = std::nullopt;
    {
        LookedUp run({ sameName, noName, sameName }, RecordItem(fields), {}, true);
        ASSERT_EQ(run.review->entries()[0].candidates.size(), 1);
        EXPECT_EQ(run.review->entries()[0].candidates[0].id, sameName.id);
        CoverAnswers covers;
        run.review->choose(sameName.id, 0);
        run.review->prepare(0, covers.check());
        EXPECT_TRUE(covers.asked.isEmpty()) << "a sort-name review checks no cover";
        EXPECT_EQ(
            run.review->entries()[0].patch->availableFields(), QList<HealthField> { HealthField::artistSortName });
    }
}

TEST(HealthReviewModel, ADetailsPreviewGivesEveryEntryAPatchAndOnlyTickedOnesAreOffered)
{
    HealthHarness h;
    h.start();
    HealthReviewModel review(*h.model, { lackingCopy(1), lackingCopy(2) }, {}, false);
    review.previewDetails(std::nullopt, std::nullopt, std::nullopt);
    for (const HealthReviewModel::Entry &entry : review.entries()) {
        ASSERT_TRUE(entry.patch);
        EXPECT_TRUE(entry.patch->availableFields().isEmpty());
        EXPECT_EQ(entry.message, u"Missing fields only"_s);
    }
    EXPECT_TRUE(review.patches().isEmpty());

    review.previewDetails(u"Shelf B"_s, MediaCondition::nearMint, std::nullopt);
    EXPECT_EQ(review.patches().size(), 2);
    review.setFields(1, {});
    ASSERT_EQ(review.patches().size(), 1);
    EXPECT_EQ(review.patches()[0].id(), samples::uuid(1));
    review.setFields(1, { HealthField::media });
    EXPECT_EQ(review.patches().size(), 2);
}

TEST(HealthReviewModel, AReviewOfNoCopiesRunsAndEnds)
{
    HealthHarness h;
    h.start();
    HealthReviewModel review(*h.model, {}, {}, false);
    QList<bool> running;
    QObject::connect(&review, &HealthReviewModel::progressChanged, [&] { running.append(review.running()); });
    review.lookup();
    EXPECT_EQ(running, (QList<bool> { true, false }));
    EXPECT_EQ(review.completed(), 0);
}

} // namespace
} // namespace sleevebox::test
