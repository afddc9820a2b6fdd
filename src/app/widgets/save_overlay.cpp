#include "app/widgets/save_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace sleevebox {

using namespace Qt::StringLiterals;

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
    auto *progress = new QProgressBar(this);
    progress->setRange(0, 0); // indeterminate
    progress->setFixedSize(60, 12);
    progress->setTextVisible(false);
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
