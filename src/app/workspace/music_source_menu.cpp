/*
 * Offers the sources linked to the record under edit and starts a lookup through the shared
 * workspace state. The menu button is used inside the placeholder view, which shows progress, the
 * menu or a note that no source is linked. Neither widget subscribes to the state: after loading
 * starts or ends, or the linked IDs change, the owner has to call refresh().
 */
#include "app/workspace/music_source_menu.h"

#include "app/widgets/symbol_icons.h"
#include "app/widgets/workspace_widgets.h"
#include "app/workspace/record_workspace_state.h"

#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

SourceMetadataMenu::SourceMetadataMenu(RecordWorkspaceState &state, QWidget *parent)
    : QToolButton(parent)
    , m_state(state)
{
    workspace::name(this, u"Preview Source Metadata"_s);
    setText(tr("Preview Source Metadata"));
    setIcon(symbolIcon(u"arrow.down.circle"_s));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setToolTip(tr("Load a preview from this linked edition. Your saved metadata is unchanged until you save."));
    // A click opens the menu straight away; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(this);
    m_musicBrainz = menu->addAction(tr("MusicBrainz"));
    m_discogs = menu->addAction(tr("Discogs"));
    connect(m_musicBrainz, &QAction::triggered, this, [this] { m_state.loadMetadata(LookupSource::musicBrainz, false); });
    connect(m_discogs, &QAction::triggered, this, [this] { m_state.loadMetadata(LookupSource::discogs, false); });
    setMenu(menu);
    refresh();
}

// An action is visible only if the original record has that source's release ID. With just a
// Discogs ID, the menu holds one entry. With neither ID, or during a lookup, the whole button is
// disabled.
void SourceMetadataMenu::refresh()
{
    const RecordItem &original = m_state.original();
    const bool musicBrainz = original.musicBrainzReleaseID().has_value();
    const bool discogs = original.discogsReleaseID().has_value();
    m_musicBrainz->setVisible(musicBrainz);
    m_discogs->setVisible(discogs);
    setEnabled(!m_state.isLoading() && (musicBrainz || discogs));
}

EmptyMetadataView::EmptyMetadataView(
    RecordWorkspaceState &state, const QString &title, const QString &symbol, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    workspace::name(this, u"music-metadata-empty"_s);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    // One part of the spare height goes above the content and two parts below, so it sits somewhat
    // higher than the middle.
    column->addStretch(1);
    m_symbol = new QLabel(this);
    m_symbol->setPixmap(symbolIcon(symbol).pixmap(32, 32));
    m_symbol->setFixedHeight(40);
    m_symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(m_symbol);
    m_title = workspace::secondaryLabel(title, this);
    QFont font = m_title->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title);
    m_loading = workspace::secondaryLabel(tr("Loading edition metadata"), this);
    m_loading->setAlignment(Qt::AlignCenter);
    column->addWidget(m_loading);
    m_noSource = workspace::secondaryLabel(tr("No linked source for this edition."), this);
    m_noSource->setAlignment(Qt::AlignCenter);
    column->addWidget(m_noSource);
    m_menu = new SourceMetadataMenu(state, this);
    column->addWidget(m_menu, 0, Qt::AlignHCenter);
    column->addStretch(2);
    refresh();
}

// While loading, only the progress label shows. Otherwise the symbol and title appear, with the
// menu if a release ID is present or the note if not.
void EmptyMetadataView::refresh()
{
    const bool loading = m_state.isLoading();
    const bool linked = m_state.original().musicBrainzReleaseID() || m_state.original().discogsReleaseID();
    m_loading->setVisible(loading);
    m_symbol->setVisible(!loading);
    m_title->setVisible(!loading);
    m_noSource->setVisible(!loading && !linked);
    m_menu->setVisible(!loading && linked);
    // Showing the menu button does not update its entries or enabled state, so it is refreshed as
    // well.
    m_menu->refresh();
}

} // namespace sleevebox
