#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProxyStyle>

#include "app/widgets/kept_paint.h"

namespace sleevebox {

// Whether `style`, under any proxies over it, is Fusion.
bool isFusionStyle(const QStyle *style);

// `option`'s state, as an active window's where its palette's inactive colours
// are the active ones: the style then draws both alike, so what is kept of an
// inactive window's paint (the style's own images included) serves its first
// paint once active.
QStyle::State activeAlike(const QStyleOption &option);

// The application's style, with a field's panel (its base and Fusion's
// antialiased rounded frame, which costs more than the field's text) drawn
// from an image kept for its size, look and the few pixels under its rounded
// corners: a page shown again repaints every field of it. The image holds
// only opaque pixels, drawn by the style over the same pixels the field is
// drawn over, and transparent ones the style leaves as they are, so it comes
// out bit for bit as the style's own drawing; any other panel, and any panel
// drawn onto anything but an opaque image at whole device pixels, is drawn by
// the style itself. Texts (of labels, buttons, tool buttons, headers) are
// copied back as they were drawn over the very same pixels before.
class LineEditFrameStyle : public QProxyStyle {
public:
    // Over `base` (Fusion when none is given), which it owns.
    explicit LineEditFrameStyle(QStyle *base = nullptr);
    // Puts it over the application's style once, where that style is Fusion.
    static void installOnApplication();

    void drawPrimitive(
        PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override;
    void drawControl(
        ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget) const override;
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
        const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;

private:
    void drawPanel(
        PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const;

    struct Look {
        QSize size;
        quint32 state = 0;
        qint64 palette = 0;
        int lineWidth = 0;
        int midLineWidth = 0;
        int direction = 0;
        bool operator==(const Look &) const = default;
    };
    static size_t hashOf(const Look &look, size_t seed) noexcept
    {
        return qHashMulti(seed, look.size.width(), look.size.height(), look.state, look.palette, look.lineWidth,
            look.midLineWidth, look.direction);
    }
    friend size_t qHash(const Look &look, size_t seed) noexcept { return hashOf(look, seed); }
    // The pixels a panel of one look blends with what lies under it.
    struct Shape {
        bool kept = false;
        QList<QPoint> blended;
    };
    struct Drawn {
        Look look;
        QList<quint32> under;
        bool operator==(const Drawn &) const = default;
    };
    friend size_t qHash(const Drawn &drawn, size_t seed) noexcept
    {
        return qHashRange(drawn.under.cbegin(), drawn.under.cend(), hashOf(drawn.look, seed));
    }
    const Shape &shapeOf(const Look &look, const QStyleOption &option, const QWidget *widget) const;

    mutable QHash<Look, Shape> m_shapes;
    // A null image: that panel is drawn by the style.
    mutable QHash<Drawn, QImage> m_panels;
    // What a text's drawing reads besides the painter.
    struct Text {
        QRect rect;
        int flags = 0;
        qint64 palette = 0;
        int colorGroup = 0;
        bool enabled = true;
        QString text;
        int role = 0;
        bool operator==(const Text &) const = default;
        friend size_t qHash(const Text &text, size_t seed) noexcept
        {
            return qHashMulti(seed, text.rect.x(), text.rect.y(), text.rect.width(), text.rect.height(), text.flags,
                text.palette, text.text, text.role);
        }
    };
    mutable KeptPaints<Text> m_texts;
};

} // namespace sleevebox
