#pragma once
// Drive arrival and removal as the viewer sees them: a drive or its medium
// comes or goes at a drive root ("/media/card/"). Events reach the
// subscribers on the main thread, in subscription order.
#include <functional>
#include <string>
#include <vector>

namespace tavolix {

enum class DriveEventKind { DriveAdded, MediaInserted, DriveRemoved, MediaRemoved };

struct DriveEvent {
    DriveEventKind kind;
    std::string root;
    bool operator==(const DriveEvent&) const = default;
};

class IDriveEvents {
public:
    using Handler = std::function<void(const DriveEvent&)>;
    virtual ~IDriveEvents() = default;
    virtual void Subscribe(Handler handler) = 0;
};

// Events on demand, for tests.
class FakeDriveEvents final : public IDriveEvents {
public:
    void Subscribe(Handler handler) override { handlers_.push_back(std::move(handler)); }
    void Emit(DriveEventKind kind, const std::string& root) {
        const DriveEvent e{kind, root};
        for (const auto& h : handlers_) {
            h(e);
        }
    }
    size_t SubscriberCount() const { return handlers_.size(); }

private:
    std::vector<Handler> handlers_;
};

} // namespace tavolix
