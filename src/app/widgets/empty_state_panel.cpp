/*
 * Lays out an icon, a title and a description in a centred column, which present() fills and may
 * refill at any time.
 */
#include "app/widgets/empty_state_panel.h"

#include "app/widgets/symbol_icons.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

EmptyStatePanel::EmptyStatePanel(QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_title(new QLabel(this))
    , m_description(new QLabel(this))
{
    setObjectName(u"empty-state"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(8);
    // This stretch and its twin after the labels share the spare height, which keeps the group in
    // the vertical middle.
    stack->addStretch();
    m_title->setObjectName(u"empty-state-title"_s);
    m_description->setObjectName(u"empty-state-description"_s);
    QFont title = m_title->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.3);
    m_title->setFont(title);
    // A palette role rather than a fixed colour, so the text follows a change of theme.
    m_description->setForegroundRole(QPalette::PlaceholderText);
    m_description->setWordWrap(true);
    for (QLabel *label : { m_icon, m_title, m_description }) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        stack->addWidget(label);
    }
    stack->addStretch();
}

void EmptyStatePanel::present(const QString &symbol, const QString &title, const QString &description)
{
    const QIcon icon = symbolIcon(symbol);
    // A symbol without an icon clears the picture, so none is left over from an earlier call.
    m_icon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(40, 40));
    m_title->setText(title);
    m_description->setText(description);
    // A hidden label takes no room in the layout, so an empty description leaves no gap.
    m_description->setVisible(!description.isEmpty());
    setAccessibleName(title);
}

} // namespace sleevebox
