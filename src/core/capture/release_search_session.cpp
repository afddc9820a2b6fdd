/*
 * Keeps one release search and one save from overlapping, and announces state changes through
 * changed after the member is set. Each search carries the value of m_searchID at its start;
 * cancelling draws a new one, so finishSearch can tell a late answer from the current one. New
 * terms, a new search and a save that continues all pass through clearResults, which cancels
 * before it empties. m_saving is shared by addSelected and setSaving and blocks both searching and
 * adding.
 */
#include "core/capture/release_search_session.h"

#include <QPointer>

namespace sleevebox {

ReleaseSearchSession::ReleaseSearchSession(QObject *parent)
    : QObject(parent)
    , m_searchID(QUuid::createUuid())
{ }

// Cancels without the signals cancelSearch would emit. A callback that still arrives finds its
// QPointer null and returns.
ReleaseSearchSession::~ReleaseSearchSession()
{
    if (m_searchTask)
        m_searchTask->cancel();
}

void ReleaseSearchSession::setQuery(const ReleaseSearch &query)
{
    // Setting equal terms again must not cancel a running search or lose its results.
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT changed(Member::query);
    clearResults();
}

// The id is not checked against the results; one that is not among them makes selected() empty and
// canAdd() false.
void ReleaseSearchSession::setSelectedID(const std::optional<QString> &id)
{
    m_selectedID = id;
    Q_EMIT changed(Member::selectedID);
}

std::optional<LookupCandidate> ReleaseSearchSession::selected() const
{
    if (!m_selectedID)
        return std::nullopt;
    for (const LookupCandidate &candidate : m_results) {
        if (candidate.id == *m_selectedID)
            return candidate;
    }
    return std::nullopt;
}

bool ReleaseSearchSession::canAdd() const
{
    return !m_searching && !m_saving && selected().has_value();
}

void ReleaseSearchSession::cancelSearch()
{
    // The id changes before the task is cancelled, so an answer delivered from within cancel() is
    // already out of date.
    m_searchID = QUuid::createUuid();
    if (m_searchTask) {
        // The task is copied and the member emptied first, so anything cancel() sets off finds no
        // task left to cancel.
        const Cancellation task = *m_searchTask;
        m_searchTask.reset();
        task.cancel();
    }
    setSearching(false);
}

void ReleaseSearchSession::clearResults()
{
    cancelSearch();
    setResults({});
    setSelectedID(std::nullopt);
    setWarnings({});
    setSearched(false);
}

void ReleaseSearchSession::search(const SearchFunction &function)
{
    if (m_query.isEmpty() || m_searching || m_saving)
        return;
    clearResults();
    const ReleaseSearch terms(m_query.artist, m_query.title, m_query.catalogNumber, m_query.label, m_query.format);
    // Read after clearResults, which draws a new id; one taken earlier would never match and the
    // answer would be dropped.
    const QUuid id = m_searchID;
    setSearching(true);
    const Cancellation cancel;
    // The member's copy is the one cancelled and the callback's copy is the one asked, so this
    // relies on copies sharing their state.
    m_searchTask = cancel;
    // The search holds the session weakly: a late answer after the sheet
    // closed has nothing to update.
    QPointer<ReleaseSearchSession> self(this);
    function(terms, cancel, [self, id, cancel](RemoteResult<ReleaseSearchAnswer> result) {
        if (!self)
            return;
        if (cancel.isCancelled())
            result = RemoteError::cancelled();
        self->finishSearch(id, std::move(result));
    });
}

void ReleaseSearchSession::finishSearch(const QUuid &id, RemoteResult<ReleaseSearchAnswer> result)
{
    // If search A is superseded by B, A's answer carries the old id and stops here, before it can
    // reset B's task or end B's searching state.
    if (id != m_searchID)
        return;
    m_searchTask.reset();
    if (result.ok()) {
        ReleaseSearchAnswer answer = result.takeValue();
        setResults(answer.results);
        setWarnings(answer.warnings);
        // The first result is preselected, so it can be added without a further choice.
        setSelectedID(m_results.isEmpty() ? std::nullopt : std::optional<QString>(m_results.front().id));
        setSearched(true);
        // Cleared last, so a listener reacting to the end of the search finds results, warnings
        // and selection in place.
        setSearching(false);
        return;
    }
    setSearching(false);
    // A cancelled search leaves searched false and shows no warning, unlike a failure.
    if (result.error().isCancelled())
        return;
    setWarnings({ result.error().message() });
    setSearched(true);
}

void ReleaseSearchSession::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    Q_EMIT changed(Member::saving);
}

void ReleaseSearchSession::addSelected(CandidateAdder &adder, bool continueAdding, std::function<void(bool)> completion)
{
    const std::optional<LookupCandidate> candidate = selected();
    if (!canAdd() || !candidate)
        return;
    // Set before the adder is called, so a second call is refused meanwhile and a completion that
    // runs at once still finds the flag to clear.
    m_saving = true;
    Q_EMIT changed(Member::saving);
    QPointer<ReleaseSearchSession> self(this);
    // A plain pointer: the adder must still exist when it calls back, as a failed save reads its
    // alert.
    CandidateAdder *model = &adder;
    adder.addCandidate(*candidate, false, [self, model, continueAdding, completion](bool saved) {
        if (self) {
            self->m_saving = false;
            Q_EMIT self->changed(Member::saving);
            if (saved) {
                ++self->m_addedCount;
                Q_EMIT self->changed(Member::addedCount);
                if (continueAdding) {
                    ReleaseSearch next;
                    next.format = self->m_query.format;
                    self->setQuery(next);
                    // setQuery returns early when the terms already held nothing but the format,
                    // so the results are cleared here in that case too.
                    self->clearResults();
                }
            } else {
                const std::optional<QString> alert = model->alertMessage();
                self->setWarnings({ alert ? *alert : QStringLiteral("The record was not saved. Try again.") });
            }
        }
        // Outside the session check, so the caller hears the outcome even when the session is
        // gone.
        if (completion)
            completion(saved);
    });
}

void ReleaseSearchSession::setSearching(bool searching)
{
    m_searching = searching;
    Q_EMIT changed(Member::searching);
}

void ReleaseSearchSession::setSearched(bool searched)
{
    m_searched = searched;
    Q_EMIT changed(Member::searched);
}

void ReleaseSearchSession::setWarnings(const QStringList &warnings)
{
    m_warnings = warnings;
    Q_EMIT changed(Member::warnings);
}

// Leaves the selection alone; both callers set it afterwards.
void ReleaseSearchSession::setResults(const QList<LookupCandidate> &results)
{
    m_results = results;
    Q_EMIT changed(Member::results);
}

} // namespace sleevebox
