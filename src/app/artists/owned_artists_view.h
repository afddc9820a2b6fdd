#pragma once

#include "app/artists/artist_name_review_view.h"
#include "app/artists/owned_artist_catalog_builder.h"
#include "app/browser/collection_scroll_memory.h"

#include <QFont>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class CollectionSearchField;
class EmptyStatePanel;
class OwnedAlbumSection;
class OwnedArtistListModel;

// The Artists workspace: every owned copy grouped by artist, album and
// edition. A searchable artist list beside the chosen artist's albums; opens
// copies, the quick view, the artist name review and the sort names sheet.
class OwnedArtistsView : public QWidget {
    Q_OBJECT

public:
    using OpenCopy = std::function<void(const QUuid &)>;

    OwnedArtistsView(AppModel &model, OpenCopy openRecord, OpenCopy quickView, QWidget *parent = nullptr);
    ~OwnedArtistsView() override;

    OwnedArtistCatalogBuilder &builder() { return *m_builder; }
    // The accepted catalogue's groups that the search lets through.
    QList<OwnedArtistGroup> visible() const;
    const std::optional<QString> &selection() const { return m_selection; }
    void setSelection(const std::optional<QString> &id);
    const std::optional<QUuid> &focusedCopy() const { return m_focusedCopy; }
    const QSet<QString> &collapsed() const { return m_collapsed; }
    // The open review sheet, if any.
    ArtistNameReviewView *nameReview() const { return m_nameReview; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void accept();
    void refreshHeader();
    void refreshList();
    void showSelectionInList();
    void refreshDetail();
    void settleSelection(const QSet<QUuid> &carried);
    void setFocusedCopy(const std::optional<QUuid> &id);
    void openReview();
    void openSortNames();
    void buildVisibleAlbums();
    bool isCurrent() const;
    const OwnedArtistGroup *selectedGroup() const;

    AppModel &m_model;
    OpenCopy m_openRecord;
    OpenCopy m_quickView;
    OwnedArtistCatalogBuilder *m_builder;
    QList<OwnedArtistGroup> m_artists; // the accepted catalogue, unfiltered
    QString m_search;
    std::optional<QString> m_selection;
    QSet<QString> m_collapsed;
    CollectionScrollMemory m_scrollMemory;
    std::optional<QUuid> m_focusedCopy;
    bool m_restoringScroll = false;

    QLabel *m_copies = nullptr;
    QProgressBar *m_updating = nullptr;
    QStackedWidget *m_body = nullptr;
    QSplitter *m_split = nullptr;
    CollectionSearchField *m_searchField = nullptr;
    QListView *m_list = nullptr;
    // The list's font as the worker measures names in it.
    QFont m_measuredFont;
    OwnedArtistListModel *m_listModel = nullptr;
    QLabel *m_footer = nullptr;
    QStackedWidget *m_detail = nullptr;
    EmptyStatePanel *m_placeholder = nullptr;
    QScrollArea *m_scroll = nullptr;
    QToolButton *m_reviewButton = nullptr;
    QList<OwnedAlbumSection *> m_sections;
    // The group the detail page was built from; none while the placeholder shows.
    std::optional<OwnedArtistGroup> m_shownGroup;
    QPointer<ArtistNameReviewView> m_nameReview;
};

} // namespace sleevebox
