/*
 * Edits one photo's caption as a draft and hands the text to the owner's callbacks; it stores
 * nothing in the photo itself. Typing passes the text to the draft callback and refreshes the
 * button, while Return and the button both go to commit. After a save the owner calls setPhoto, so
 * that the button compares with the new stored caption.
 */
#include "app/covers/photo_caption_editor.h"

#include "app/widgets/symbol_icons.h"
#include "core/values/text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// With the limit of 2000, 1200 emoji of two units each make 2400 units and are counted, but pass
// as 1200 characters.
bool tooLong(const QString &text)
{
    // A caption never has more characters than UTF-16 units, so short texts skip the count.
    return text.size() > RecordPhoto::maximumCaptionCharacters
        && Text::characterCount(text) > RecordPhoto::maximumCaptionCharacters;
}

} // namespace

PhotoCaptionEditor::PhotoCaptionEditor(
    const RecordPhoto &photo, const QString &draft, DraftWrite writeDraft, Save save, QWidget *parent)
    : QWidget(parent)
    , m_photo(photo)
    , m_writeDraft(std::move(writeDraft))
    , m_saveAction(std::move(save))
    , m_field(new QLineEdit(this))
    , m_save(new QToolButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_field->setObjectName(u"photo-caption"_s);
    m_field->setAccessibleName(tr("Caption"));
    m_field->setPlaceholderText(tr("Side A, sleeve corner, matrix detail…"));
    m_field->setClearButtonEnabled(false);
    m_field->setText(draft);
    m_save->setIcon(symbolIcon(u"checkmark"));
    m_save->setToolTip(tr("Save caption"));
    m_save->setAccessibleName(tr("Save caption"));
    m_save->setObjectName(u"photo-caption-save"_s);
    row->addWidget(m_field, 1);
    row->addWidget(m_save);
    // textEdited fires for typing and not for setText, so setPhoto does not write the draft back.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_writeDraft(text);
        refresh();
    });
    connect(m_field, &QLineEdit::returnPressed, this, &PhotoCaptionEditor::commit);
    connect(m_save, &QToolButton::clicked, this, &PhotoCaptionEditor::commit);
    refresh();
}

void PhotoCaptionEditor::setPhoto(const RecordPhoto &photo, const QString &draft)
{
    m_photo = photo;
    // Setting equal text would still move the cursor to the end while the user types.
    if (m_field->text() != draft)
        m_field->setText(draft);
    refresh();
}

void PhotoCaptionEditor::commit()
{
    const QString text = m_field->text();
    // Return gets here even while the button is disabled, so the length is checked again.
    if (tooLong(text))
        return;
    m_saveAction(text);
}

void PhotoCaptionEditor::refresh()
{
    const QString text = m_field->text();
    m_save->setEnabled(text != m_photo.caption && !tooLong(text));
}

} // namespace sleevebox
