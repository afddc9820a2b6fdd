#pragma once

#include "app/workspace/release_marks.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"
#include "core/remote/cancellation.h"
#include "core/values/lookup_source.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sleevebox {

namespace workspace {
class RowBlocks;
}

class AppModel;
class EmptyStatePanel;
class FullWidthMenu;

// "Discover Releases Online": a name search for a copy's artist or label at
// MusicBrainz or Discogs, a page at a time, with the releases the collection
// already holds or wants marked. It finds namesakes too, and says so.
class DiscographyView : public QDialog {
    Q_OBJECT

public:
    DiscographyView(AppModel &model, const RecordItem &record, QWidget *parent = nullptr);
    ~DiscographyView() override;

    const QList<LookupCandidate> &results() const { return m_results; }
    bool isLoading() const { return m_loading; }
    bool byLabel() const { return m_byLabel; }
    LookupSource source() const { return m_source; }
    int page() const { return m_page; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<QString> &error() const { return m_error; }

    // The buttons "Search" and "Load More".
    void search();
    void loadMore();
    // The "Discography" picker and the "Source" menu.
    void setByLabel(bool byLabel);
    void setSource(LookupSource source);

    // "Owned edition", "On Wantlist" or "Wantlist".
    QString status(const LookupCandidate &candidate) const;
    void addToWantlist(const LookupCandidate &candidate);
    // Rows of arrived releases are still being made, a few per turn.
    bool isBuildingRows() const { return m_rowByID.size() < m_results.size(); }

public Q_SLOTS:
    // Closing the sheet cancels its search.
    void done(int result) override;

private:
    struct Row;
    static QString sourceName(LookupSource source);
    static QString statusText(ReleaseMarks::Mark mark);
    void reset();
    void stop();
    void run();
    void restoreFocus();
    void refresh();
    void refreshControls();
    void buildRows();
    Row &rowFor(const LookupCandidate &candidate);
    void updateRow(Row &row, const LookupCandidate &candidate, ReleaseMarks::Mark mark);
    void clearRows();

    AppModel &m_model;
    RecordItem m_record;

    bool m_byLabel = false;
    LookupSource m_source = LookupSource::musicBrainz;
    int m_page = 1;
    QList<LookupCandidate> m_results;
    bool m_loading = false;
    std::optional<QString> m_error;
    bool m_searched = false;
    bool m_hasMore = false;
    // Every run and every reset takes a new generation; an answer of an older
    // one is dropped, so a stale reply never lands under a new source or name.
    quint64 m_generation = 0;
    std::optional<Cancellation> m_cancel;
    // Releases whose wantlist add is running.
    QSet<QString> m_adding;
    // The control the user was in when a run disabled it.
    QPointer<QWidget> m_returnFocus;

    QPushButton *m_artistSegment = nullptr;
    QPushButton *m_labelSegment = nullptr;
    QLineEdit *m_query = nullptr;
    FullWidthMenu *m_sourceMenu = nullptr;
    QPushButton *m_searchButton = nullptr;
    QLabel *m_errorLine = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_progressLabel = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    EmptyStatePanel *m_empty = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_more = nullptr;
    QHash<QString, Row *> m_rowByID;
    std::unique_ptr<workspace::RowBlocks> m_blocks;
    bool m_buildScheduled = false;
};

} // namespace sleevebox
