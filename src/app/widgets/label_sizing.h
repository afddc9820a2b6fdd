#pragma once

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMargins>
#include <QPaintEvent>
#include <QRegion>
#include <QSignalBlocker>
#include <QSize>
#include <QString>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>

#include <memory>
#include <optional>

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

// A document set up as the one a label draws its text from (markup, links,
// selectable text): the label's font, text and alignment, wrapped or not, with
// no margin. QLabel's own sizes come from measuring it.
inline std::unique_ptr<QTextDocument> labelDocument(const QLabel &label, bool rich, bool wrap)
{
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(label.font());
    if (rich)
        document->setHtml(label.text());
    else
        document->setPlainText(label.text());
    QTextOption option = document->defaultTextOption();
    option.setAlignment(QFlag(int(label.alignment()) | Qt::TextExpandTabs | (wrap ? Qt::TextWordWrap : 0)));
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    document->setDefaultTextOption(option);
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setMargin(0);
    document->rootFrame()->setFrameFormat(frame);
    return document;
}

// Whether a character is laid out in a line as on its own, so its own width
// adds up: the font's own Latin, Greek or Cyrillic characters, no marks,
// controls or scripts whose shaping joins characters or runs right to left.
inline bool laidOutAlone(const QFontMetrics &metrics, QChar c)
{
    const QChar::Category category = c.category();
    const bool mark = category <= QChar::Mark_Enclosing;
    const bool control = category >= QChar::Separator_Line && category <= QChar::Other_NotAssigned;
    return c.unicode() < 0x0530 && !mark && !control && metrics.inFont(c);
}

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

// Held over a paint of a label's whole rectangle. A label drawn from a text
// document (markup, links, selectable text) lays that document out in its
// paint after a new text or width, and the layout then asks for the whole
// label to be painted again: a second paint, on the next pass, of the pixels
// this one has just drawn. That request is left out; a paint of only part of
// the label lets it through.
class WholeLabelPaint {
public:
    WholeLabelPaint(QLabel &label, const QPaintEvent &event)
    {
        if (!QRegion(label.rect()).subtracted(event.region()).isEmpty())
            return;
        for (QObject *child : label.children()) {
            if (child->inherits("QWidgetTextControl")) {
                m_held.emplace(child);
                return;
            }
        }
    }

private:
    std::optional<QSignalBlocker> m_held;
};

} // namespace sleevebox
