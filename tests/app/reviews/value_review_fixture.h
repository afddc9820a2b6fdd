/*
 * Builds an application model that asks a local server for record prices, so a value review can
 * run from lookup to saved file without real waiting. start() makes the model and has to come
 * before the helpers that use it; addCopies() fills it, prepare() sets up the job, and settle()
 * drives the loop until the work is over. The server, folder, settings and secrets belong to the
 * harness, not to the model, so a second start() acts as a restart on the same data.
 */
#pragma once

#include "app/model/app_model.h"
#include "app/reviews/bulk_value_review.h"
#include "app/reviews/value_review_actions.h"
#include "app/scan/scan_session.h"
#include "core/base/settings_store.h"
#include "core/library/library_document.h"
#include "core/model/record_item.h"
#include "core/remote/remote_harness.h"
#include "core/reviews/bulk_value_store.h"
#include "platform/memory_secret_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace sleevebox::test {

// A recorded value in euros without amounts.
inline PriceRange euroValue()
{
    PriceRange value;
    value.currency = u"EUR"_s;
    return value;
}


// The price is pasted in as bare JSON, so it must be number text: "10.5" gives "value": 10.5.
inline QByteArray stats(const char *value)
{
    return QByteArray(R"({"lowest_price": {"currency": "EUR", "value": )") + value
        + R"(}, "num_for_sale": 3, "blocked_from_sale": false})";
}

// The id depends on n alone, so a test can name a stored copy by linkedCopy(2).id() without
// keeping the object.
inline RecordItem linkedCopy(int n)
{
    RecordItem copy;
    copy.setId(QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 1));
    copy.setArtist(u"Artist "_s + QString::number(n));
    copy.setTitle(u"Title "_s + QString::number(n));
    copy.setFormat(MediaFormat::vinyl);
    copy.setDiscogsReleaseID(100 + n);
    copy.setValue(euroValue());
    return copy;
}

// Must use the same 100 + n as the release id in linkedCopy(): copy 3 has release 103 and is
// looked up at /marketplace/stats/103.
inline QString statsPath(int n)
{
    return u"/marketplace/stats/"_s + QString::number(100 + n);
}

// An app model on a support folder whose Discogs is the loopback fixture
// server, on a virtual clock, holding five linked copies.
struct ValueHarness {
    RemoteHarness remote;
    QTemporaryDir dir;
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    // Declared last so that it is destroyed first, while the objects its options point to still
    // exist.
    std::unique_ptr<AppModel> model;

    AppModel &start()
    {
        // The old model goes before the new one opens the same folder and settings, so two models
        // do not share them.
        model.reset();
        ScanServices services;
        services.transport = &remote.transport;
        services.endpoints = remote.endpoints;
        services.musicBrainzLimiter = remote.musicBrainzLimiter;
        services.discogsLimiter = remote.discogsLimiter;
        AppModel::Options options;
        options.servicesEnabled = true;
        options.settings = &settings;
        options.batchDefaults = &batchDefaults;
        options.secrets = &secrets;
        options.clock = &remote.clock;
        options.scheduler = &remote.scheduler;
        options.supportFolder = dir.path() + u"/"_s;
        options.scanServices = services;
        model = std::make_unique<AppModel>(options);
        secrets.write(AppModel::keychainService, AppModel::discogsTokenAccount, u"abc123"_s);
        return *model;
    }

    bool addCopies(int count)
    {
        QList<RecordItem> copies;
        for (int n = 1; n <= count; ++n)
            copies.append(linkedCopy(n));
        // The list is replaced, not extended: addCopies(3) leaves exactly copies 1 to 3.
        LibraryDocument document = model->libraryDocument();
        document.setRecords(copies);
        std::optional<bool> committed;
        model->prepareRecordChange(document, u"Add Record"_s, false, [&](bool ok) { committed = ok; });
        remote.drive([&] { return committed.has_value(); });
        return committed.value_or(false);
    }

    BulkValueReview &review() { return ValueReviewActions::of(*model).review(); }
    QString path() const { return dir.path() + u"/ValueReview.json"_s; }

    void prepare()
    {
        review().restore();
        review().prepare(model->records(), u"All records"_s);
    }

    // Three linked copies whose values are fetched, all ready.
    void runThreeToReady(const char *price)
    {
        start();
        EXPECT_TRUE(addCopies(3));
        for (int n : {1, 2, 3})
            remote.server.addReply(statsPath(n), CannedReply::json(stats(price)));
        prepare();
        ValueReviewActions::of(*model).startBulkValueReview();
        settle();
    }

    void settle()
    {
        remote.drive([this] { return !review().running() && !model->isPreparingRecordChange(); });
    }

    QList<std::chrono::milliseconds> requestTimes() const
    {
        QList<std::chrono::milliseconds> times;
        for (const RecordedRequest &request : remote.server.requests())
            times.append(*request.at);
        return times;
    }

    // The job as a new process would read it.
    BulkValueJob jobOnDisk()
    {
        // Reads through a store of its own, so the result shows what was written and not what the
        // review holds in memory.
        BulkValueStore store(path());
        auto loaded = store.load(Timestamp::now(remote.clock));
        // A load can succeed and still hold no job, so both are tested before the value is
        // dereferenced.
        EXPECT_TRUE(loaded.ok() && loaded.value());
        return loaded.ok() && loaded.value() ? loaded.value()->job : BulkValueJob {};
    }

    QList<BulkValueEntry::Status> statuses(const BulkValueJob &job) const
    {
        QList<BulkValueEntry::Status> list;
        for (const BulkValueEntry &entry : job.entries)
            list.append(entry.status);
        return list;
    }
};

} // namespace sleevebox::test
