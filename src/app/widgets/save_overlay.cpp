#include "app/widgets/save_overlay.h"

#include "app/widgets/kept_paint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// A small indeterminate indicator: a block that steps to and fro along a
// track. It steps ten times a second: a style's progress bar animates at the
// screen's rate, and during a long save every frame costs the main thread.
class SaveOverlayIndicator : public QWidget {
public:
    explicit SaveOverlayIndicator(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"save-overlay-indicator"_s);
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_steps->setObjectName(u"save-overlay-steps"_s);
        m_steps->setInterval(100);
        connect(m_steps, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % (2 * (positions - 1));
            update();
        });
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        m_step = 0;
        m_steps->start();
    }
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        m_steps->stop();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        const int position = m_step < positions ? m_step : 2 * (positions - 1) - m_step;
        // Over that ground the block has a few places, each drawn once and
        // then copied back: antialiased rounded shapes cost the main thread
        // more than a long save's other frames.
        const Look look { position, size(), devicePixelRatioF(), palette().cacheKey(),
            int(palette().currentColorGroup()) };
        m_kept.paint(&painter, look, [&] {
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            const qreal radius = track.height() / 2;
            painter.setPen(palette().color(QPalette::Mid));
            painter.setBrush(palette().base());
            painter.drawRoundedRect(track, radius, radius);
            const qreal block = track.width() / 3;
            const qreal left = track.left() + (track.width() - block) * position / (positions - 1);
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette().highlight());
            painter.drawRoundedRect(QRectF(left, track.top(), block, track.height()), radius, radius);
        });
    }

private:
    static constexpr int positions = 8;
    // What a step's paint reads besides its ground.
    struct Look {
        int position = 0;
        QSize size;
        qreal ratio = 1;
        qint64 palette = 0;
        int colorGroup = 0;
        bool operator==(const Look &) const = default;
        friend size_t qHash(const Look &look, size_t seed) noexcept
        {
            return qHashMulti(seed, look.position, look.size.width(), look.size.height(), look.palette);
        }
    };
    // Every place of the block, in two looks (the window's two states), at up to twice the size.
    static constexpr qsizetype keptBytes = qsizetype(120) * 24 * 4;
    KeptPaints<Look> m_kept { keptBytes * positions * 2, positions * 2, keptBytes };
    QTimer *m_steps = new QTimer(this);
    int m_step = 0;
};

} // namespace

SaveOverlay::SaveOverlay(QWidget *parent)
    : SaveOverlay(tr("Saving collection…"), true, parent)
{
}

SaveOverlay::SaveOverlay(const QString &title, QWidget *parent)
    : SaveOverlay(title, false, parent)
{
}

SaveOverlay::SaveOverlay(const QString &title, bool cancellable, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(u"save-overlay"_s);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    const int margin = cancellable ? 12 : 16;
    row->setContentsMargins(margin, margin, margin, margin);
    row->setSpacing(10);
    auto *progress = new SaveOverlayIndicator(this);
    progress->setFixedSize(60, 12);
    // Hidden for the first moment, with its place kept so the panel keeps its size.
    QSizePolicy keepPlace = progress->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    progress->setSizePolicy(keepPlace);
    progress->hide();
    m_progress = progress;
    m_progressDelay = new QTimer(this);
    m_progressDelay->setSingleShot(true);
    m_progressDelay->setInterval(busyLookDelay);
    connect(m_progressDelay, &QTimer::timeout, progress, &QWidget::show);
    auto *text = new QLabel(title, this);
    text->setObjectName(u"save-overlay-title"_s);
    text->setTextFormat(Qt::PlainText);
    setAccessibleName(title);
    row->addWidget(progress);
    row->addWidget(text);
    if (cancellable) {
        auto *cancel = new QPushButton(tr("Cancel"), this);
        cancel->setObjectName(u"save-overlay-cancel"_s);
        row->addWidget(cancel);
        connect(cancel, &QPushButton::clicked, this, &SaveOverlay::cancelRequested);
    }
}

void SaveOverlay::present(bool shown)
{
    if (shown)
        place();
    setVisible(shown);
}

void SaveOverlay::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (m_progress->isHidden())
        m_progressDelay->start();
}

void SaveOverlay::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    m_progressDelay->stop();
    m_progress->hide();
}

void SaveOverlay::place()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    adjustSize();
    const QSize size = sizeHint();
    setGeometry((host->width() - size.width()) / 2, (host->height() - size.height()) / 2, size.width(), size.height());
    raise();
}

} // namespace sleevebox
