/*
 * Edits the tags of one copy through a field binding: typed text, the suggestion menu and the
 * chips' close buttons all end in add or remove, which hand the binding a change to apply rather
 * than a finished list. The binding's change notice leads back to refresh, which reads the tags
 * into m_shown and lays out chips and buttons from it. Tags are compared by their TagNormalizer
 * key, so suggestions and removals agree on what counts as the same tag. Chips are pooled in
 * m_chipList, and a resize of their container lays them out again.
 */
#include "app/inspector/tag_editor.h"

#include "app/widgets/symbol_icons.h"
#include "core/values/tag_normalizer.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sleevebox {

namespace {

// Line breaks count as commas, so a pasted list with one tag per line splits too. Empty pieces, as
// between a carriage return and its line feed, are left to the normalizer.
QStringList pieces(const QString &text)
{
    QString separated = text;
    separated.replace(u'\n', u',').replace(u'\r', u',').replace(QChar(0x2028), u',');
    return TagNormalizer::normalized(separated.split(u','));
}

QSet<QString> keysOf(const QStringList &tags)
{
    QSet<QString> keys;
    for (const QString &tag : tags)
        keys.insert(TagNormalizer::key(tag));
    return keys;
}

// Together with the spacing this makes 100 pixels per column when the columns are counted; the two
// maximums cap the chip and its text.
constexpr int minimumChipWidth = 94;
constexpr int chipSpacing = 6;
constexpr int maximumChipWidth = 180;
constexpr int maximumChipTextWidth = 140;
constexpr int chipMargin = 8;
constexpr int chipTextSpacing = 5;

} // namespace

TagEditor::TagEditor(FieldBinding<QStringList> tags, QWidget *parent)
    : QWidget(parent)
    , m_tags(std::move(tags))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *entry = new QHBoxLayout;
    entry->setSpacing(6);
    m_draft = new QLineEdit(this);
    m_draft->setObjectName(QStringLiteral("tagDraft"));
    m_draft->setPlaceholderText(tr("Add a tag"));
    m_draft->setAccessibleName(tr("Add a tag"));
    entry->addWidget(m_draft, 1);

    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("addTag"));
    m_add->setIcon(symbolIcon(QStringLiteral("plus")));
    m_add->setText(QStringLiteral("+"));
    m_add->setToolTip(tr("Add tag"));
    m_add->setAccessibleName(tr("Add tag"));
    entry->addWidget(m_add);

    m_suggest = new QToolButton(this);
    m_suggest->setObjectName(QStringLiteral("addExistingTag"));
    m_suggest->setIcon(symbolIcon(QStringLiteral("tag")));
    // Themes without a tag symbol still show what the button is for.
    m_suggest->setText(tr("Tags"));
    m_suggest->setToolButtonStyle(m_suggest->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    m_suggest->setToolTip(tr("Add an existing tag"));
    m_suggest->setAccessibleName(tr("Add an existing tag"));
    m_suggest->setPopupMode(QToolButton::InstantPopup);
    m_suggest->setMenu(new QMenu(m_suggest));
    entry->addWidget(m_suggest);
    column->addLayout(entry);

    m_chips = new QWidget(this);
    m_grid = new QGridLayout(m_chips);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(chipSpacing);
    m_grid->setVerticalSpacing(chipSpacing);
    // The chips take the editor's width and never widen it (a long tag is cut
    // to its column).
    m_chips->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_chips);
    m_chips->installEventFilter(this);

    // textEdited fires for typing but not for setText, so the rest that commitCompletedTags writes
    // back does not start it again. textChanged fires for both, so the add button follows the
    // field either way.
    connect(m_draft, &QLineEdit::textEdited, this, &TagEditor::commitCompletedTags);
    connect(m_draft, &QLineEdit::textChanged, this, &TagEditor::updateButtons);
    connect(m_draft, &QLineEdit::returnPressed, this, &TagEditor::submit);
    connect(m_add, &QToolButton::clicked, this, &TagEditor::submit);
    // Filled at each opening, so tags added or taken off since the last one count. The actions
    // hold their own copy of the suggestion because the list is a temporary.
    connect(m_suggest->menu(), &QMenu::aboutToShow, this, [this] {
        QMenu *menu = m_suggest->menu();
        menu->clear();
        for (const QString &suggestion : availableSuggestions())
            menu->addAction(suggestion, this, [this, suggestion] { add(suggestion); });
    });
    whenBindingsMayChange(m_tags.model, m_tags.moves, this, [this] { refresh(); });
    refresh();
}

