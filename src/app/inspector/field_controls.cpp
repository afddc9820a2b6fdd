/*
 * Gives the draft-and-commit cycle of CommitField its concrete editors: single lines for text,
 * whole numbers, amounts and currency codes, and a multi-line one for notes. Each class turns the
 * stored value into editor text and, on commit, reads the draft back; a draft that cannot be read
 * returns a problem text and leaves the binding untouched. Constructors call follow() once editor
 * and binding exist, because it fills the editor at once. Destructors call detach(), which may
 * still write. The currency menu beside an amount stands outside this cycle and writes on choice.
 */
#include "app/inspector/field_controls.h"

#include "core/editing/field_text.h"
#include "core/values/currency_codes.h"

#include <QBoxLayout>
#include <QComboBox>
#include <algorithm>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace sleevebox {

namespace {

QString wholeNumberProblem()
{
    return QObject::tr("Enter a whole number, such as 1959, or leave the field empty.");
}

QString amountProblem()
{
    return QObject::tr("Enter an amount such as 12.50, or leave the field empty.");
}

QString currencyProblem()
{
    return QObject::tr("Enter a three-letter currency code such as EUR.");
}

} // namespace

// --- LineCommitField ------------------------------------------------------------

LineCommitField::LineCommitField(const QString &title, const QString &placeholder, QWidget *parent)
    : CommitField(parent)
    , m_edit(new QLineEdit(this))
{
    m_edit->setPlaceholderText(placeholder);
    m_edit->setAccessibleName(title);
    setEditor(m_edit);
    // textEdited reports typing but not setText(), so showing a stored value does not count as the
    // user starting an edit.
    connect(m_edit, &QLineEdit::textEdited, this, [this] { userEdited(); });
}

QString LineCommitField::editorText() const
{
    return m_edit->text();
}

void LineCommitField::setEditorText(const QString &text)
{
    m_edit->setText(text);
}

// --- TextCommitField ------------------------------------------------------------

TextCommitField::TextCommitField(const QString &title, FieldBinding<QString> binding, QWidget *parent)
    : LineCommitField(title, title, parent)
    , m_binding(std::move(binding))
{
    follow(m_binding.model, m_binding.moves);
}

TextCommitField::~TextCommitField()
{
    // The last commit needs this class's write() and m_binding. Once this destructor has finished,
    // both are gone and a pending draft could no longer be written.
    detach();
}

std::optional<QString> TextCommitField::write(const QUuid &id, const QString &draft)
{
    m_binding.set(id, draft);
    return std::nullopt;
}

// --- IntField -----------------------------------------------------------------------

IntField::IntField(const QString &title, FieldBinding<std::optional<qint64>> binding, QWidget *parent)
    : LineCommitField(title, title, parent)
    , m_binding(std::move(binding))
{
    follow(m_binding.model, m_binding.moves);
}

IntField::~IntField()
{
    detach();
}

QString IntField::storedText(const std::optional<QUuid> &id) const
{
    // This text is also the baseline that tells a pending edit from none, so retyping the number
    // exactly as shown writes nothing.
    return FieldText::integerText(m_binding.readAt(id));
}

std::optional<QString> IntField::write(const QUuid &id, const QString &draft)
{
    const auto entry = FieldText::wholeNumber(draft);
    if (!entry.valid)
        return wholeNumberProblem();
    m_binding.set(id, entry.value);
    return std::nullopt;
}

// --- DecimalField -------------------------------------------------------------------

DecimalField::DecimalField(
    const QString &title, FieldBinding<std::optional<Decimal>> binding, const QString &currency, QWidget *parent)
    : LineCommitField(title, QStringLiteral("0.00"), parent)
    , m_binding(std::move(binding))
{
    m_currencyText = new QLabel(currency, this);
    m_currencyText->setTextFormat(Qt::PlainText);
    m_currencyText->setFixedWidth(36);
    m_currencyText->setForegroundRole(QPalette::PlaceholderText);
    row()->addWidget(m_currencyText);
    follow(m_binding.model, m_binding.moves);
}

