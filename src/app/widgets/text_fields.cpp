/*
 * Three single-line inputs that keep their text in step with a value held elsewhere, each with its
 * own moment of handing it over. The search field reports a change at once and remembers the last
 * text both sides agreed on, so updates from outside don't echo back. The commit field holds a
 * draft against a baseline and writes it when editing ends, using an application-wide event filter
 * while it has the focus. The barcode field mirrors its line edit and the scanner input in both
 * directions, and leaves submitting to a callback.
 */
#include "app/widgets/text_fields.h"

#include "app/model/scanner_input.h"
#include "app/widgets/symbol_icons.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

namespace sleevebox {

using namespace Qt::StringLiterals;

CollectionSearchField::CollectionSearchField(const QString &placeholder, QWidget *parent)
    : QLineEdit(parent)
{
    // The style's clear button in the same place, shown at once: Qt's own
    // fades in over ten frames, each repainting the whole field, on the first
    // letter of every search.
    m_clear = addAction(clearIcon(), QLineEdit::TrailingPosition);
    m_clear->setObjectName(u"search-clear"_s);
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, this, [this] {
        if (text().isEmpty())
            return;
        // clear() already leads to edited() through textChanged, but Qt sends textEdited just for
        // typing and the like, so it is emitted by hand for listeners that wait for it.
        clear();
        Q_EMIT textEdited(QString());
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPlaceholder(placeholder);
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        if (text == m_bound)
            return;
        // Stored before the signal: when "ab" is typed and the listener answers with
        // setBoundText("ab"), both comparisons there match and nothing more happens.
        m_bound = text;
        Q_EMIT edited(text);
    });
}

QIcon CollectionSearchField::clearIcon() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->standardIcon(QStyle::SP_LineEditClearButton, &option, this);
}

void CollectionSearchField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    // m_clear is still null until addAction() in the constructor has returned.
    if (m_clear && (event->type() == QEvent::StyleChange || event->type() == QEvent::LayoutDirectionChange))
        m_clear->setIcon(clearIcon());
}

void CollectionSearchField::setPlaceholder(const QString &placeholder)
{
    setPlaceholderText(placeholder);
    setAccessibleName(placeholder);
}

void CollectionSearchField::keyPressEvent(QKeyEvent *event)
{
    // The keypad's Enter carries KeypadModifier, so it has to pass here too. With Shift, Ctrl or
    // Alt held, the keys keep their line edit meaning.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Escape:
            if (text().isEmpty())
                break;
            clear();
            return;
        case Qt::Key_Down:
            Q_EMIT resultsRequested();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Still the line edit's Return: a dialog's default button hears it too.
            QLineEdit::keyPressEvent(event);
            Q_EMIT resultsRequested();
            return;
        default:
            break;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void CollectionSearchField::setBoundText(const QString &text)
{
    // Set first, so that the textChanged raised by setText() finds the text equal to m_bound and
    // does not emit edited() for a change the user didn't make.
    m_bound = text;
    if (this->text() != text)
        setText(text);
}

// --- CommitTextField ---------------------------------------------------------

CommitTextField::CommitTextField(const QString &title, Read read, Write write, QWidget *parent)
    : QLineEdit(parent)
    , m_read(std::move(read))
    , m_write(std::move(write))
{
    setPlaceholderText(title);
    setAccessibleName(title);
    m_baseline = m_read();
    setText(m_baseline);
    connect(this, &QLineEdit::returnPressed, this, &CommitTextField::commit);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            commit();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CommitTextField::commit);
}

CommitTextField::~CommitTextField()
{
    setMonitoring(false);
}

// Writes the draft, then takes back whatever the binding now holds as both text and new baseline.
// With a binding that trims, a draft of " Foo " is written as typed, read back as "Foo" and shown
// so, and the field counts as unedited again. Several triggers may call this in a row, since an
// unchanged text returns at once.
void CommitTextField::commit()
{
    // A write that disables the window takes the focus from this field: that
    // commit, inside this one, has nothing more to write.
    if (m_committing || text() == m_baseline)
        return;
    {
        m_committing = true;
        // The guard resets the flag even if the write throws; otherwise the field would never
        // commit again.
        const auto done = qScopeGuard([this] { m_committing = false; });
        m_write(text());
    }
    // A binding that adjusts or refuses the value is shown as stored.
    setText(m_read());
    m_baseline = m_read();
}

