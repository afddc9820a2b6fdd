/*
 * Lays out a label in a fixed column beside a content widget that takes the remaining width.
 */
#include "app/inspector/labeled_row.h"

#include <QHBoxLayout>

namespace sleevebox {

LabeledRow::LabeledRow(const QString &label, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_label(new MeasuredLabel(label, this))
    , m_content(content)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFixedWidth(88);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_label->font();
    small.setPointSizeF(small.pointSizeF() * 0.92);
    m_label->setFont(small);
    m_label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_label->setContentsMargins(0, 4, 0, 0);
    // Ties the label to the content for assistive tools and for a mnemonic in the label.
    m_label->setBuddy(content);
    row->addWidget(m_label, 0, Qt::AlignTop);
    // Whatever parent the content came with, the row owns it from here.
    content->setParent(this);
    row->addWidget(content, 1);
}

} // namespace sleevebox
