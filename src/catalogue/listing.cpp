#include "catalogue/listing.h"

#include "catalogue/date_rules.h"
#include "catalogue/event_class.h"
#include "catalogue/file_listing.h"
#include "catalogue/size_text.h"
#include "telemetry/detect_model.h"
#include "telemetry/file_helpers.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <numeric>
#include <stdexcept>
#include <sys/stat.h>

namespace tavolix {

namespace {

std::string Text(const ListingOptions& o, int key) {
    return o.text && key != 0 ? o.text(key) : std::string();
}

int YearOf(const ListingOptions& o) {
    return o.currentYear > 0 ? o.currentYear : CurrentLocalYear();
}

std::string Detect(const ListingOptions& o, const std::string& path, const std::string& current) {
    if (o.detectModel) {
        return o.detectModel(path, current);
    }
    std::string model = DetectModelFromStructure(path, current);
    // A file small enough to read in a moment is searched whole, as the
    // structure alone cannot tell (a damaged or unusual one); a big one waits
    // for its reader, which decides in the same pass as it reads.
    constexpr std::uintmax_t kSearchedWhole = std::uintmax_t{1} << 20;
    std::error_code ec;
    if (model.empty() && std::filesystem::file_size(path, ec) <= kSearchedWhole && !ec) {
        model = DetectModel(path, current);
    }
    return model;
}

// The date texts of the listed files, each under its own model or, without
// one, under `model`.
void DateTexts(const std::vector<ListedFile>& files, const std::vector<LocalDateTime>& times,
               const std::vector<std::string>& own, const std::string& searched,
               const std::string& model, int year, std::vector<std::string>& dates) {
    dates.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        dates[i] = FileDateTimeText(files[i].name, times[i], searched,
                                    own[i].empty() ? model : own[i], year);
    }
}

// The display order: by date text, equal texts in listing order; a repaired
// copy right after its original (its own date is the day of the repair).
std::vector<size_t> DisplayOrder(const std::vector<ListedFile>& files,
                                 const std::vector<std::string>& dates) {
    std::vector<size_t> byDate(files.size());
    for (size_t i = 0; i < byDate.size(); ++i) {
        byDate[i] = i;
    }
    std::stable_sort(byDate.begin(), byDate.end(),
                     [&](size_t a, size_t b) { return dates[a] < dates[b]; });
    std::map<std::string, size_t> byPath;
    for (size_t i = 0; i < files.size(); ++i) {
        byPath.emplace(files[i].path, i);
    }
    // The copies of each listed original, by their number.
    std::map<size_t, std::map<int, size_t>> copies;
    std::vector<bool> follows(files.size(), false);
    for (size_t i = 0; i < files.size(); ++i) {
        if (const auto original = OriginalOfRepairedCopy(files[i].name)) {
            const auto it = byPath.find(files[i].folder + original->name);
            if (it != byPath.end() && it->second != i) {
                copies[it->second].emplace(original->number, i);
                follows[i] = true;
            }
        }
    }
    std::vector<size_t> order;
    order.reserve(files.size());
    // A copy of a copy follows the copy; a name is a copy of one name only,
    // so the chain ends.
    const auto place = [&](size_t i, const auto& self) -> void {
        order.push_back(i);
        if (const auto it = copies.find(i); it != copies.end()) {
            for (const auto& [number, copy] : it->second) {
                self(copy, self);
            }
        }
    };
    for (size_t i : byDate) {
        if (!follows[i]) {
            place(i, place);
        }
    }
    return order;
}

// The event classes' texts: four classes, thousands of rows, each text
// looked up once.
class ClassTexts {
public:
    explicit ClassTexts(const ListingOptions& o) : o_(o) {}
    const std::string& operator()(int key) {
        auto it = texts_.find(key);
        if (it == texts_.end()) {
            it = texts_.emplace(key, Text(o_, key)).first;
        }
        return it->second;
    }

private:
    const ListingOptions& o_;
    std::map<int, std::string> texts_;
};

TFileData MakeRow(const ListedFile& f, std::string date, std::string own, const ListingOptions& o,
                  ClassTexts& classText) {
    TFileData d;
    d.FileName = f.name;
    d.sDateTime = std::move(date);
    d.sFileSize = SizeText(f.size, o.groupSeparator);
    d.sType = classText(EventClassKey(f.name, f.folder));
    d.Dir = f.path;
    d.sModel = std::move(own);
    return d;
}

// The rows in display order; order[k] is the listing index of row k.
std::vector<TFileData> MakeRows(const std::vector<ListedFile>& files,
                                std::vector<std::string>& dates, std::vector<std::string>& own,
                                const ListingOptions& o, std::vector<size_t>& order) {
    order = DisplayOrder(files, dates);
    ClassTexts classText(o);
    std::vector<TFileData> rows;
    rows.reserve(files.size());
    for (const size_t i : order) {
        rows.push_back(MakeRow(files[i], std::move(dates[i]), std::move(own[i]), o, classText));
    }
    return rows;
}

} // namespace

