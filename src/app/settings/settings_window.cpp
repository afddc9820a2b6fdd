/*
 * Builds the settings window as a list of panes beside a stack of pages and keeps the two in step
 * by row number. The constructor creates the pages, and addPane puts each one in a scroll area and
 * appends it to both the list and the stack. Selecting a row, by the user or through showPane,
 * then switches the stack. Calls such as setConfirmer are passed on to the pages they concern, and
 * showing the window tells the services page to read its token again.
 */
#include "app/settings/settings_window.h"

#include "app/settings/about_settings_page.h"
#include "app/settings/audio_cd_settings_page.h"
#include "app/settings/backup_settings_page.h"
#include "app/settings/cloud_sync_settings_page.h"
#include "app/settings/collection_settings_page.h"
#include "app/settings/currency_settings_page.h"
#include "app/settings/desktop_search_settings_page.h"
#include "app/settings/lookup_settings_page.h"
#include "app/settings/records_settings_page.h"
#include "app/settings/services_settings_page.h"
#include "app/model/app_model.h"
#include "app/widgets/named.h"
#include "app/widgets/symbol_icons.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

SettingsWindow::SettingsWindow(AppModel &model, FileRevealer &revealer, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(u"settingsWindow"_s);
    setWindowTitle(tr("Settings"));
    auto *column = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    column->addLayout(row, 1);
    m_panes = named(new QListWidget(this), u"settings-panes"_s, tr("Settings panes"));
    m_panes->setFixedWidth(180);
    m_panes->setIconSize(QSize(20, 20));
    m_stack = new QStackedWidget(this);
    row->addWidget(m_panes);
    row->addWidget(m_stack, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *closeButton = buttons->button(QDialogButtonBox::Close);
    named(closeButton, u"settings-close"_s, tr("Close"));
    closeButton->setAutoDefault(false);
    // The Close button has the reject role, so a click on it arrives as the box's rejected signal.
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    column->addWidget(buttons);
    // Ctrl+W as in every other window; Escape is taken in keyPressEvent, after
    // the fields had their turn (one with a pending edit takes it back first).
    auto *closeAction = new QAction(tr("Close Window"), this);
    closeAction->setObjectName(u"closeWindowAction"_s);
    closeAction->setShortcuts(QKeySequence::Close);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    addAction(closeAction);

    // The pages are created without a parent and get one in addPane, so a page added here needs an
    // addPane call too, or it is neither shown nor deleted with the window.
    m_desktopSearch = new DesktopSearchSettingsPage(model.search());
    m_audioCDs = new AudioCDSettingsPage(model);
    m_collection = new CollectionSettingsPage(model);
    m_lookup = new LookupSettingsPage(model);
    m_services = new ServicesSettingsPage(model);
    m_currency = new CurrencySettingsPage(model);
    m_backups = new BackupSettingsPage(model);
    m_records = new RecordsSettingsPage(model, revealer);
    addPane(tr("Desktop Search"), u"magnifyingglass"_s, m_desktopSearch);
    addPane(tr("Audio CDs"), u"opticaldisc"_s, m_audioCDs);
    addPane(tr("Collection"), u"books.vertical"_s, m_collection);
    addPane(tr("Lookup"), u"barcode.viewfinder"_s, m_lookup);
    addPane(tr("Services"), u"globe"_s, m_services);
    // The controller exists for the model's whole life or not at all.
    if (CloudSynchronization *sync = model.cloudSync()) {
        m_cloudSync = new CloudSyncSettingsPage(model, *sync, revealer);
        addPane(tr("Cloud Sync"), u"icloud"_s, m_cloudSync);
    }
    addPane(tr("Currency"), u"chart.bar"_s, m_currency);
    addPane(tr("Backups"), u"archivebox"_s, m_backups);
    addPane(tr("Records"), u"doc.text"_s, m_records);
    addPane(tr("About"), u"info.circle"_s, new AboutSettingsPage);
    // The row number is used directly as the stack index. This holds only while addPane is the
    // sole place that adds to either, and while neither is sorted or reordered.
    connect(m_panes, &QListWidget::currentRowChanged, m_stack, &QStackedWidget::setCurrentIndex);
    m_panes->setCurrentRow(0);
    resize(760, 620);
}

// Appends one entry to the list and one to the stack, so both get the same index. The title also
// becomes part of the scroll area's object name, which therefore changes with the translation.
void SettingsWindow::addPane(const QString &title, const QString &symbol, QWidget *page)
{
    auto *item = new QListWidgetItem(symbolIcon(symbol), title, m_panes);
    item->setData(Qt::AccessibleTextRole, title);
    auto *scroll = new QScrollArea(m_stack);
    scroll->setObjectName(u"pane-"_s + title);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the page and, being a child of the stack, is destroyed
    // with the window.
    scroll->setWidget(page);
    m_stack->addWidget(scroll);
}

QStringList SettingsWindow::paneTitles() const
{
    QStringList titles;
    for (int i = 0; i < m_panes->count(); ++i)
        titles.append(m_panes->item(i)->text());
    return titles;
}

// Finds the row by title instead of by a fixed number, because the optional Cloud Sync pane shifts
// those after it: "Currency" is row 6 with it and row 5 without. Titles are compared in their
// translated form, and one that matches no pane leaves the selection as it is.
void SettingsWindow::showPane(const QString &title)
{
    const qsizetype index = paneTitles().indexOf(title);
    if (index >= 0)
        m_panes->setCurrentRow(int(index));
}

// With no current item the result is an empty string.
QString SettingsWindow::currentPane() const
{
    return m_panes->currentItem() ? m_panes->currentItem()->text() : QString();
}

void SettingsWindow::setArtistSortNamesOpener(std::function<void(QWidget *)> open)
{
    m_collection->setArtistSortNamesOpener(std::move(open));
}

void SettingsWindow::setConfirmer(Confirmer *confirmer)
{
    m_records->setConfirmer(confirmer);
    // The cloud sync page exists only if the model had a controller when the window was built, so
    // the pointer may be null for the window's whole life.
    if (m_cloudSync)
        m_cloudSync->setConfirmer(confirmer);
}

void SettingsWindow::keyPressEvent(QKeyEvent *event)
{
    // Only a plain Escape closes the window; combined with a modifier such as Shift, it goes to
    // the base class like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Calling show on a window that is already visible sends no show event, so bringing it forward
// that way does not start a new read over a token being typed.
void SettingsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming on screen again (not a pane switch or a restored minimised window) reads the token afresh.
    if (!event->spontaneous())
        m_services->windowAppeared();
}

} // namespace sleevebox
