#pragma once

#include <QUuid>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace sleevebox {

class AppModel;
class RecordDetailView;

// The "Record Details" window of one copy, keyed by the copy's id: the
// read-only details page, which follows the library, so a change of the copy
// shows at once and a copy that left the collection is said to be gone.
class RecordDetailsWindow : public QWidget {
    Q_OBJECT

public:
    RecordDetailsWindow(AppModel &model, const QUuid &recordID, QWidget *parent = nullptr);

    const QUuid &recordID() const { return m_recordID; }
    RecordDetailView *details() const { return m_details; }
    void refresh();

Q_SIGNALS:
    void closing(QCloseEvent *event);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    AppModel &m_model;
    QUuid m_recordID;
    QStackedLayout *m_pages = nullptr;
    RecordDetailView *m_details = nullptr;
    QLabel *m_missing = nullptr;
};

} // namespace sleevebox