void CommitTextField::boundTextChanged()
{
    // During a commit's own write the baseline is still the old one, so a change notice arriving
    // then is ignored here and commit() reads the value itself afterwards.
    if (text() != m_baseline)
        return;
    m_baseline = m_read();
    setText(m_baseline);
}

void CommitTextField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    setMonitoring(true);
}

void CommitTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    setMonitoring(false);
    commit();
}

// Hiding ends the editing as focus loss does. If the focus went first, that commit has already
// brought text and baseline together and this one does nothing.
void CommitTextField::hideEvent(QHideEvent *event)
{
    QLineEdit::hideEvent(event);
    setMonitoring(false);
    commit();
}

// The filter sits on the application, so it sees the events of every widget; it is therefore
// installed just while the field has the focus. The flag makes repeated calls harmless.
void CommitTextField::setMonitoring(bool active)
{
    if (active == m_monitoring)
        return;
    m_monitoring = active;
    if (active)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool CommitTextField::eventFilter(QObject *watched, QEvent *event)
{
    // A click elsewhere in this field's window ends the editing; the click
    // itself goes on to do what it would have done.
    if (m_monitoring && (event->type() == QEvent::MouseButtonPress) && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool leftOrRight = mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton;
        // Popups such as the field's context menu are windows of their own, so clicks in them
        // don't end the editing.
        if (leftOrRight && target->window() == window()) {
            // The event's local position belongs to the clicked widget, hence the way through
            // global coordinates. A press on a child inside the field still counts as in the
            // field. Otherwise clearFocus() runs focusOutEvent() and its commit before the clicked
            // widget gets the press.
            const QPoint inField = mapFromGlobal(mouse->globalPosition().toPoint());
            if (!rect().contains(inField))
                clearFocus();
        }
    }
    return QLineEdit::eventFilter(watched, event);
}

// --- ScannerBarcodeField -------------------------------------------------------

ScannerBarcodeField::ScannerBarcodeField(
    ScannerInput &input, bool showSubmit, std::function<void()> submit, QWidget *parent)
    : QWidget(parent)
    , m_input(&input)
    , m_onSubmit(std::move(submit))
{
    setObjectName(u"scanner-barcode-field"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(u"scanner-barcode-entry"_s);
    m_edit->setPlaceholderText(tr("Scan barcode"));
    m_edit->setAccessibleName(tr("Scan barcode"));
    m_edit->setText(input.text());
    row->addWidget(m_edit, 1);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The comparison here and the one in the opposite connection stop the two texts from
        // setting each other in a loop. m_input is a QPointer and turns null if the input is
        // destroyed before this widget.
        if (m_input && m_input->text() != text)
            m_input->setText(text);
    });
    connect(&input, &ScannerInput::textChanged, this, [this](const QString &text) {
        if (m_edit->text() != text)
            m_edit->setText(text);
        refreshSubmit();
    });
    // Return submits whatever the text holds; the owner validates the code.
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { m_onSubmit(); });

    if (showSubmit) {
        m_submit = new QToolButton(this);
        m_submit->setObjectName(u"scanner-barcode-submit"_s);
        m_submit->setIcon(symbolIcon(u"arrow.turn.down.left"));
        m_submit->setToolTip(tr("Look up scanned barcode"));
        m_submit->setAccessibleName(tr("Look up scanned barcode"));
        m_submit->setAutoRaise(true);
        row->addWidget(m_submit);
        connect(m_submit, &QToolButton::clicked, this, [this] { m_onSubmit(); });
    }
    // The input may hold text already, and it was copied before the connections existed, so no
    // signal has set the button's state yet.
    refreshSubmit();
}

void ScannerBarcodeField::refreshSubmit()
{
    // m_submit stays null without showSubmit. A text of blanks alone disables the button, though
    // Return still submits it.
    if (m_submit)
        m_submit->setEnabled(m_input && !m_input->text().trimmed().isEmpty());
}

} // namespace sleevebox
