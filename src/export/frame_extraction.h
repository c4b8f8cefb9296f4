#pragma once
// The encoder run that turns 60 seconds of a recording into JPEG pictures:
// its command text, the arguments it is started with, and the texts shown.
#include <string>
#include <vector>

namespace tavolix {

// The encoder below the program folder.
inline constexpr const char* kEncoderPath = "env/ffmpeg";

struct ExtractionCommand {
    // The encoder's command as one line (empty when the recording is not one
    // the encoder is given), and the line that the command interpreter would
    // be handed. Both are for showing and logging only: nothing parses them.
    std::string innerText;
    std::string commandText;
    // What is started: the encoder with its arguments, one path per argument
    // whatever characters it holds. Empty program: nothing is started.
    std::string program;
    std::vector<std::string> arguments;
};

// The file name of `source` up to, not including, its first "."; the whole
// name when it has none.
std::string ExtractionBaseName(const std::string& source);

// The command for the recording `source` and the picture folder `folder`.
// `exePath` is the program folder with a trailing separator.
ExtractionCommand BuildExtractionCommand(const std::string& exePath, const std::string& source,
                                         const std::string& folder);

// The status text shown while the encoder runs, by language code; empty for
// a code that is none of "KOR", "ENG", "JAP".
std::string ExtractionStatusText(const std::string& lang);

// Every pair of carriage returns becomes one, scanning from the left.
std::string CollapseDoubleCarriageReturns(const std::string& text);

} // namespace tavolix
