#pragma once

#include "core/judgement/collection_health.h"
#include "core/judgement/health_patch.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"
#include "core/remote/cancellation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace sleevebox {

class AppModel;

// The model behind the health review sheet: looks each copy up in turn, keeps
// the compatible releases, builds the previews (checking a proposed cover
// first) or a details preview for every copy at once, and offers the previews
// with a ticked field. Main thread only; stale asynchronous results are
// dropped by each entry's preparation ticket.
class HealthReviewModel : public QObject {
    Q_OBJECT

public:
    struct Entry {
        RecordItem record; // as it was when the review opened
        QList<LookupCandidate> candidates;
        std::optional<QString> candidateID;
        std::optional<HealthPatch> patch;
        QString message;
        std::optional<QUrl> missingCoverURL;
        bool preparing = false;
        QUuid preparationID = QUuid::createUuid();
        QString coverMessage;

        const QUuid &id() const { return record.id(); }
    };

    // Whether the image at the address loads; answers once.
    using CoverCheck = std::function<void(const QUrl &url, std::function<void(bool loads)> done)>;

    // Without a cover check, the app model's shared cover cache decides.
    HealthReviewModel(AppModel &model, const QList<RecordItem> &records,
        const CollectionHealth::MissingCovers &missingCovers, bool sortNamesOnly, QObject *parent = nullptr);
    ~HealthReviewModel() override;

    const QList<Entry> &entries() const { return m_entries; }
    qsizetype completed() const { return m_completed; }
    bool running() const { return m_running; }
    bool stopped() const { return m_stopped; }
    bool sortNamesOnly() const { return m_sortNamesOnly; }
    // True stops the lookups: the one under way is cancelled and no later
    // run starts one. Nothing sets it back.
    void setStopped(bool stopped);

    // The previews with at least one chosen field, in entry order.
    QList<HealthPatch> patches() const;

    // Chooses a candidate (none withdraws the choice) and drops the entry's
    // preview; a preparation still running for it keeps no result.
    void choose(const std::optional<QString> &candidateID, qsizetype index);
    // Builds the preview of the chosen candidate unless the entry has one.
    // `done` runs once the preparation has ended, with or without a patch.
    void prepare(qsizetype index, const CoverCheck &coverAvailable = {}, const Cancellation &cancel = {},
        std::function<void()> done = {});
    // Looks every entry up in turn through the app model. `finished` runs once
    // the run has ended, whatever the reason.
    void lookup(const Cancellation &cancel = {}, std::function<void()> finished = {});
    // A preview of these details for every entry (none keeps the copy's value).
    void previewDetails(const std::optional<QString> &location, std::optional<MediaCondition> media,
        std::optional<MediaCondition> sleeve);

    // The sheet's check boxes; nothing when the entry has no preview.
    void setFields(qsizetype index, const std::set<HealthField> &fields);
    // Drops the entry's preview.
    void clearPatch(qsizetype index);

    // The cover check used when a preparation is given none.
    void setDefaultCoverCheck(CoverCheck check) { m_defaultCoverCheck = std::move(check); }

Q_SIGNALS:
    // The entry at `index` changed.
    void entryChanged(qsizetype index);
    // `completed`, `running` or `stopped` changed.
    void progressChanged();

private:
    struct LookupRun;
    void lookupNext(const std::shared_ptr<LookupRun> &run);
    void endLookup(const std::shared_ptr<LookupRun> &run, bool interrupted);
    void settleLookup(
        const std::shared_ptr<LookupRun> &run, qsizetype index, const QString &outcome, const QStringList &warnings);
    void finishPreparation(qsizetype index, const QUuid &ticket, const std::function<void()> &done);

    AppModel &m_model;
    QList<Entry> m_entries;
    qsizetype m_completed = 0;
    bool m_running = false;
    bool m_stopped = false;
    bool m_sortNamesOnly = false;
    CoverCheck m_defaultCoverCheck;
    std::shared_ptr<LookupRun> m_run;
};

} // namespace sleevebox
