// The event bus from the host to the pages: listeners that pages register through the bridge,
// and the deliveries an emitted event makes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "src/shell/bridge.hpp"

namespace vantle::shell {

struct EventDelivery {
    std::string webview_label;
    std::uint64_t document;  // the document that listens; the delivery goes to it alone
    std::uint64_t handler;  // the page's callback id
    Json data;              // {"event": name, "id": listener id, "payload": payload}
};

class EventBus {
public:
    // A listener of `event` in the webview's `document`; the page's callback `handler` receives
    // each event while that document is shown.
    std::uint64_t listen(std::string webview_label, std::uint64_t document, std::string event, std::uint64_t handler);
    void unlisten(std::string_view webview_label, std::uint64_t listener);
    // Every listener of a page goes when the page does (a reload, a navigation).
    void forget_webview(std::string_view webview_label);
    // Deliveries for an event to every listener, or to the listeners of one webview.
    std::vector<EventDelivery> deliveries(std::string_view event, const Json& payload,
                                          const std::string* only_webview = nullptr) const;

    // The "event" group's commands: listen, unlisten, emit, emit_to. `deliver` sends each
    // delivery to its page.
    void add_facilities(Facilities& facilities, std::function<void(const EventDelivery&)> deliver);

private:
    struct Listener {
        std::string webview;
        std::uint64_t document;
        std::string event;
        std::uint64_t id;
        std::uint64_t handler;
    };
    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::uint64_t next_id_ = 1;
};

}  // namespace vantle::shell
