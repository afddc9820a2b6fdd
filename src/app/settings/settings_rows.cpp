#include "app/settings/settings_rows.h"

#include "app/widgets/inspector_widgets.h"
#include "app/widgets/measured_label.h"
#include "app/widgets/named.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sleevebox::SettingsRows {

using namespace Qt::StringLiterals;

QVBoxLayout *addSection(QVBoxLayout *page, const QString &title, QWidget *parent)
{
    auto *section = new QGroupBox(title, parent);
    section->setObjectName(u"section-"_s + title);
    page->addWidget(section);
    return new QVBoxLayout(section);
}

void addLabelledRow(QBoxLayout *column, const QString &label, QWidget *content)
{
    auto *row = new QHBoxLayout;
    row->addWidget(InspectorWidgets::plainLabel(label, content->parentWidget()));
    row->addStretch(1);
    row->addWidget(content);
    column->addLayout(row);
}

void addMenuRow(QBoxLayout *column, const QString &label, const QString &id, QWidget *menu, QWidget *parent)
{
    named(menu, id, label);
    menu->setParent(parent);
    // The menu ignores its size hint; a fixed policy keeps it whole within the row.
    menu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    menu->setFixedWidth(240);
    addLabelledRow(column, label, menu);
}

QLabel *addCaption(QBoxLayout *column, const QString &text, QWidget *parent)
{
    // Measured once: a pane lays out again whenever a status in it changes.
    auto *caption = new MeasuredLabel(text, parent);
    caption->setTextFormat(Qt::PlainText);
    InspectorWidgets::makeCaption(caption);
    caption->setWordWrap(true);
    column->addWidget(caption);
    return caption;
}

} // namespace sleevebox::SettingsRows
