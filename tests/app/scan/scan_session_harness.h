/*
 * Lets a test feed canned MusicBrainz and Discogs answers to an app model and watch what a scan
 * makes of them. A test puts replies on `remote.server`, calls `start()`, types a code and calls
 * `settle()` before it looks at the model or the recorded requests. The reply builders wrap a list
 * of release objects in the envelope of their service. `remote` holds the transport, the endpoints
 * and the limiters that `start()` hands to the model, so lookups, recorded requests and virtual
 * time all meet there. Whatever reaches the session through `scan()` needs `start()` first.
 */
#pragma once

#include "app/model/app_model.h"
#include "app/model/scanner_input.h"
#include "app/scan/scan_session.h"
#include "core/base/settings_store.h"
#include "core/model/record_item.h"
#include "core/model/record_item_samples.h"
#include "core/remote/remote_harness.h"
#include "platform/memory_secret_store.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace sleevebox::test {

// Small answers of the two services, written from their public documentation.
inline QJsonObject musicBrainzRelease(const QString &id, const QString &artist, const QString &title,
                                      const QString &barcode, const QString &country = QStringLiteral("GB"))
{
    // Score, date, artist id and format are fixed, so two releases built here differ just in what
    // the caller passes in.
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("score"), 100},
        {QStringLiteral("title"), title},
        {QStringLiteral("barcode"), barcode},
        {QStringLiteral("country"), country},
        {QStringLiteral("date"), QStringLiteral("1998")},
        {QStringLiteral("artist-credit"),
         QJsonArray{QJsonObject{{QStringLiteral("name"), artist},
                                {QStringLiteral("artist"),
                                 QJsonObject{{QStringLiteral("id"), QStringLiteral("1b2c3d4e-0000-4000-8000-0000000000a1")},
                                             {QStringLiteral("name"), artist},
                                             {QStringLiteral("sort-name"), artist}}}}}},
        {QStringLiteral("media"), QJsonArray{QJsonObject{{QStringLiteral("format"), QStringLiteral("12\" Vinyl")}}}},
    };
}

inline CannedReply musicBrainzReply(const QJsonArray &releases)
{
    // `count` comes from the list, so an empty list gives a well-formed answer with `count` 0,
    // which means no hit and not a failure.
    const QJsonObject body{{QStringLiteral("count"), releases.size()},
                           {QStringLiteral("offset"), 0},
                           {QStringLiteral("releases"), releases}};
    return CannedReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

inline QJsonObject discogsResult(int id, const QString &artist, const QString &title, const QString &barcode,
                                 const QString &country = QStringLiteral("UK"))
{
    // Artist and title travel as one string here, "Band - Album", and the barcode as an array,
    // unlike in the MusicBrainz release. The id also shapes two other fields: 1001 gives "EX 1001"
    // and "/release/1001".
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("type"), QStringLiteral("release")},
        {QStringLiteral("title"), QString(artist + QStringLiteral(" - ") + title)},
        {QStringLiteral("year"), QStringLiteral("1998")},
        {QStringLiteral("country"), country},
        {QStringLiteral("format"), QJsonArray{QStringLiteral("Vinyl"), QStringLiteral("LP")}},
        {QStringLiteral("label"), QJsonArray{QStringLiteral("Example Records")}},
        {QStringLiteral("catno"), QString(QStringLiteral("EX ") + QString::number(id))},
        {QStringLiteral("barcode"), QJsonArray{barcode}},
        {QStringLiteral("uri"), QString(QStringLiteral("/release/") + QString::number(id))},
    };
}

