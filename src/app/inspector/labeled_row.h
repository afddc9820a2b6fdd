#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QWidget>

namespace sleevebox {

// A row's name. Its text and width stay, yet every relayout of the row asks
// its height for the width again, and QLabel measures wrapped text by laying
// it out anew each time: asked again for the same text, font, margins and
// width, it gives the height it measured.
class RowLabel : public QLabel {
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
        int width = -1;
        bool operator==(const Measure &) const = default;
    };
    mutable Measure m_measured;
    mutable int m_height = -1;
    mutable int m_measurements = 0;
};

// One labelled row of the inspector and the edit form: the label, small and
// secondary, in an 88-point column that wraps long labels, then the content
// over the remaining width.
class LabeledRow : public QWidget {
    Q_OBJECT

public:
    LabeledRow(const QString &label, QWidget *content, QWidget *parent = nullptr);
    RowLabel *label() const { return m_label; }
    QWidget *content() const { return m_content; }

private:
    RowLabel *m_label;
    QWidget *m_content;
};

} // namespace sleevebox
