#pragma once
// A catalogue load without the window: the rows of a folder (or drive) source
// and of a single-file source, with their texts, in display order, and the
// recorder model they were dated with.
#include "telemetry/records.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavolix {

struct ListingOptions {
    // The model id held before the load; it also dates the files when the
    // model cannot be decided from them.
    std::string model;
    // Take `model` as it is instead of deciding it from the files.
    bool modelFixed = false;
    // Interface text of a key in the current language (the event classes);
    // no texts when empty.
    std::function<std::string(int key)> text;
    // The user's thousands separator for the size texts.
    std::string groupSeparator = ",";
    // The year whose decade completes PV750 folder dates; 0 for this year.
    int currentYear = 0;
    // Model detection of one file, given the model to return when it cannot
    // decide (DetectModelFromStructure unless replaced: never a search of the
    // media data, as the listing may run where a slow card is).
    std::function<std::string(const std::filesystem::path&, std::string_view)> detectModel;
};

struct CatalogueListing {
    std::vector<TFileData> rows; // display order; sModel: each row's own model
    // The model of the first row that has one (the previous model when none
    // has): the model of the rows without one.
    std::string model;
    // For each row, the place of its file in the order the files were found
    // (the order of ListingProgress::found).
    std::vector<std::size_t> foundIndex;
};

// A listing followed while it runs.
struct ListingProgress {
    // Once set, the walk ends at its next entry; the listing returned is then
    // incomplete and is dropped by the caller.
    const std::atomic<bool>* stop = nullptr;
    // Each file's row as soon as it is read, in the order the files are found.
    // A row without a model of its own is dated with the model of the first
    // file that had one so far; its date may change when the listing ends.
    std::function<void(TFileData row)> found;
};

// The rows of every "*.avi", "*.mov" and "*.mp4" file below `folder`, sorted
// by date text ascending; rows with equal texts keep listing order, and a
// repaired copy comes right after its original in the same folder. Unless
// the model is fixed, each file's model is detected (a card may hold the
// recordings of two cameras) and its row dated with it; a file whose model is
// not decided takes the model of the first row that has one, so a listing
// never carries the dates of the previous load's model. An empty result for a
// folder that does not exist.
CatalogueListing ListFolderCatalogue(const std::string& folder, const ListingOptions& options,
                                     const ListingProgress& progress = {});

// The one row of a single file, named as a folder's rows are, its model
// detected first (unless fixed; the previous one when not decided). Throws
// std::runtime_error when the file cannot be read.
CatalogueListing ListSingleFile(const std::string& path, const ListingOptions& options);

// The original of a repaired copy named "<stem>_repaired<.ext>" or
// "<stem>_repaired_<n><.ext>" (n from 2; the names the repair gives): its
// name "<stem><.ext>" and the copy's number (1 for the first).
struct RepairedCopyOf {
    std::string name;
    int number = 1;
};
std::optional<RepairedCopyOf> OriginalOfRepairedCopy(std::string_view name);

// The folder of a path, with trailing "/".
std::string FolderOf(const std::string& path);

} // namespace tavolix
