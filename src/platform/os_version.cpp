/*
 * Takes "major.minor" from the kernel's uname release and applies a text-order version rule. For
 * "6.1", CloseTakesNormalEnd returns false; for "5.1" it returns true.
 */
#include "platform/os_version.h"

#include <cctype>
#include <sys/utsname.h>

namespace tavolix {

std::string VersionTextFromRelease(const std::string& release) {
    size_t i = 0;
    auto number = [&]() {
        std::string digits;
        while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i]))) {
            digits += release[i++];
        }
        return digits;
    };
    std::string major = number();
    // A release that does not begin with a digit gives the empty result.
    if (major.empty()) {
        return {};
    }
    // A missing minor becomes 0, so "5-rc" gives "5.0".
    std::string minor = "0";
    if (i < release.size() && release[i] == '.') {
        ++i;
        if (std::string m = number(); !m.empty()) {
            minor = m;
        }
    }
    // Leading zeros do not appear in decimal version numbers.
    auto strip = [](std::string s) {
        size_t nz = s.find_first_not_of('0');
        // All zeros become "0", so "6.01.0" gives "6.1".
        return nz == std::string::npos ? std::string("0") : s.substr(nz);
    };
    return strip(major) + "." + strip(minor);
}

std::string GetOSVersionText() {
    utsname info{};
    if (uname(&info) != 0) {
        return {};
    }
    return VersionTextFromRelease(info.release);
}

bool CloseTakesNormalEnd(const std::string& versionText) {
    return versionText.compare("5.1") <= 0;
}

} // namespace tavolix
