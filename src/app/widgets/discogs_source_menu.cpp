/*
 * Formats original-currency totals and builds the button whose menu lists source links. The menu
 * starts empty and is filled from the callback on each opening, so it follows the data without the
 * button being rebuilt.
 */
#include "app/widgets/discogs_source_menu.h"

#include "core/currency/currency_format.h"

#include <QDesktopServices>
#include <QMenu>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace sleevebox {

QString originalAmountText(const Decimal &total, qsizetype count, const QString &code, const QString &unavailable)
{
    // Tested before the sum, so an empty set reads "Not set" whatever its total holds.
    if (count == 0)
        return u"Not set"_s;
    if (total.isNaN())
        return unavailable;
    return CurrencyFormat::amount(total, code);
}

QToolButton *discogsSourceMenu(const std::function<QList<InsightSourceLink>()> &links, const QString &accessibleName,
    const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(u"discogs-sources"_s);
    button->setText(QObject::tr("Data provided by Discogs"));
    button->setAccessibleName(accessibleName);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    QFont caption = button->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    button->setFont(caption);
    auto *menu = new QMenu(button);
    // The callback is copied into the connection and runs on every opening, so whatever it refers
    // to must live as long as the menu.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, links] {
        menu->clear();
        for (const InsightSourceLink &link : links()) {
            // A single ampersand would mark a shortcut key: "Rock & Pop" becomes "Rock && Pop" and
            // is shown with one.
            QAction *item = menu->addAction(QString(link.title).replace(u'&', u"&&"_s));
            item->setData(link.url);
            // The address vetted when the link was made, never the item's text.
            QObject::connect(item, &QAction::triggered, menu, [url = link.url] { QDesktopServices::openUrl(url); });
        }
    });
    button->setMenu(menu);
    return button;
}

} // namespace sleevebox
