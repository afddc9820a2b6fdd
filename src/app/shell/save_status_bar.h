#pragma once

#include "app/model/collection_save_status.h"

#include <QWidget>

class QLabel;

namespace sleevebox {

// The thin bar that tells what became of the latest library change. It keeps
// nothing of its own: it draws the value it is given.
class CollectionSaveStatusBar : public QWidget {
    Q_OBJECT

public:
    explicit CollectionSaveStatusBar(QWidget *parent = nullptr);

    void setStatus(const CollectionSaveStatus &status);
    const CollectionSaveStatus &status() const { return m_status; }

    static QString title(CollectionSaveStatus::Kind kind);
    static QString symbol(CollectionSaveStatus::Kind kind);

private:
    void redraw();

    CollectionSaveStatus m_status;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_time = nullptr;
};

} // namespace sleevebox