std::optional<RepairedCopyOf> OriginalOfRepairedCopy(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view stem = name.substr(0, dot);
    int number = 1;
    const size_t underscore = stem.rfind('_');
    if (underscore != std::string_view::npos && underscore + 1 < stem.size() &&
        std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(underscore) + 1, stem.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
        stem.size() - underscore - 1 <= 4) {
        number = std::stoi(std::string(stem.substr(underscore + 1)));
        stem = stem.substr(0, underscore);
        if (number < 2) {
            return std::nullopt; // the first copy has no number
        }
    }
    constexpr std::string_view kMark = "_repaired";
    if (stem.size() <= kMark.size() || !stem.ends_with(kMark)) {
        return std::nullopt;
    }
    RepairedCopyOf copy;
    copy.name =
        std::string(stem.substr(0, stem.size() - kMark.size())) + std::string(name.substr(dot));
    copy.number = number;
    return copy;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

CatalogueListing ListFolderCatalogue(const std::string& folder, const ListingOptions& options,
                                     const ListingProgress& progress) {
    CatalogueListing out;
    out.model = options.model;
    const std::string searched = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const int year = YearOf(options);
    // The files in the order found, each with the mask it matched, its time
    // and its own model ("" when its structure does not decide): a card may
    // hold the recordings of two cameras.
    std::vector<ListedFile> found;
    std::vector<size_t> foundMask;
    std::vector<LocalDateTime> foundTime;
    std::vector<std::string> foundOwn;
    ClassTexts classText(options);
    std::string guess = options.model;
    bool guessed = false;
    WalkFiles(
        folder, RecordingMasks(),
        [&](const ListedFile& f, size_t mask) {
            std::string own;
            if (!options.modelFixed) {
                try {
                    own = Detect(options, f.path, "");
                } catch (const std::exception&) {
                    // The file went away after the walk: it has no model of its own.
                }
            }
            const LocalDateTime time = LocalFileTime(f.lastWrite);
            if (progress.found) {
                if (!guessed && !own.empty()) {
                    guess = own;
                    guessed = true;
                }
                const std::string& model = own.empty() ? guess : own;
                progress.found(MakeRow(f, FileDateTimeText(f.name, time, searched, model, year),
                                       own, options, classText));
            }
            found.push_back(f);
            foundMask.push_back(mask);
            foundTime.push_back(time);
            foundOwn.push_back(std::move(own));
        },
        progress.stop);
    if (found.empty()) {
        return out;
    }
    // The listing order: all matches of the first mask, then of the second,
    // and so on, each in the order found.
    std::vector<size_t> listed(found.size());
    std::iota(listed.begin(), listed.end(), size_t{0});
    std::stable_sort(listed.begin(), listed.end(),
                     [&](size_t a, size_t b) { return foundMask[a] < foundMask[b]; });
    std::vector<ListedFile> files;
    std::vector<LocalDateTime> times;
    std::vector<std::string> own;
    files.reserve(found.size());
    times.reserve(found.size());
    own.reserve(found.size());
    for (const size_t i : listed) {
        files.push_back(std::move(found[i]));
        times.push_back(foundTime[i]);
        own.push_back(std::move(foundOwn[i]));
    }
    // Files without a model of their own take the model of the first row
    // that has one; those rows' dates do not depend on it. Without any, the
    // previous model stays.
    std::vector<std::string> dates;
    DateTexts(files, times, own, searched, out.model, year, dates);
    size_t first = files.size();
    for (size_t i = 0; i < files.size(); ++i) {
        if (!own[i].empty() && (first == files.size() || dates[i] < dates[first])) {
            first = i; // the smallest text, the earliest listed among equals
        }
    }
    if (first < files.size() && own[first] != out.model) {
        out.model = own[first];
        DateTexts(files, times, own, searched, out.model, year, dates);
    }
    std::vector<size_t> order;
    out.rows = MakeRows(files, dates, own, options, order);
    out.foundIndex.reserve(order.size());
    for (const size_t i : order) {
        out.foundIndex.push_back(listed[i]);
    }
    return out;
}

CatalogueListing ListSingleFile(const std::string& path, const ListingOptions& options) {
    CatalogueListing out;
    const std::string own = options.modelFixed ? std::string() : Detect(options, path, "");
    out.model = own.empty() ? options.model : own;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        throw std::runtime_error("Cannot open file " + path);
    }
    const std::string folder = FolderOf(path);
    const std::string fileName = path.substr(folder.size());
    TFileData d;
    d.FileName = fileName;
    d.sDateTime = FileDateTimeText(d.FileName, LocalFileTime(st.st_mtim.tv_sec), folder, out.model,
                                   YearOf(options));
    d.sFileSize = SizeText(FileSizeOf(path), options.groupSeparator);
    d.sType = Text(options, EventClassKey(d.FileName, path));
    d.Dir = path;
    d.sModel = own;
    out.rows.push_back(std::move(d));
    out.foundIndex.push_back(0);
    return out;
}

} // namespace tavolix
