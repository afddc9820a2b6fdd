#pragma once

#include "core/judgement/collection_health.h"
#include "core/judgement/health_issue.h"
#include "core/model/media_format.h"
#include "core/model/record_item.h"
#include "core/remote/cancellation.h"

#include <QDialog>
#include <QList>
#include <QUuid>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class FullWidthMenu;
class HealthReviewModel;
class SaveOverlay;

// The window-modal sheet in which the user reviews the guided fixes of
// collection health and applies them as one change. In the lookup mode it
// looks every copy up at once and offers the releases found; in the details
// mode the user types a location and grades and previews them for every copy.
// A failed apply shows this change's own reason in the sheet and keeps every
// preview; a success closes it.
class HealthReviewSheet : public QDialog {
    Q_OBJECT

public:
    HealthReviewSheet(AppModel &model, const QList<RecordItem> &records, bool metadata,
        const CollectionHealth::MissingCovers &missingCovers, bool sortNamesOnly, QWidget *parent = nullptr);
    ~HealthReviewSheet() override;

    // Opens the sheet for the copies with these ids (in that order; ids no
    // longer in the library are left out), in the mode the category asks for:
    // details for conditions and locations, lookups otherwise (sort names
    // only for sort names). The broken cover links count in the lookup mode.
    static HealthReviewSheet *present(AppModel &model, HealthIssue issue, const QList<QUuid> &recordIDs,
        const CollectionHealth::MissingCovers &missingCovers, QWidget *parent);

    HealthReviewModel &review() { return *m_review; }
    bool isSaving() const { return m_saving; }
    const std::optional<QString> &error() const { return m_error; }

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *detailControls(QWidget *parent);
    FullWidthMenu *grade(const QString &title, std::optional<MediaCondition> &selection, QWidget *parent);
    void refreshGrade(FullWidthMenu *menu, const QString &title, std::optional<MediaCondition> &selection);
    void clearPreview();
    void startLookup();
    void stop();
    void apply();
    void refresh();

    AppModel &m_model;
    HealthReviewModel *m_review = nullptr;
    bool m_metadata = false;
    std::optional<MediaCondition> m_media;
    std::optional<MediaCondition> m_sleeve;
    std::optional<QString> m_error;
    bool m_saving = false;
    bool m_started = false;
    Cancellation m_lookup;

    QWidget *m_content = nullptr;
    QLineEdit *m_location = nullptr;
    FullWidthMenu *m_mediaMenu = nullptr;
    FullWidthMenu *m_sleeveMenu = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_progressRow = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    QLabel *m_failure = nullptr;
    QPushButton *m_apply = nullptr;
    SaveOverlay *m_overlay = nullptr;
};

} // namespace sleevebox
