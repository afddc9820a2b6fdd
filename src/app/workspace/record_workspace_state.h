#pragma once

#include "app/workspace/record_workspace_tab.h"
#include "core/editing/music_metadata_selection.h"
#include "core/model/record_item.h"
#include "core/values/lookup_source.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;
class Confirmer;
class MusicMetadataRequest;

// The record workspace apart from its widgets: the music draft shared by the
// Tracks, Credits, Edition and Connected tabs, its one lookup and its save,
// the reports of the hosted editors, and the close request.
class RecordWorkspaceState : public QObject {
    Q_OBJECT

public:
    // Which hosted editor reports.
    enum class Editor { details, photos, pressing };

    RecordWorkspaceState(AppModel &model, const RecordItem &record, const QString &initialTab,
        QObject *parent = nullptr);
    ~RecordWorkspaceState() override;

    AppModel &model() const { return m_model; }
    const RecordItem &record() const { return m_record; }
    const RecordItem &original() const { return m_original; }
    const MusicMetadata &draft() const { return m_draft; }
    const QString &tab() const { return m_tab; }
    bool isMusicTab() const { return !isHostedTab(m_tab); }
    const std::optional<QString> &error() const { return m_error; }
    bool saving() const { return m_saving; }
    MusicMetadataRequest &metadataRequest() const { return *m_request; }
    bool isLoading() const;
    const std::optional<MusicMetadataReview> &metadataReview() const { return m_review; }
    bool attemptedAutomaticLookup() const { return m_attemptedAutomaticLookup; }
    const std::optional<QUuid> &pendingConnection() const { return m_pendingConnection; }

    bool editingTracks() const { return m_editingTracks; }
    void setEditingTracks(bool on);
    bool editingCredits() const { return m_editingCredits; }
    void setEditingCredits(bool on);
    const QString &creditFilter() const { return m_creditFilter; }
    void setCreditFilter(const QString &filter);

    // Derived from the library on every call.
    RecordItem current() const;
    bool unavailable() const;
    bool musicOutdated() const;
    bool hasUnsavedChanges() const;
    bool anyEditorBusy() const;
    bool editorDirty(Editor editor) const;
    bool canRevertOrSave() const;

    void setTab(const QString &rawValue);
    void report(Editor editor, bool dirty, bool busy);

    // --- The music draft --------------------------------------------------
    // Replaces the draft and marks it as edited by hand.
    void editDraft(const std::function<void(MusicMetadata &)> &edit);
    void revert();
    void save();
    void cancelSave();

    // --- Lookups ----------------------------------------------------------
    void loadAutomaticMetadataIfNeeded();
    void loadMetadata(LookupSource source, bool automatic);
    // The review sheet's apply: whether the chosen fields went into the draft.
    bool applyReview(const MusicMetadataFields &fields);
    void closeReview();

    // --- Closing -------------------------------------------------------------
    // Nothing while an editor is busy; asks through the confirmer when there is
    // unsaved work; otherwise finishes at once.
    void requestClose(const std::optional<QUuid> &selecting, Confirmer &confirmer);
    void finishClose();

Q_SIGNALS:
    void changed();
    void draftChanged();
    void reviewChanged();
    // The sheet should close.
    void finished();

private:
    void setError(const std::optional<QString> &error);
    void libraryChanged();
    void applyPreview(const MusicMetadata &preview, const RecordItem &captured, bool automatic);
    std::optional<RecordItem> libraryCopy(const QUuid &id) const;
    bool unchangedSince(const RecordItem &captured) const;

    AppModel &m_model;
    RecordItem m_record;
    RecordItem m_original;
    MusicMetadata m_draft;
    QString m_tab;
    MusicMetadataRequest *m_request = nullptr;
    bool m_attemptedAutomaticLookup = false;
    std::optional<QString> m_error;
    std::optional<MusicMetadataReview> m_review;
    bool m_editingTracks = false;
    bool m_editingCredits = false;
    QString m_creditFilter;
    std::array<std::pair<bool, bool>, 3> m_editors {};
    bool m_saving = false;
    std::optional<QUuid> m_pendingConnection;
    bool m_blocked = false; // unavailable or outdated, as last seen
};

} // namespace sleevebox
