#pragma once

#include "core/library/wanted_release.h"
#include "core/model/record_item.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace sleevebox {

class AppModel;
class EditionComparisonView;
class EmptyStatePanel;
class ReleaseSearchSession;

// What the sheet is opened for. Nothing set: adding copies.
struct ReleaseSearchJob {
    std::optional<RecordItem> replacing; // the copy whose release is replaced
    bool addingToWantlist = false;
    std::optional<WantedRelease> wanted; // with addingToWantlist: the entry given another release
};

// "Find Release": finds a release by artist, title and catalogue number (and a
// media) for a copy without a barcode, and adds the chosen suggestion as a new
// copy ("Add & Next" keeps the sheet open for the next record), adds it to the
// wantlist, gives a wanted entry that release, or ("Replace Release") starts
// replacing a copy's release. The search state lives in the sheet's own
// ReleaseSearchSession.
class ReleaseSearchView : public QDialog {
    Q_OBJECT

public:
    static const QString formatKey; // "zq8.sleevebox.releaseSearchFormat"

    explicit ReleaseSearchView(AppModel &model, QWidget *parent = nullptr);
    ReleaseSearchView(AppModel &model, const ReleaseSearchJob &job, QWidget *parent = nullptr);
    ~ReleaseSearchView() override;

    ReleaseSearchSession &session() { return *m_session; }
    // A suggestion is selected and some copy has its MusicBrainz or Discogs release.
    bool alreadyOwned() const;

    QLineEdit *artistField() const { return m_artist; }
    QLineEdit *titleField() const { return m_title; }
    QLineEdit *catalogNumberField() const { return m_catalogNumber; }
    QComboBox *mediaPicker() const { return m_media; }
    QLabel *sourceNote() const { return m_sourceNote; }
    QPushButton *searchButton() const { return m_search; }
    EmptyStatePanel *emptyState() const { return m_empty; }
    QListWidget *resultList() const { return m_results; }
    QLabel *footer() const { return m_footer; }
    QLabel *warningText() const { return m_warnings; }
    QLabel *addedLabel() const { return m_added; }
    QLabel *ownedNote() const { return m_owned; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *addNextButton() const { return m_addNext; }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *compareButton() const { return m_compare; }
    QLabel *heading() const { return m_heading; }
    const ReleaseSearchJob &job() const { return m_job; }
    bool addingCopies() const { return !m_job.replacing && !m_job.addingToWantlist; }
    QWidget *savingOverlay() const { return m_overlay; }

    void search();
    void addCopy(bool continueAdding);
    // The primary button of the wantlist jobs.
    void saveToWantlist();
    // "Compare Editions…", and the primary button when replacing a release.
    void compareEditions();
    EditionComparisonView *editionReview() const;
    bool appliedEdition() const { return m_appliedEdition; }

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void editTerms();
    void refresh();
    void refreshResults();
    void placeOverlay();

    AppModel &m_model;
    ReleaseSearchJob m_job;
    ReleaseSearchSession *m_session;
    bool m_appeared = false;
    bool m_refreshing = false;
    bool m_appliedEdition = false;
    QPointer<EditionComparisonView> m_editionReview;

    QWidget *m_content = nullptr;
    QLabel *m_added = nullptr;
    QLineEdit *m_artist = nullptr;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_catalogNumber = nullptr;
    QComboBox *m_media = nullptr;
    QLabel *m_sourceNote = nullptr;
    QProgressBar *m_spinner = nullptr;
    QPushButton *m_search = nullptr;
    QStackedWidget *m_resultArea = nullptr;
    EmptyStatePanel *m_empty = nullptr;
    QWidget *m_resultPage = nullptr;
    QListWidget *m_results = nullptr;
    QLabel *m_footer = nullptr;
    QLabel *m_warnings = nullptr;
    QLabel *m_owned = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_addNext = nullptr;
    QPushButton *m_primary = nullptr;
    QPushButton *m_compare = nullptr;
    QLabel *m_heading = nullptr;
    QWidget *m_overlay = nullptr;
};

} // namespace sleevebox
