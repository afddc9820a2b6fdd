#pragma once

#include <QScrollArea>

#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace sleevebox {

class EmptyStatePanel;

// A scrolling column of rows, each followed by a divider, built a page at a
// time as the user scrolls down, so a long log costs only what is seen. An
// empty list shows its empty state instead.
class ListeningRows : public QScrollArea {
    Q_OBJECT

public:
    using Build = std::function<QWidget *(qsizetype index, QWidget *parent)>;

    explicit ListeningRows(const QString &name, QWidget *parent = nullptr);

    void setEmptyState(const QString &symbol, const QString &title);
    // Replaces every row; `showEmpty` false keeps the empty state hidden.
    void present(qsizetype count, Build build, bool showEmpty = true);
    // Adds a line after the rows (none when empty).
    void setFooter(const QString &text);

    qsizetype count() const { return m_count; }
    qsizetype builtCount() const { return m_rows.size(); }
    // The row at `index`, building the rows up to it first.
    QWidget *row(qsizetype index);
    bool isEmptyStateShown() const;

private:
    void buildUpTo(qsizetype end);

    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    EmptyStatePanel *m_empty = nullptr;
    QLabel *m_footer = nullptr;
    QList<QWidget *> m_rows;
    qsizetype m_count = 0;
    Build m_build;
};

// An icon-only row button: its symbol, identifier, help text and the
// accessibility label (the help text when none).
QToolButton *listeningRowButton(const QString &symbol, const QString &name, const QString &help, QWidget *parent,
    const QString &label = {});

} // namespace sleevebox
