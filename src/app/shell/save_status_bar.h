#pragma once

#include "app/model/collection_save_status.h"

#include <QHash>
#include <QPixmap>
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

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();
    // The symbol of a state at the text's height, rendered once per size and
    // pixel ratio: every change of the library sets two states.
    QPixmap symbolPixmap(CollectionSaveStatus::Kind kind);

    CollectionSaveStatus m_status;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_time = nullptr;
    QHash<int, QPixmap> m_pixmaps;
    int m_pixmapSide = 0;
    qreal m_pixmapRatio = 0;
    bool m_prepared = false;
};

} // namespace sleevebox
