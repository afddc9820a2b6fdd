/*
 * Builds the shared parts of a review sheet: the header row, the message strip and the footer. The
 * sheet keeps the state and pushes it in through the two setState() methods, which work out text,
 * visibility and enabled flags from their arguments alone, so a call never depends on an earlier
 * one. Clicks travel the other way, as signals or, for the header, through the returned button; a
 * click changes nothing in these widgets until the sheet calls setState() again.
 */
#include "app/reviews/review_sheet_parts.h"

#include "app/model/undo_manager.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/named.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/symbol_icons.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

QPushButton *addReviewHeader(
    QVBoxLayout *stack, QWidget *owner, const QString &title, QStringView symbol, const QString &doneName)
{
    // The layout has no parent yet: addLayout() below hands it to `stack`, while the widgets in it
    // belong to `owner`.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto *icon = new QLabel(owner);
    icon->setPixmap(symbolIcon(symbol).pixmap(22, 22));
    auto *label = new QLabel(title, owner);
    // QLabel guesses the format by default, so a title that looks like HTML would be rendered as
    // markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    label->setFont(font);
    auto *done = named(new QPushButton(QObject::tr("Done"), owner), doneName, QObject::tr("Done"));
    // Push buttons in a dialog are auto-default, so Return could otherwise press "Done".
    done->setAutoDefault(false);
    header->addWidget(icon);
    header->addWidget(label);
    header->addStretch(1);
    header->addWidget(done);
    stack->addLayout(header);
    stack->addWidget(horizontalDivider(owner));
    return done;
}

ReviewMessageStrip::ReviewMessageStrip(const QString &textName, const QString &retryName, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    auto *warning = new QLabel(this);
    warning->setPixmap(symbolIcon(u"exclamationmark.triangle").pixmap(16, 16));
    m_text = named(new QLabel(this), textName, QString());
    // Error messages can quote arbitrary text, which must not be read as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = m_text->palette();
    red.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
    m_text->setPalette(red);
    QFont callout = m_text->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    m_text->setFont(callout);
    m_retrySave = named(new QPushButton(tr("Retry Save"), this), retryName, tr("Retry Save"));
    m_retrySave->setAutoDefault(false);
    connect(m_retrySave, &QPushButton::clicked, this, &ReviewMessageStrip::retrySaveRequested);
    // Aligned to the top so that icon and button stay beside the first line when a long message
    // wraps.
    row->addWidget(warning, 0, Qt::AlignTop);
    row->addWidget(m_text, 1, Qt::AlignTop);
    row->addWidget(m_retrySave, 0, Qt::AlignTop);
}

void ReviewMessageStrip::setState(
    const std::optional<QString> &runnerError, const std::optional<QString> &applyError, bool hasJob, bool busy)
{
    // The runner's error wins: with both set, the apply error stays hidden until a call comes
    // without a runner error.
    const std::optional<QString> &message = runnerError ? runnerError : applyError;
    setVisible(message.has_value());
    m_text->setText(message.value_or(QString()));
    // Tied to the runner's error and not to `message`, so a failed apply alone shows the strip
    // without this button.
    m_retrySave->setVisible(runnerError.has_value() && hasJob);
    m_retrySave->setEnabled(!busy);
}

QString ReviewMessageStrip::text() const { return m_text->text(); }

ReviewFooter::ReviewFooter(const QString &applyText, const Names &names, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    m_undo = named(new QPushButton(symbolIcon(u"arrow.uturn.backward"), QString(), this), names.undo,
        tr("Undo collection change"));
    m_undo->setAutoDefault(false);
    connect(m_undo, &QPushButton::clicked, this, &ReviewFooter::undoRequested);
    m_newReview = named(new QPushButton(tr("New Review"), this), names.newReview, tr("New Review"));
    m_newReview->setAutoDefault(false);
    connect(m_newReview, &QPushButton::clicked, this, &ReviewFooter::newReviewRequested);
    m_count = named(new QLabel(this), names.count, QString());
    m_count->setForegroundRole(QPalette::PlaceholderText);
    m_count->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_apply = named(new QPushButton(applyText, this), names.apply, applyText);
    m_apply->setAutoDefault(false);
    markProminent(m_apply);
    connect(m_apply, &QPushButton::clicked, this, &ReviewFooter::applyRequested);
    row->addWidget(m_undo);
    row->addWidget(m_newReview);
    row->addStretch(1);
    row->addWidget(m_count);
    row->addWidget(m_apply);
}

void ReviewFooter::setState(
    const UndoManager &history, bool busy, bool hasJobOrError, const QString &count, bool canApply, bool applying)
{
    // Set on each call because the action name follows the history; the button itself shows just
    // an icon.
    m_undo->setToolTip(tr("Undo ") + history.undoActionName());
    m_undo->setEnabled(history.canUndo() && !busy && !applying);
    // Hidden when there is nothing to replace, but merely disabled while work is under way.
    m_newReview->setVisible(hasJobOrError);
    m_newReview->setEnabled(!busy && !applying);
    m_count->setText(count);
    m_apply->setEnabled(canApply && !busy && !applying);
}

} // namespace sleevebox
