#pragma once

#include "app/model/alert_message.h"
#include "core/library/artist_name_candidates.h"
#include "core/model/record_item.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>
#include <stop_token>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace sleevebox {

class AppModel;
class ArtistNameReview;
class ArtistNameReviewModel;
class CollectionSearchField;

// The window-modal sheet that gives ticked copies one preferred artist name,
// or takes their preferred names away. It works on the copies as they were
// when it opened; the actions refuse when any of them changed since.
class ArtistNameReviewView : public QDialog {
    Q_OBJECT

public:
    ArtistNameReviewView(AppModel &model, const QList<RecordItem> &originals, const QSet<QUuid> &seedIDs,
        const QString &proposedName, QWidget *parent = nullptr);
    ~ArtistNameReviewView() override;

    const QSet<QUuid> &selected() const { return m_selected; }
    void setTicked(const QUuid &id, bool ticked);
    const QList<RecordItem> &visible() const { return m_visible; }
    bool isPreparing() const { return m_preparing; }
    bool isSaving() const { return m_saving; }
    // The chosen copies in the order of the originals.
    QList<RecordItem> chosen() const;
    // The failure line's text; empty when hidden.
    QString failureText() const;

    void reject() override;

private:
    void request();
    void refresh();
    void apply();
    void restore();
    void finish(const ChangeOutcome &outcome);
    std::optional<ArtistNameReview> review(QString *error) const;

    AppModel &m_model;
    const QList<RecordItem> m_originals;
    const QSet<QUuid> m_seedIDs;
    QSet<QUuid> m_selected;
    bool m_confirmed = false;
    bool m_saving = false;
    std::optional<QString> m_failure;
    QList<RecordItem> m_visible;
    bool m_preparing = true;
    quint64 m_generation = 0;
    std::shared_ptr<std::stop_source> m_running;

    QLabel *m_count = nullptr;
    QLineEdit *m_name = nullptr;
    CollectionSearchField *m_search = nullptr;
    QCheckBox *m_allArtists = nullptr;
    QTableView *m_table = nullptr;
    ArtistNameReviewModel *m_rows = nullptr;
    QProgressBar *m_tableProgress = nullptr;
    QLabel *m_previewName = nullptr;
    QLabel *m_previewCount = nullptr;
    QCheckBox *m_reuse = nullptr;
    QCheckBox *m_confirm = nullptr;
    QLabel *m_failureLine = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_restore = nullptr;
    QProgressBar *m_savingProgress = nullptr;
    QPushButton *m_apply = nullptr;
    QWidget *m_content = nullptr;
};

} // namespace sleevebox
