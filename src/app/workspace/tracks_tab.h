#pragma once

#include "core/model/music_metadata.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace sleevebox {

class EmptyMetadataView;
class RecordWorkspaceState;

// The Tracks tab: the draft's track list, read or edited in place. Every edit
// replaces the workspace's draft as a whole and marks it as edited by hand.
class TracksTab : public QWidget {
    Q_OBJECT

public:
    TracksTab(RecordWorkspaceState &state, QWidget *parent = nullptr);
    void refresh();

private:
    struct EditRow {
        QLineEdit *disc = nullptr;
        QLineEdit *position = nullptr;
        QLineEdit *title = nullptr;
        QLabel *credits = nullptr;
        QLineEdit *seconds = nullptr;
        QCheckBox *heading = nullptr;
        QToolButton *up = nullptr;
    };

    void rebuild();
    QWidget *readingRow(qsizetype index);
    QWidget *editRow(qsizetype index);
    void updateEditRow(qsizetype index, const RecordTrack &track);
    void editTrack(qsizetype index, const std::function<void(RecordTrack &)> &edit);

    RecordWorkspaceState &m_state;
    QLabel *m_count = nullptr;
    QToolButton *m_pencil = nullptr;
    QPushButton *m_add = nullptr;
    EmptyMetadataView *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<EditRow> m_editRows;
    // What the rows were built for: a change of either rebuilds them.
    qsizetype m_builtCount = -1;
    bool m_builtEditing = false;
    QList<RecordTrack> m_builtTracks;
};

} // namespace sleevebox
