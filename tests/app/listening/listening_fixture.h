/*
 * Builds small libraries for the listening tests and runs a real model on them with a clock that
 * the test controls. The helpers make entries and copies whose ids follow from small numbers,
 * ListeningFixture commits them as one document, and its accessors read the stored state back by
 * the same numbers.
 */
#pragma once

#include "app/listening/listening_actions.h"
#include "app/model/app_model_edits_support.h"
#include "core/library/record_loan.h"
#include "core/remote/manual_scheduler.h"
#include "support/manual_clock.h"

#include <QRandomGenerator>

namespace sleevebox::test {

// A fixed moment in UTC, so that stamps can be compared exactly whatever the time zone of the
// machine.
inline QDateTime listeningNow()
{
    return QDateTime(QDate(2026, 3, 10), QTime(15, 0), QTimeZone::utc());
}

inline ListeningEntry entryAt(int n, double playedAt, std::optional<int> rating = std::nullopt,
    const QString &notes = {})
{
    return ListeningEntry(samples::uuid(n), Timestamp(playedAt), notes, rating);
}

// A copy of its own album, optionally queued, logged or stored.
inline RecordItem listeningCopy(int n, const QString &title, std::optional<qint64> position = std::nullopt,
    const QList<ListeningEntry> &log = {}, RecordStorageStatus status = RecordStorageStatus::active)
{
    RecordItem record = makeRecord(n, title, QStringLiteral("Artist %1").arg(n));
    record.setPlayNextOrder(position);
    record.setListeningLog(log);
    record.setStorageStatus(status);
    return record;
}

// The copy lasts `seconds` by its one manual track (none: no duration).
inline RecordItem lasting(RecordItem record, std::optional<qint64> seconds)
{
    MusicMetadata music;
    RecordTrack track;
    track.position = QStringLiteral("A1");
    track.title = QStringLiteral("Side A");
    track.durationSeconds = seconds;
    music.setTracks({ track });
    // The discovery test shows that track times from a different source and release count as
    // unknown.
    music.setSource(LookupSource::manual);
    record.setMusic(music);
    return record;
}

// A model on a manual clock and scheduler holding the given copies and loans.
struct ListeningFixture {
    // The clock and scheduler are declared before the harness so that they outlive the model that
    // uses them.
    ManualClock clock { listeningNow() };
    ManualScheduler scheduler { clock };
    ModelHarness h;
    // Tests must assert this first, since a fatal GoogleTest assertion cannot be used in a
    // constructor.
    bool ok = false;

    explicit ListeningFixture(const QList<RecordItem> &records, const QList<RecordLoan> &loans = {})
    {
        // Both pointers are set before start(), after which the model is there to use.
        h.clock = &clock;
        h.scheduler = &scheduler;
        h.start();
        LibraryDocument document = h.model->libraryDocument();
        document.setRecords(records);
        document.setLoans(loans);
        ok = commit(h, document);
    }
    AppModel &model() { return *h.model; }
    ListeningActions &listening() { return h.model->listening(); }
    bool run(const std::function<void(ListeningActions::Done)> &action) { return runAction(h, action); }
    // Looks the copy up anew on each call and returns it by value; a number that matches no copy
    // gives a default record.
    RecordItem stored(int n) const
    {
        for (const RecordItem &record : h.model->records()) {
            if (record.id() == samples::uuid(n))
                return record;
        }
        return {};
    }
    std::optional<qint64> position(int n) const { return stored(n).playNextOrder(); }
};

inline QList<QUuid> uuids(std::initializer_list<int> numbers)
{
    QList<QUuid> result;
    for (int n : numbers)
        result.append(samples::uuid(n));
    return result;
}

} // namespace sleevebox::test
