#pragma once

#include "core/judgement/scan_match_assessment.h"
#include "core/lookup/lookup_candidate.h"

#include <QFrame>
#include <QList>
#include <QPointer>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class CandidateRow;
class EditionComparisonView;
class ShoppingMatchesView;

// The release suggestions of a lookup: pick one, add it, skip the barcode or
// add a manual copy instead. The session form (`scrollingResults`) has its own
// scrolling list and a bar of large buttons with keyboard shortcuts; the
// inspector form is a compact block that also serves re-choosing an owned
// copy's release and choosing the release of a value lookup. Everything shown
// is read from the app model; every control calls one of its actions.
class CandidatePanel : public QFrame {
    Q_OBJECT

public:
    CandidatePanel(AppModel &model, bool scrollingResults, QWidget *parent = nullptr);

    bool showsSessionForm() const { return m_sessionForm; }
    // The form, its rows and blocks built anew for the model's state (kept
    // when built from the same state).
    void rebuild();
    // Shown, it first catches up with what changed while it was hidden.
    void setVisible(bool visible) override;

    QLabel *titleLabel() const { return m_title; }
    QLabel *countLabel() const { return m_count; }
    QLabel *noteLabel() const { return m_note; }
    QWidget *reviewBlock() const { return m_review; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *manualButton() const { return m_manual; }
    QPushButton *cancelSelectionButton() const { return m_cancel; }
    QPushButton *compareButton() const { return m_compare; }
    // The open edition comparison, if any.
    EditionComparisonView *editionReview() const;

    // Opens the edition comparison of the current suggestions (for the copy
    // whose release is re-chosen or valued, if any); an alert instead when
    // that copy has left the collection.
    void compareEditions();
    QScrollArea *resultList() const { return m_results; }
    QWidget *ownedMatchBlock() const { return m_owned; }
    QLabel *ownedMatchNote() const { return m_ownedNote; }
    const QList<QPointer<CandidateRow>> &rows() const { return m_rows; }

private:
    // True (and the form marked stale) while the panel is hidden on purpose.
    bool waitsUntilShown();
    void followLibrary();
    void buildSessionForm(QVBoxLayout *stack);
    void buildInspectorForm(QVBoxLayout *stack);
    void addRows(QVBoxLayout *list);
    QWidget *buildOwnedMatchBlock();
    void refreshSelection(bool scroll);
    void refreshOwnedMatches();

    AppModel &m_model;
    const bool m_scrollingResults;
    bool m_sessionForm = false;
    QWidget *m_content = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_note = nullptr;
    QWidget *m_review = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_skip = nullptr;
    QPushButton *m_manual = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_compare = nullptr;
    QPointer<EditionComparisonView> m_editionReview;
    QScrollArea *m_results = nullptr;
    QWidget *m_owned = nullptr;
    QLabel *m_ownedNote = nullptr;
    ShoppingMatchesView *m_ownedMatches = nullptr;
    QList<QPointer<CandidateRow>> m_rows;
    // What the form was last built from; the same state builds the same
    // form, so it is kept (the owned matches are refreshed all the same).
    struct Built {
        QList<LookupCandidate> candidates;
        bool choosingValue = false;
        bool replacing = false;
        QList<ScanMatchAssessment::Issue> issues;
        bool operator==(const Built &) const = default;
    };
    std::optional<Built> m_built;
    bool m_stale = false; // the model changed while the panel was hidden
    bool m_libraryPending = false;
};

} // namespace sleevebox
