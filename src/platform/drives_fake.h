#pragma once
// Drive services of a pretend machine, for tests.
#include "platform/drives.h"

#include <set>

namespace tavolix {

class FakeDriveSystem final : public IDriveSystem {
public:
    std::vector<std::string> ListCardDrives() override {
        ++listCalls;
        return cards;
    }
    bool IsVolumeReady(const std::string& root) override { return ready.count(root) != 0; }

    std::vector<std::string> cards; // roots on a SCSI or USB bus
    std::set<std::string> ready;    // roots with a medium that answers
    int listCalls = 0;
};

} // namespace tavolix
