/*
 * Finds MPRIS music players on the session bus and asks or tells them about one audio CD. Both
 * tasks start from the list of player names, read each player's properties into a PlayerState and
 * compare its address with the drive's device. A query ends there, while a command picks a method,
 * reads the state a second time and only then calls the player. Replies come from other programs,
 * so types are checked before values are used.
 */
#include "platform/media_player.h"

#include "platform/outside_text.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDesktopServices>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

const QString playerPath = u"/org/mpris/MediaPlayer2"_s;
const QString playerInterface = u"org.mpris.MediaPlayer2.Player"_s;
// Questions give up after 3 seconds and commands after 10. Players are asked in turn, so the waits
// for several silent ones add up.
constexpr int answerMilliseconds = 3000;
constexpr int commandMilliseconds = 10000;

const QString notIdentified
    = u"The music player has not identified this CD yet. Open the CD in the music player, wait for its tracks, then retry."_s;

// A map in a D-Bus reply usually arrives as a QDBusArgument still to be read, not as a
// QVariantMap, so both forms are taken. The signature is checked before reading, because the
// extraction relies on it.
std::optional<QVariantMap> variantMap(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QVariantMap>())
        return value.toMap();
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != u"a{sv}"_s)
        return std::nullopt;
    QVariantMap map;
    argument >> map;
    return map;
}

// A missing value and one of the wrong type both give an empty string.
QString text(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<QString>() ? cappedOutsideText(value.toString()) : QString();
}

// MPRIS sends artists as a list, but a plain string is taken as well. "A" and "B" become "A, B",
// and the cap applies to the joined text.
QString joinedText(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return cappedOutsideText(value.toStringList().join(u", "_s));
    return text(value);
}

std::optional<qint64> integer(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULongLong:
        // A value above the qint64 maximum would turn negative in the conversion, so it counts as
        // no number.
        return value.toULongLong() > quint64(std::numeric_limits<qint64>::max()) ? std::nullopt
                                                                                 : std::optional(value.toLongLong());
    default:
        return std::nullopt;
    }
}

// The error types that mean "no answer" share one text that suggests a retry. Otherwise the
// sender's own message is shown, capped, with a fixed text when it is empty.
QString dbusFailure(const QDBusMessage &reply)
{
    const QDBusError error(reply);
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
        || error.type() == QDBusError::TimedOut)
        return u"The music player did not respond in time. Please retry."_s;
    const QString message = cappedOutsideText(reply.errorMessage());
    return message.isEmpty() ? u"The music player is unavailable."_s : message;
}

} // namespace

QUrl discAddress(const QString &device)
{
    QUrl url;
    url.setScheme(u"cdda"_s);
    url.setAuthority(u""_s); // "cdda:///dev/sr0", not "cdda:/dev/sr0"
    url.setPath(device);
    return url;
}

bool urlNamesDisc(const QString &url, const QString &device)
{
    if (device.isEmpty() || !url.startsWith(u"cdda://"_s, Qt::CaseInsensitive))
        return false;
    // cdda:///dev/sr0, cdda:///dev/sr0#3 or cdda://sr0/Track 3.
    const QStringView rest = QStringView(url).mid(7);
    if (rest.startsWith(device)) {
        const QStringView after = rest.mid(device.size());
        return after.isEmpty() || after.startsWith(u'#') || after.startsWith(u'/') || after.startsWith(u'?');
    }
    const QUrl parsed(url);
    // The other form has the device's last part as host: "/dev/sr0" gives "sr0". It is lowered
    // because QUrl keeps hosts in lower case.
    const QString name = device.section(u'/', -1);
    return parsed.isValid() && !name.isEmpty() && parsed.host() == name.toLower();
}

MprisMediaPlayer::MprisMediaPlayer(const QDBusConnection &bus, Opener open)
    : m_bus(bus)
    , m_open(std::move(open))
{
    if (!m_open)
        m_open = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

QStringList MprisMediaPlayer::players() const
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"ListNames"_s);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, answerMilliseconds);
    // A failed call looks the same to callers as no player running.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return {};
    QStringList found;
    for (const QString &name : reply.arguments().constFirst().toStringList()) {
        if (name.startsWith(u"org.mpris.MediaPlayer2."_s))
            found.append(name);
    }
    // Makes the choice of the first player independent of the order in which the bus lists names.
    std::sort(found.begin(), found.end());
    return found;
}

