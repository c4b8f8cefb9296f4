#pragma once
// Why a repair wrote no copy, as a code the window shows in the user's
// language (the command line prints the outcome's English sentence).
namespace tavolix::repair {

enum class RepairFailure {
    None,
    Cancelled,
    Unreadable,             // the damaged file cannot be opened or read
    NotMovMp4,              // no MOV/MP4 structure
    NoMediaData,            // nothing to repair in it
    NotDamaged,             // its index is usable
    AlreadyRepaired,        // the copy of an earlier repair is there (RepairOutcome::output)
    NoReference,            // no healthy recording of the same camera was found
    ReferenceUnusable,      // the reference has no usable index or formats the repair knows
    ReferenceOtherType,     // the reference is another kind of MOV/MP4 file
    ReferenceOtherTracks,   // its tracks do not match the damaged media data
    ReferenceOtherPictures, // the first picture does not decode with its set-up
    ReferenceOtherRate,     // its pictures last longer or shorter
    NoPictures,             // nothing of the media data could be recognised as pictures
    WriteFailed,            // the copy could not be written
};

// The key of the failure's text in the language tables (settings/texts_repair.h).
int RepairFailureTextKey(RepairFailure failure);

} // namespace tavolix::repair
