#pragma once

#include <QLabel>
#include <QMargins>
#include <QString>

#include <array>
#include <utility>

namespace sleevebox {

// A label of plain text that wraps. Layouts ask a wrapped label its height
// for the same width many times over (its row's, its section's and the
// page's layouts, each for the minimum and the hint), and a label lays its
// text out anew for each: this one answers a width it was asked before from
// memory while its text and all else that sizes it stay the same.
class WrappedLabel : public QLabel {
    Q_OBJECT

public:
    WrappedLabel(const QString &text, QWidget *parent);
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;

private:
    // What the height for a width follows.
    struct Sizing {
        QString text;
        QFont font;
        int alignment = 0;
        int indent = 0;
        int margin = 0;
        int frameWidth = 0;
        int format = 0;
        int interaction = 0;
        bool wrap = false;
        QMargins contents;
        bool operator==(const Sizing &) const = default;
    };
    Sizing sizing() const;
    void forget() const;

    mutable Sizing m_sizing;
    // The last widths asked and their heights; a width of -1 is none.
    mutable std::array<std::pair<int, int>, 4> m_heights;
    mutable std::size_t m_next = 0;
};

// A wrapped label of plain text.
inline QLabel *wrappedText(const QString &text, QWidget *parent)
{
    return new WrappedLabel(text, parent);
}

} // namespace sleevebox