DecimalField::DecimalField(
    const QString &title, FieldBinding<std::optional<Decimal>> binding, FieldBinding<QString> currency, QWidget *parent)
    : LineCommitField(title, QStringLiteral("0.00"), parent)
    , m_binding(std::move(binding))
    , m_currency(std::move(currency))
{
    m_menu = new QComboBox(this);
    m_menu->setObjectName(QStringLiteral("currencyMenu"));
    m_menu->setAccessibleName(tr("Currency"));
    m_menu->setFixedWidth(86);
    QStringList codes = CurrencyCodes::common();
    std::sort(codes.begin(), codes.end());
    m_menu->addItems(codes);
    row()->addWidget(m_menu);
    // activated fires only for a choice by the user, so setCurrentIndex() in showCurrency() cannot
    // write back. The copy is looked up at the moment of choosing, and the closing showCurrency()
    // returns the menu to the stored code if nothing was written.
    connect(m_menu, &QComboBox::activated, this, [this](int index) {
        const std::optional<QUuid> id = m_currency->target();
        if (id && index >= 0)
            m_currency->set(*id, m_menu->itemText(index));
        showCurrency();
    });
    // The currency has its own binding, so it is followed separately from the amount. The menu
    // therefore keeps up even while an amount draft is pending and holds back the amount's
    // refresh.
    whenBindingsMayChange(m_currency->model, m_currency->moves, this, [this] { showCurrency(); });
    showCurrency();
    follow(m_binding.model, m_binding.moves);
}

DecimalField::~DecimalField()
{
    detach();
}

void DecimalField::setCurrencyText(const QString &currency)
{
    // Null when the field was built with a currency menu; the text is then ignored.
    if (m_currencyText)
        m_currencyText->setText(currency);
}

void DecimalField::showCurrency()
{
    // m_currency is filled only by the constructor that builds the menu, so this check also guards
    // the read below.
    if (!m_menu)
        return;
    // A code that is not among the common ones shows an empty menu value.
    m_menu->setCurrentIndex(m_menu->findText(m_currency->read()));
}

QString DecimalField::storedText(const std::optional<QUuid> &id) const
{
    return FieldText::amountText(m_binding.readAt(id));
}

std::optional<QString> DecimalField::write(const QUuid &id, const QString &draft)
{
    const auto entry = FieldText::amount(draft);
    if (!entry.valid)
        return amountProblem();
    m_binding.set(id, entry.value);
    return std::nullopt;
}

// --- CurrencyField ------------------------------------------------------------------

CurrencyField::CurrencyField(const QString &title, FieldBinding<QString> binding, QWidget *parent)
    : TextCommitField(title, std::move(binding), parent)
{
    editor()->setMaxLength(16);
}

CurrencyField::~CurrencyField()
{
    // Has to run here although the base destructor detaches too. By then write() would resolve to
    // TextCommitField's, which stores any draft without checking the code. The base's later call
    // returns at once.
    detach();
}

std::optional<QString> CurrencyField::write(const QUuid &id, const QString &draft)
{
    const auto entry = FieldText::currencyCode(draft);
    // Unlike amounts and whole numbers, a currency cannot be cleared: a readable entry without a
    // value is refused as well.
    if (!entry.valid || !entry.value)
        return currencyProblem();
    m_binding.set(id, *entry.value);
    return std::nullopt;
}

// --- NotesEditor --------------------------------------------------------------------

NotesEditor::NotesEditor(const QString &title, FieldBinding<QString> binding, QWidget *parent)
    : CommitField(parent)
    , m_binding(std::move(binding))
    , m_edit(new QPlainTextEdit(this))
{
    m_edit->setAccessibleName(title);
    // Tab moves on instead of entering a tab character, and losing the focus commits the notes.
    m_edit->setTabChangesFocus(true);
    setEditor(m_edit);
    // textChanged also fires for setPlainText(). userEdited() ignores that case because revert()
    // raises m_settingText around it.
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] { userEdited(); });
    follow(m_binding.model, m_binding.moves);
}

NotesEditor::~NotesEditor()
{
    detach();
}

QString NotesEditor::editorText() const
{
    return m_edit->toPlainText();
}

void NotesEditor::setEditorText(const QString &text)
{
    m_edit->setPlainText(text);
}

std::optional<QString> NotesEditor::write(const QUuid &id, const QString &draft)
{
    m_binding.set(id, draft);
    return std::nullopt;
}

bool NotesEditor::commitsOnReturn(const QKeyEvent *event) const
{
    // Plain Return stays with the editor and starts a new line; Ctrl+Return commits and confirms
    // an overwrite.
    return event->modifiers().testFlag(Qt::ControlModifier);
}

} // namespace sleevebox
