#pragma once

#include <QFont>
#include <QObject>
#include <QPalette>
#include <QRect>
#include <QString>

#include "app/widgets/kept_paint.h"

#include <optional>

class QLabel;
class QPainter;
class QStyle;

namespace sleevebox {

// Keeps a plain-text label's last paint with the pixels it was drawn over and
// copies it back while nothing its look depends on changed and the same
// pixels lie under it: a page shown again copies its figures instead of
// laying out and shaping their text anew, bit for bit as the label's own
// paint (see KeptPaints). Disabled labels, labels not centred in height or
// centred in width, with a frame, margins or an indent, a pixmap, markup,
// selectable text, a buddy, a style sheet or a paint of their own paint
// themselves as usual.
class LabelPaintCache : public QObject {
    Q_OBJECT

public:
    // Owned by the label; a label that has one keeps it.
    static void install(QLabel *label);
    // Every label below `root` (its own children made later included once
    // this is called again).
    static void installUnder(QWidget *root);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit LabelPaintCache(QLabel *label);

    // What a plain-text label's paint reads.
    struct Look {
        QString text;
        QSize size;
        qreal ratio = 1;
        QFont font;
        qint64 palette = 0;
        int colorGroup = 0;
        int role = 0;
        int alignment = 0;
        int direction = 0;
        bool wordWrap = false;
        const QStyle *style = nullptr;
        bool operator==(const Look &) const = default;
        friend size_t qHash(const Look &look, size_t seed) noexcept
        {
            return qHashMulti(seed, look.text, look.size.width(), look.size.height(), look.palette, look.alignment);
        }
    };
    std::optional<Look> look() const;
    void draw(QPainter &painter, const Look &look) const;

    QLabel *m_label;
    KeptPaints<Look> m_kept;
};

} // namespace sleevebox
