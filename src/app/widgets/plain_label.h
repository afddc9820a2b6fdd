#pragma once

#include "app/widgets/label_sizing.h"
#include "app/widgets/named.h"

#include <QLabel>
#include <QString>

#include <optional>

namespace sleevebox {

// A label whose unwrapped text is laid out once for both its size hints:
// QLabel lays it out three times over (the hint, the minimum's height and
// its width; a link's or a selectable text's document twice each time), and
// a page of labels shown the first time asks each once. The sizes are
// QLabel's own; wrapped text and pictures are QLabel's to size.
class PlainLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // How often the text was laid out for its size, for tests.
    int measurements() const { return m_measurements; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Content { line, document, markup, other };
    Content content() const;
    QSize lineSize(Content kind) const;

    mutable std::optional<LabelSizing> m_sizing;
    mutable QSize m_size;
    mutable int m_measurements = 0;
};

// A label that shows its text as text, never as markup.
inline QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new PlainLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Sets a label's text, laying out its ancestors again only when the new text
// takes other room than the old (a count going from 20,000 to 20,001 does
// not): the label keeps the fixed size of its text, never less than the
// minimum size it had before. For labels of one line shown at the size of
// their text.
void setTextInPlace(QLabel *label, const QString &text);

// The red, selectable line where a sheet shows the failure of its own
// action; hidden until there is one.
inline QLabel *failureLine(QWidget *parent)
{
    QLabel *line = plainLabel(QString(), parent);
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    line->setPalette(palette);
    line->hide();
    return line;
}

} // namespace sleevebox