inline CannedReply discogsReply(const QJsonArray &results)
{
    // `pages` stays 1 whatever the list holds, so the answer never announces a further page.
    const QJsonObject body{
        {QStringLiteral("pagination"),
         QJsonObject{{QStringLiteral("page"), 1}, {QStringLiteral("pages"), 1}, {QStringLiteral("per_page"), 10},
                     {QStringLiteral("items"), results.size()}, {QStringLiteral("urls"), QJsonObject{}}}},
        {QStringLiteral("results"), results}};
    return CannedReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// An app model whose release services are the loopback fixture server, on a
// virtual clock, with in-memory settings and keychain.
struct ScanHarness {
    RemoteHarness remote;
    QTemporaryDir dir;
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    HttpTransport *coverSession = nullptr; // the model's own when none
    // Declared last and so destroyed first, while the settings, secrets and transport it was given
    // pointers to still exist.
    std::unique_ptr<AppModel> model;

    static QString musicBrainzPath() { return QStringLiteral("/ws/2/release"); }
    static QString discogsPath() { return QStringLiteral("/database/search"); }

    // The transport, endpoints and both limiters are overwritten on the way in, so a caller can
    // inject other services, such as `barcodeLookup`, but not these. A second call builds the new
    // model before the old one is destroyed, on the same settings and secrets.
    AppModel &start(ScanServices services = {})
    {
        services.transport = &remote.transport;
        services.endpoints = remote.endpoints;
        services.musicBrainzLimiter = remote.musicBrainzLimiter;
        services.discogsLimiter = remote.discogsLimiter;
        AppModel::Options options;
        options.servicesEnabled = true;
        options.settings = &settings;
        options.batchDefaults = &batchDefaults;
        options.secrets = &secrets;
        // QTemporaryDir::path() ends without a separator, so one is added.
        options.supportFolder = dir.path() + QStringLiteral("/");
        options.scanServices = services;
        // Copied here, so `coverSession` has to be set before `start()` to have an effect.
        options.coverSession = coverSession;
        model = std::make_unique<AppModel>(options);
        return *model;
    }

    ScanSession &scan() { return model->scan(); }

    void storeToken(const QString &token)
    {
        // Writes to the harness's own store and needs no model, so it works before `start()` as
        // well.
        secrets.write(AppModel::keychainService, AppModel::discogsTokenAccount, token);
    }

    // Types a code into the scanner field and presses Return.
    void type(const QString &text)
    {
        scan().scannerInput().setText(text);
        scan().submitScan();
    }

    // Runs the event loop, moving virtual time while nothing is on the wire,
    // until the scan road has come to rest. Views follow a finished change
    // through queued calls, so what was posted by then is delivered too.
    void settle()
    {
        // These must be clear together, because one piece of work can start the next: a finished
        // lookup may add a copy, and the saved copy may let a waiting code be looked up.
        const auto atRest = [this] {
            return !scan().isLookingUp() && !model->isPreparingRecordChange() && !scan().hasScanValueWorker()
                && !scan().valueLookupRecordID();
        };
        remote.drive(atRest);
        // Shared with the queued call, which therefore stays valid even if it runs after this
        // function has returned.
        const auto delivered = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(qApp, [delivered] { *delivered = true; }, Qt::QueuedConnection);
        // Rest is checked again, since a call delivered in the meantime may have started new work.
        remote.drive([&] { return *delivered && atRest(); });
    }

    // For moments when the session is not at rest, such as a lookup whose reply the server holds
    // back.
    void until(const std::function<bool()> &condition) { remote.drive(condition); }

    QList<RecordedRequest> requestsTo(const QString &path) const
    {
        // Keeps the order in which the server recorded the requests, so index 0 is the earliest.
        QList<RecordedRequest> result;
        for (const RecordedRequest &request : remote.server.requests()) {
            if (request.path == path)
                result.append(request);
        }
        return result;
    }

    // Saves copies through the pipeline and waits for the commit.
    bool addRecords(const QList<RecordItem> &added)
    {
        LibraryDocument document = model->libraryDocument();
        // New copies go in front of the existing ones.
        document.setRecords(added + document.records());
        bool committed = false;
        model->prepareRecordChange(document, QStringLiteral("Add Record"), false,
                                   [&committed](bool ok) { committed = ok; });
        // The callback writes the local flag, so the loop has to run before the flag is read. It
        // starts as false, so a refused change returns false.
        settle();
        return committed;
    }
};

} // namespace sleevebox::test
