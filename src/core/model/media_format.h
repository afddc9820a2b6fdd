#pragma once

#include "core/values/lookup_source.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The small vocabularies a copy and its neighbours are described with. Each is
// stored as its raw text; reading accepts exactly those texts (case-sensitive).

namespace sleevebox {

enum class MediaFormat {
    vinyl,
    cd,
    sacd,
    miniDisc,
    dvdAudio,
    bluRayAudio,
    cassette,
    digital,
    other,
};

// Grading of media or sleeve, best first.
enum class MediaCondition {
    mint,
    nearMint,
    veryGoodPlus,
    veryGood,
    goodPlus,
    good,
    fair,
    poor,
    unknown,
};

// Whether a copy is on the shelves or stored away.
enum class RecordStorageStatus {
    active,
    inStorage,
};

QString toString(MediaFormat format);
QString toString(MediaCondition condition);
QString toString(RecordStorageStatus status);

std::optional<MediaFormat> mediaFormatFromString(QStringView text);
std::optional<MediaCondition> mediaConditionFromString(QStringView text);
std::optional<RecordStorageStatus> recordStorageStatusFromString(QStringView text);

// The cases in declared order (the order lists and pickers show them in).
inline constexpr std::array<MediaFormat, 9> allMediaFormats = {
    MediaFormat::vinyl,    MediaFormat::cd,      MediaFormat::sacd,
    MediaFormat::miniDisc, MediaFormat::dvdAudio, MediaFormat::bluRayAudio,
    MediaFormat::cassette, MediaFormat::digital, MediaFormat::other,
};

inline constexpr std::array<MediaCondition, 9> allMediaConditions = {
    MediaCondition::mint,     MediaCondition::nearMint, MediaCondition::veryGoodPlus,
    MediaCondition::veryGood, MediaCondition::goodPlus, MediaCondition::good,
    MediaCondition::fair,     MediaCondition::poor,     MediaCondition::unknown,
};

inline constexpr std::array<RecordStorageStatus, 2> allRecordStorageStatuses = {
    RecordStorageStatus::active,
    RecordStorageStatus::inStorage,
};

} // namespace sleevebox
