#pragma once

#include <QFont>
#include <QLabel>
#include <QList>
#include <QMargins>

#include <utility>

namespace sleevebox {

// A wrapped label whose text stays while the layouts around it run again:
// QLabel measures wrapped text by laying it out anew each time it is asked
// its height for a width; asked again for the same text, font, margins and
// one of the last few widths (a layout asks for its minimum and its actual
// width in turn), this one gives the height it measured.
class MeasuredLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override;
    // How often the text was measured, for tests.
    int measurements() const { return m_measurements; }

private:
    struct Measure {
        QString text;
        QFont font;
        QMargins margins;
        int alignment = 0;
        int margin = 0;
        int indent = 0;
        int format = 0;
        bool operator==(const Measure &) const = default;
    };
    static constexpr qsizetype widthsKept = 4;
    mutable Measure m_measured;
    // The heights measured for the measure, by width, the latest last.
    mutable QList<std::pair<int, int>> m_heights;
    mutable int m_measurements = 0;
};

} // namespace sleevebox
