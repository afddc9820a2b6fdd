#pragma once

#include "app/inspector/field_binding.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace sleevebox {

// The tags of a copy as chips, with a field that turns text before a comma
// into tags. Every write is "add these" or "take this off" applied to the tags
// as stored when it lands, so quick edits in a row never drop each other.
class TagEditor : public QWidget {
    Q_OBJECT

public:
    TagEditor(FieldBinding<QStringList> tags, QWidget *parent = nullptr);

    void setSuggestions(const QStringList &suggestions);
    // The suggestions whose key is not the key of a current tag, in their order.
    QStringList availableSuggestions() const;

    // Splits at commas and line breaks and adds the new pieces after the current tags.
    void add(const QString &text);
    // Takes off every tag with the key of `tag`.
    void remove(const QString &tag);

    QLineEdit *draftField() const { return m_draft; }
    QToolButton *addButton() const { return m_add; }
    QToolButton *suggestionButton() const { return m_suggest; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commitCompletedTags(const QString &text);
    void submit();
    void refresh();
    void layOutChips();
    void showTagOnChip(qsizetype i);
    void updateButtons();

    // A chip is kept while the copy shown changes, and only its tag is
    // written again: making chips is most of showing another copy's tags. A
    // copy with fewer tags hides the chips it does not need, for the next.
    struct Chip {
        QFrame *frame = nullptr;
        QLabel *text = nullptr;
        QToolButton *close = nullptr;
        QString tag;
        int textRoom = 0; // the width the tag was cut to
    };

    FieldBinding<QStringList> m_tags;
    QStringList m_suggestions;
    QStringList m_suggestionKeys; // TagNormalizer::key of each suggestion
    QStringList m_shown;
    QLineEdit *m_draft;
    QToolButton *m_add;
    QToolButton *m_suggest;
    QWidget *m_chips;
    QGridLayout *m_grid;
    std::vector<Chip> m_chipList; // chip i shows m_shown[i] while i < m_placed
    qsizetype m_placed = -1; // the chips in the grid
    int m_columns = 0;
};

} // namespace sleevebox
