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
        // Other letters: the buttons are made anew, in section order.
        m_letters = letters;
        for (QToolButton *button : std::as_const(m_buttons)) {
            m_layout->removeWidget(button);
            delete button;
        }
        m_buttons.clear();
        for (qsizetype i = 0; i < sections.size(); ++i) {
            auto *button = new QToolButton(m_row);
            button->setText(sections.at(i).letter);
            button->setAutoRaise(true);
            button->setMinimumSize(28, 28);
            QFont font = button->font();
            font.setWeight(QFont::DemiBold);
            button->setFont(font);
            button->setObjectName(u"alphabet-jump-"_s + sections.at(i).letter);
            connect(button, &QToolButton::clicked, this, [this, i] { Q_EMIT jump(m_sectionIDs.at(i)); });
            m_layout->insertWidget(int(i) + 1, button);
            m_buttons.append(button);
        }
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
