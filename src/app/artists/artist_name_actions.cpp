/*
 * Turns requests about artist names and sort names into a changed library document and hands it to
 * the app model to save in the background. Requests that carry records compare them with what the
 * library holds now, then edit a copy of the document and stamp only the records they touch. The
 * accepted changes go through one shared save step, and nothing is written to the library before
 * it, so a refusal leaves the records as they were. Completions may be empty and may run after the
 * request has returned.
 */
#include "app/artists/artist_name_actions.h"

#include "core/base/clock.h"
#include "core/model/text_equality.h"
#include "core/values/coding_error.h"
#include "core/values/text.h"

#include <QHash>
#include <QPointer>
#include <QSet>

namespace sleevebox {

namespace {

// Compares only the three fields a sort name is chosen from, so an edit elsewhere, such as to a
// title, does not make a shown copy stale.
bool sameSortNameFields(const RecordItem &a, const RecordItem &b)
{
    return TextEquality::equal(a.artist(), b.artist())
        && TextEquality::equal(a.artistSortNameOverride(), b.artistSortNameOverride())
        && TextEquality::equal(a.artistSortName(), b.artistSortName());
}

} // namespace

ArtistNameActions::ArtistNameActions(AppModel &model)
    : QObject(&model)
    , m_model(model)
{
}

void ArtistNameActions::refuse(const QString &message, const AppModel::Completion &done)
{
    const ChangeOutcome refused = m_model.refuse(tr("Artist names were not changed"), message);
    if (done)
        done(refused);
}

// The completion gets an answer on each path here: a busy model and a save that does not start are
// answered at once, a started save through the model.
void ArtistNameActions::save(const LibraryDocument &document, const QString &actionName, bool normalizeArtistNames,
    const AppModel::Completion &done)
{
    // Refused here rather than by the pipeline, so the completion learns its own alert.
    if (m_model.isPreparingRecordChange()) {
        const ChangeOutcome refused = m_model.refuse(
            tr("Change was not saved"), tr("Wait for the current save to finish, then try again."));
        if (done)
            done(refused);
        return;
    }
    const bool started
        = m_model.saveDocumentInBackground(document, actionName, false, normalizeArtistNames, {}, done);
    if (!started && done)
        done(ChangeOutcome(false));
}

void ArtistNameActions::applyArtistNameReview(const ArtistNameReview &review, AppModel::Completion done)
{
    // Declared outside the try so that saving happens only after the review was applied in full;
    // an exception leaves this copy unused.
    LibraryDocument changed;
    try {
        changed = review.applying(m_model.libraryDocument(), Timestamp::now(m_model.clock()));
    } catch (const ArtistNameReviewError &error) {
        refuse(error.description(), done);
        return;
    } catch (const CodingError &error) {
        // The debug description stands in when there is no underlying text, so the alert is less
        // likely to be blank.
        refuse(error.underlyingDescription().isEmpty() ? error.debugDescription() : error.underlyingDescription(),
            done);
        return;
    }
    save(changed, tr("Set Preferred Artist Name"), true, done);
}

void ArtistNameActions::clearArtistNamePreferences(const QList<RecordItem> &records, AppModel::Completion done)
{
    if (records.isEmpty()) {
        refuse(ArtistNameReviewError::description(ArtistNameReviewError::Case::emptySelection), done);
        return;
    }
    // Positions by id spare a scan of the library for each record.
    QHash<QUuid, qsizetype> current;
    for (qsizetype i = 0; i < m_model.records().size(); ++i)
        current.insert(m_model.records().at(i).id(), i);
    QSet<QUuid> ids;
    for (const RecordItem &record : records) {
        const auto found = current.constFind(record.id());
        // Whole copies compare: any edit since the review opened refuses.
        if (found == current.cend() || !(m_model.records().at(*found) == record)) {
            refuse(ArtistNameReviewError::description(ArtistNameReviewError::Case::stale), done);
            return;
        }
        // A set, so a copy listed twice is still changed once.
        ids.insert(record.id());
    }
    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> changed = document.records();
    const Timestamp now = Timestamp::now(m_model.clock());
    for (RecordItem &record : changed) {
        if (!ids.contains(record.id()))
            continue;
        record.setArtistNamePreference(std::nullopt);
        record.setUpdatedAt(now);
    }
    document.setRecords(changed);
    save(document, tr("Restore Credited Artist Names"), true, done);
}

QList<RecordItem> ArtistNameActions::artistRecords(const QString &artist) const
{
    // The model matches by a record, so the bare artist text is wrapped in an otherwise default
    // one.
    RecordItem probe;
    probe.setArtist(artist);
    return m_model.matchingArtistRecords(probe);
}

void ArtistNameActions::setSharedArtistSortName(const QString &artist, const QString &name, AppModel::Completion done)
{
    const QString sortName = Text::trimmed(name);
    // A blank name skips the search, so it shares the empty-list answer with an unknown artist.
    const QList<RecordItem> matching = sortName.isEmpty() ? QList<RecordItem>() : artistRecords(artist);
    if (matching.isEmpty()) {
        if (done)
            done(ChangeOutcome(false));
        return;
    }
    QSet<QUuid> ids;
    for (const RecordItem &record : matching)
        ids.insert(record.id());

    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> changed = document.records();
    const Timestamp now = Timestamp::now(m_model.clock());
    bool any = false;
    for (RecordItem &record : changed) {
        // Copies that already have the name keep their update time. With three matching copies,
        // one already named so, two are stamped.
        if (!ids.contains(record.id()) || TextEquality::equal(record.artistSortNameOverride(), sortName))
            continue;
        record.setArtistSortNameOverride(sortName);
        record.setUpdatedAt(now);
        any = true;
    }
    if (!any) {
        if (done)
            done(ChangeOutcome(true));
        return;
    }
    document.setRecords(changed);
    save(document, tr("Update Artist Sort Names"), false, done);
}

void ArtistNameActions::applyArtistSortName(
    const RecordItem &source, const QList<RecordItem> &targets, AppModel::Completion done)
{
    // Holds the completion by reference, so it may be called only before this method returns; the
    // save callback below takes its own copy.
    const auto answer = [&done](bool saved) {
        if (done)
            done(ChangeOutcome(saved));
    };
    const QList<RecordItem> &records = m_model.records();
    QHash<QUuid, qsizetype> positions;
    for (qsizetype i = 0; i < records.size(); ++i)
        positions.insert(records.at(i).id(), i);
    // The pointer leads into the records list, so it is used only before the save can replace that
    // list.
    const auto stored = [&](const RecordItem &shown) -> const RecordItem * {
        const auto found = positions.constFind(shown.id());
        return found == positions.cend() ? nullptr : &records.at(*found);
    };
    // The copy as the user saw it must still be what the library holds.
    const RecordItem *current = stored(source);
    if (!current || !sameSortNameFields(*current, source))
        return answer(false);
    const std::optional<QString> name
        = source.artistSortNameOverride() ? source.artistSortNameOverride() : source.artistSortName();
    if (!name)
        return answer(false);

    QSet<QUuid> matching;
    for (const RecordItem &record : m_model.matchingArtistRecords(*current))
        matching.insert(record.id());
    QSet<QUuid> targetIDs;
    // No targets counts as stale, since the loop below would not run to find a fault.
    bool stale = targets.isEmpty();
    for (const RecordItem &target : targets) {
        const RecordItem *now = stored(target);
        // An id joins the set only after its target passed, so for targets A, B, A the third finds
        // A already there and ends the loop. The null test must come before the pointer is
        // followed.
        stale = targetIDs.contains(target.id()) || !matching.contains(target.id()) || !now
            || !sameSortNameFields(*now, target);
        if (stale)
            break;
        targetIDs.insert(target.id());
    }
    if (stale) {
        const ChangeOutcome refused = m_model.refuse(
            tr("Artist records changed"), tr("Review the matching records again before applying a shared sort name."));
        if (done)
            done(refused);
        return;
    }

    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> changed = document.records();
    const Timestamp now = Timestamp::now(m_model.clock());
    qsizetype count = 0;
    for (RecordItem &record : changed) {
        if (!targetIDs.contains(record.id()) || TextEquality::equal(record.artistSortNameOverride(), name))
            continue;
        record.setArtistSortNameOverride(name);
        record.setUpdatedAt(now);
        ++count;
    }
    if (count == 0)
        return answer(true);
    document.setRecords(changed);
    // The save may finish after this object is gone, so the status message needs a guarded
    // pointer, while the completion is still called. The count is captured by value because the
    // local ends with this method.
    QPointer<ArtistNameActions> self(this);
    save(document, tr("Apply Artist Sort Name"), false, [self, count, done](const ChangeOutcome &outcome) {
        if (self && outcome.saved)
            self->m_model.setStatusMessage(tr("Updated sort name on ") + QString::number(count) + tr(" records."));
        if (done)
            done(outcome);
    });
}

} // namespace sleevebox
