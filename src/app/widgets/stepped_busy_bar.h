#pragma once

#include <QPixmap>
#include <QProgressBar>
#include <QTimer>

namespace sleevebox {

// A progress bar whose busy state (a range of 0 to 0) shows a block that
// moves a step a few times a second. The style's own busy animation repaints
// the bar and what lies behind it some 60 times a second on the main thread,
// for as long as it is shown. A counted range draws as the style draws it.
class SteppedBusyBar : public QProgressBar {
    Q_OBJECT

public:
    static constexpr int stepMilliseconds = 250;
    static constexpr int positions = 6;

    explicit SteppedBusyBar(QWidget *parent = nullptr);

    bool isBusy() const { return minimum() == 0 && maximum() == 0; }
    // Where the block stands, 0 to positions - 1 and back.
    int position() const;
    // One step on: what the timer does.
    void step();
    bool isStepping() const { return m_timer.isActive(); }
    // QProgressBar::setValue, but the bar moved is drawn with the window's
    // next paint: QProgressBar repaints at once, a paint of its own outside
    // the window's that waits on the display, each time the drawn bar moves.
    void setValueInNextPaint(int value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The bar drawn with its block at each position, kept while the bar's
    // size, look and state stay: a step is then one copy, not the style's
    // gradients drawn again.
    const QPixmap &frame(int position);

    QTimer m_timer;
    int m_step = 0;
    QList<QPixmap> m_frames;
    QString m_framesKey;
};

} // namespace sleevebox
