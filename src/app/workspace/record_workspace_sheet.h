#pragma once

#include "app/workspace/record_workspace_tab.h"
#include "platform/text_recognizer.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace sleevebox {

class AppModel;
class Confirmer;
class CoverView;
class ConnectedTab;
class CreditsTab;
class EditionTab;
class MessageBoxConfirmer;
class MusicEntity;
class PressingGuideView;
class RecordEditForm;
class RecordWorkspaceState;
class SourceMetadataMenu;
class TracksTab;

// The record workspace: one copy worked on as a whole, as a window-modal
// sheet. It hosts the details form, the photos gallery and the pressing guide,
// which save on their own, and the music tabs that edit one shared draft saved
// from the footer.
class RecordWorkspaceSheet : public QDialog {
    Q_OBJECT

public:
    // (dirty, busy) reports of a hosted editor.
    using StateChange = std::function<void(bool, bool)>;
    // Makes the photos gallery of a copy; none gives an empty tab.
    using PhotosFactory = std::function<QWidget *(AppModel &, const RecordItem &, StateChange, QWidget *parent)>;
    static void setPhotosFactory(PhotosFactory factory);

    RecordWorkspaceSheet(AppModel &model, const RecordWorkspaceRequest &request, QWidget *parent = nullptr,
        TextRecognizerFactory recognizers = {});
    ~RecordWorkspaceSheet() override;

    RecordWorkspaceState &state() const { return *m_state; }
    PressingGuideView *pressingGuide() const { return m_pressing; }
    // Who asks "Discard unsaved record changes?"; a message box when none. Not owned.
    void setConfirmer(Confirmer *confirmer) { m_confirmer = confirmer; }
    // The Done button, Escape and the window's close button.
    void requestClose();

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildFooter();
    void refresh();
    void showReview();
    void showEntity(const MusicEntity &entity);
    void showEntities();
    Confirmer &confirmer();

    AppModel &m_model;
    RecordItem m_record;
    RecordWorkspaceState *m_state = nullptr;
    Confirmer *m_confirmer = nullptr;
    std::unique_ptr<MessageBoxConfirmer> m_messageBoxes;
    bool m_closing = false;

    CoverView *m_cover = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_artist = nullptr;
    QLabel *m_caption = nullptr;
    QPushButton *m_done = nullptr;
    QTabBar *m_tabs = nullptr;
    QWidget *m_unavailable = nullptr;
    QWidget *m_outdated = nullptr;
    QStackedWidget *m_pages = nullptr;
    RecordEditForm *m_details = nullptr;
    QWidget *m_photos = nullptr;
    PressingGuideView *m_pressing = nullptr;
    QStackedWidget *m_music = nullptr;
    TracksTab *m_tracks = nullptr;
    CreditsTab *m_credits = nullptr;
    EditionTab *m_edition = nullptr;
    ConnectedTab *m_connected = nullptr;
    QWidget *m_footer = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_foreign = nullptr;
    QLabel *m_loading = nullptr;
    SourceMetadataMenu *m_sourceMenu = nullptr;
    QPushButton *m_sourceLink = nullptr;
    QPushButton *m_revert = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_overlay = nullptr;
};

} // namespace sleevebox
