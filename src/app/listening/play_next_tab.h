#pragma once

#include "app/listening/listening_sheet_opener.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class QLabel;
class QPushButton;

namespace sleevebox {

class AppModel;
class ListeningRows;

// The Play Next queue in playing order: moving a copy one place, removing it,
// logging it as played, and adding the collection's selected copy. It keeps
// no state; the queue is read afresh from the model on every change, from a
// worker for a large library: until the first one lands the tab claims no
// count and no empty queue, and a later one replaces the rows shown.
class PlayNextTab : public QWidget {
    Q_OBJECT

public:
    PlayNextTab(AppModel &model, OpenListeningSheet openSheet, QWidget *parent = nullptr);

    void refresh();
    const QList<RecordItem> &shown() const { return m_shown; }
    // The queue is being read; shown() is the one read before, if any.
    bool isReading() const { return m_reading; }
    ListeningRows *rows() const { return m_rows; }

    // Swaps the copy with its neighbour in the queue as it stands now.
    void move(const QUuid &id, int offset);
    // Takes the copy out of the queue as it stands now.
    void remove(const QUuid &id);
    void addSelected();

private:
    void refreshAdd();
    void showQueue(const QList<RecordItem> &queue);
    QWidget *row(qsizetype index, QWidget *parent);

    AppModel &m_model;
    OpenListeningSheet m_openSheet;
    QList<RecordItem> m_shown;
    bool m_reading = false;
    bool m_shownOnce = false;
    // Grows with every read, so only the last one lands.
    quint64 m_read = 0;
    QLabel *m_count = nullptr;
    QPushButton *m_add = nullptr;
    ListeningRows *m_rows = nullptr;
};

} // namespace sleevebox
