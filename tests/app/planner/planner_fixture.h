/*
 * Gives the planner tests a small committed library, a planner with a scripted save panel, and
 * helpers to build plans and edit the library. The constructor starts the harness on a fixed
 * clock, then commits the records and loans in one document. Tests check ok first, since it holds
 * the result of that commit.
 */
#pragma once

#include "app/model/app_model_edits_support.h"
#include "app/planner/box_planner_actions.h"
#include "core/library/box_plan.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"
#include "support/manual_clock.h"

#include <QTemporaryDir>

namespace sleevebox::test {

inline RecordItem plannedCopy(int n, const QString &artist, MediaFormat format = MediaFormat::vinyl,
    const QString &location = QString())
{
    RecordItem record = makeRecord(n, QStringLiteral("Title %1").arg(n), artist);
    record.setFormat(format);
    record.setLocation(location);
    return record;
}

// A saved library of six copies: four vinyl and one CD by artists out of
// order, one digital; copy 5 is lent, copy 6 was lent and returned.
struct PlannerFixture {
    // Declared before the harness, which keeps a pointer to it, so it is destroyed after the
    // harness.
    ManualClock clock { QDateTime(QDate(2026, 3, 10), QTime(15, 0), QTimeZone::utc()) };
    ModelHarness h;
    QTemporaryDir files;
    std::optional<QString> answer; // the save panel's answer
    bool ok = false;

    PlannerFixture()
    {
        h.clock = &clock;
        h.start();
        LibraryDocument document = h.model->libraryDocument();
        document.setRecords({ plannedCopy(1, QStringLiteral("Coltrane")), plannedCopy(2, QStringLiteral("Adderley")),
            plannedCopy(3, QStringLiteral("Brubeck"), MediaFormat::cd),
            plannedCopy(4, QStringLiteral("Davis"), MediaFormat::digital),
            plannedCopy(5, QStringLiteral("Evans")), plannedCopy(6, QStringLiteral("Basie")) });
        const Timestamp then = Timestamp::now(clock);
        // Loans pick their records by index: at(4) is copy 5, still out, and at(5) is copy 6,
        // whose return time equals its lending time.
        document.setLoans({ RecordLoan(samples::uuid(50), document.records().at(4), QStringLiteral("Ann"), then,
                                std::nullopt, std::nullopt, QString()),
            RecordLoan(samples::uuid(51), document.records().at(5), QStringLiteral("Bob"), then, std::nullopt, then,
                QString()) });
        ok = commit(h, document);
        // The panel reads answer when it is called, so a test can set it after construction but
        // before the export.
        planner().setSavePanel([this](const QString &) { return answer; });
    }
    AppModel &model() { return *h.model; }
    BoxPlannerActions &planner() { return h.model->boxPlanner(); }
    bool run(const std::function<void(BoxPlannerActions::Done)> &action) { return runAction(h, action); }

    BoxPlan plan(qint64 capacity = 2, const QString &prefix = QStringLiteral("Box"), qint64 first = 1)
    {
        // The result is unwrapped unchecked, so callers must pass options that BoxPlan::make
        // accepts.
        BoxPlanOptions options;
        options.capacity = capacity;
        options.prefix = prefix;
        options.firstNumber = first;
        return BoxPlan::make(planner().boxPlannerRecords(CollectionReportScope::all, CollectionFormatFilter::all),
            options)
            .value();
    }
    RecordItem record(int n) const
    {
        for (const RecordItem &r : h.model->records()) {
            if (r.id() == samples::uuid(n))
                return r;
        }
        // An unknown number gives a default record instead of a failure.
        return {};
    }
    // Changes the stored library through the pipeline.
    bool change(const std::function<void(LibraryDocument &)> &edit)
    {
        // The edit works on a local copy; the library changes only through the commit, whose
        // success is returned.
        LibraryDocument document = h.model->libraryDocument();
        edit(document);
        return commit(h, document, QStringLiteral("Edit"));
    }
};

inline QStringList artistsOf(const QList<RecordItem> &records)
{
    QStringList artists;
    for (const RecordItem &record : records)
        artists.append(record.artist());
    return artists;
}

} // namespace sleevebox::test
