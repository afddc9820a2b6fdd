/*
 * Builds the sheet that turns a wanted entry into an owned copy and hands the answers to the
 * wantlist actions. The currency, location and two grades live in members that the menus write to,
 * while the price stays as text in its field until it is needed. Each change runs refresh, which
 * fills the menus again from those members and enables the add button only for a price that is
 * blank or readable. add relies on that button state as its check of the price.
 */
#include "app/wantlist/acquire_wanted_view.h"

#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/wantlist/wantlist_actions.h"
#include "app/widgets/field_problem.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/symbol_icons.h"
#include "core/values/text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace sleevebox {

AcquireWantedView::AcquireWantedView(AppModel &model, const WantedRelease &item, QWidget *parent)
    : WantlistSheet(model, u"acquire-wanted"_s, parent)
    , m_item(item)
    // The sheet starts from the model's defaults, not from the entry.
    , m_currency(model.defaultPaidCurrency())
    , m_location(model.defaultLocation())
{
    setFixedSize(560, 440);
    addTitle(u"checkmark.circle"_s, tr("Mark as Acquired"));

    auto *title = new QLabel(item.release.title(), content());
    title->setObjectName(u"acquire-wanted-release-title"_s);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    // Room for two wrapped lines and a little slack: with a line spacing of 18 the limit is 40
    // pixels, so a long title cannot push the form out of the fixed-size sheet.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    auto *artist = new QLabel(item.release.artist(), content());
    artist->setTextFormat(Qt::PlainText);
    artist->setForegroundRole(QPalette::PlaceholderText);
    stack()->addWidget(title);
    stack()->addWidget(artist);

    m_owned = new QLabel(tr("A related copy is already in your collection."), content());
    m_owned->setObjectName(u"acquire-wanted-owned"_s);
    m_owned->setStyleSheet(u"color: #c93400;"_s);
    // Worked out once, when the sheet opens. It only informs: the add button does not depend on
    // it.
    m_owned->setVisible(!m_model.wantlistActions().ownedMatches(item).isEmpty());
    stack()->addWidget(m_owned);

    auto *line = new QFrame(content());
    line->setFrameShape(QFrame::HLine);
    stack()->addWidget(line);

    QGridLayout *grid = makeGrid();
    int row = 0;
    // Each call takes the next grid row. The price problem below takes a row of its own under the
    // field, so Paid is row 0, its problem row 1 and Location row 2.
    const auto addRow = [&](const QString &label, QWidget *control) {
        auto *text = new QLabel(label, content());
        text->setTextFormat(Qt::PlainText);
        grid->addWidget(text, row, 0);
        grid->addWidget(control, row++, 1);
    };
    auto *priceRow = new QWidget(content());
    auto *priceLayout = new QHBoxLayout(priceRow);
    priceLayout->setContentsMargins(0, 0, 0, 0);
    m_amount = new QLineEdit(priceRow);
    m_amount->setObjectName(u"acquire-wanted-paid"_s);
    m_amount->setPlaceholderText(tr("Not set"));
    m_amount->setAccessibleName(tr("Actual price paid"));
    // refresh uses the menus and the add button, which do not exist yet, so no text may be set in
    // this field before the constructor's end.
    connect(m_amount, &QLineEdit::textChanged, this, &AcquireWantedView::refresh);
    m_currencyMenu = makeCurrencyMenu();
    priceLayout->addWidget(m_amount, 1);
    priceLayout->addWidget(m_currencyMenu);
    addRow(tr("Paid"), priceRow);
    m_amountProblem = problemLine(u"acquire-wanted-paid-problem"_s, content());
    grid->addWidget(m_amountProblem, row++, 1);
    const auto menu = [this](const QString &id) {
        auto *result = new FullWidthMenu(content());
        result->setObjectName(id);
        return result;
    };
    m_locationMenu = menu(u"acquire-wanted-location"_s);
    addRow(tr("Location"), m_locationMenu);
    m_conditionMenu = menu(u"acquire-wanted-condition"_s);
    addRow(tr("Media condition"), m_conditionMenu);
    m_sleeveMenu = menu(u"acquire-wanted-sleeve"_s);
    addRow(tr("Sleeve condition"), m_sleeveMenu);
    stack()->addLayout(grid);

    stack()->addWidget(makeErrorLabel());
    stack()->addStretch(1);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(tr("Cancel"), content());
    cancel->setObjectName(u"acquire-wanted-cancel"_s);
    // A push button in a dialog is an auto-default one; turned off here so that Return with Cancel
    // focused does not cancel the sheet.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &AcquireWantedView::reject);
    m_add = new QPushButton(tr("Add Owned Copy"), content());
    m_add->setObjectName(u"acquire-wanted-add"_s);
    m_add->setDefault(true);
    markProminent(m_add);
    connect(m_add, &QPushButton::clicked, this, &AcquireWantedView::add);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_add);
    stack()->addLayout(buttons);
    // Last, once all controls exist: it fills the menus for the first time and sets the add
    // button's state.
    refresh();
}

void AcquireWantedView::refresh()
{
    // Like the menus below, a choice is stored in its member first and refresh then runs again, so
    // that the menu shows what was picked.
    updateCurrencyMenu(m_currencyMenu, m_currency, [this](const QString &code) {
        m_currency = code;
        refresh();
    });
    // None stands for an empty location, the same value m_location holds when nothing is set.
    QList<MenuField<QString>::Option> locations { { tr("None"), QString() } };
    for (const QString &name : m_model.browse().locationChoices(m_location))
        locations.append({ name, name });
    MenuField<QString>(m_locationMenu)
        .update(tr("Location"), m_location.isEmpty() ? tr("None") : m_location, m_location, locations,
            [this](const QString &name) {
                m_location = name;
                refresh();
            });
    // One list of grades serves both condition menus; only the member each one writes to differs.
    QList<MenuField<MediaCondition>::Option> grades;
    for (MediaCondition grade : allMediaConditions)
        grades.append({ toString(grade), grade });
    MenuField<MediaCondition>(m_conditionMenu)
        .update(tr("Media condition"), toString(m_condition), m_condition, grades, [this](const MediaCondition &grade) {
            m_condition = grade;
            refresh();
        });
    MenuField<MediaCondition>(m_sleeveMenu)
        .update(tr("Sleeve condition"), toString(m_sleeve), m_sleeve, grades, [this](const MediaCondition &grade) {
            m_sleeve = grade;
            refresh();
        });
    const QString amount = m_amount->text();
    // Blank is tested apart from the reading because it is a valid answer, no price given, and not
    // a price that failed to parse. Text that is neither blank nor readable shows the problem line
    // and disables the button.
    const bool readable = Text::isBlank(amount) || WantedRelease::amount(amount).has_value();
    showProblem(m_amountProblem,
        readable ? std::nullopt : std::optional(tr("Enter a price using digits and a decimal point or comma.")));
    m_add->setEnabled(readable);
}

void AcquireWantedView::add()
{
    // add is public and can be called without a click, so it checks the button's state itself. It
    // also does nothing while the model is preparing another record change.
    if (!m_add->isEnabled() || m_model.isPreparingRecordChange())
        return;
    // Read before the attempt and captured by value. After the check above, a missing value here
    // can only come from a blank field.
    const std::optional<Decimal> paid = WantedRelease::amount(m_amount->text());
    attempt(
        [this, paid](auto done) {
            m_model.wantlistActions().acquireWanted(m_item, paid, m_currency, m_location, m_condition, m_sleeve, done);
        },
        tr("The copy could not be added."));
}

} // namespace sleevebox
