#pragma once

#include <QUuid>
#include <QWidget>

class QFormLayout;
class QLabel;
class QStackedLayout;

namespace sleevebox {

class AppModel;

// The "Record Details" window of one copy, keyed by the copy's id. It follows
// the library: a change of the copy shows at once, and a copy that left the
// collection is said to be gone.
class RecordDetailsWindow : public QWidget {
    Q_OBJECT

public:
    RecordDetailsWindow(AppModel &model, const QUuid &recordID, QWidget *parent = nullptr);

    const QUuid &recordID() const { return m_recordID; }
    void refresh();

Q_SIGNALS:
    void closing(QCloseEvent *event);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    AppModel &m_model;
    QUuid m_recordID;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_details = nullptr;
    QLabel *m_missing = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_artist = nullptr;
    QLabel *m_format = nullptr;
    QLabel *m_barcode = nullptr;
    QLabel *m_location = nullptr;
};

} // namespace sleevebox
