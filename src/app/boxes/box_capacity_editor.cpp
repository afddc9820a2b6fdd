/*
 * Offers a number field with an apply button and emits applied() for an accepted value that
 * differs from the current capacity. The button, the hint and commit() all judge the text through
 * SavedBoxCapacityEditor::value(). commit() leaves m_capacity alone; it changes when the owner
 * calls setCapacity().
 */
#include "app/boxes/box_capacity_editor.h"

#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "core/library/saved_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace sleevebox {

using namespace Qt::StringLiterals;

BoxCapacityEditor::BoxCapacityEditor(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(plainLabel(tr("Capacity"), this));
    m_field = named(new QLineEdit(this), u"box-capacity"_s, tr("Box capacity"));
    m_field->setToolTip(tr("1-500 copies"));
    m_field->setFixedWidth(80);
    QFont digits = m_field->font();
    digits.setFamily(u"monospace"_s);
    digits.setStyleHint(QFont::Monospace);
    m_field->setFont(digits);
    connect(m_field, &QLineEdit::textEdited, this, &BoxCapacityEditor::refresh);
    connect(m_field, &QLineEdit::returnPressed, this, &BoxCapacityEditor::commit);
    m_apply = named(new QPushButton(symbolIcon(u"checkmark"), QString(), this), u"box-capacity-apply"_s,
        tr("Apply capacity"));
    m_apply->setToolTip(tr("Apply capacity"));
    connect(m_apply, &QPushButton::clicked, this, &BoxCapacityEditor::commit);
    m_hint = named(plainLabel(tr("Enter 1-500"), this), u"box-capacity-hint"_s, tr("Enter 1-500"));
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_field);
    row->addWidget(m_apply);
    row->addWidget(m_hint);
    refresh();
}

void BoxCapacityEditor::setCapacity(qint64 capacity)
{
    // An unchanged capacity leaves half-typed text alone: with 100 set and 25 typed, another 100
    // does nothing. The check for empty text lets the first call fill the field even with 0, the
    // initial m_capacity.
    if (capacity == m_capacity && !m_field->text().isEmpty())
        return;
    m_capacity = capacity;
    m_field->setText(QString::number(capacity));
    // setText() does not emit textEdited, so the button and hint must be updated by hand.
    refresh();
}

void BoxCapacityEditor::refresh()
{
    const auto value = SavedBoxCapacityEditor::value(m_field->text());
    m_apply->setEnabled(value && *value != m_capacity);
    m_hint->setVisible(!value);
}

void BoxCapacityEditor::commit()
{
    // Enter in the field gets here even while the button is disabled, so the conditions are
    // checked again.
    const auto value = SavedBoxCapacityEditor::value(m_field->text());
    if (!value || *value == m_capacity)
        return;
    m_field->clearFocus();
    Q_EMIT applied(*value);
}

} // namespace sleevebox
