#pragma once

#include "app/listening/listening_sheet_opener.h"

#include <QList>
#include <QWidget>

#include <utility>

namespace sleevebox {

class AppModel;
class ListeningRows;

// Every logged listening of every copy, newest first, with editing and an
// unconfirmed, undoable delete on each row. Built the first time the tab is
// opened (a pass over every copy, which a view opened on another tab never
// pays), then rebuilt from the model's records on every change.
class ListeningLogTab : public QWidget {
    Q_OBJECT

public:
    using Row = std::pair<RecordItem, ListeningEntry>;

    ListeningLogTab(AppModel &model, OpenListeningSheet openSheet, QWidget *parent = nullptr);

    // The (copy, entry) pairs by later `playedAt` first, ties in record-list
    // and then log order.
    static QList<Row> rows(const QList<RecordItem> &records);

    // Builds the rows the first time; later calls keep them (changes follow).
    void open();
    bool isOpened() const { return m_opened; }
    void refresh();
    const QList<Row> &shown() const { return m_shown; }
    ListeningRows *list() const { return m_rows; }
    void edit(qsizetype index);
    void remove(qsizetype index);

private:
    QWidget *row(qsizetype index, QWidget *parent);

    AppModel &m_model;
    OpenListeningSheet m_openSheet;
    QList<Row> m_shown;
    ListeningRows *m_rows = nullptr;
    bool m_opened = false;
};

} // namespace sleevebox
