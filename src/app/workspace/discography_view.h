#pragma once

#include "app/model/release_marks.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"
#include "core/remote/cancellation.h"

#include <QDialog>
#include <QSet>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;

// "Discover Online": name-based release searches for a copy's artist or
// label at MusicBrainz or Discogs, a page at a time, with the releases the
// collection already holds marked.
class DiscographyView : public QDialog {
    Q_OBJECT

public:
    DiscographyView(AppModel &model, const RecordItem &record, QWidget *parent = nullptr);
    ~DiscographyView() override;

    const QList<LookupCandidate> &results() const { return m_results; }
    bool isLoading() const { return m_loading; }
    void search(bool reset);
    // "Owned edition", "On Wantlist" or "Wantlist".
    QString status(const LookupCandidate &candidate) const;
    void addToWantlist(const LookupCandidate &candidate);

private:
    static QString statusText(ReleaseMarks::Mark mark);
    void refresh();

    AppModel &m_model;
    RecordItem m_record;
    QComboBox *m_scope = nullptr;
    QComboBox *m_source = nullptr;
    QLineEdit *m_query = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_more = nullptr;
    QLabel *m_error = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<LookupCandidate> m_results;
    int m_page = 1;
    bool m_hasMore = false;
    bool m_loading = false;
    bool m_searched = false;
    quint64 m_requestID = 0;
    std::optional<Cancellation> m_cancel;
    // Candidates whose wantlist add is running.
    QSet<QString> m_adding;
};

} // namespace sleevebox
