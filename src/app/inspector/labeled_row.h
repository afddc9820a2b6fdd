#pragma once

#include "app/widgets/measured_label.h"

#include <QWidget>

namespace sleevebox {

// One labelled row of the inspector and the edit form: the label, small and
// secondary, in an 88-point column that wraps long labels, then the content
// over the remaining width.
class LabeledRow : public QWidget {
    Q_OBJECT

public:
    LabeledRow(const QString &label, QWidget *content, QWidget *parent = nullptr);
    MeasuredLabel *label() const { return m_label; }
    QWidget *content() const { return m_content; }

private:
    MeasuredLabel *m_label;
    QWidget *m_content;
};

} // namespace sleevebox
