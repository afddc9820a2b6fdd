#pragma once

#include "app/widgets/kept_paint.h"

#include <QGroupBox>

namespace sleevebox {

// A group box that copies its last paints of a part back (see KeptPaints)
// while its look and the pixels under that part stay: its antialiased
// rounded frame is drawn again under every part inside it that repaints (a
// field of another copy), and costs more than the part. A checkable or
// focused box paints itself as usual.
class KeptGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What the box's paint reads besides the painter.
    struct Look {
        QString title;
        QSize size;
        qreal ratio = 1;
        QFont font;
        qint64 palette = 0;
        int colorGroup = 0;
        int alignment = 0;
        int direction = 0;
        bool flat = false;
        bool enabled = false;
        const QStyle *style = nullptr;
        bool operator==(const Look &) const = default;
        friend size_t qHash(const Look &look, size_t seed) noexcept
        {
            return qHashMulti(seed, look.title, look.size.width(), look.size.height(), look.palette);
        }
    };
    // A few parts of the box (its fields' rows); a larger part is drawn afresh.
    static constexpr qsizetype largestPart = qsizetype(512) * 64 * 4;
    KeptPaints<Look> m_kept { largestPart * 4, 8, largestPart };
};

} // namespace sleevebox
