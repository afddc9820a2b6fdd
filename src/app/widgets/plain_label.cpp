#include "app/widgets/plain_label.h"

#include <QFontMetrics>
#include <QVariant>

namespace sleevebox {

namespace {

// The minimum size the label had before it took fixed sizes.
constexpr char floorProperty[] = "sleevebox.textInPlaceFloor";

} // namespace

void setTextInPlace(QLabel *label, const QString &text)
{
    if (label->text() == text)
        return;
    const bool fixed = label->minimumSize() == label->maximumSize();
    const bool oneLine = !text.contains(u'\n') && !label->text().contains(u'\n');
    if (fixed && oneLine && label->property(floorProperty).isValid()) {
        // A fixed size keeps the label's ancestors as they are.
        const QFontMetrics metrics(label->font());
        if (metrics.horizontalAdvance(label->text()) == metrics.horizontalAdvance(text)) {
            label->setText(text);
            return;
        }
    }
    if (!label->property(floorProperty).isValid())
        label->setProperty(floorProperty, label->minimumSize());
    // The size hint of a label is never less than its minimum size.
    label->setMinimumSize(label->property(floorProperty).toSize());
    label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    label->setText(text);
    label->setFixedSize(label->sizeHint());
}

} // namespace sleevebox
