#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace sleevebox::workspace {

// The identifier a test or assistive tool finds a control by.
inline void name(QWidget *widget, const QString &identifier)
{
    widget->setObjectName(identifier);
    widget->setAccessibleName(identifier);
}

// Plain text (service and user text never renders as markup).
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);
// A label in the palette's secondary text colour.
QLabel *secondaryLabel(const QString &text, QWidget *parent = nullptr);
// A flat button showing a symbol, with its help text and accessible name.
QToolButton *symbolButton(const QString &symbol, const QString &help, QWidget *parent = nullptr);
// A label in the palette's secondary colour with a warning symbol in front.
QWidget *banner(const QString &text, const QString &identifier, QWidget *parent = nullptr);
void setSecondary(QWidget *widget);
void setErrorColor(QLabel *label);
// Opens an outside address in the default browser.
void openLink(const QUrl &url);
// A hidden framed box with a busy bar, `text` and a Cancel button that calls
// `cancel`; shown over a view while it saves.
QFrame *savingOverlay(const QString &identifier, const QString &text, const QString &cancelIdentifier,
    const std::function<void()> &cancel, QWidget *parent);

} // namespace sleevebox::workspace

namespace sleevebox {
class AppModel;
class CoverView;
class RecordItem;
}

namespace sleevebox::workspace {

// The copy's cover (its own, else the provider's, else the placeholder)
// through the shared cache, square, with rounded corners.
CoverView *coverView(
    AppModel &model, const RecordItem &record, int side, int placeholderSize, qreal cornerRadius, QWidget *parent);

} // namespace sleevebox::workspace

class QLayout;
class QScrollArea;
class QVBoxLayout;

namespace sleevebox::workspace {

// A frameless scrolling list: `rows` is the column the caller fills.
QScrollArea *rowList(QWidget *parent, QVBoxLayout *&rows, int right, int spacing, int vertical = 0);

// Empties a layout of rebuilt rows. The rows go at once from the screen and
// are deleted later, as one of them may be running the click that rebuilt them.
void clearLayout(QLayout *layout);

// Rows that only ever arrive at the end of a list, put in blocks of 50, so a
// new row lays out its block and not every row. `rows` ends with a stretch.
class RowBlocks {
public:
    explicit RowBlocks(QVBoxLayout *rows)
        : m_rows(rows)
    { }
    void append(QWidget *row);
    // Empties the list (as clearLayout()), keeping its stretch.
    void clear();

private:
    QVBoxLayout *m_rows;
    QVBoxLayout *m_block = nullptr;
    int m_count = 0;
};

} // namespace sleevebox::workspace
