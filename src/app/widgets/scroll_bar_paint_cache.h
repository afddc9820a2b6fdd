#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPixmap>

class QScrollBar;
class QStyleOptionSlider;

namespace sleevebox {

// Keeps a scroll bar's last few paints and draws one again while nothing its
// look depends on changed. A window repainted whole after a change (its
// enabled look back) then copies the bars of long lists instead of drawing
// their shaded grooves anew, which the raster engine spreads over worker
// threads; a list shown again (another sidebar row and back) copies the bar
// it had.
// A bar under the mouse or held by a button paints itself as usual. The
// groove is kept apart: a list whose length or position changed draws only
// the slider and buttons over it. Both are drawn in strips short enough that
// the raster engine keeps their fills on this thread: handed to its worker
// threads, a tall fill costs more than the few pixels drawn.
class ScrollBarPaintCache : public QObject {
    Q_OBJECT

public:
    // Owned by the bar.
    static void install(QScrollBar *bar);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ScrollBarPaintCache(QScrollBar *bar);
    // The bar's own paint option while no pointer touches it.
    void initOption(QStyleOptionSlider &option) const;

    struct Paint {
        QByteArray listKey; // the key but for the slider's place
        QByteArray key;
        QPixmap pixels;
    };

    QScrollBar *m_bar;
    // Newest last, one per list length.
    QList<Paint> m_paints;
    QByteArray m_grooveKey;
    QPixmap m_groove;
};

} // namespace sleevebox
