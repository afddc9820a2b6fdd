#pragma once

#include "core/query/artist_alphabet_section.h"

#include <QList>
#include <QScrollArea>
#include <QUuid>

class QHBoxLayout;
class QToolButton;

namespace sleevebox {

// The A-Z index above a list grouped by letter: one button per section, in
// section order, that asks the host to jump to the section.
class CollectionAlphabetIndex : public QScrollArea {
    Q_OBJECT

public:
    explicit CollectionAlphabetIndex(QWidget *parent = nullptr);

    void setSections(const QList<ArtistAlphabetSection> &sections);

    // "copy" for one, "copies" otherwise, inserted as plain text.
    static QString countText(qsizetype count);

Q_SIGNALS:
    void jump(const QUuid &sectionID);

private:
    QWidget *m_row = nullptr;
    QHBoxLayout *m_layout = nullptr;
    QStringList m_letters; // of the buttons shown, to relabel them only on change
    QList<QToolButton *> m_buttons; // in section order, then hidden ones left over
    QList<QUuid> m_sectionIDs; // each button's section's first copy
};

} // namespace sleevebox
