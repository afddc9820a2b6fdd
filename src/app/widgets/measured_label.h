#pragma once

#include "app/widgets/label_sizing.h"

#include <QLabel>
#include <QString>

#include <array>
#include <utility>

namespace sleevebox {

// A wrapped label that answers a width it was asked before from memory:
// QLabel lays its text out anew each time it is asked its height for a width,
// and layouts ask the same widths many times over (a row's, a section's and
// the page's layouts, each for the minimum and the hint, and again whenever a
// status near it changes). The heights are forgotten when anything that
// sizes the text changes.
class MeasuredLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override;
    // How often the text was measured, for tests.
    int measurements() const { return m_measurements; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void forget() const;

    mutable LabelSizing m_sizing;
    // The last widths asked and their heights; a width of -1 is none.
    mutable std::array<std::pair<int, int>, 4> m_heights { { { -1, 0 }, { -1, 0 }, { -1, 0 }, { -1, 0 } } };
    mutable std::size_t m_next = 0;
    mutable int m_measurements = 0;
};

// A wrapped label of plain text.
QLabel *wrappedText(const QString &text, QWidget *parent);

} // namespace sleevebox