void TagEditor::setSuggestions(const QStringList &suggestions)
{
    // Handed again on every refresh of the copy shown: keyed once per list.
    if (suggestions != m_suggestions || m_suggestionKeys.size() != suggestions.size()) {
        m_suggestions = suggestions;
        m_suggestionKeys.clear();
        m_suggestionKeys.reserve(suggestions.size());
        for (const QString &suggestion : suggestions)
            m_suggestionKeys.append(TagNormalizer::key(suggestion));
    }
    updateButtons();
}

QStringList TagEditor::availableSuggestions() const
{
    const QSet<QString> used = keysOf(m_shown);
    QStringList available;
    for (qsizetype i = 0; i < m_suggestions.size(); ++i) {
        if (!used.contains(m_suggestionKeys.at(i)))
            available.append(m_suggestions.at(i));
    }
    return available;
}

void TagEditor::add(const QString &text)
{
    const std::optional<QUuid> id = m_tags.target();
    if (!id)
        return;
    const QStringList added = pieces(text);
    // The lambda works on the tags it is handed, not on m_shown, and holds the pieces by value so
    // that it does not depend on this call's locals.
    m_tags.update(*id, [added](QStringList &tags) { tags = TagNormalizer::normalized(tags + added); });
}

void TagEditor::remove(const QString &tag)
{
    const std::optional<QUuid> id = m_tags.target();
    if (!id)
        return;
    // Taken before the update because `tag` may be the string inside a chip, which a refresh set
    // off by the write can overwrite.
    const QString key = TagNormalizer::key(tag);
    m_tags.update(*id, [key](QStringList &tags) {
        tags.removeIf([&](const QString &existing) { return TagNormalizer::key(existing) == key; });
    });
}

// For "jazz, soul, fu" this adds "jazz" and " soul" and leaves " fu" in the field; a comma at the
// end leaves the field empty. Text without a comma waits for submit.
void TagEditor::commitCompletedTags(const QString &text)
{
    if (!text.contains(u','))
        return;
    const QStringList parts = text.split(u',');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        add(parts.at(i));
    m_draft->setText(parts.last());
}

void TagEditor::submit()
{
    add(m_draft->text());
    m_draft->clear();
}

void TagEditor::refresh()
{
    const QStringList tags = m_tags.read();
    // m_columns is 0 until the first layout, so the first refresh goes through even for a copy
    // without tags, whose empty list equals the initial m_shown.
    if (tags == m_shown && m_columns > 0)
        return;
    m_shown = tags;
    layOutChips();
    updateButtons();
}

bool TagEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The chips' columns and cut tags follow the width they are given.
    if (watched == m_chips && event->type() == QEvent::Resize)
        layOutChips();
    return QWidget::eventFilter(watched, event);
}

