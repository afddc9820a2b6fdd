/*
 * Draws a save status as a symbol, a title and, for a finished save, its time. A new status is
 * stored and everything is redrawn from it, with title and symbol taken from one table keyed by
 * the kind. Rendered symbols are cached, and the first show schedules the rendering of those not
 * yet drawn.
 */
#include "app/shell/save_status_bar.h"

#include "app/widgets/symbol_icons.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace sleevebox {

using namespace Qt::StringLiterals;

CollectionSaveStatusBar::CollectionSaveStatusBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"collection-save-status"_s);
    setFixedHeight(26);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    m_icon = new QLabel(this);
    m_title = new QLabel(this);
    m_title->setObjectName(u"collection-save-status-title"_s);
    m_time = new QLabel(this);
    m_time->setObjectName(u"collection-save-status-time"_s);
    for (QLabel *label : { m_title, m_time })
        label->setTextFormat(Qt::PlainText);
    // Equal-width digits, so the time does not jitter from save to save.
    QFont timeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    timeFont.setPointSizeF(font().pointSizeF() * 0.9);
    m_time->setFont(timeFont);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    m_title->setFont(caption);
    row->addWidget(m_icon);
    row->addWidget(m_title);
    row->addWidget(m_time);
    row->addStretch(1);
    // Comes last because redraw writes to all three labels and takes the symbol's size from the
    // title font set above.
    redraw();
}

void CollectionSaveStatusBar::setStatus(const CollectionSaveStatus &status)
{
    m_status = status;
    redraw();
}

namespace {

struct Look {
    QString title;
    QString symbol;
};

// Keeps title and symbol side by side, so a new kind gets both in one place. The switch has no
// default, which lets a compiler warn of a kind left out; such a value gives two empty strings.
Look look(CollectionSaveStatus::Kind kind)
{
    switch (kind) {
    case CollectionSaveStatus::Kind::saving:
        return { u"Saving"_s, u"arrow.triangle.2.circlepath"_s };
    case CollectionSaveStatus::Kind::saved:
        return { u"Saved"_s, u"checkmark.circle"_s };
    case CollectionSaveStatus::Kind::failed:
        return { u"Change not saved"_s, u"exclamationmark.triangle"_s };
    case CollectionSaveStatus::Kind::ready:
        return { u"Ready"_s, u"circle"_s };
    case CollectionSaveStatus::Kind::cancelled:
        return { u"Change cancelled"_s, u"minus.circle"_s };
    }
    return {};
}

} // namespace

QString CollectionSaveStatusBar::title(CollectionSaveStatus::Kind kind)
{
    return look(kind).title;
}

QString CollectionSaveStatusBar::symbol(CollectionSaveStatus::Kind kind)
{
    return look(kind).symbol;
}

QPixmap CollectionSaveStatusBar::symbolPixmap(CollectionSaveStatus::Kind kind)
{
    const int side = m_title->fontMetrics().height();
    const qreal ratio = devicePixelRatioF();
    // The cache is keyed by kind alone, so a new size or pixel ratio must empty it: at a side of
    // 16, going from ratio 1 to 2 needs images of 32 pixels instead of 16. The first call also
    // passes here, since the stored side starts at 0.
    if (side != m_pixmapSide || ratio != m_pixmapRatio) {
        m_pixmaps.clear();
        m_pixmapSide = side;
        m_pixmapRatio = ratio;
    }
    auto found = m_pixmaps.constFind(int(kind));
    if (found == m_pixmaps.cend())
        found = m_pixmaps.insert(int(kind), symbolIcon(symbol(kind)).pixmap(QSize(side, side), ratio));
    return *found;
}

void CollectionSaveStatusBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_prepared)
        return;
    m_prepared = true;
    // Rendered once the window is up rather than on the first edit, whose
    // keystroke would wait for the icons to load.
    QTimer::singleShot(0, this, [this] {
        using Kind = CollectionSaveStatus::Kind;
        // The kind on display was cached by redraw, so at an unchanged size and ratio only the
        // other four are rendered.
        for (const Kind kind : { Kind::saving, Kind::saved, Kind::failed, Kind::ready, Kind::cancelled })
            symbolPixmap(kind);
    });
}

void CollectionSaveStatusBar::redraw()
{
    const QString name = title(m_status.kind);
    const QString detail = m_status.detail();
    m_icon->setPixmap(symbolPixmap(m_status.kind));
    m_icon->setProperty("symbol", symbol(m_status.kind));
    m_title->setText(name);
    const bool saved = m_status.kind == CollectionSaveStatus::Kind::saved;
    m_time->setVisible(saved);
    // Converted to local time before the date is dropped: 14:05 UTC reads as 16:05 in a zone two
    // hours ahead.
    m_time->setText(
        saved ? QLocale().toString(m_status.savedAt.toLocalTime().time(), QLocale::ShortFormat) : QString());

    QPalette colours = palette();
    // The default-constructed QPalette is the application's, so the dimmed colour does not depend
    // on colours set on this bar.
    const QColor foreground = m_status.kind == CollectionSaveStatus::Kind::failed
        ? QColor(Qt::red)
        : QPalette().color(QPalette::Disabled, QPalette::WindowText);
    colours.setColor(QPalette::WindowText, foreground);
    for (QLabel *label : { m_title, m_time })
        label->setPalette(colours);

    setToolTip(detail);
    // One element for assistive tools: the title, then the explanation.
    setAccessibleName(name + u". "_s + detail);
    setAccessibleDescription(detail);
}

} // namespace sleevebox
