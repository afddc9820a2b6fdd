#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace sleevebox {

class AppModel;
class CoverPixmaps;
class DiscogsImportListModel;
class DiscogsImportReceiptView;
class DiscogsImportReview;
class DiscogsImportRowDelegate;

// The window-modal "Import from Discogs" window: the token entry, the
// collection and wantlist download with pause and resume, the edition
// details, the preview list with its search, filter and "Select" menu, the
// per-item choices, the import with its receipt and the hand-off of the new
// copies to the music-data review. Owns no import logic: it reads the
// preview model's values and calls its operations and the app model's import.
class DiscogsImportView : public QDialog {
    Q_OBJECT

public:
    // Without a preview model the window makes its own that keeps nothing on disk.
    DiscogsImportView(AppModel &model, DiscogsImportReview *review = nullptr, QWidget *parent = nullptr);
    ~DiscogsImportView() override;

    // Opens the window over `parent` with the app model's preview; it deletes
    // itself when closed.
    static DiscogsImportView *present(AppModel &model, QWidget *parent);

    DiscogsImportReview &review() const { return *m_review; }

    // --- Actions -----------------------------------------------------------
    // "Download Preview", "Resume" and "Verify Saved Preview".
    void download();
    // "Fetch Barcodes & Countries" (false) and "Retry Failed Lookups" (true).
    void fetchIdentifiers(bool retryOnly);
    // "Pause", and any disappearance of the window.
    void pause();
    // "Done" (and Escape): closes once the choices are saved.
    void finish();
    // "Save Token".
    void saveToken();
    // The "Select" menu.
    void selectNewItems();
    void selectImportedWithEditionDetails();
    void selectNone();
    // The row's check box.
    void setEntrySelected(const QUuid &id, bool selected);
    // The "Barcode" picker: both barcode fields of the item's record.
    void chooseBarcode(const QUuid &id, const QString &barcode);
    // The "Import as" picker; none is "Another copy".
    void chooseLink(const QUuid &id, const std::optional<QUuid> &copy);
    // "Import Selected".
    void apply();
    // "New Preview" and "Discard Saved Preview": asks first.
    void confirmDiscard();
    // "Retry Save".
    void retrySave();

    void setCollection(bool on);
    void setWantlist(bool on);
    void setSearch(const QString &text);
    void setFailedOnly(bool on);

    // --- State -------------------------------------------------------------
    bool collection() const { return m_collection; }
    bool wantlist() const { return m_wantlist; }
    bool applying() const { return m_applying; }
    bool failedOnly() const { return m_failedOnly; }
    bool importEnabled() const;
    // The discard confirmation while it is shown.
    QMessageBox *discardConfirmation() const { return m_discard; }
    // The music-review sheet while it is shown.
    QDialog *musicReviewSheet() const { return m_musicReview; }

    DiscogsImportListModel *listModel() const { return m_listModel; }
    QTreeView *list() const { return m_list; }
    DiscogsImportReceiptView *receiptView() const { return m_receipt; }
    // The pickers' widget of a row on screen; none for other rows.
    QWidget *pickers(const QUuid &id) const;

Q_SIGNALS:
    // An import ended, whatever its outcome.
    void applyFinished();

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildTokenEntry();
    QWidget *buildDownloadRow();
    QWidget *buildPreview();
    QWidget *buildImportRow();
    void refresh();
    void refreshList();
    // Opens the pickers of the rows on screen that offer one, closes the rest.
    void syncPickers();
    QWidget *makePickers(QWidget *parent);
    void updatePickers(QWidget *editor, int row);
    void endApply();
    void handOffToMusicReview(const QSet<QUuid> &copies);
    bool dismissible() const;

    AppModel &m_model;
    std::unique_ptr<DiscogsImportReview> m_ownReview;
    DiscogsImportReview *m_review = nullptr;

    bool m_collection = true;
    bool m_wantlist = true;
    bool m_applying = false;
    bool m_failedOnly = false;
    bool m_restoring = false;
    bool m_restored = false;
    bool m_closing = false;
    QPointer<QMessageBox> m_discard;
    QPointer<QDialog> m_musicReview;

    QWidget *m_content = nullptr;
    QPushButton *m_done = nullptr;
    QWidget *m_tokenEntry = nullptr;
    QLineEdit *m_token = nullptr;
    QPushButton *m_saveToken = nullptr;
    QWidget *m_downloadRow = nullptr;
    QCheckBox *m_collectionToggle = nullptr;
    QCheckBox *m_wantlistToggle = nullptr;
    QPushButton *m_newPreview = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_verify = nullptr;
    QPushButton *m_fetch = nullptr;
    QPushButton *m_resume = nullptr;
    QPushButton *m_download = nullptr;
    QProgressBar *m_activity = nullptr;
    QLabel *m_progress = nullptr;
    QWidget *m_saveErrorRow = nullptr;
    QLabel *m_saveError = nullptr;
    QPushButton *m_retrySave = nullptr;
    QPushButton *m_discardSaved = nullptr;
    QLabel *m_error = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_preview = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_select = nullptr;
    QWidget *m_failedRow = nullptr;
    QCheckBox *m_failedToggle = nullptr;
    QPushButton *m_retryFailed = nullptr;
    QTreeView *m_list = nullptr;
    DiscogsImportListModel *m_listModel = nullptr;
    DiscogsImportRowDelegate *m_delegate = nullptr;
    CoverPixmaps *m_covers = nullptr;
    QList<QPersistentModelIndex> m_openPickers;
    DiscogsImportReceiptView *m_receipt = nullptr;
    QWidget *m_importRow = nullptr;
    QCheckBox *m_reviewMusic = nullptr;
    QLabel *m_selectedCount = nullptr;
    QPushButton *m_import = nullptr;
};

} // namespace sleevebox
