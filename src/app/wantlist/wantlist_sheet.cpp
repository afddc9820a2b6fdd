/*
 * Builds the shared frame of a modal sheet and ties its closing to the outcome of a save. A
 * subclass fills the content stack with title, grid and error line, then hands its save to
 * attempt(), which accepts the dialog on success or fills the error line on a refusal. Meanwhile
 * the model's isPreparingRecordChange flag drives refreshSaving() and makes reject() refuse.
 * attempt() writes to the label that makeErrorLabel() creates, so that label must exist before a
 * save can fail.
 */
#include "app/wantlist/wantlist_sheet.h"

#include "app/model/app_model.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/save_overlay.h"
#include "app/widgets/symbol_icons.h"
#include "core/values/currency_codes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

WantlistSheet::WantlistSheet(AppModel &model, const QString &objectName, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    // The title, error line and currency menu read this name back to build their own: a sheet
    // named "x" gets "x-title", "x-error" and "x-currency".
    setObjectName(objectName);
    setWindowModality(Qt::WindowModal);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    m_stack = new QVBoxLayout(m_content);
    m_stack->setContentsMargins(24, 24, 24, 24);
    m_stack->setSpacing(16);
    // A child of the sheet and not of m_content, so disabling the content leaves it alone; it is
    // in no layout, so refreshSaving() and resizeEvent() must place it.
    m_overlay = new SaveOverlay(tr("Saving"), false, this);
    m_overlay->setObjectName(objectName + u"-saving"_s);
    m_overlay->hide();
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::isPreparingRecordChange)
            refreshSaving();
    });
}

void WantlistSheet::addTitle(const QString &symbol, const QString &title)
{
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(m_content);
    icon->setPixmap(symbolIcon(symbol).pixmap(22, 22));
    auto *label = new QLabel(title, m_content);
    label->setObjectName(objectName() + u"-title"_s);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);
    row->addWidget(icon);
    row->addWidget(label, 1);
    m_stack->addLayout(row);
    setWindowTitle(title);
}

QGridLayout *WantlistSheet::makeGrid()
{
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    grid->setColumnStretch(1, 1);
    return grid;
}

QLabel *WantlistSheet::makeErrorLabel()
{
    m_error = new QLabel(m_content);
    m_error->setObjectName(objectName() + u"-error"_s);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(u"color: #d70015;"_s);
    QFont font = m_error->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    m_error->setFont(font);
    m_error->hide();
    return m_error;
}

void WantlistSheet::attempt(const std::function<void(AppModel::Completion)> &save, const QString &fallback)
{
    // The answer may come after the sheet is deleted; the guarded pointer then reads null and the
    // answer is dropped.
    QPointer<WantlistSheet> self(this);
    save([self, fallback](const ChangeOutcome &outcome) {
        if (!self)
            return;
        if (outcome.saved) {
            self->accept();
            return;
        }
        // Only this save's own alert explains its failure; the app's alert
        // may meanwhile hold another change's.
        self->m_error->setText(outcome.failureMessage(fallback));
        self->m_error->setAccessibleName(self->m_error->text());
        self->m_error->show();
    });
}

FullWidthMenu *WantlistSheet::makeCurrencyMenu()
{
    auto *menu = new FullWidthMenu(m_content);
    menu->setObjectName(objectName() + u"-currency"_s);
    menu->setAccessibleName(tr("Currency"));
    menu->setFixedWidth(105);
    // A menu field otherwise takes what its row leaves; this one keeps its width.
    menu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return menu;
}

void WantlistSheet::updateCurrencyMenu(
    FullWidthMenu *menu, const QString &code, const std::function<void(const QString &)> &assign)
{
    QStringList codes = CurrencyCodes::common();
    std::sort(codes.begin(), codes.end());
    QList<MenuField<QString>::Option> options;
    options.reserve(codes.size());
    for (const QString &each : std::as_const(codes))
        options.append({ each, each });
    MenuField<QString>(menu).update(tr("Currency"), code, code, options, assign);
}

// In QDialog, Escape and closing the window both arrive here. accept() does not, so a successful
// save closes the sheet even if the flag is still set.
void WantlistSheet::reject()
{
    // Nothing closes the sheet while its change is being saved.
    if (m_model.isPreparingRecordChange())
        return;
    QDialog::reject();
}

void WantlistSheet::refreshSaving()
{
    const bool saving = m_model.isPreparingRecordChange();
    m_content->setEnabled(!saving);
    m_overlay->setVisible(saving);
    if (saving)
        m_overlay->place();
}

void WantlistSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A hidden overlay can wait: refreshSaving() places it whenever it shows it.
    if (m_overlay->isVisible())
        m_overlay->place();
}

} // namespace sleevebox
