#pragma once

#include "core/lookup/lookup_candidate.h"

#include <QFrame>
#include <QLocale>

class QLabel;

namespace sleevebox {

class AppModel;

// "MusicBrainz", "Discogs" or "Manual".
QString sourceDisplayName(LookupSource source);
// Source, format, year, country (named in `locale`), catalogue number and
// label, the empty ones left out, joined by " · ".
QString candidateDetailsLine(const LookupCandidate &candidate, const QLocale &locale = QLocale());
// The artist, or "Unknown artist" when it has no characters at all.
QString candidateArtistText(const LookupCandidate &candidate);

// One release suggestion as a compact row: cover, title, artist and a line of
// edition details, tinted with a check mark while it is the selected one.
// Clicking it is the owner's business (`clicked`).
class CandidateRow : public QFrame {
    Q_OBJECT

public:
    CandidateRow(AppModel &model, const LookupCandidate &candidate, bool isSelected, QWidget *parent = nullptr);

    const LookupCandidate &candidate() const { return m_candidate; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);

    QLabel *titleLabel() const { return m_title; }
    QLabel *artistLabel() const { return m_artist; }
    QLabel *detailsLabel() const { return m_details; }
    QLabel *selectedMark() const { return m_mark; }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    LookupCandidate m_candidate;
    bool m_isSelected = false;
    bool m_marked = false; // the selection has been drawn once
    QLabel *m_title;
    QLabel *m_artist;
    QLabel *m_details;
    QLabel *m_mark;
};

} // namespace sleevebox