void TagEditor::layOutChips()
{
    // The added spacing makes up for the last column having no gap after it: 294 pixels give 300 /
    // 100 = 3 columns, 293 give 2. A width too small for one chip still gives one column, which
    // keeps later divisions by the count valid.
    const int columns = std::max(1, (m_chips->width() + chipSpacing) / (minimumChipWidth + chipSpacing));
    const qsizetype count = m_shown.size();
    // While the grid keeps its shape, just the tags and their cut are redone. m_placed starts at
    // -1, so the first layout never ends here.
    if (columns == m_columns && count == m_placed) {
        for (qsizetype i = 0; i < count; ++i)
            showTagOnChip(i);
        return;
    }
    // Set before the chips are written, since showTagOnChip divides the width by it.
    m_columns = columns;
    // The chips leave the grid because a new column count moves their cells; those past the new
    // count stay in the list, hidden, for reuse.
    for (qsizetype i = 0; i < qsizetype(m_chipList.size()); ++i) {
        m_grid->removeWidget(m_chipList[size_t(i)].frame);
        if (i >= count)
            m_chipList[size_t(i)].frame->hide();
    }
    for (qsizetype i = 0; i < count; ++i) {
        // i rises by one, so a missing chip is the next to append and keeps its index from then
        // on.
        if (i == qsizetype(m_chipList.size())) {
            Chip chip;
            chip.frame = new QFrame(m_chips);
            chip.frame->setObjectName(QStringLiteral("tagChip"));
            chip.frame->setFixedHeight(26);
            chip.frame->setMaximumWidth(maximumChipWidth);
            chip.frame->setStyleSheet(
                QStringLiteral("#tagChip { background: rgba(128, 128, 128, 40); border-radius: 6px; }"));
            auto *row = new QHBoxLayout(chip.frame);
            row->setContentsMargins(chipMargin, 0, chipMargin, 0);
            row->setSpacing(chipTextSpacing);
            chip.text = new QLabel(chip.frame);
            chip.text->setTextFormat(Qt::PlainText);
            row->addWidget(chip.text, 1);
            chip.close = new QToolButton(chip.frame);
            chip.close->setAutoRaise(true);
            chip.close->setIcon(symbolIcon(QStringLiteral("xmark")));
            chip.close->setText(QStringLiteral("\u00d7"));
            // Holds the index rather than the tag, because the chip may show another tag by the
            // time it is clicked.
            connect(chip.close, &QToolButton::clicked, this, [this, i] {
                if (i < m_placed)
                    remove(m_chipList[size_t(i)].tag);
            });
            row->addWidget(chip.close);
            m_chipList.push_back(chip);
        }
        showTagOnChip(i);
        QFrame *frame = m_chipList[size_t(i)].frame;
        // Filled row by row: with 3 columns, chip 4 goes to row 1, column 1.
        m_grid->addWidget(frame, int(i / columns), int(i % columns));
        // Shown now rather than on the layout's next turn of the event loop,
        // so the inspector lays out once with the chips it shows.
        frame->show();
    }
    m_placed = count;
    m_chips->setVisible(!m_shown.isEmpty());
}

void TagEditor::showTagOnChip(qsizetype i)
{
    Chip &chip = m_chipList[size_t(i)];
    const QString &tag = m_shown.at(i);
    // A chip fits its column: a longer tag is cut shorter, so the chips never
    // ask for more than the editor's width.
    const int column = (m_chips->width() - (m_columns - 1) * chipSpacing) / m_columns;
    // A width of 300 in 3 columns gives (300 - 12) / 3 = 96 each; less 16 for margins, 5 for
    // spacing and, say, 20 for the button, 55 remain. The lower bound keeps a very narrow editor
    // from giving zero or less.
    const int room = std::clamp(std::min(column, maximumChipWidth) - 2 * chipMargin - chipTextSpacing
            - chip.close->sizeHint().width(),
        1, maximumChipTextWidth);
    // A new chip has textRoom 0 and room is at least 1, so it is not skipped.
    if (chip.tag == tag && chip.textRoom == room)
        return;
    // Compared before chip.tag is overwritten. When just the width changed, the tooltips still
    // hold, as they carry the whole tag.
    const bool sameTag = chip.tag == tag;
    chip.tag = tag;
    chip.textRoom = room;
    chip.text->setText(chip.text->fontMetrics().elidedText(tag, Qt::ElideRight, room));
    if (sameTag)
        return;
    chip.text->setToolTip(tag);
    chip.close->setToolTip(tr("Remove %1").arg(tag));
    chip.close->setAccessibleName(tr("Remove %1").arg(tag));
}

void TagEditor::updateButtons()
{
    // Splits the draft as add does, so the button is off when submitting would add nothing.
    m_add->setEnabled(!pieces(m_draft->text()).isEmpty());
    // Asked at each copy shown: whether one suggestion is left, not the list of them.
    const QSet<QString> used = keysOf(m_shown);
    m_suggest->setEnabled(std::any_of(m_suggestionKeys.cbegin(), m_suggestionKeys.cend(),
        [&](const QString &key) { return !used.contains(key); }));
}

} // namespace sleevebox
