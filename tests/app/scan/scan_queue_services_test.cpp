/*
 * Takes barcodes through the app model's scan queue, from capture over lookup to a saved copy, and
 * checks what reaches the library and the queue file. Release answers come from a local server
 * that hands out canned replies, so a test adds them in the order its lookups will ask for them.
 * Time is virtual: tests drive the clock until a condition holds instead of waiting. Starting the
 * harness again on the same folder stands for a restart of the app, with the library file and the
 * queue file as the only memory of the scans.
 */
#include "app/model/app_model.h"
#include "app/scan/scan_queue_services.h"
#include "app/scan/scan_session.h"
#include "core/base/settings_store.h"
#include "core/capture/scan_queue.h"
#include "core/library/library_document.h"
#include "core/lookup/barcode_check_digit.h"
#include "core/model/record_item.h"
#include "core/model/record_item_samples.h"
#include "core/remote/remote_harness.h"
#include "platform/memory_secret_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;
using S = QueuedScan::Status;

namespace {

// A MusicBrainz search answer, written from the service's documentation.
CannedReply musicBrainzReply(const QJsonArray &releases)
{
    const QJsonObject body {{u"count"_s, releases.size()}, {u"offset"_s, 0}, {u"releases"_s, releases}};
    return CannedReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// The number is padded to twelve digits to fill the last group of both ids, so 7 ends in
// 000000000007. Releases with different numbers therefore differ in id and artist even when they
// share a barcode.
QJsonObject musicBrainzRelease(int n, const QString &title, const QString &barcode)
{
    const QString artist = u"Artist %1"_s.arg(n);
    return QJsonObject {
        {u"id"_s, u"1b2c3d4e-0000-4000-8000-%1"_s.arg(n, 12, 10, QChar(u'0'))},
        {u"score"_s, 100},
        {u"title"_s, title},
        {u"barcode"_s, barcode},
        {u"country"_s, u"GB"_s},
        {u"date"_s, u"1998"_s},
        {u"artist-credit"_s,
            QJsonArray {QJsonObject {{u"name"_s, artist},
                {u"artist"_s,
                    QJsonObject {{u"id"_s, u"2c3d4e5f-0000-4000-8000-%1"_s.arg(n, 12, 10, QChar(u'0'))},
                        {u"name"_s, artist}, {u"sort-name"_s, artist}}}}}},
        {u"media"_s, QJsonArray {QJsonObject {{u"format"_s, u"12\" Vinyl"_s}}}},
    };
}

// A well-formed answer without results: the source was checked and had nothing, which is not the
// same as a source that failed. The MusicBrainz reply alone then decides how a lookup ends.
CannedReply discogsEmpty()
{
    const QJsonObject body {{u"pagination"_s,
                                QJsonObject {{u"page"_s, 1}, {u"pages"_s, 1}, {u"per_page"_s, 10}, {u"items"_s, 0},
                                    {u"urls"_s, QJsonObject {}}}},
        {u"results"_s, QJsonArray {}}};
    return CannedReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// EAN-13 codes with a valid check digit and no leading zero (one variant each).
QString ean(int n)
{
    // Six fixed digits and six from n make the twelve before the check digit, and just one of the
    // ten digits tried fits. For n = 0 the weighted sum is 49, so the code is 4006380000001. Keep
    // n below 1000000, or the code grows beyond thirteen digits.
    const QString body = u"400638%1"_s.arg(n, 6, 10, QChar(u'0'));
    for (int digit = 0; digit < 10; ++digit) {
        const QString code = body + QString::number(digit);
        if (Barcode::isValidGTIN(code))
            return code;
    }
    return {};
}

// These paths both file the canned replies and pick out the recorded requests, so they have to
// match what the services ask for.
const QString kMusicBrainz = u"/ws/2/release"_s;
const QString kDiscogs = u"/database/search"_s;

// App models on one support folder whose release services are the loopback
// fixture server, on a virtual clock.
struct QueueHarness {
    RemoteHarness remote;
    QTemporaryDir dir;
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    // Declared after the server, folder, settings and secrets it is given pointers to, so it is
    // destroyed before them. Those members also outlive a restart, which is how settings carry
    // over to the next model.
    std::unique_ptr<AppModel> model;
    // Read only when start() runs, so a test that wants its own lookup sets it before that.
    ValueLookup valueLookup;

    AppModel &start()
    {
        // The old model is gone before the new one opens the same folder, so two never work on the
        // same files. References to the earlier model or its queue are invalid from here on.
        model.reset();
        ScanServices services;
        services.transport = &remote.transport;
        services.endpoints = remote.endpoints;
        services.musicBrainzLimiter = remote.musicBrainzLimiter;
        services.discogsLimiter = remote.discogsLimiter;
        services.valueLookup = valueLookup;
        AppModel::Options options;
        options.servicesEnabled = true;
        options.settings = &settings;
        options.batchDefaults = &batchDefaults;
        options.secrets = &secrets;
        options.clock = &remote.clock;
        options.supportFolder = dir.path() + u"/"_s;
        options.scanServices = services;
        model = std::make_unique<AppModel>(options);
        return *model;
    }
    ScanQueue &queue() { return model->scanQueue(); }
    // One test writes this file itself, so the name has to be the one the queue loads from.
    QString queuePath() const { return dir.path() + u"/collection.json.scan-queue.json"_s; }

    // Until the worker rests, every write is on disk and no change runs.
    void settle()
    {
        // All four have to hold at the same moment, since one kind of work can start another: a
        // lookup that ends may save a copy, and the entry's new state then has to be written. A
        // paused queue rests too, with its scans still waiting.
        remote.drive([this] {
            return !queue().isWorking() && !queue().hasPendingFileWork() && !queue().hasUnsavedChanges()
                && !model->isPreparingRecordChange();
        });
    }
    QList<std::chrono::milliseconds> requestTimes(const QString &path) const
    {
        QList<std::chrono::milliseconds> times;
        for (const RecordedRequest &request : remote.server.requests()) {
            // Requests without a recorded time are left out, so the size of the result counts
            // timed requests only.
            if (request.path == path && request.at)
                times.append(*request.at);
        }
        return times;
    }
    // Counts instead of searching, so that a copy added twice shows up as 2.
    qsizetype copiesWithID(const QUuid &id) const
    {
        return std::count_if(model->records().cbegin(), model->records().cend(),
            [&](const RecordItem &record) { return record.id() == id; });
    }
};

// Compares each request with the one before it. A list of none or one has no gap to check and
// passes, so the number of requests is a separate check.
void expectSpacing(const QList<std::chrono::milliseconds> &times, std::chrono::milliseconds interval)
{
    for (qsizetype i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], interval) << "request " << i;
}

} // namespace

// Thirty captures: clean single hits are saved, doubtful ones and those whose
// source failed wait for review, and the services' rate limits hold throughout.
TEST(ScanQueueServicesTest, ThirtyBarcodesAreLookedUpAtTheServicesRates)
{
    QueueHarness h;
    AppModel &model = h.start();
    for (int i = 0; i < 30; ++i) {
        const QString code = ean(i);
        // Tested first, because 19 would also fit the next case. Of the thirty, 9, 19 and 29 fail,
        // nine others get two releases, and the remaining eighteen get a single one.
        if (i % 10 == 9) {
            // Cut off in the middle, so it can't be parsed and MusicBrainz counts as a source that
            // failed, although the server did answer.
            h.remote.server.addReply(kMusicBrainz, CannedReply::json("{\"releases\": 7"));
        } else if (i % 3 == 1) {
            // Two releases with the very same barcode: nothing tells which one is meant, so the
            // entry has to wait without a chosen candidate.
            h.remote.server.addReply(kMusicBrainz,
                musicBrainzReply({musicBrainzRelease(i, u"Title %1"_s.arg(i), code),
                    musicBrainzRelease(100 + i, u"Another Title %1"_s.arg(i), code)}));
        } else {
            h.remote.server.addReply(kMusicBrainz, musicBrainzReply({musicBrainzRelease(i, u"Title %1"_s.arg(i), code)}));
        }
        // Each lookup asks both services, so each code needs a reply from both. A missing one
        // would shift the answers of all later codes.
        h.remote.server.addReply(kDiscogs, discogsEmpty());
    }
    // Once the failed service is back, a retried lookup finds a single release.
    h.remote.server.addReply(kMusicBrainz, musicBrainzReply({musicBrainzRelease(9, u"Title 9"_s, ean(9))}));
    h.remote.server.addReply(kDiscogs, discogsEmpty());

    ScanQueue &queue = h.queue();
    queue.load();
    h.settle();
    // All are captured before the clock is driven on, so the lookups pile up and only the rate
    // limits spread them out.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(queue.capture(ean(i))) << i;
    h.settle();

    ASSERT_EQ(queue.entries().size(), 30);
    int saved = 0, review = 0;
    for (int i = 0; i < 30; ++i) {
        const QueuedScan &entry = queue.entries()[i];
        EXPECT_EQ(entry.barcode, ean(i));
        if (i % 10 == 9) {
            EXPECT_EQ(entry.status, S::review) << i;
            EXPECT_TRUE(entry.message.contains(u"A source could not be checked."_s)) << qPrintable(entry.message);
            ++review;
        } else if (i % 3 == 1) {
            EXPECT_EQ(entry.status, S::review) << i;
            EXPECT_FALSE(entry.candidateID);
            ++review;
        } else {
            EXPECT_EQ(entry.status, S::saved) << i << qPrintable(entry.message);
            // The copy takes over the id of the scan, which is how an entry and its copy are
            // matched throughout.
            EXPECT_EQ(h.copiesWithID(entry.id), 1);
            ++saved;
        }
    }
    EXPECT_EQ(saved + review, 30);
    EXPECT_EQ(model.records().size(), saved);
    // Thirty requests have 29 gaps, at least 29 virtual seconds here and 72.5 at the slower
    // Discogs rate. None of it is real waiting.
    expectSpacing(h.requestTimes(kMusicBrainz), std::chrono::milliseconds(1000));
    expectSpacing(h.requestTimes(kDiscogs), std::chrono::milliseconds(2500));
    // One request for each code: a failed answer isn't asked for again by itself, which also means
    // that the extra reply is still there.
    EXPECT_EQ(h.requestTimes(kMusicBrainz).size(), 30);

    // The failed entry is looked up again on request.
    const QUuid failed = queue.entries()[9].id;
    queue.retryLookup(failed);
    h.settle();
    EXPECT_EQ(queue.entries()[9].status, S::saved) << qPrintable(queue.entries()[9].message);
    EXPECT_EQ(h.copiesWithID(failed), 1);

    // Saved copies bear the scan's id, location and currency.
    const QueuedScan &first = queue.entries()[0];
    const auto copy = std::find_if(model.records().cbegin(), model.records().cend(),
        [&](const RecordItem &record) { return record.id() == first.id; });
    ASSERT_NE(copy, model.records().cend());
    EXPECT_EQ(copy->barcodeOriginal(), first.barcode);
    EXPECT_EQ(copy->purchaseCurrency(), first.currency);
    EXPECT_EQ(copy->location(), first.location);
}

// The queue lives in its file: a new app model on the same library picks the
// captured scans up and finishes them.
TEST(ScanQueueServicesTest, RestartResumesTheQueueFromItsFile)
{
    QueueHarness h;
    h.start();
    // Paused before loading, so that the captures are written to the file but no lookup starts. No
    // replies have been added yet at this point.
    h.queue().setPaused(true);
    h.queue().load();
    h.settle();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(h.queue().capture(ean(i)));
    h.settle();
    EXPECT_FALSE(h.queue().hasUnsavedChanges());
    // A copy of the list, because the queue it comes from is destroyed with the next start.
    const QList<QueuedScan> captured = h.queue().entries();

    for (int i = 0; i < 3; ++i) {
        h.remote.server.addReply(kMusicBrainz, musicBrainzReply({musicBrainzRelease(i, u"Title %1"_s.arg(i), ean(i))}));
        h.remote.server.addReply(kDiscogs, discogsEmpty());
    }
    AppModel &model = h.start();
    // A new model doesn't read the queue file by itself; the entries appear only after load(). The
    // pause set on the old queue isn't lifted by the test, yet the new one goes on to finish the
    // scans.
    EXPECT_FALSE(h.queue().loaded());
    h.queue().load();
    h.settle();
    ASSERT_EQ(h.queue().entries().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(h.queue().entries()[i].id, captured[i].id);
    h.settle();
    for (const QueuedScan &entry : h.queue().entries())
        EXPECT_EQ(entry.status, S::saved);
    EXPECT_EQ(model.records().size(), 3);
}

// The library decides whether a scan was saved: a queue file written before
// the copy was committed never adds it a second time.
TEST(ScanQueueServicesTest, ASavedEntryIsNeverSavedTwiceWhenTheQueueFileIsOlder)
{
    QueueHarness h;
    AppModel &model = h.start();
    const QUuid savingID = QUuid::createUuid();
    const QUuid foundID = QUuid::createUuid();
    RecordItem::Init fields = samples::init();
    fields.id = savingID;
    fields.title = u"Saved before the crash"_s;
    RecordItem::Init other = samples::init();
    other.id = foundID;
    other.title = u"Also saved"_s;
    other.barcodeOriginal = u"12345670"_s;
    LibraryDocument document = model.libraryDocument();
    // Puts both copies into the library under the ids the scans will bear, by way of the model's
    // own change, so they are there for the next start to read.
    document.setRecords({RecordItem(fields), RecordItem(other)});
    bool committed = false;
    model.prepareRecordChange(document, u"Add Record"_s, false, [&](bool ok) { committed = ok; });
    h.remote.drive([&] { return !model.isPreparingRecordChange(); });
    ASSERT_TRUE(committed);

    // The queue file as it was before those saves finished.
    QueuedScan saving = model.scanQueueServices().makeQueuedScan(u"5099902894225"_s);
    saving.id = savingID;
    // Stopped in the middle of its save: the file can't tell whether the copy was committed, and
    // only the library knows.
    saving.status = S::saving;
    saving.manual = true;
    QueuedScan found = model.scanQueueServices().makeQueuedScan(u"12345670"_s);
    found.id = foundID;
    // Not yet at its save according to the file. As a manual entry it needs no release, so the
    // worker would go straight on to save it.
    found.status = S::found;
    found.manual = true;
    ScanQueueCheckpoint older;
    older.entries = {saving, found};
    {
        // The inner block closes the file, and so writes it out in full, before the next model
        // loads it.
        QFile file(h.queuePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(older.toJson());
    }

    // This destroys the first model, so the reference taken at the top is no longer valid and the
    // checks at the end go through h.model.
    ScanQueue &queue = h.start().scanQueue();
    queue.load();
    // Waits for the load only. The interrupted entry has to be recognised as saved at that point,
    // while the other may need the worker and is checked after settling.
    h.remote.drive([&] { return queue.loaded(); });
    EXPECT_EQ(queue.entries()[0].status, S::saved);
    h.settle();
    EXPECT_EQ(queue.entries()[1].status, S::saved);
    EXPECT_EQ(h.model->records().size(), 2);
    EXPECT_EQ(h.copiesWithID(savingID), 1);
    EXPECT_EQ(h.copiesWithID(foundID), 1);
}

TEST(ScanQueueServicesTest, SavingRefusalsKeepTheScanInReview)
{
    QueueHarness h;
    AppModel &model = h.start();
    ScanQueueServices &services = model.scanQueueServices();
    // Each edit breaks a fresh scan in one way. The first needs no edit, since a new scan has no
    // release chosen and isn't manual.
    const struct {
        const char *name;
        std::function<void(QueuedScan &)> edit;
        QString expected;
    } cases[] = {
        {"no release", [](QueuedScan &) {}, ScanQueueServices::noReleaseText},
        {"original gone", [](QueuedScan &s) { s.additionalCopyID = QUuid::createUuid(); },
            ScanQueueServices::originalGoneText},
        {"missing batch",
            [](QueuedScan &s) {
                // Manual entries need no release, so this gets past the first refusal and leaves
                // the unknown batch as the only reason.
                s.manual = true;
                s.batchID = QUuid::createUuid();
            },
            ScanQueueServices::batchText},
    };
    for (const auto &c : cases) {
        QueuedScan scan = services.makeQueuedScan(u"5099902894225"_s);
        c.edit(scan);
        // The outer optional tells whether the callback has come, the inner one what it said: a
        // text is a refusal, no text means that the scan is in the library. The wait below
        // therefore looks only at the outer one.
        std::optional<std::optional<QString>> answer;
        services.saveQueuedScan(scan, Cancellation(), [&](std::optional<QString> text) { answer = text; });
        h.remote.drive([&] { return answer.has_value(); });
        EXPECT_EQ(*answer, c.expected) << c.name;
    }
    EXPECT_TRUE(model.records().isEmpty());

    // A manual scan becomes an untitled CD at the captured destination.
    QueuedScan manual = services.makeQueuedScan(u"5099902894225"_s);
    manual.manual = true;
    manual.location = u"Box 4"_s;
    manual.currency = u"GBP"_s;
    std::optional<std::optional<QString>> answer;
    services.saveQueuedScan(manual, Cancellation(), [&](std::optional<QString> text) { answer = text; });
    // Waits for the record change as well as the answer, because the library is read right after.
    h.remote.drive([&] { return answer.has_value() && !model.isPreparingRecordChange(); });
    ASSERT_EQ(*answer, std::nullopt);
    ASSERT_EQ(model.records().size(), 1);
    const RecordItem &copy = model.records().first();
    EXPECT_EQ(copy.id(), manual.id);
    EXPECT_EQ(copy.title(), u"Untitled scan"_s);
    EXPECT_EQ(copy.format(), MediaFormat::cd);
    EXPECT_EQ(copy.barcodeNormalized(), u"5099902894225"_s);
    EXPECT_EQ(copy.location(), u"Box 4"_s);
    EXPECT_EQ(copy.purchaseCurrency(), u"GBP"_s);

    // The same scan again: already in the library, nothing is added.
    answer.reset();
    // The scan's id is already in the library, so it is answered as a success with no text, and
    // the count stays at 1.
    services.saveQueuedScan(manual, Cancellation(), [&](std::optional<QString> text) { answer = text; });
    h.remote.drive([&] { return answer.has_value(); });
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(model.records().size(), 1);
}

// Queued captures and saved copies count towards a running scan session, and
// a saved copy's value is looked up in the background like any scanned copy.
TEST(ScanQueueServicesTest, QueuedScansCountInARunningScanSession)
{
    QueueHarness h;
    QList<QUuid> valued;
    // Set before start(), which passes it on to the services. It notes each copy it is asked about
    // and answers at once that there is no release, so no value has to be fetched.
    h.valueLookup = [&valued](const BulkValueEntry &entry, RemoteCallback<BulkValueResult> done) {
        valued.append(entry.record.id());
        done(BulkValueResult::noRelease());
    };
    AppModel &model = h.start();
    h.remote.server.addReply(kMusicBrainz, musicBrainzReply({musicBrainzRelease(1, u"Title 1"_s, ean(1))}));
    h.remote.server.addReply(kDiscogs, discogsEmpty());
    ScanQueue &queue = h.queue();
    queue.load();
    h.settle();

    model.scan().beginScanSession();
    ASSERT_TRUE(queue.capture(ean(1)));
    // Counted once the capture is in the queue file.
    h.remote.drive([&] { return !queue.hasPendingFileWork(); });
    EXPECT_EQ(model.scan().scanSessionCapturedCount(), 1);
    EXPECT_EQ(model.scan().lastScanSessionCapturedBarcode(), ean(1));
    // Either end of the lookup will do. An entry left for review is approved with its own
    // candidate, so the counts below hold both ways.
    h.remote.drive([&] { return queue.entries()[0].status == S::review || queue.entries()[0].status == S::saved; });
    if (queue.entries()[0].status == S::review)
        queue.approve(queue.entries()[0].id, queue.entries()[0].candidateID, std::nullopt, false);
    h.settle();
    // The value lookup has a worker of its own that settle() doesn't wait for.
    h.remote.drive([&] { return !model.scan().hasScanValueWorker(); });

    const QUuid copyID = queue.entries()[0].id;
    EXPECT_EQ(queue.entries()[0].status, S::saved);
    EXPECT_EQ(model.scan().scanSessionAddedRecordIDs(), QList<QUuid>{copyID});
    EXPECT_EQ(model.scan().scanSessionResolvedCount(), 1);
    EXPECT_EQ(valued, QList<QUuid>{copyID});

    // Once the session has ended, captures are not counted.
    model.scan().endScanSession();
    // No reply has been added for this code, so the pause keeps it from being looked up; being
    // captured is all it has to do.
    queue.setPaused(true);
    ASSERT_TRUE(queue.capture(ean(2)));
    h.settle();
    EXPECT_EQ(model.scan().scanSessionCapturedCount(), 1);
}

// A default paid currency that the settings file holds but the queue file
// refuses falls back to euros, so captures keep being written.
TEST(ScanQueueServicesTest, AnUnknownDefaultPaidCurrencyFallsBackToEuros)
{
    // Each stored value is paired with the currency that both the model and the captured entry
    // have to use. The last one is a number, not a text, and has to end in euros as well.
    const struct {
        QVariant stored;
        QString used;
    } cases[] = {
        {QVariant(u"GBP"_s), u"GBP"_s},
        {QVariant(u"eur"_s), u"EUR"_s},
        {QVariant(u"XYZ"_s), u"EUR"_s},
        {QVariant(u""_s), u"EUR"_s},
        {QVariant(7), u"EUR"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.stored.toString()));
        QueueHarness h;
        // Stored before the model is made, so the model meets the value as it would at a normal
        // start.
        h.settings.setValue(u"zq8.sleevebox.defaultPaidCurrency"_s, c.stored);
        AppModel &model = h.start();
        EXPECT_EQ(model.defaultPaidCurrency(), c.used);
        ScanQueue &queue = h.queue();
        // Paused because only the capture and its write matter here, and no replies have been
        // added for a lookup.
        queue.setPaused(true);
        queue.load();
        h.settle();
        ASSERT_TRUE(queue.capture(ean(1)));
        h.settle();
        // An error here would mean that the entry couldn't be kept in the queue file. The currency
        // is then read from the entry itself, not only from the model's default.
        EXPECT_FALSE(queue.persistenceError()) << qPrintable(queue.persistenceError().value_or(QString()));
        EXPECT_EQ(queue.entries().first().currency, c.used);
    }
}
