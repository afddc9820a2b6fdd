/*
 * Holds one entry for each reviewed copy and builds the patch that would fill its gaps. A lookup
 * run handles the entries one after another: it asks for releases, filters the answer, prepares a
 * sole exact match by itself, then settles the entry and moves on. Each choice or preparation
 * gives the entry a new ticket, and a cover check that answers with an old one can no longer set a
 * patch. Views learn of changes through entryChanged and progressChanged, and patches() collects
 * what is to be applied.
 */
#include "app/health/health_review_model.h"

#include "app/health/health_actions.h"
#include "app/model/app_model.h"
#include "core/covers/cover_art_cache.h"
#include "core/judgement/edition_source_links.h"
#include "core/judgement/health_issue.h"

#include <QPointer>
#include <QSet>

namespace sleevebox {

namespace {

QString withWarnings(const QString &message, const QStringList &warnings)
{
    // "Choose a release" with one warning "W" becomes "Choose a release. W"; without warnings the
    // message is unchanged.
    return (QStringList { message } + warnings).join(QStringLiteral(". "));
}

} // namespace

// One run of the lookups; it ends once, from the last answer or a stop.
struct HealthReviewModel::LookupRun {
    // Having a token of its own lets setStopped end the run without cancelling the one that
    // belongs to the caller.
    Cancellation cancel; // the run's own: a stop or the caller's cancel sets it
    Cancellation caller;
    quint64 callerReaction = 0;
    quint64 ownReaction = 0;
    std::function<void()> finished;
    qsizetype index = 0;
    bool ended = false;
};

HealthReviewModel::HealthReviewModel(AppModel &model, const QList<RecordItem> &records,
    const CollectionHealth::MissingCovers &missingCovers, bool sortNamesOnly, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_sortNamesOnly(sortNamesOnly)
{
    m_entries.reserve(records.size());
    for (const RecordItem &record : records) {
        Entry entry { record, {}, std::nullopt, std::nullopt, tr("Waiting"), std::nullopt, false, QUuid::createUuid(),
            {} };
        const auto missing = missingCovers.constFind(record.id());
        if (missing != missingCovers.constEnd())
            entry.missingCoverURL = *missing;
        m_entries.append(entry);
    }
    // Only an image that decodes counts; a missing or unreachable one does not.
    m_defaultCoverCheck = [&model](const QUrl &url, std::function<void(bool)> done) {
        // The check captures the app model and not this object, so a late answer does not reach a
        // deleted review through it; the callback passed in by prepare tests for that itself.
        model.coverCache().availability(url, [done = std::move(done)](CoverArtCache::Availability availability) {
            done(availability == CoverArtCache::Availability::available);
        });
    };
}

HealthReviewModel::~HealthReviewModel()
{
    // The run is marked as ended and both reactions are removed before the cancel, because a
    // QPointer to this object is not yet null here and the reaction would run endLookup during
    // destruction. The lookup under way is still cancelled, but `finished` is not called.
    if (m_run && !m_run->ended) {
        m_run->ended = true;
        m_run->caller.removeReaction(m_run->callerReaction);
        m_run->cancel.removeReaction(m_run->ownReaction);
        m_run->cancel.cancel();
    }
}

void HealthReviewModel::setStopped(bool stopped)
{
    if (m_stopped == stopped)
        return;
    m_stopped = stopped;
    Q_EMIT progressChanged();
    // The run's own reaction then leads to endLookup. Setting the flag back to false resumes
    // nothing: an ended run stays ended.
    if (stopped && m_run && !m_run->ended)
        m_run->cancel.cancel();
}

QList<HealthPatch> HealthReviewModel::patches() const
{
    QList<HealthPatch> chosen;
    for (const Entry &entry : m_entries) {
        // An entry whose boxes are all unticked still has a patch, but has nothing to apply.
        if (entry.patch && !entry.patch->fields().empty())
            chosen.append(*entry.patch);
    }
    return chosen;
}

void HealthReviewModel::choose(const std::optional<QString> &candidateID, qsizetype index)
{
    Entry &entry = m_entries[index];
    entry.candidateID = candidateID;
    entry.patch.reset();
    // This must be cleared here: the new ticket below makes any check under way stale, and
    // finishPreparation leaves the flag alone for a stale ticket.
    entry.preparing = false;
    entry.preparationID = QUuid::createUuid();
    entry.coverMessage.clear();
    Q_EMIT entryChanged(index);
}

// Builds the patch for the chosen release, first asking whether its cover loads if one is wanted.
// `done` is also called when there was nothing to do or the preparation was cancelled, so that a
// waiting lookup run can go on, but not after the model is deleted. Without a cover check it is
// called before this returns.
void HealthReviewModel::prepare(
    qsizetype index, const CoverCheck &coverAvailable, const Cancellation &cancel, std::function<void()> done)
{
    Entry &entry = m_entries[index];
    const auto candidate = std::find_if(entry.candidates.cbegin(), entry.candidates.cend(),
        [&entry](const LookupCandidate &c) { return entry.candidateID && c.id == *entry.candidateID; });
    // A patch already present is kept along with its ticked fields; choose has to clear it before
    // another can be built.
    if (entry.patch || candidate == entry.candidates.cend()) {
        if (done)
            done();
        return;
    }
    // The changes go to a copy, so the entry's candidate keeps its cover link and a later choice
    // checks it again.
    LookupCandidate used = *candidate;
    // A link that is not safe https is never fetched nor proposed.
    used.coverArtURL = EditionSourceLinks::safeHTTPS(used.coverArtURL);
    const bool checkCover = !m_sortNamesOnly
        && (HealthIssues::matches(HealthIssue::covers, entry.record) || entry.missingCoverURL) && used.coverArtURL;
    // If a first check holds ticket A and a second one B, the answer to A finds B in the entry and
    // builds nothing.
    const QUuid ticket = QUuid::createUuid();
    entry.preparationID = ticket;
    entry.preparing = true;
    Q_EMIT entryChanged(index);

    QPointer<HealthReviewModel> self(this);
    auto build = [self, index, ticket, cancel, done](const LookupCandidate &chosen) {
        if (!self)
            return;
        Entry &current = self->m_entries[index];
        if (!cancel.isCancelled() && current.preparationID == ticket && current.candidateID == chosen.id) {
            // The three empty arguments are location, media and sleeve condition, which
            // previewDetails supplies instead.
            current.patch = HealthPatch(current.record, chosen, std::nullopt, std::nullopt, std::nullopt,
                current.missingCoverURL, self->m_sortNamesOnly);
        }
        self->finishPreparation(index, ticket, done);
    };

    if (!checkCover)
        return build(used);
    const CoverCheck &check = coverAvailable ? coverAvailable : m_defaultCoverCheck;
    check(*used.coverArtURL, [self, index, ticket, cancel, done, build, used](bool loads) mutable {
        if (!self)
            return;
        Entry &current = self->m_entries[index];
        if (cancel.isCancelled() || current.preparationID != ticket)
            return self->finishPreparation(index, ticket, done);
        // A cover that does not load costs only the image; the other fields of the release are
        // still proposed.
        if (!loads) {
            used.coverArtURL.reset();
            current.coverMessage = tr("Cover could not be verified; no image change proposed.");
        }
        build(used);
    });
}

void HealthReviewModel::finishPreparation(qsizetype index, const QUuid &ticket, const std::function<void()> &done)
{
    Entry &entry = m_entries[index];
    // With a stale ticket the busy flag belongs to a newer preparation and must stay. The signal
    // and `done` follow either way.
    if (entry.preparationID == ticket)
        entry.preparing = false;
    Q_EMIT entryChanged(index);
    if (done)
        done();
}

void HealthReviewModel::lookup(const Cancellation &cancel, std::function<void()> finished)
{
    auto run = std::make_shared<LookupRun>();
    run->caller = cancel;
    run->finished = std::move(finished);
    m_run = run;
    m_running = true;
    Q_EMIT progressChanged();

    QPointer<HealthReviewModel> self(this);
    // The reactions hold the run weakly, because the run owns the token they are registered on; a
    // strong pointer there could keep the run alive through itself.
    const std::weak_ptr<LookupRun> weak = run;
    // A stop ends the run at once; the answer under way is then dropped.
    run->ownReaction = run->cancel.onCancel([self, weak] {
        if (const auto alive = weak.lock(); self && alive)
            self->endLookup(alive, true);
    });
    run->callerReaction = cancel.onCancel([weak] {
        if (const auto alive = weak.lock())
            alive->cancel.cancel();
    });
    // Covers a token cancelled before the call and a review already stopped. If a reaction has
    // ended the run by now, endLookup returns at once.
    if (cancel.isCancelled() || m_stopped)
        return endLookup(run, true);
    lookupNext(run);
}

void HealthReviewModel::lookupNext(const std::shared_ptr<LookupRun> &run)
{
    if (run->ended)
        return;
    if (run->cancel.isCancelled() || m_stopped)
        return endLookup(run, true);
    if (run->index >= m_entries.size())
        return endLookup(run, false);

    const qsizetype index = run->index;
    m_entries[index].message = tr("Looking up release");
    Q_EMIT entryChanged(index);
    QPointer<HealthReviewModel> self(this);
    // One request is under way at a time. As healthLookup does not answer before it returns, going
    // from entry to entry does not nest calls ever deeper on the stack.
    m_model.health().healthLookup(
        m_entries[index].record, run->cancel, [self, run, index](RemoteResult<ReleaseSearchAnswer> result) {
            if (!self || run->ended)
                return;
            if (run->cancel.isCancelled() || self->m_stopped)
                return self->endLookup(run, true);
            Entry &entry = self->m_entries[index];
            // A failed lookup becomes the entry's message and the run goes on with the next copy.
            if (!result)
                return self->settleLookup(run, index, result.error().message(), {});

            const ReleaseSearchAnswer &answer = result.value();
            QList<LookupCandidate> candidates;
            QSet<QString> seen;
            for (const LookupCandidate &candidate : answer.results) {
                if (!HealthPatch::isCompatible(entry.record, candidate) || seen.contains(candidate.id))
                    continue;
                seen.insert(candidate.id);
                // A trial patch shows whether the release would offer anything in this mode; one
                // without available fields is left out of the menu.
                if (self->m_sortNamesOnly
                    && HealthPatch(
                        entry.record, candidate, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true)
                           .availableFields()
                           .isEmpty())
                    continue;
                candidates.append(candidate);
            }
            entry.candidates = candidates;

            // A release is chosen automatically only if exactly one candidate carries an id the
            // copy already has. With Discogs id 5 on the copy and candidates 5 and 7, the first is
            // taken; if the copy's MusicBrainz id also matches 7, there are two matches and the
            // user must choose.
            QList<const LookupCandidate *> exact;
            for (const LookupCandidate &candidate : std::as_const(entry.candidates)) {
                const bool musicBrainz = candidate.musicBrainzReleaseID && entry.record.musicBrainzReleaseID()
                    && *candidate.musicBrainzReleaseID == *entry.record.musicBrainzReleaseID();
                const bool discogs = candidate.discogsReleaseID && entry.record.discogsReleaseID()
                    && *candidate.discogsReleaseID == *entry.record.discogsReleaseID();
                if (musicBrainz || discogs)
                    exact.append(&candidate);
            }
            if (exact.size() == 1) {
                self->choose(exact.first()->id, index);
                // Copied because `answer` refers to the result of this callback, which may be gone
                // when the cover check answers.
                const QStringList answerWarnings = answer.warnings;
                self->prepare(index, {}, run->cancel, [self, run, index, answerWarnings] {
                    if (self && !run->ended)
                        self->settleLookup(run, index, tr("Existing release matched"), answerWarnings);
                });
                return;
            }
            self->settleLookup(run, index,
                entry.candidates.isEmpty() ? tr("No compatible release found") : tr("Choose a release"),
                answer.warnings);
        });
}

void HealthReviewModel::settleLookup(
    const std::shared_ptr<LookupRun> &run, qsizetype index, const QString &outcome, const QStringList &warnings)
{
    m_entries[index].message = withWarnings(outcome, warnings);
    Q_EMIT entryChanged(index);
    // Both counters must advance before lookupNext reads the index, or the same entry would be
    // asked again. m_completed also marks where an interrupted run starts writing "Not checked".
    ++m_completed;
    ++run->index;
    Q_EMIT progressChanged();
    lookupNext(run);
}

void HealthReviewModel::endLookup(const std::shared_ptr<LookupRun> &run, bool interrupted)
{
    if (run->ended)
        return;
    // Set before any signal or `finished` goes out, since a listener may call back into the model;
    // a second call then returns above.
    run->ended = true;
    run->caller.removeReaction(run->callerReaction);
    m_running = false;
    if (interrupted) {
        // With five entries and two completed, those at 2, 3 and 4 are marked, including the one
        // whose answer was under way.
        for (qsizetype index = m_completed; index < m_entries.size(); ++index) {
            m_entries[index].message = tr("Not checked");
            Q_EMIT entryChanged(index);
        }
    }
    Q_EMIT progressChanged();
    if (run->finished)
        run->finished();
}

void HealthReviewModel::previewDetails(
    const std::optional<QString> &location, std::optional<MediaCondition> media, std::optional<MediaCondition> sleeve)
{
    for (qsizetype index = 0; index < m_entries.size(); ++index) {
        Entry &entry = m_entries[index];
        // Replaces any patch the entry had, along with its ticked fields. There is no release
        // here, so nothing needs to be looked up or checked.
        entry.patch = HealthPatch(entry.record, std::nullopt, location, media, sleeve, std::nullopt, false);
        entry.message = tr("Missing fields only");
        Q_EMIT entryChanged(index);
    }
}

void HealthReviewModel::setFields(qsizetype index, const std::set<HealthField> &fields)
{
    Entry &entry = m_entries[index];
    if (!entry.patch)
        return;
    entry.patch->setFields(fields);
    Q_EMIT entryChanged(index);
}

void HealthReviewModel::clearPatch(qsizetype index)
{
    if (!m_entries[index].patch)
        return;
    // Only the patch goes; the chosen release stays, so prepare can build it again without a new
    // choice.
    m_entries[index].patch.reset();
    Q_EMIT entryChanged(index);
}

} // namespace sleevebox
