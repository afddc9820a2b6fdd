/*
 * Builds a window-modal dialog with a title, three tool buttons and a way out, and hands the pick
 * back as a string. A tool button goes through choose, which stores the action and accepts; the
 * way out rejects and leaves the action empty. Whether the sheet was offered is a flag in the
 * settings store, handled by static functions, so it can be checked without building a sheet.
 * Neither opening nor closing the sheet sets that flag; the caller has to do it through markShown.
 */
#include "app/shell/welcome_sheet.h"

#include "app/widgets/symbol_icons.h"
#include "core/base/settings_store.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

const QString WelcomeSheet::discogs = u"discogs"_s;
const QString WelcomeSheet::csv = u"csv"_s;
const QString WelcomeSheet::scan = u"scan"_s;
const QString WelcomeSheet::shownKey = u"zq8.sleevebox.welcomeShown"_s;

WelcomeSheet::WelcomeSheet(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"welcome-sheet"_s);
    setWindowTitle(tr("Your Collection"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(400);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(20);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *title = new QLabel(tr("Your Collection"), this);
    title->setObjectName(u"welcome-title"_s);
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    // Scaled from the label's own size, so the title follows the application font: 10 points
    // become 16.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    stack->addWidget(title);

    // Appends the button to the column, so the order of the calls below is the order on screen,
    // and returns it for connecting.
    const auto button = [this, stack](const QString &title, QStringView symbol, const QString &name) {
        auto *button = new QPushButton(symbolIcon(symbol), title, this);
        button->setObjectName(name);
        button->setAccessibleName(title);
        // Return in the sheet must not pick a tool the user did not point at.
        button->setAutoDefault(false);
        stack->addWidget(button, 0, Qt::AlignLeft);
        return button;
    };
    connect(button(tr("Import from Discogs"), u"square.and.arrow.down", u"welcome-discogs"_s), &QPushButton::clicked,
        this, [this] { choose(discogs); });
    connect(button(tr("Import CSV"), u"tablecells", u"welcome-csv"_s), &QPushButton::clicked, this,
        [this] { choose(csv); });
    connect(button(tr("Start Scanning"), u"barcode.viewfinder", u"welcome-scan"_s), &QPushButton::clicked, this,
        [this] { choose(scan); });
    // Escape does the same through the dialog's own reject.
    auto *notNow = new QPushButton(tr("Not Now"), this);
    notNow->setObjectName(u"welcome-not-now"_s);
    notNow->setAccessibleName(tr("Not Now"));
    notNow->setAutoDefault(false);
    connect(notNow, &QPushButton::clicked, this, &QDialog::reject);
    stack->addWidget(notNow, 0, Qt::AlignLeft);
}

void WelcomeSheet::choose(const QString &action)
{
    // Stored before accept, whose signals may lead a listener straight to action().
    m_action = action;
    accept();
}

bool WelcomeSheet::wasShown(const SettingsStore &settings)
{
    // A store without the key counts as not shown yet.
    return settings.value(shownKey, false).toBool();
}

void WelcomeSheet::markShown(SettingsStore &settings)
{
    settings.setValue(shownKey, true);
}

} // namespace sleevebox
