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
        letters.append(section.letter + u':' + QString::number(section.size()) + u':'
            + section.id().toString(QUuid::WithoutBraces));
    if (letters == m_letters)
        return;
    m_letters = letters;
    while (m_layout->count() > 2) {
        QLayoutItem *item = m_layout->takeAt(1);
        delete item->widget();
        delete item;
    }
    int position = 1;
    for (const ArtistAlphabetSection &section : sections) {
        auto *button = new QToolButton(m_row);
        button->setText(section.letter);
        button->setAutoRaise(true);
        button->setMinimumSize(28, 28);
        QFont font = button->font();
        font.setWeight(QFont::DemiBold);
        button->setFont(font);
        const QString count = countText(section.size());
        button->setObjectName(u"alphabet-jump-"_s + section.letter);
        button->setToolTip(tr("%1: %2").arg(section.letter, count));
        button->setAccessibleName(tr("Jump to %1, %2").arg(section.letter, count));
        connect(button, &QToolButton::clicked, this, [this, id = section.id()] { Q_EMIT jump(id); });
        m_layout->insertWidget(position++, button);
    }
}

} // namespace sleevebox
