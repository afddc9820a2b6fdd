#pragma once

#include "app/widgets/label_sizing.h"

#include <QLabel>
#include <QRect>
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
//
// A plain text laid out line by line is measured as QLabel measures it, but
// laid out once on one line for every width it fits in: QLabel lays it out
// up to five times for its two hints (trying narrower widths for its own
// choice) and again for each height asked, where a caption of one line
// reads the same at all of them.
class MeasuredLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
    ~MeasuredLabel() override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // How often the text was laid out for its size, for tests.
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
    // Whether the text is plain, laid out line by line, measured here.
    bool measuresLines() const;
    // QLabel's size of its plain text for `width` (-1 for its own choice).
    QSize lineSize(int width) const;
    // QLabel's rectangle of its plain text laid out in `room`.
    QRect lineRect(int room, int flags) const;
    // The room QLabel leaves around its text: across and down.
    std::pair<int, int> extras(Qt::LayoutDirection direction, int flags) const;
    // Forgets what no longer holds; true when the sizing changed.
    bool follow() const;

    mutable LabelSizing m_sizing;
    mutable std::unique_ptr<QTextDocument> m_document;
    mutable std::optional<std::pair<QSize, QSize>> m_hints;
    // The plain text laid out on one line, if it breaks only where a line
    // is too narrow for it; how far past it a width must reach to hold it
    // (its glyphs' overhang); and whether it breaks nowhere.
    struct Line {
        std::optional<QRect> rect;
        int reach = 0;
        bool unbreakable = false;
    };
    mutable std::optional<Line> m_line;
    // The last widths asked and their heights; a width of -1 is none.
    mutable std::array<std::pair<int, int>, 4> m_heights { { { -1, 0 }, { -1, 0 }, { -1, 0 }, { -1, 0 } } };
    mutable std::size_t m_next = 0;
    mutable int m_measurements = 0;
};

// A wrapped label of plain text.
QLabel *wrappedText(const QString &text, QWidget *parent);

} // namespace sleevebox
