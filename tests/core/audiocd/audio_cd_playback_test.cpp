/*
 * Checks how a list of text fields becomes a playback state and how that state is worded for
 * display. One table holds the field lists that fromFields() must refuse; the other pairs accepted
 * lists with the exact text of description(). Failed parses are reported with the row's text, so a
 * new rule can be tested by adding a row.
 */
#include "core/audiocd/audio_cd_playback.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

TEST(AudioCDPlayback, FieldsThatGiveNoPlayback)
{
    // The rows break the rules in turn: four fields exactly, a state in exact lower case, and a
    // track number that is not negative, empty, padded, mixed with letters or too large.
    const QList<QStringList> refused {
        { u"playing"_s, u"1"_s, u"T"_s },
        { u"playing"_s, u"1"_s, u"T"_s, u"A"_s, u"x"_s },
        { u"stopped"_s, u"1"_s, u"T"_s, u"A"_s },
        { u"Playing"_s, u"1"_s, u"T"_s, u"A"_s },
        { u"playing"_s, u"-1"_s, u"T"_s, u"A"_s },
        { u"playing"_s, u"1a"_s, u"T"_s, u"A"_s },
        { u"playing"_s, u" 1"_s, u"T"_s, u"A"_s },
        { u"playing"_s, u""_s, u"T"_s, u"A"_s },
        { u"playing"_s, u"99999999999999999999"_s, u"T"_s, u"A"_s },
    };
    for (const QStringList &fields : refused)
        EXPECT_FALSE(AudioCDPlayback::fromFields(fields).has_value()) << fields.join(u'|').toStdString();
}

TEST(AudioCDPlayback, ReadsAndDescribes)
{
    struct Case {
        QStringList fields;
        QString description;
    };
    // Track 0 means no number and is left out of the text. A blank title falls back to the number,
    // so "+7" with a title of three blanks gives "Track 7", and to "CD track" when the number is 0
    // too.
    const QList<Case> cases {
        { { u"paused"_s, u"3"_s, u" Intro\n"_s, u"Band"_s }, u"3. Intro \u00B7 Band \u00B7 Paused"_s },
        { { u"playing"_s, u"0"_s, u""_s, u""_s }, u"CD track"_s },
        { { u"playing"_s, u"+7"_s, u"   "_s, u""_s }, u"Track 7"_s },
        { { u"playing"_s, u"0"_s, u"Intro"_s, u"Band"_s }, u"Intro \u00B7 Band"_s },
        { { u"paused"_s, u"0"_s, u"  "_s, u"  "_s }, u"CD track \u00B7 Paused"_s },
    };
    for (const Case &item : cases) {
        const auto playback = AudioCDPlayback::fromFields(item.fields);
        ASSERT_TRUE(playback.has_value()) << item.description.toStdString();
        EXPECT_EQ(playback->description(), item.description);
    }
    EXPECT_EQ(AudioCDPlayback::fromFields({ u"paused"_s, u"3"_s, u" Intro "_s, u"Band"_s }),
        (AudioCDPlayback { .paused = true, .trackNumber = 3, .title = u"Intro"_s, .artist = u"Band"_s }));
}

} // namespace
