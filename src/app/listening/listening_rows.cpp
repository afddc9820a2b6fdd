/*
 * Shows a long list in a scroll area but creates its row widgets a page at a time. present() drops
 * the old rows, stores the count and the build callback and makes the first page; scrolling near
 * the end or asking for a row by index makes more through buildUpTo(). Rows are built in order
 * without gaps, so the size of m_rows is also the next index to build. The callback is kept until
 * the next present(), so what it reads must stay valid that long.
 */
#include "app/listening/listening_rows.h"

#include "app/widgets/empty_state_panel.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/symbol_icons.h"

#include <QFrame>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// A list of 100 rows is built as 40, then 80, then 100.
constexpr qsizetype rowsPerPage = 40;

} // namespace

ListeningRows::ListeningRows(const QString &name, QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(name);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_content = new QWidget(this);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_empty = new EmptyStatePanel(m_content);
    m_empty->setObjectName(name + u"-empty"_s);
    m_empty->hide();
    m_column->addWidget(m_empty, 1);
    m_footer = SalesUi::secondary(QString(), m_content);
    m_footer->setObjectName(name + u"-footer"_s);
    m_footer->hide();
    m_column->addWidget(m_footer);
    m_column->addStretch(1);
    setWidget(m_content);
    // Within one viewport height of the end counts as near: with a maximum of 4000 and a viewport
    // of 600, values from 3400 on add a page.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Near the end: the next page.
        if (value >= verticalScrollBar()->maximum() - viewport()->height())
            buildUpTo(m_rows.size() + rowsPerPage);
    });
}

void ListeningRows::setEmptyState(const QString &symbol, const QString &title)
{
    m_empty->present(symbol, title);
}

// Old rows are deleted at once, so pointers obtained from row() are invalid after this call.
void ListeningRows::present(qsizetype count, Build build, bool showEmpty)
{
    for (QWidget *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    m_count = count;
    m_build = std::move(build);
    m_empty->setVisible(count == 0 && showEmpty);
    buildUpTo(rowsPerPage);
}

// Visibility depends on the current count, so call this after present() for the footer to match
// the new list.
void ListeningRows::setFooter(const QString &text)
{
    m_footer->setText(text);
    m_footer->setVisible(!text.isEmpty() && m_count > 0);
}

// Builds every row up to the index first, so a row not yet scrolled to can be returned. A negative
// index builds nothing, and it or one past the end gives null.
QWidget *ListeningRows::row(qsizetype index)
{
    buildUpTo(index + 1);
    return index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr;
}

bool ListeningRows::isEmptyStateShown() const
{
    // isHidden() reflects the panel's own setting; isVisible() would also be false while the
    // surrounding window is not shown.
    return !m_empty->isHidden();
}

void ListeningRows::buildUpTo(qsizetype end)
{
    // Capping at the count ends the growth: once all rows exist, further scrolling finds nothing
    // to build.
    end = std::min(end, m_count);
    while (m_rows.size() < end) {
        auto *holder = new QWidget(m_content);
        auto *stack = new QVBoxLayout(holder);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(m_build(m_rows.size(), holder));
        auto *line = new QFrame(holder);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        stack->addWidget(line);
        // Before the empty state, the footer and the stretch.
        m_column->insertWidget(int(m_rows.size()), holder);
        m_rows.append(holder);
    }
}

// Without a label the help text serves for both uses; a separate label lets the tooltip say more,
// as the delete button does by mentioning Undo.
QToolButton *listeningRowButton(
    const QString &symbol, const QString &name, const QString &help, QWidget *parent, const QString &label)
{
    auto *button = SalesUi::named(new QToolButton(parent), name, label.isEmpty() ? help : label);
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(help);
    button->setAutoRaise(true);
    return button;
}

} // namespace sleevebox
