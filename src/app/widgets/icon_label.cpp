/*
 * Builds a row widget that takes over the caller's label: once reparented, the label is deleted
 * with the row.
 */
#include "app/widgets/icon_label.h"

#include "app/widgets/symbol_icons.h"

#include <QHBoxLayout>
#include <QLabel>

namespace sleevebox {

QWidget *withSymbol(const QString &symbol, QLabel *label, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = new QLabel(box);
    const QIcon themed = symbolIcon(symbol);
    // With a null icon the first label stays empty but keeps its place in the row.
    if (!themed.isNull())
        icon->setPixmap(themed.pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignTop);
    label->setParent(box);
    row->addWidget(label, 1);
    return box;
}

} // namespace sleevebox
