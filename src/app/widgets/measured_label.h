#pragma once

#include "app/widgets/label_sizing.h"

#include <QLabel>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <utility>

class QTextDocument;

namespace sleevebox {

// A wrapped label that answers a width it was asked before from memory:
// QLabel lays its text out anew each time it is asked its height for a width,
// and layouts ask the same widths many times over (a row's, a section's and
// the page's layouts, each for the minimum and the hint, and again whenever a
// status near it changes). The heights are forgotten when anything that
// sizes the text changes.
//
// A text drawn from a document (selectable or markup) is measured on a
// document of its own, laid out once for each width asked, as QLabel
// measures it: QLabel sets its own document to the width asked and back to
// its own again, a layout each, for every measure, and asks three widths for
// its two size hints.
class MeasuredLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
    ~MeasuredLabel() override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // How often the text was measured, for tests.
    int measurements() const { return m_measurements; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void forget() const;
    // Whether the text is drawn from a wrapped document, measured here.
    bool measuresDocument() const;
    // QLabel's size of its text for `width` (-1 for its own choice).
    QSize documentSize(int width) const;
    // Forgets what no longer holds; true when the sizing changed.
    bool follow() const;

    mutable LabelSizing m_sizing;
    mutable std::unique_ptr<QTextDocument> m_document;
    mutable std::optional<std::pair<QSize, QSize>> m_hints;
    // The last widths asked and their heights; a width of -1 is none.
    mutable std::array<std::pair<int, int>, 4> m_heights { { { -1, 0 }, { -1, 0 }, { -1, 0 }, { -1, 0 } } };
    mutable std::size_t m_next = 0;
    mutable int m_measurements = 0;
};

// A wrapped label of plain text.
QLabel *wrappedText(const QString &text, QWidget *parent);

} // namespace sleevebox
