/*
 * Builds the small widgets the workspace views share: plain labels, symbol buttons, banners, a
 * saving overlay, covers and scrolling row lists. The factories keep no state of their own and
 * hand back a new widget under `parent`. For lists, rowList() makes the scrolling column,
 * clearLayout() empties a column for a rebuild, and RowBlocks fills one block by block. RowBlocks
 * needs a column that ends with a stretch, which rowList() does not add.
 */
#include "app/widgets/workspace_widgets.h"

#include "app/widgets/symbol_icons.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHash>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QUrl>

namespace sleevebox::workspace {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setSecondary(QWidget *widget)
{
    QPalette palette = widget->palette();
    // A label draws its text with WindowText, so that role is replaced. setErrorColor() writes the
    // same role: the later of the two calls wins.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

void setErrorColor(QLabel *label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(Qt::red).darker(115));
    label->setPalette(palette);
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    setSecondary(label);
    return label;
}

QToolButton *symbolButton(const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    const QIcon icon = symbolIcon(symbol);
    if (icon.isNull()) {
        // Without an icon theme the button still shows what it does.
        static const QHash<QString, QString> glyphs {
            { QStringLiteral("pencil"), QStringLiteral("✎") },
            { QStringLiteral("minus.circle"), QStringLiteral("⊖") },
            { QStringLiteral("arrow.up"), QStringLiteral("↑") },
            { QStringLiteral("arrow.right"), QStringLiteral("→") },
            { QStringLiteral("music.note"), QStringLiteral("♪") },
            { QStringLiteral("magnifyingglass"), QStringLiteral("⌕") },
            { QStringLiteral("xmark"), QStringLiteral("✕") },
            { QStringLiteral("circle"), QStringLiteral("○") },
            { QStringLiteral("largecircle.fill.circle"), QStringLiteral("◉") },
        };
        // A symbol missing from the table falls back to the help text: "pencil" gives its glyph,
        // while "globe" would show the whole help text.
        button->setText(glyphs.value(symbol, help));
    } else {
        button->setIcon(icon);
    }
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

QWidget *banner(const QString &text, const QString &identifier, QWidget *parent)
{
    auto *box = new QWidget(parent);
    name(box, identifier);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(8, 8, 8, 8);
    auto *icon = new QLabel(box);
    icon->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle")).pixmap(16, 16));
    row->addWidget(icon);
    row->addWidget(plainLabel(text, box), 1);
    return box;
}

void openLink(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

QFrame *savingOverlay(const QString &identifier, const QString &text, const QString &cancelIdentifier,
    const std::function<void()> &cancel, QWidget *parent)
{
    auto *overlay = new QFrame(parent);
    overlay->setObjectName(identifier);
    // The #name selector confines the border to the frame; a bare rule would pass on to the bar,
    // the label and the button. The identifier goes in unescaped, so it has to be a plain name
    // without spaces.
    overlay->setStyleSheet(
        QStringLiteral("#%1 { background: palette(window); border: 1px solid palette(mid); border-radius: 8px; }")
            .arg(identifier));
    auto *row = new QHBoxLayout(overlay);
    auto *progress = new QProgressBar(overlay);
    progress->setRange(0, 0);
    progress->setMaximumWidth(80);
    row->addWidget(progress);
    row->addWidget(plainLabel(text, overlay));
    auto *button = new QPushButton(QObject::tr("Cancel"), overlay);
    if (!cancelIdentifier.isEmpty())
        name(button, cancelIdentifier);
    // `cancel` is copied into the connection, which ends with the overlay. It must not be empty,
    // as calling an empty function throws.
    QObject::connect(button, &QPushButton::clicked, overlay, cancel);
    row->addWidget(button);
    overlay->adjustSize();
    overlay->hide();
    return overlay;
}

} // namespace sleevebox::workspace

#include "app/model/app_model.h"
#include "app/widgets/cover_view.h"
#include "core/model/record_item.h"

namespace sleevebox::workspace {

CoverView *coverView(
    AppModel &model, const RecordItem &record, int side, int placeholderSize, qreal cornerRadius, QWidget *parent)
{
    return CoverView::square(
        model, CoverRequest::of(record, model.servicesEnabled()), side, { placeholderSize, cornerRadius, 0 }, parent);
}

} // namespace sleevebox::workspace

namespace sleevebox::workspace {

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Detached at once, so a lookup by name under the old parent finds only the new rows.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands over the item, so it is deleted here. Widgets inside a nested layout are
        // not reached: keep such a layout within a row widget, which takes its children along.
        delete item;
    }
}

void RowBlocks::append(QWidget *row)
{
    constexpr int rowsPerBlock = 50;
    if (!m_block || m_count == rowsPerBlock) {
        auto *block = new QWidget;
        m_block = new QVBoxLayout(block);
        m_block->setContentsMargins(0, 0, 0, 0);
        m_block->setSpacing(0);
        // The last item is the stretch, so a new block goes in just before it. With 120 rows the
        // column holds blocks of 50, 50 and 20 rows, then the stretch.
        m_rows->insertWidget(m_rows->count() - 1, block);
        m_count = 0;
    }
    m_block->addWidget(row);
    ++m_count;
}

void RowBlocks::clear()
{
    // The block's layout goes with its widget, so the pointer is dropped and the next append()
    // starts a new block.
    m_block = nullptr;
    m_count = 0;
    clearLayout(m_rows);
    // clearLayout() takes the stretch out too, and append() counts on one being last.
    m_rows->addStretch(1);
}

QScrollArea *rowList(QWidget *parent, QVBoxLayout *&rows, int right, int spacing, int vertical)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, vertical, right, vertical);
    rows->setSpacing(spacing);
    scroll->setWidget(list);
    return scroll;
}

} // namespace sleevebox::workspace
