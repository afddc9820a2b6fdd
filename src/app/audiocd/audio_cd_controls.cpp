/*
 * Shows the buttons and the status line of one CD, and keeps the status current by polling the
 * player. A click goes to the controls model, whose busy and error signals come back to the row of
 * buttons. When a command finishes, the model's revision signal makes a visible status start over.
 * Each reading schedules the next, and a ticket raised by stop() cuts the chain, so that a late
 * answer or timer of an earlier run does nothing.
 */
#include "app/audiocd/audio_cd_controls.h"

#include "app/audiocd/audio_cd_controls_model.h"
#include "app/audiocd/audio_cd_monitor.h"
#include "app/model/app_model.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_styles.h"
#include "core/base/main_thread.h"
#include "core/remote/scheduler.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

struct CommandLook {
    QString identifier;
    QString symbol;
    QString help;
};

CommandLook look(AudioCDCommand command)
{
    switch (command) {
    case AudioCDCommand::previous:
        return { u"cd-previous"_s, u"backward.end.fill"_s, AudioCDControls::tr("Previous CD track") };
    case AudioCDCommand::playPause:
        return { u"cd-play-pause"_s, u"playpause.fill"_s, AudioCDControls::tr("Play or pause CD in the music player") };
    case AudioCDCommand::next:
        return { u"cd-next"_s, u"forward.end.fill"_s, AudioCDControls::tr("Next CD track") };
    case AudioCDCommand::eject:
        return { u"cd-eject"_s, u"eject.fill"_s, AudioCDControls::tr("Eject CD") };
    }
    return {};
}

constexpr int symbolSide = 16;

} // namespace

AudioCDControls::AudioCDControls(
    const OpticalDisc &volume, AudioCDControlsModel &controls, std::function<void()> didEject, QWidget *parent)
    : QWidget(parent)
    , m_volume(volume)
    , m_controls(controls)
    , m_didEject(std::move(didEject))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_busy = named(new QProgressBar(this), u"cd-busy"_s);
    // An empty range makes Qt draw a moving busy indicator instead of a percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(16, 16);
    // Invisible but keeping its place, so the buttons never move.
    QSizePolicy keep = m_busy->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_busy->setSizePolicy(keep);
    row->addWidget(m_busy);
    for (const AudioCDCommand command : allAudioCDCommands) {
        const CommandLook item = look(command);
        auto *button = named(new QToolButton(this), item.identifier);
        button->setIcon(symbolIcon(item.symbol));
        button->setIconSize({ symbolSide, symbolSide });
        button->setFixedSize(26, 24);
        button->setAutoRaise(true);
        button->setToolTip(item.help);
        button->setAccessibleDescription(item.help);
        // The enum value is the index that button() uses again; at() throws for a value outside
        // the array's four places.
        m_buttons.at(size_t(command)) = button;
        row->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, command] {
            // The command may finish after this row is gone. done is also false for a command
            // refused while another ran, so only an eject that was carried out reaches m_didEject.
            QPointer<AudioCDControls> self(this);
            m_controls.perform(command, m_volume, [self, command](bool done) {
                if (self && done && command == AudioCDCommand::eject && self->m_didEject)
                    self->m_didEject();
            });
        });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_controls, &AudioCDControlsModel::busyChanged, this, &AudioCDControls::showState);
    connect(&m_controls, &AudioCDControlsModel::errorChanged, this, &AudioCDControls::showError);
    // A row created while a command runs starts out disabled.
    showState();
}

void AudioCDControls::showState()
{
    const bool busy = m_controls.busy();
    m_busy->setVisible(busy);
    for (QToolButton *button : m_buttons)
        button->setEnabled(!busy);
}

// Also runs when a new command or another row clears the error, which closes an alert still open
// here.
void AudioCDControls::showError()
{
    const std::optional<QString> &error = m_controls.error();
    if (!error) {
        if (m_alert)
            m_alert->close();
        return;
    }
    // Only the front strip speaks; a bar of a window behind stays quiet.
    if (!isVisible() || m_alert)
        return;
    m_alert = new QMessageBox(QMessageBox::Warning, tr("CD control unavailable"), *error, QMessageBox::Ok, window());
    m_alert->setObjectName(u"cd-control-alert"_s);
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->setWindowModality(Qt::WindowModal);
    // "OK" or any other way of closing it dismisses the error.
    connect(m_alert, &QMessageBox::finished, this, [this] {
        // When the error was cleared first, closing the alert comes back here with none left, and
        // this test keeps clearError() from signalling again.
        if (m_controls.error())
            m_controls.clearError();
    });
    m_alert->open();
}