// One GetAll call fetches status and metadata in the same answer. `failure` is written when the
// call fails; a reply that holds no map leaves it untouched, which is why control() has a text of
// its own for an empty one.
std::optional<MprisMediaPlayer::PlayerState> MprisMediaPlayer::state(const QString &service, QString *failure) const
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(service, playerPath, u"org.freedesktop.DBus.Properties"_s, u"GetAll"_s);
    call.setArguments({ playerInterface });
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, answerMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        if (failure)
            *failure = dbusFailure(reply);
        return std::nullopt;
    }
    const std::optional<QVariantMap> properties = variantMap(reply.arguments().constFirst());
    if (!properties)
        return std::nullopt;
    PlayerState state { .service = service };
    // MPRIS writes "Playing"; the comparisons in control() use lower case.
    state.status = text(properties->value(u"PlaybackStatus"_s)).toLower();
    // Without metadata the address stays empty, so the player does not count as being on the disc
    // but can still be the fallback in control().
    if (const std::optional<QVariantMap> metadata = variantMap(properties->value(u"Metadata"_s))) {
        state.url = text(metadata->value(u"xesam:url"_s));
        state.trackNumber = integer(metadata->value(u"xesam:trackNumber"_s));
        state.title = text(metadata->value(u"xesam:title"_s));
        state.artist = joinedText(metadata->value(u"xesam:artist"_s));
    }
    return state;
}

// As in control(), no value means success and a text means failure.
std::optional<QString> MprisMediaPlayer::call(
    const QString &service, const QString &method, const QVariantList &arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, playerPath, playerInterface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, commandMilliseconds);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return std::nullopt;
    return dbusFailure(reply);
}

std::optional<AudioCDPlayback> MprisMediaPlayer::playback(const QString &device)
{
    // Takes the first player in name order that is on this disc; one that cannot be read is passed
    // over without an error.
    for (const QString &service : players()) {
        const std::optional<PlayerState> player = state(service, nullptr);
        if (!player || !urlNamesDisc(player->url, device))
            continue;
        // The status must read "playing" or "paused"; a track number of no integer type reads as 0.
        return AudioCDPlayback::fromFields(
            { player->status, QString::number(player->trackNumber.value_or(0)), player->title, player->artist });
    }
    return std::nullopt;
}

std::optional<QString> MprisMediaPlayer::control(
    MediaPlayerCommand command, const QString &device, int firstTrack, int lastTrack)
{
    const QStringList services = players();
    if (services.isEmpty()) {
        if (command != MediaPlayerCommand::playPause)
            return u"Start this CD in the music player before choosing a previous or next track."_s;
        // Opening the address only asks the desktop to start something, and no player state is
        // known yet, so the user is told to wait and retry.
        m_open(discAddress(device));
        return notIdentified;
    }
    // The player on this disc, else the first one.
    std::optional<PlayerState> player;
    QString failure;
    for (const QString &service : services) {
        std::optional<PlayerState> candidate = state(service, &failure);
        // The first readable player is kept as a fallback and replaced only by one on the disc,
        // which ends the search. If A plays a file and B the disc, B is taken; if neither is on
        // the disc, A stays.
        if (candidate && (!player || urlNamesDisc(candidate->url, device))) {
            // Worked out before the move below empties the candidate.
            const bool current = urlNamesDisc(candidate->url, device);
            player = std::move(candidate);
            if (current)
                break;
        }
    }
    if (!player)
        return failure.isEmpty() ? u"The music player is unavailable."_s : failure;
    const bool current = urlNamesDisc(player->url, device);
    QString method;
    QVariantList arguments;
    if (command == MediaPlayerCommand::playPause) {
        // Toggling needs a player that is on this disc. A stopped player is given the disc
        // whatever it had loaded, and one busy with something else is left alone.
        if (current && (player->status == u"playing"_s || player->status == u"paused"_s)) {
            method = u"PlayPause"_s;
        } else if (player->status == u"stopped"_s) {
            method = u"OpenUri"_s;
            arguments = { discAddress(device).toString() };
        } else {
            return u"The music player is playing or paused on something else. Select this CD in the music player "
                   u"first; no playback was changed."_s;
        }
    } else {
        if (!current || player->status == u"stopped"_s)
            return u"Start this CD before choosing a previous or next track."_s;
        // On a disc with tracks 1 to 12, Previous on 1 and Next on 12 count as done without a
        // call. A missing number becomes 0, which matches neither end, so the command goes
        // through.
        const qint64 track = player->trackNumber.value_or(0);
        if (command == MediaPlayerCommand::previous && track > 0 && track <= firstTrack)
            return std::nullopt;
        if (command == MediaPlayerCommand::next && track >= lastTrack)
            return std::nullopt;
        method = command == MediaPlayerCommand::previous ? u"Previous"_s : u"Next"_s;
    }
    // Nothing changes when the player moved on since the first look.
    const std::optional<PlayerState> again = state(player->service, &failure);
    if (!again)
        return failure.isEmpty() ? u"The music player is unavailable."_s : failure;
    if (again->status != player->status || again->url != player->url)
        return u"Playback changed. Please retry."_s;
    return call(player->service, method, arguments);
}

} // namespace sleevebox
