#pragma once
// Whether a healthy recording's layout fits the media data of a damaged one:
// a trial walk over the first megabytes must recognise most of it, find its
// pictures, decode the first of them with the reference's set-up and agree
// on how long a picture lasts.
#include "repair/byte_source.h"
#include "repair/interrupted.h"
#include "repair/picture_rate.h"
#include "repair/recording_layout.h"
#include "repair/repair.h"

namespace tavolix::repair {

ReferenceVerdict MatchLayout(ByteSource& source, const InterruptionCheck& check,
                             const RecordingLayout& layout);

// The sentence saying a reference's pictures last longer or shorter.
std::string RateMismatchText(const RateVerdict& rate);

} // namespace tavolix::repair
