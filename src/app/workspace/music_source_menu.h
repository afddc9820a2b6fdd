#pragma once

#include <QToolButton>
#include <QWidget>

class QLabel;

namespace sleevebox {

class RecordWorkspaceState;

// "Preview Source Metadata": one item per provider release the copy links,
// each starting a manual preview load.
class SourceMetadataMenu : public QToolButton {
    Q_OBJECT

public:
    SourceMetadataMenu(RecordWorkspaceState &state, QWidget *parent = nullptr);
    void refresh();

private:
    RecordWorkspaceState &m_state;
    QAction *m_musicBrainz = nullptr;
    QAction *m_discogs = nullptr;
};

// What a music tab shows with nothing to list: a symbol, its title and the
// source menu, or the loading line while a preview loads.
class EmptyMetadataView : public QWidget {
    Q_OBJECT

public:
    EmptyMetadataView(RecordWorkspaceState &state, const QString &title, const QString &symbol,
        QWidget *parent = nullptr);
    void refresh();

private:
    RecordWorkspaceState &m_state;
    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_loading = nullptr;
    QLabel *m_noSource = nullptr;
    SourceMetadataMenu *m_menu = nullptr;
};

} // namespace sleevebox
