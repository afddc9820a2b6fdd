#pragma once

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QString>

namespace sleevebox {

// What the room a label's text takes follows: a text measured under one
// sizing measures the same under an equal one.
struct LabelSizing {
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
    QSize minimum;
    bool operator==(const LabelSizing &) const = default;

    static LabelSizing of(const QLabel &label)
    {
        return { label.text(), label.font(), int(label.alignment()), label.indent(), label.margin(), label.frameWidth(),
            int(label.textFormat()), int(label.textInteractionFlags()), label.wordWrap(), label.contentsMargins(),
            label.minimumSize() };
    }
};

// What a sizing does not hold, after which a label measures again: the
// style's and the screen's metrics.
inline bool staleLabelMeasures(const QEvent &event)
{
    switch (event.type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::ScreenChangeInternal:
    case QEvent::Polish:
        return true;
    default:
        return false;
    }
}

} // namespace sleevebox
