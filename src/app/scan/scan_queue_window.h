#pragma once

#include "app/scan/camera_services.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace sleevebox {

class ScanBatchPicker;

class AppModel;
class AutomaticScanner;
class ScanQueue;
class ScanQueueListModel;
class ScanQueueReviewView;
class ScannerBarcodeField;
class ScannerInput;

// The scan queue window: capture many barcodes in a row (typed, from a
// hand-held scanner or the camera) into the persistent queue, follow the
// background lookups, and review one entry at a time on the right. It changes
// nothing itself: every action is a call on the queue.
class ScanQueueWindow : public QWidget {
    Q_OBJECT

public:
    // Hands out the camera services when the camera sheet opens; without it
    // the camera button is hidden.
    using CameraProvider = std::function<CameraServices()>;
    ScanQueueWindow(AppModel &model, ScanQueue &queue, CameraProvider camera = {}, QWidget *parent = nullptr);
    ~ScanQueueWindow() override;

    const std::optional<QUuid> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QUuid> &id);
    const std::optional<QUuid> &resolvingID() const { return m_resolvingID; }
    bool reviewOnly() const { return m_reviewOnly; }
    void setReviewOnly(bool reviewOnly);
    const std::optional<QString> &inputError() const { return m_inputError; }
    // The status bar's text, as shown.
    QString queueStatus() const;

    // The scanner field's text to the queue.
    void submit();
    // A code from the hand-held reader or the camera, as if typed.
    void submitCode(const QString &code);

Q_SIGNALS:
    // "Open in Collection" showed the copy: whoever presents the window closes it.
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildHeader(QVBoxLayout *column);
    void buildBody(QVBoxLayout *column);
    void buildStatusBar(QVBoxLayout *column);
    void refresh();
    void refreshRightPane();
    void entriesChanged();
    void completedReviewChanged();
    void setInputError(const std::optional<QString> &error);
    void confirmDiscard();
    void openCamera();

    AppModel &m_model;
    ScanQueue &m_queue;
    CameraProvider m_camera;
    ScanQueueListModel *m_list = nullptr;
    AutomaticScanner *m_scanner = nullptr;

    std::optional<QUuid> m_selectedID;
    std::optional<QUuid> m_resolvingID;
    bool m_reviewOnly = false;
    std::optional<QString> m_inputError;
    qsizetype m_entryCount = 0;

    ScannerInput *m_input = nullptr;
    ScannerBarcodeField *m_scannerField = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_cameraButton = nullptr;
    ScanBatchPicker *m_batchPicker = nullptr;
    QLabel *m_readySymbol = nullptr;
    QLabel *m_readyLabel = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_retryButton = nullptr;
    QPushButton *m_discardButton = nullptr;
    QLabel *m_inputErrorLabel = nullptr;
    QPushButton *m_loadButton = nullptr;
    QStackedWidget *m_body = nullptr;
    QButtonGroup *m_filter = nullptr;
    QListView *m_listView = nullptr;
    QStackedWidget *m_right = nullptr;
    QLabel *m_rightEmpty = nullptr;
    QWidget *m_reviewPage = nullptr;
    QScrollArea *m_reviewScroll = nullptr;
    ScanQueueReviewView *m_review = nullptr;
    QWidget *m_actionBar = nullptr;
    QLabel *m_savedCount = nullptr;
    QLabel *m_reviewCount = nullptr;
    QLabel *m_pendingCount = nullptr;
    QLabel *m_fileState = nullptr;
    QLabel *m_fileSymbol = nullptr;
    QToolButton *m_clearButton = nullptr;
    QToolButton *m_pauseButton = nullptr;
};

} // namespace sleevebox
