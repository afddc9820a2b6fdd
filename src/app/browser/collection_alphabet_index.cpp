#include "app/browser/collection_alphabet_index.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace sleevebox {

CollectionAlphabetIndex::CollectionAlphabetIndex(QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(u"collection-alphabet-index"_s);
    setAccessibleName(u"collection-alphabet-index"_s);
    setFixedHeight(34);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setBackgroundRole(QPalette::Window);
    m_row = new QWidget(this);
    m_layout = new QHBoxLayout(m_row);
    m_layout->setContentsMargins(12, 0, 12, 0);
    m_layout->setSpacing(2);
    m_layout->addStretch();
    m_layout->addStretch();
    setWidget(m_row);
}

QString CollectionAlphabetIndex::countText(qsizetype count)
{
    return QString::number(count) + u' ' + (count == 1 ? u"copy"_s : u"copies"_s);
}

void CollectionAlphabetIndex::setSections(const QList<ArtistAlphabetSection> &sections)
{
    QStringList letters;
    for (const ArtistAlphabetSection &section : sections)
        letters.append(section.letter);
    if (letters != m_letters) {
        // Other letters: the buttons are relabelled in section order, and only
        // those missing are made. Those left over are hidden for a longer list
        // to come, as switching between a grouped and an ungrouped list is.
        m_letters = letters;
        for (qsizetype i = 0; i < letters.size(); ++i) {
            if (i == m_buttons.size()) {
                auto *button = new QToolButton(m_row);
                button->setAutoRaise(true);
                button->setMinimumSize(28, 28);
                QFont font = button->font();
                font.setWeight(QFont::DemiBold);
                button->setFont(font);
                connect(button, &QToolButton::clicked, this, [this, i] {
                    if (i < m_sectionIDs.size())
                        Q_EMIT jump(m_sectionIDs.at(i));
                });
                m_layout->insertWidget(int(i) + 1, button);
                m_buttons.append(button);
            }
            QToolButton *button = m_buttons.at(i);
            if (button->text() != letters.at(i)) {
                button->setText(letters.at(i));
                button->setObjectName(u"alphabet-jump-"_s + letters.at(i));
            }
            if (button->isHidden())
                button->show();
        }
        for (qsizetype i = letters.size(); i < m_buttons.size(); ++i)
            m_buttons.at(i)->hide();
    }
    // The same letters (a copy added or taken away): the buttons stay and
    // only their counts and the sections' first copies follow.
    m_sectionIDs.clear();
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const ArtistAlphabetSection &section = sections.at(i);
        m_sectionIDs.append(section.id());
        // Set only when they change: each is an event for the button, and an
        // added copy changes one section's count.
        const QString count = countText(section.size());
        QToolButton *button = m_buttons.at(i);
        if (const QString tip = tr("%1: %2").arg(section.letter, count); button->toolTip() != tip) {
            button->setToolTip(tip);
            button->setAccessibleName(tr("Jump to %1, %2").arg(section.letter, count));
        }
    }
}

} // namespace sleevebox
