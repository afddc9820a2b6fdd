#pragma once

#include "app/widgets/plain_label.h"

#include <optional>

namespace sleevebox {

// The line beside a field that says why its input is refused: red, in the
// caption size, hidden while there is nothing to say.
inline QLabel *problemLine(const QString &name, QWidget *parent)
{
    QLabel *line = named(failureLine(parent), name, QString());
    QFont caption = line->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.88);
    line->setFont(caption);
    return line;
}

inline void showProblem(QLabel *line, const std::optional<QString> &problem)
{
    line->setText(problem.value_or(QString()));
    line->setAccessibleName(line->text());
    line->setVisible(problem.has_value());
}

} // namespace sleevebox
