/*
 * Implements the catalogue command: options are parsed by CommandLine, the single SOURCE is
 * checked with stat, then listed as a folder or as one file with ListingOptions built from the
 * options, the language table and the locale. Before printing, the command stops if standard
 * output is one of the listed files; otherwise each row is written as five escaped tab-separated
 * fields, and the exit status follows the rules in kCatalogueHelp.
 */
#include "cli/cli_catalogue.h"

#include "catalogue/listing.h"
#include "cli/cli_options.h"
#include "export/write_target.h"
#include "settings/lang_tables.h"
#include "telemetry/models.h"

#include <clocale>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tavolix::cli {

// Printed by CommandLine for -h and --help; the options and statuses it describes are the ones
// RunCatalogueCommand enforces below, so both must change together.
const char* const kCatalogueHelp =
    R"(Usage: tavolix-cli catalogue [--model MODEL] [--lang ENG|JAP|KOR] SOURCE

Lists the recordings of SOURCE as the Tavolix viewer's catalogue grid shows
them, one line per row in display order:

  FileName <TAB> DateTime <TAB> Size <TAB> Type <TAB> Path

SOURCE is a folder (or a card's mount point): every *.avi, *.mov and *.mp4
file below it, hidden files left out, sorted by date text; or one recording
file, listed as the viewer lists a single file (name without extension).

Options:
  --model MODEL  date the files by this recorder model's naming rule (KX310P,
                 KX520MOV, KX520AVI, KX640T or PV750). Without it the model is
                 decided from the first file, as the viewer does.
  --lang CODE    language of the Type texts: ENG (default), JAP or KOR.
  -h, --help     show this text.

Sizes use the thousands separator of the current locale ("," when it has
none). Tabs, line breaks and backslashes inside names are written as \t, \n,
\r and \\.

Exit status: 0 listed (also when nothing was found), 1 when SOURCE does not
exist or cannot be read, 2 on a usage error.
)";

namespace {

// Escapes the four characters that would break a row, backslash included, so a name holding a real
// tab (written \t) and one holding a backslash then t (written \\t) stay distinct.
std::string Field(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string LocaleGroupSeparator() {
    // thousands_sep is copied into sep before LC_NUMERIC goes back to "C", because setlocale may
    // overwrite what localeconv returned; the process is left in "C" whatever it was before, and
    // an empty separator becomes ",".
    std::setlocale(LC_NUMERIC, "");
    const lconv* lc = std::localeconv();
    std::string sep = lc && lc->thousands_sep ? lc->thousands_sep : "";
    std::setlocale(LC_NUMERIC, "C");
    return sep.empty() ? std::string(",") : sep;
}

} // namespace

int RunCatalogueCommand(const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err) {
    std::optional<std::string> model;
    std::string lang = "ENG";
    CommandLine command("catalogue", kCatalogueHelp);
    // Each handler stores the value and returns the complaint text; an empty string accepts it.
    command.Option("--model", [&](const std::string& m) -> std::string {
        model = m;
        return IsKnownModel(m) ? ""
                               : "unknown model '" + Shown(m) +
                                     "' (use KX310P, KX520MOV, KX520AVI, KX640T or PV750)";
    });
    command.Option("--lang", [&](const std::string& l) -> std::string {
        lang = l;
        return l == "ENG" || l == "JAP" || l == "KOR"
                   ? ""
                   : "unknown language '" + Shown(l) + "' (use ENG, JAP or KOR)";
    });
    // A status means Parse has finished the command itself, as for help or a usage error.
    if (const auto status = command.Parse(args, out, err)) {
        return *status;
    }
    const std::vector<std::string>& sources = command.Operands();
    if (sources.size() != 1) {
        return command.Usage(err,
                             sources.empty() ? "no SOURCE given" : "only one SOURCE can be listed");
    }
    const std::string& source = sources.front();

    const LangTables tables = prLoadLangTables();
    const TLangTable* table = TableFor(tables, lang);
    ListingOptions options;
    options.model = model.value_or("");
    // Without --model the listing picks the model itself, from the first file.
    options.modelFixed = model.has_value();
    // When the language has no table, every Type text is empty.
    options.text = [table](int key) { return table ? table->Value(key) : std::string(); };
    options.groupSeparator = LocaleGroupSeparator();

    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        err << "tavolix-cli: " << source << ": no such file or folder\n";
        return 1;
    }
    // A folder needs both read and search permission to be listed.
    if (S_ISDIR(st.st_mode) && ::access(source.c_str(), R_OK | X_OK) != 0) {
        err << "tavolix-cli: " << source << ": the folder cannot be read\n";
        return 1;
    }
    CatalogueListing listing;
    try {
        listing = S_ISDIR(st.st_mode) ? ListFolderCatalogue(source, options)
                                      : ListSingleFile(source, options);
    } catch (const std::exception& e) {
        err << "tavolix-cli: " << source << ": " << e.what() << "\n";
        return 1;
    }
    // The listing goes nowhere near the recordings it lists.
    std::vector<std::string> listed;
    for (const TFileData& r : listing.rows) {
        listed.push_back(r.Dir);
    }
    // InputOpenAs yields the name of a listed file that stdout refers to, if any, and the command
    // stops before writing a row.
    if (const auto input = exporting::InputOpenAs(STDOUT_FILENO, listed)) {
        return command.Usage(err, "standard output is " + *input +
                                      ", which is listed; it is not written over");
    }
    for (const TFileData& r : listing.rows) {
        out << Field(r.FileName) << '\t' << Field(r.sDateTime) << '\t' << Field(r.sFileSize) << '\t'
            << Field(r.sType) << '\t' << Field(r.Dir) << '\n';
    }
    // Flushing before the check makes a failed write, such as to a closed pipe, give status 1
    // rather than 0.
    out.flush();
    if (!out) {
        err << "tavolix-cli: cannot write the output\n";
        return 1;
    }
    return 0;
}

} // namespace tavolix::cli
