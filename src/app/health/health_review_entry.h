#pragma once

#include "core/lookup/lookup_candidate.h"
#include "core/remote/cancellation.h"

#include <QWidget>

class QVBoxLayout;

namespace sleevebox {

class AppModel;
class HealthReviewModel;

// One entry of the health review sheet: the copy, what its lookup reported,
// the release the fix comes from (lookup mode) and the proposed change field
// by field, each with the check box that decides whether it is applied. Keeps
// no state of its own: it is redrawn from the review model on every change of
// its entry, and changes the review only through the model.
class HealthReviewEntry : public QWidget {
    Q_OBJECT

public:
    HealthReviewEntry(
        AppModel &model, HealthReviewModel &review, qsizetype index, bool metadata, QWidget *parent = nullptr);
    ~HealthReviewEntry() override;

    // "MusicBrainz · Title · CAT 1 · GB · 1998 · LP · id": the non-empty parts.
    static QString candidateLabel(const LookupCandidate &candidate);

private:
    void rebuild();
    void chooseRelease(const QString &value);
    void addPatchSection(QVBoxLayout *column, QWidget *body);

    AppModel &m_model;
    HealthReviewModel &m_review;
    qsizetype m_index = 0;
    bool m_metadata = false;
    bool m_shownRunning = false;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_body = nullptr;
    // The preparation this row started; a new choice or the row's end stops it.
    Cancellation m_preparation;
};

} // namespace sleevebox
