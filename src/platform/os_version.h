#pragma once
#include <string>

namespace tavolix {

// Major and minor version of the running kernel as "major.minor" (e.g. "6.1").
// Empty when the system cannot tell.
std::string GetOSVersionText();

// "major.minor" taken from a release string such as "6.1.0-13-amd64".
std::string VersionTextFromRelease(const std::string& release);

// The old close rule: versions that sort (ordinally, as text) at or before
// "5.1" take the plain end; later ones were ended by force on the old
// platform. Kept for what it decides; this platform always ends normally.
bool CloseTakesNormalEnd(const std::string& versionText);

} // namespace tavolix