AudioCDStatusLabel::AudioCDStatusLabel(QWidget *parent)
    : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    auto line = [this, stack](QLabel *&symbol, QLabel *&text) {
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        symbol = new QLabel(this);
        symbol->setFixedSize(symbolSide, symbolSide);
        text = plainLabel(QString(), this);
        // The width hint of the text is ignored, so a long title cannot widen the strip.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(symbol);
        row->addWidget(text, 1);
        stack->addLayout(row);
    };
    line(m_nameSymbol, m_name);
    line(m_symbol, m_detail);
    m_name->setObjectName(u"cd-status-name"_s);
    m_detail->setObjectName(u"cd-status-detail"_s);
    m_nameSymbol->setPixmap(symbolIcon(u"opticaldisc").pixmap(symbolSide, symbolSide));
    m_detail->setFont(captionFont(font()));
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    setMinimumWidth(100);
}

// Playback wins over the suggested artist: with both present the line describes the playback, and
// an empty artist alone gives none.
std::optional<QString> AudioCDStatusLabel::detail(
    const std::optional<AudioCDPlayback> &playback, const std::optional<QString> &suggestedArtist)
{
    if (playback)
        return playback->description();
    if (suggestedArtist && !suggestedArtist->isEmpty())
        return *suggestedArtist;
    return std::nullopt;
}

void AudioCDStatusLabel::display(
    const QString &name, const std::optional<AudioCDPlayback> &playback, const std::optional<QString> &suggestedArtist)
{
    m_name->setText(name);
    m_name->setToolTip(name);
    const std::optional<QString> text = detail(playback, suggestedArtist);
    // A blank line keeps its height, so the strip does not jump.
    m_detail->setText(text.value_or(u" "_s));
    QString help;
    QString spoken;
    QString symbol;
    if (playback) {
        help = playback->description();
        spoken = (playback->paused ? tr("Paused: ") : tr("Playing: ")) + help;
        symbol = playback->paused ? u"pause.fill"_s : u"music.note"_s;
    } else if (text) {
        // Without playback, detail() can only have returned the artist.
        help = tr("Suggested artist: ") + *text;
        spoken = help;
        symbol = u"person"_s;
    }
    m_detail->setToolTip(help);
    m_detail->setAccessibleName(spoken);
    m_symbol->setAccessibleName(QString());
    m_symbol->setPixmap(symbol.isEmpty() ? QPixmap() : symbolIcon(symbol).pixmap(symbolSide, symbolSide));
    // A pixmap does not tell which symbol it was made from, so the name is kept beside it.
    m_symbol->setProperty("symbol", symbol);
}

AudioCDStatus::AudioCDStatus(AppModel &model, const OpticalDisc &volume, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_volume(volume)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new AudioCDStatusLabel(this);
    layout->addWidget(m_label);
    // Every finished command clears the line and reads it again at once.
    connect(&m_model.audioCD().controls(), &AudioCDControlsModel::playbackRevisionChanged, this, [this] {
        // A hidden status can skip this, since showEvent() starts a fresh reading anyway.
        if (isVisible())
            restart();
    });
    redraw();
}

AudioCDStatus::~AudioCDStatus()
{
    // The scheduled pause holds this, so it must be canceled before the object goes.
    stop();
}

void AudioCDStatus::setName(const QString &name)
{
    m_name = name;
    redraw();
}

void AudioCDStatus::setSuggestedArtist(const std::optional<QString> &artist)
{
    m_suggestedArtist = artist;
    redraw();
}

void AudioCDStatus::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    restart();
}

void AudioCDStatus::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stop();
}

// Ends the current run in both of its states. During a reading the raised ticket voids the answer:
// one started with ticket 4 finds 5 and returns. During a pause the scheduled call is canceled as
// well.
void AudioCDStatus::stop()
{
    ++m_ticket;
    if (m_pause)
        m_model.scheduler().cancel(*m_pause);
    m_pause.reset();
}

// The order matters: stop() raises the ticket first, and readNow() then takes the new one. The old
// playback is cleared before reading, so the line falls back to the artist or a blank until the
// answer comes.
void AudioCDStatus::restart()
{
    stop();
    m_playback.reset();
    redraw();
    readNow(m_ticket);
}

// One turn of the polling loop; when it comes from the pause, that pause has fired and its handle
// is of no more use.
void AudioCDStatus::readNow(quint64 ticket)
{
    m_pause.reset();
    // Serves success and failure alike. A failed reading counts as no playback and still schedules
    // the next one, so polling goes on after an error.
    const auto answered = [this, ticket](const std::optional<AudioCDPlayback> &playback) {
        if (ticket != m_ticket)
            return;
        m_playback = playback;
        redraw();
        // The 2 s count from the end of one reading to the start of the next.
        m_pause = m_model.scheduler().schedule(std::chrono::seconds(2), [this, ticket] {
            if (ticket == m_ticket)
                readNow(ticket);
        });
    };
    // A failed reading is never shown.
    deliverToMainThread(m_model.audioCD().device().readPlayback(m_volume), this, answered,
        [answered](const QString &) { answered(std::nullopt); });
}

void AudioCDStatus::redraw()
{
    m_label->display(m_name, m_playback, m_suggestedArtist);
}

} // namespace sleevebox
