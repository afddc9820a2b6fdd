#pragma once

#include "core/base/clock.h"
#include "core/judgement/pressing_evidence_status.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/pressing_evidence.h"
#include "core/model/record_item.h"
#include "core/remote/cancellation.h"
#include "platform/text_recognizer.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;

// The pressing guide's state and actions, apart from its widgets: the draft
// evidence of one copy, its one runner operation at a time (loading a
// comparison edition, reading label text), confirmation, save and revert.
class PressingGuideState : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maximumSides = 100;
    static constexpr qsizetype maximumReferences = 20;

    // An operation of the runner: calls `finish` once, with an error text or
    // none; it must stop quietly once `cancel` is set.
    using Operation = std::function<void(const Cancellation &cancel, std::function<void(std::optional<QString>)> finish)>;

    PressingGuideState(AppModel &model, const RecordItem &record, TextRecognizerFactory recognizers,
        const Clock &clock = SystemClock::instance(), QObject *parent = nullptr);
    ~PressingGuideState() override;

    const RecordItem &record() const { return m_record; }
    const PressingEvidence &evidence() const { return m_evidence; }
    void setEvidence(const PressingEvidence &evidence);
    bool busy() const { return m_busy; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }
    const QString &recognized() const { return m_recognized; }
    void setRecognized(const QString &text);
    const std::optional<QUuid> &photoID() const { return m_photoID; }
    void setPhotoID(const std::optional<QUuid> &id);

    bool hasUnsavedChanges() const;
    PressingEvidenceStatus status() const;
    bool canConfirm() const;
    bool canRevert() const { return !m_busy && hasUnsavedChanges(); }
    bool canSave() const { return !m_busy && m_evidence != m_record.pressing() && m_recognized.isEmpty(); }
    bool canAddSide() const { return m_evidence.observations().size() < maximumSides; }

    // Sides, in the order they were added.
    void addSide();
    void removeSide(const QUuid &id);
    void editSide(const QUuid &id, const std::function<void(RunoutObservation &)> &edit);
    void setNotes(const QString &notes);
    void setLabelText(const QString &text);

    void confirm();
    void removeConfirmation();
    void revert();
    // `closed` is called when the copy has left the library meanwhile.
    void save(std::function<void()> closed = {});
    void cancelSave();

    // The runner: a second operation while one runs is dropped.
    void perform(Operation operation);
    void stop();

    // Comparison editions: a Discogs search by artist and catalogue number,
    // 50 a page, and up to 20 loaded references.
    static constexpr qsizetype searchPageSize = 50;
    const QList<LookupCandidate> &candidates() const { return m_candidates; }
    bool searched() const { return m_searched; }
    int page() const { return m_page; }
    bool hasMore() const { return m_hasMore; }
    const QString &artist() const { return m_artist; }
    const QString &catalog() const { return m_catalog; }
    // Editing a term forgets the results.
    void setArtist(const QString &text);
    void setCatalog(const QString &text);
    bool canSearch() const;
    void search(bool reset);
    const QSet<qint64> &expandedReferences() const { return m_expanded; }
    void setExpanded(qint64 id, bool expanded);

    void load(qint64 releaseID);
    void selectReference(qint64 id);
    void removeReference(qint64 id);

    // Label photos of the copy as the library holds it now.
    QList<RecordPhoto> photos() const;
    void recognize();
    void keepRecognized();
    void discardRecognized();

Q_SIGNALS:
    void changed();
    // dirty, busy: sent when first asked (report()) and whenever either changes.
    void stateChanged(bool dirty, bool busy);

public:
    void report();

private:
    void update();

    AppModel &m_model;
    RecordItem m_record;
    TextRecognizerFactory m_recognizers;
    const Clock &m_clock;
    PressingEvidence m_evidence;
    bool m_busy = false;
    bool m_saving = false;
    std::optional<QString> m_error;
    QString m_recognized;
    std::optional<QUuid> m_photoID;
    std::optional<Cancellation> m_operation;
    quint64 m_ticket = 0;
    std::optional<std::pair<bool, bool>> m_reported;
    QList<LookupCandidate> m_candidates;
    bool m_searched = false;
    int m_page = 1;
    bool m_hasMore = false;
    QString m_artist;
    QString m_catalog;
    QSet<qint64> m_expanded;
};

} // namespace sleevebox
