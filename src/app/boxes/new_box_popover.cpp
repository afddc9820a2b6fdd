/*
 * A popup form that asks for the name and capacity of a new box. Each edit runs refresh(), which
 * shows or hides the capacity problem and enables Create only for a usable pair of values. The
 * popup creates nothing itself: it emits createRequested and stays open until the owner calls
 * created().
 */
#include "app/boxes/new_box_popover.h"

#include "app/widgets/field_problem.h"
#include "app/widgets/plain_label.h"
#include "core/library/saved_box.h"
#include "core/values/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

NewBoxPopover::NewBoxPopover(QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(u"new-box-popover"_s);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(300);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    QLabel *heading = plainLabel(tr("New Box"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    m_name = named(new QLineEdit(this), u"new-box-name"_s, tr("Name"));
    m_name->setPlaceholderText(tr("Name"));
    // Starts with a capacity, so usually only the name has to be typed.
    m_capacity = named(new QLineEdit(u"30"_s, this), u"new-box-capacity"_s, tr("Capacity (1-500)"));
    m_capacity->setPlaceholderText(tr("Capacity (1-500)"));
    m_capacityProblem = problemLine(u"new-box-capacity-problem"_s, this);
    column->addWidget(m_name);
    column->addWidget(m_capacity);
    column->addWidget(m_capacityProblem);
    auto *row = new QHBoxLayout;
    m_cancel = named(new QPushButton(tr("Cancel"), this), u"new-box-cancel"_s, tr("Cancel"));
    m_create = named(new QPushButton(tr("Create"), this), u"new-box-create"_s, tr("Create"));
    m_create->setDefault(true);
    row->addWidget(m_cancel);
    row->addStretch(1);
    row->addWidget(m_create);
    column->addLayout(row);
    connect(m_name, &QLineEdit::textChanged, this, &NewBoxPopover::refresh);
    connect(m_capacity, &QLineEdit::textChanged, this, &NewBoxPopover::refresh);
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::hide);
    // Checks both values again, because Return in a field gets here even while Create is disabled.
    // Invalid input is then ignored.
    const auto create = [this] {
        const auto capacity = SavedBoxCapacityEditor::value(m_capacity->text());
        if (capacity && !Text::isBlank(m_name->text()))
            Q_EMIT createRequested(m_name->text(), *capacity);
    };
    connect(m_create, &QPushButton::clicked, this, create);
    // The default button answers Return only inside a QDialog, and this is a QFrame, so both
    // fields are connected themselves.
    connect(m_name, &QLineEdit::returnPressed, this, create);
    connect(m_capacity, &QLineEdit::returnPressed, this, create);
    // Sets the first state, as no text has changed yet: the empty name leaves Create disabled.
    refresh();
}

void NewBoxPopover::refresh()
{
    const bool capacity = SavedBoxCapacityEditor::value(m_capacity->text()).has_value();
    showProblem(m_capacityProblem, capacity ? std::nullopt : std::optional(tr("Enter 1-500")));
    m_create->setEnabled(!Text::isBlank(m_name->text()) && capacity);
    // The problem line comes and goes, so the height has to follow.
    adjustSize();
}

void NewBoxPopover::popUp(QWidget *anchor)
{
    adjustSize();
    // Lines up the right edges just below the anchor: with the width of 300 and an anchor 100
    // wide, the popup starts 200 to the left of it. The size must be settled first, since width()
    // is used here.
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() - width(), anchor->height()));
    move(below);
    show();
    m_name->setFocus();
}

void NewBoxPopover::created()
{
    // Only the name is cleared, so the next box starts with the capacity last entered. Cancel just
    // hides the popup and keeps both texts.
    m_name->clear();
    hide();
}

} // namespace sleevebox
