#pragma once

#include "app/health/health_actions.h"
#include "app/health/health_review_model.h"
#include "app/scan/scan_session_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

namespace sleevebox::test {

// Answers every cover download "not found", so no test reaches the internet.
class CoverNotFoundTransport final : public HttpTransport {
public:
    CoverNotFoundTransport(const Clock &clock, Scheduler &scheduler)
        : m_clock(clock)
        , m_scheduler(scheduler)
    { }
    void send(const HttpRequest &request, const Cancellation &, std::function<void(HttpOutcome)> done) override
    {
        urls.append(request.url);
        HttpResponse response;
        response.status = 404;
        QMetaObject::invokeMethod(
            qApp, [done = std::move(done), response] { done(HttpOutcome(response)); }, Qt::QueuedConnection);
    }
    const Clock &clock() const override { return m_clock; }
    Scheduler &scheduler() const override { return m_scheduler; }

    QList<QUrl> urls;

private:
    const Clock &m_clock;
    Scheduler &m_scheduler;
};

// The scan harness (release services on the loopback fixture server) with
// cover downloads that all answer 404.
struct HealthHarness : ScanHarness {
    CoverNotFoundTransport covers { remote.clock, remote.scheduler };

    HealthHarness() { coverSession = &covers; }

    // The deadline only guards against a hang; a loaded machine can take long.
    void waitForChange()
    {
        QDeadlineTimer deadline(180000);
        while (model->isPreparingRecordChange() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (model->isPreparingRecordChange()) {
            ADD_FAILURE() << "a change was still being prepared after three minutes";
        }
    }

    QByteArray libraryBytes() const
    {
        QFile file(dir.path() + QStringLiteral("/collection.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Saves the whole list of copies through the pipeline and waits.
    bool setRecords(const QList<RecordItem> &records)
    {
        LibraryDocument document = model->libraryDocument();
        document.setRecords(records);
        bool committed = false;
        model->prepareRecordChange(
            document, QStringLiteral("Add Record"), false, [&committed](bool ok) { committed = ok; });
        waitForChange();
        return committed;
    }
};

// A copy lacking a year, a location and both grades, with no cover.
inline RecordItem::Init lackingFields(int n, const QString &barcode = QString())
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(n);
    fields.title = QStringLiteral("Album ") + QString::number(n);
    fields.artist = QStringLiteral("Band");
    fields.barcodeOriginal = barcode;
    fields.barcodeNormalized = barcode;
    fields.location = QString();
    fields.condition = MediaCondition::unknown;
    fields.sleeveCondition = MediaCondition::unknown;
    fields.releaseYear = std::nullopt;
    return fields;
}

inline RecordItem lackingCopy(int n, const QString &barcode = QString())
{
    return RecordItem(lackingFields(n, barcode));
}

// Every lookup answers at once with `answers` (the test may change them).
struct FixedLookups {
    QList<LookupCandidate> answers;
    QStringList asked;

    ScanServices services()
    {
        ScanServices services;
        services.barcodeLookup = [this](const QString &barcode, RemoteCallback<QList<LookupCandidate>> done) {
            asked.append(barcode);
            done(answers);
        };
        return services;
    }
};

// A vinyl release suggestion with a year, a safe cover link and a source page.
inline LookupCandidate release(const QString &id, qint64 discogsID = 0)
{
    LookupCandidate candidate;
    candidate.id = id;
    candidate.source = discogsID ? LookupSource::discogs : LookupSource::musicBrainz;
    candidate.title = QStringLiteral("Album");
    candidate.artist = QStringLiteral("Band");
    candidate.format = MediaFormat::vinyl;
    candidate.releaseYear = 1998;
    candidate.coverArtURL = QUrl(QStringLiteral("https://covers.example/") + id + QStringLiteral(".jpg"));
    candidate.sourceURL = QUrl(QStringLiteral("https://musicbrainz.org/release/") + id);
    if (discogsID)
        candidate.discogsReleaseID = discogsID;
    return candidate;
}

} // namespace sleevebox::test
