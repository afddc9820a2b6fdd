#pragma once

#include <QWidget>

class QFormLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace sleevebox {

class FullWidthMenu;
class MusicEntity;
class RecordWorkspaceState;

// The Edition tab: the album-level music data of the draft (original year,
// genres, styles, vinyl size and speed) with linked labels and provenance.
class EditionTab : public QWidget {
    Q_OBJECT

public:
    EditionTab(RecordWorkspaceState &state, QWidget *parent = nullptr);
    void refresh();

Q_SIGNALS:
    void entityRequested(const sleevebox::MusicEntity &entity);

private:
    void setRowVisible(QWidget *field, bool visible);

    RecordWorkspaceState &m_state;
    QFormLayout *m_form = nullptr;
    QWidget *m_labels = nullptr;
    QVBoxLayout *m_labelButtons = nullptr;
    QString m_shownLabels;
    QLabel *m_editionYear = nullptr;
    QLineEdit *m_originalYear = nullptr;
    QLineEdit *m_genres = nullptr;
    QLineEdit *m_styles = nullptr;
    FullWidthMenu *m_size = nullptr;
    FullWidthMenu *m_speed = nullptr;
    QLabel *m_retrieved = nullptr;
    QLabel *m_provenance = nullptr;
    QWidget *m_edits = nullptr;
    QLabel *m_checked = nullptr;
};

} // namespace sleevebox
