#pragma once

#include "core/lookup/lookup_candidate.h"
#include "core/remote/cancellation.h"
#include "core/remote/release_search.h"
#include "core/remote/remote_error.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

// What a release search by text brings back: the releases in the order found,
// and one text per source that failed.
struct ReleaseSearchAnswer {
    QList<LookupCandidate> results;
    QStringList warnings;
};

// Adds a chosen release as a new copy; the app model implements it.
class CandidateAdder {
public:
    virtual ~CandidateAdder() = default;
    // `completion` runs once on the main thread: true when the copy was saved.
    virtual void addCandidate(const LookupCandidate &candidate, bool fromScan, std::function<void(bool)> completion)
        = 0;
    // The message of the alert the model shows now, if any.
    virtual std::optional<QString> alertMessage() const = 0;
};

// The state of the release search sheet while it is open: the terms, the
// running search, its results and warnings, the selection, and adding the
// selected release. A search never runs twice at once or during a save, and
// the answer of a superseded search is dropped. Main thread only.
class ReleaseSearchSession : public QObject {
    Q_OBJECT

public:
    enum class Member { query, results, selectedID, searching, searched, warnings, saving, addedCount };
    Q_ENUM(Member)

    // Runs a search for the terms and calls `done` once on the main thread,
    // with the answer or the error (a cancelled one when `cancel` was set).
    using SearchFunction = std::function<void(const ReleaseSearch &terms, const Cancellation &cancel,
        std::function<void(RemoteResult<ReleaseSearchAnswer>)> done)>;

    explicit ReleaseSearchSession(QObject *parent = nullptr);
    ~ReleaseSearchSession() override;

    const ReleaseSearch &query() const { return m_query; }
    // Terms that differ from the current ones clear the results.
    void setQuery(const ReleaseSearch &query);
    const QList<LookupCandidate> &results() const { return m_results; }
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    bool searching() const { return m_searching; }
    bool searched() const { return m_searched; }
    const QStringList &warnings() const { return m_warnings; }
    bool saving() const { return m_saving; }
    // For a save the sheet runs itself (the wantlist jobs): blocks searching
    // and adding meanwhile.
    void setSaving(bool saving);
    int addedCount() const { return m_addedCount; }

    std::optional<LookupCandidate> selected() const;
    bool canAdd() const;

    // Starts a search and returns at once; ignored for empty terms or while a
    // search or a save runs.
    void search(const SearchFunction &function);
    void cancelSearch();
    void clearResults();
    // Adds the selected result as a new copy; nothing (and no completion)
    // unless canAdd(). With `continueAdding` the texts are cleared for the
    // next record, the format stays.
    void addSelected(CandidateAdder &adder, bool continueAdding, std::function<void(bool)> completion);

Q_SIGNALS:
    void changed(sleevebox::ReleaseSearchSession::Member member);

private:
    void finishSearch(const QUuid &id, RemoteResult<ReleaseSearchAnswer> result);
    void setSearching(bool searching);
    void setSearched(bool searched);
    void setWarnings(const QStringList &warnings);
    void setResults(const QList<LookupCandidate> &results);

    ReleaseSearch m_query;
    QList<LookupCandidate> m_results;
    std::optional<QString> m_selectedID;
    bool m_searching = false;
    bool m_searched = false;
    QStringList m_warnings;
    bool m_saving = false;
    int m_addedCount = 0;
    std::optional<Cancellation> m_searchTask;
    QUuid m_searchID;
};

} // namespace sleevebox
