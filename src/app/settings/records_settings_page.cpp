/*
 * Builds the page that shows the record count, reveals the library file and recovery folder, and
 * clears the collection. The constructor lays out the widgets, connects the buttons and ends with
 * a first refresh. After that, the model's change signal leads back to refresh, which derives the
 * count text and button states from the model, so no copy of that data is kept here. Clearing goes
 * through the model's backup object once the user has agreed.
 */
#include "app/settings/records_settings_page.h"

#include "app/backup/backup_actions.h"
#include "app/model/app_model.h"
#include "app/model/confirmer.h"
#include "app/settings/settings_rows.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "core/store/library_store.h"
#include "platform/file_revealer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

RecordsSettingsPage::RecordsSettingsPage(AppModel &model, FileRevealer &revealer, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_revealer(revealer)
{
    setObjectName(u"settings-records"_s);
    auto *page = new QVBoxLayout(this);
    QVBoxLayout *section = SettingsRows::addSection(page, tr("Data"), this);
    m_count = named(plainLabel(QString(), this), u"recordCount"_s, tr("Records"));
    SettingsRows::addLabelledRow(section, tr("Records"), m_count);

    auto *files = new QHBoxLayout;
    m_showLibrary
        = named(new QPushButton(tr("Show Library File"), this), u"showLibraryFile"_s, tr("Show Library File"));
    m_showRecovery
        = named(new QPushButton(tr("Show Recovery Files"), this), u"showRecoveryFiles"_s, tr("Show Recovery Files"));
    files->addWidget(m_showLibrary);
    files->addWidget(m_showRecovery);
    files->addStretch(1);
    section->addLayout(files);
    connect(m_showLibrary, &QPushButton::clicked, this, [this] { m_revealer.reveal(m_model.store().fileURL()); });
    connect(m_showRecovery, &QPushButton::clicked, this, [this] {
        // The folder is asked for again at the click, so a folder that has gone since the last
        // refresh makes the click do nothing.
        if (const std::optional<QString> &folder = m_model.recoveryArchiveURL())
            m_revealer.openFolder(*folder);
    });

    auto *clearRow = new QHBoxLayout;
    m_clear = named(new QPushButton(tr("Clear Collection..."), this), u"clearCollection"_s, tr("Clear Collection..."));
    clearRow->addWidget(m_clear);
    clearRow->addStretch(1);
    section->addLayout(clearRow);
    connect(m_clear, &QPushButton::clicked, this, &RecordsSettingsPage::clearCollection);
    page->addStretch(1);

    // Only these two members feed refresh; a new value shown on this page needs its member added
    // to the test, or it goes stale.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::recoveryArchiveURL)
            refresh();
    });
    refresh();
}

void RecordsSettingsPage::clearCollection()
{
    // Checked before the question is put, so the user is not asked to confirm something that would
    // then be refused.
    if (!m_model.backup().mayClearCollection())
        return;
    Confirmer::Request request;
    request.text = tr("Clear the collection?");
    request.informativeText
        = tr("This removes Sleevebox's local collection database. It does not change any external accounts.");
    request.confirmLabel = tr("Clear Collection");
    request.cancelLabel = tr("Cancel");
    request.destructive = true;
    // Built on every call but used only when no confirmer was set; it lives on the stack, which
    // suffices because confirm returns the answer directly.
    MessageBoxConfirmer fallback(window());
    Confirmer &confirmer = m_confirmer ? *m_confirmer : fallback;
    if (confirmer.confirm(request))
        m_model.backup().clearCollection();
}

void RecordsSettingsPage::refresh()
{
    // QLocale formats the number with the user's digit grouping, so 1234 reads "1,234" in a US
    // English locale.
    m_count->setText(QLocale().toString(m_model.records().size()));
    m_showRecovery->setVisible(m_model.recoveryArchiveURL().has_value());
    m_clear->setEnabled(!m_model.records().isEmpty());
}

} // namespace sleevebox
