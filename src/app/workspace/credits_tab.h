#pragma once

#include "core/model/music_metadata.h"

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace sleevebox {

class EmptyMetadataView;
class RecordWorkspaceState;

// The Credits tab: the release credits of the draft, read or edited, and the
// track credits below them, read only. A credited name with an identity opens
// that artist's page.
class CreditsTab : public QWidget {
    Q_OBJECT

public:
    CreditsTab(RecordWorkspaceState &state, QWidget *parent = nullptr);
    void refresh();

Q_SIGNALS:
    void entityRequested(const sleevebox::MusicEntity &entity);

private:
    struct EditRow {
        QLineEdit *name = nullptr;
        QLineEdit *role = nullptr;
        QLineEdit *scope = nullptr;
    };
    void rebuild();
    QWidget *creditName(const MusicCredit &credit, QWidget *parent);
    void editCredit(qsizetype index, const std::function<void(MusicCredit &)> &edit);

    RecordWorkspaceState &m_state;
    QToolButton *m_pencil = nullptr;
    QPushButton *m_add = nullptr;
    EmptyMetadataView *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<EditRow> m_editRows;
    qsizetype m_builtCount = -1;
    bool m_builtEditing = false;
    MusicMetadata m_built;
};

} // namespace sleevebox
