#pragma once

#include "app/model/file_panels.h"
#include "app/sync/cloud_recovery_preview.h"
#include "core/model/record_item.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace sleevebox {

class AppModel;
class Confirmer;

// The sheet over one opened recovery point: the point's copies that the open
// library lacks, to tick and restore; the whole point into an empty library;
// or the point saved as a backup file, written beside the chosen file and read
// back identical before it replaces anything there. Window-modal; ignores
// Escape and closing while a restore or a save runs.
class CloudRecoveryReview : public QDialog {
    Q_OBJECT

public:
    // The chosen file; nothing when the user cancels.
    using SavePanel = std::function<std::optional<QString>(const FilePanels::Request &request)>;

    // `confirmer` asks before a restore (a message box over the sheet when none).
    CloudRecoveryReview(
        AppModel &model, CloudRecoveryPreview preview, QWidget *parent = nullptr, Confirmer *confirmer = nullptr);
    ~CloudRecoveryReview() override;

    // The point's owned copies whose ids are neither copies nor sold copies of
    // `expected`, in the collection's artist order.
    static QList<RecordItem> missingCopies(const CollectionBackup &backup, const LibraryDocument &expected);
    // The row's second line: effective artist, format and location, the empty
    // ones left out, joined by " · ".
    static QString detailLine(const RecordItem &record);

    const CloudRecoveryPreview &preview() const { return m_preview; }
    const QList<RecordItem> &missing() const { return m_missing; }
    const QSet<QUuid> &selected() const { return m_selected; }
    void setChecked(const QUuid &id, bool checked);
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    bool exported() const { return m_exported; }

    // "Select All" / "Deselect All".
    void toggleSelection();
    // "Restore Selected" and "Restore Complete Collection": ask, then restore.
    void restore(bool whole);
    // "Save Backup File".
    void exportBackup();

    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }

    void reject() override;

Q_SIGNALS:
    // A restore or a save ended (`busy` is false again).
    void actionFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void fillList();
    void refresh();
    void begin();
    void finish(const std::optional<QString> &failure);

    AppModel &m_model;
    const CloudRecoveryPreview m_preview;
    const QList<RecordItem> m_missing;
    std::unique_ptr<Confirmer> m_ownConfirmer;
    Confirmer *m_confirmer;
    SavePanel m_savePanel;
    QSet<QUuid> m_selected;
    bool m_busy = false;
    std::optional<QString> m_error;
    bool m_exported = false;

    QPushButton *m_cancel = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_errorLine = nullptr;
    QWidget *m_exportedLine = nullptr;
    QPushButton *m_selection = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_save = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_restoreWhole = nullptr;
    QPushButton *m_restoreSelected = nullptr;
};

} // namespace sleevebox
