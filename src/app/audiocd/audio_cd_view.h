#pragma once

#include "app/audiocd/audio_cd_request.h"
#include "core/audiocd/audio_cd.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"
#include "core/remote/cancellation.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <optional>

class QLabel;
class QLineEdit;

class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;

// Identifies the disc in one drive: the owned copies it may be, its releases
// at MusicBrainz by disc id, and the buttons that open, log or add one.
// Nothing is added or logged without a press.
class AudioCDView : public QDialog {
    Q_OBJECT
public:
    AudioCDView(AppModel &model, const AudioCDRequest &request, bool automaticallyLookUp, QWidget *parent = nullptr);
    ~AudioCDView() override;

    const AudioCDRequest &request() const { return m_request; }
    const QList<LookupCandidate> &candidates() const { return m_candidates; }
    const QString &message() const { return m_message; }
    bool isBusy() const { return m_busy; }
    bool hasSearched() const { return m_searched; }
    // The owned copies listed under "In Your Collection".
    QList<RecordItem> matches() const;
    QLineEdit *searchField() const { return m_search; }
    QPushButton *lookupButton() const { return m_lookupButton; }
    QMessageBox *addConfirmation() const { return m_confirmation; }

    // Starts a lookup of the disc id, dropping one that runs.
    void lookup();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void readDisc(quint64 ticket, std::function<void(const AudioCD &)> next);
    void finishLookup(quint64 ticket, const AudioCD &first, const QList<LookupCandidate> &found);
    void fail(quint64 ticket, const QString &description);
    void cancelLookup();
    void confirmAdding(const LookupCandidate &candidate);
    void logListening(const QUuid &id);
    void openInCollection(const QUuid &id);
    void redraw();
    void redrawList();
    QWidget *matchRow(const RecordItem &record, QWidget *parent);
    QWidget *candidateRow(const LookupCandidate &candidate, QWidget *parent);

    AppModel &m_model;
    AudioCDRequest m_request;
    bool m_automaticallyLookUp = true;
    QString m_name;
    QList<LookupCandidate> m_candidates;
    QString m_message;
    bool m_busy = false;
    bool m_searched = false;
    bool m_started = false;
    QSet<QUuid> m_loggedIDs;
    // Renewed by every lookup and by closing: answers of an older one are dropped.
    quint64 m_ticket = 0;
    Cancellation m_cancel;

    QLabel *m_nameLabel = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_lookupButton = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLabel *m_suggestedCaption = nullptr;
    QLineEdit *m_search = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace sleevebox
