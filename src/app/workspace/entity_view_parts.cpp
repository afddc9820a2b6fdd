/*
 * Builds small widgets on a parent the caller gives and keeps no state between calls. Reduced and
 * enlarged text is scaled from the font a widget already has instead of being set to fixed points,
 * so it follows the desktop's font size. The link builder can give back null, so its callers have
 * to check before placing the result in a layout.
 */
#include "app/workspace/entity_view_parts.h"

#include "app/widgets/workspace_widgets.h"
#include "core/judgement/edition_source_links.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace sleevebox::EntityViewParts {

QPushButton *link(const QString &title, const std::optional<QUrl> &url, QWidget *parent)
{
    const std::optional<QUrl> safe = EditionSourceLinks::safeHTTPS(url);
    if (!safe)
        return nullptr;
    auto *button = new QPushButton(title, parent);
    workspace::name(button, title);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // The tooltip and the click handler both use the checked address, not the url passed in.
    button->setToolTip(safe->toString());
    button->setStyleSheet(u"text-align: right; color: palette(link); padding: 0;"_s);
    QFont small = button->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    button->setFont(small);
    // The handler holds its own copy of the address, since the local one is gone by the time of a
    // click.
    QObject::connect(button, &QPushButton::clicked, button, [address = *safe] { workspace::openLink(address); });
    return button;
}

QString yearText(std::optional<qint64> year)
{
    // Tests whether a year is present, not its value, so a stored 0 would show as "0".
    return year ? QString::number(*year) : QCoreApplication::translate("EntityViewParts", "Year unknown");
}

QLabel *yearLabel(std::optional<qint64> year, QWidget *parent)
{
    QLabel *label = workspace::plainLabel(yearText(year), parent);
    // The desktop fonts' default digits are tabular already.
    label->setObjectName(u"entity-year"_s);
    return label;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *label = workspace::secondaryLabel(text, parent);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void makeTitle(QLabel *label, qreal scale)
{
    QFont big = label->font();
    // Scales the current size: a 10 point label becomes 14 at the default 1.4, and a second call
    // would make it 19.6.
    big.setPointSizeF(big.pointSizeF() * scale);
    big.setBold(true);
    label->setFont(big);
}

} // namespace sleevebox::EntityViewParts
