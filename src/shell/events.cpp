/*
 * Keeps a mutex-guarded list of page listeners and exposes it as the four plugin:event commands.
 * Each listener holds a webview label, a document, an event name, a bus-assigned id and the page's
 * callback id. listen and unlisten change the list, and forget_webview drops a webview's listeners
 * all at once. emit and emit_to take a snapshot of the matching listeners through deliveries() and
 * pass each one to the deliver callback given to add_facilities.
 */
#include "src/shell/events.hpp"

#include <algorithm>

namespace vantle::shell {
namespace {

// Event names are letters, digits, "-", "/", ":" and "_".
bool valid_event_name(const std::string& name) {
    // ASCII only, and an empty name fails: "app:ready/1" passes, "a b" and "é" do not.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

}  // namespace

std::uint64_t EventBus::listen(std::string webview_label, std::uint64_t document, std::string event,
                              std::uint64_t handler) {
    std::lock_guard lock(mutex_);
    // Ids come from one counter shared by every webview, starting at 1, so the same id never names
    // two live listeners.
    std::uint64_t id = next_id_++;
    listeners_.push_back({std::move(webview_label), document, std::move(event), id, handler});
    return id;
}

void EventBus::unlisten(std::string_view webview_label, std::uint64_t listener) {
    std::lock_guard lock(mutex_);
    // Matching the label as well as the id means a page can only remove its own listeners; an
    // unknown id removes nothing and the command still resolves.
    std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview_label && l.id == listener; });
}

void EventBus::forget_webview(std::string_view webview_label) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview_label; });
}

std::vector<EventDelivery> EventBus::deliveries(std::string_view event, const Json& payload,
                                                const std::string* only_webview) const {
    std::lock_guard lock(mutex_);
    std::vector<EventDelivery> out;
    for (const auto& l : listeners_) {
        // Listeners are matched in registration order, and duplicates are kept, so a page that
        // listens twice is called twice.
        if (l.event != event || (only_webview && l.webview != *only_webview)) continue;
        // Each delivery carries its own listener's id, so a page can tell its registrations apart.
        out.push_back({l.webview, l.document, l.handler, Json{{"event", l.event}, {"id", l.id}, {"payload", payload}}});
    }
    return out;
}

void EventBus::add_facilities(Facilities& facilities, std::function<void(const EventDelivery&)> deliver) {
    auto event_arg = [](const std::shared_ptr<Invoke>& call, std::string& out) {
        const Json& args = call->args();
        auto it = args.is_object() ? args.find("event") : args.end();
        if (it == args.end() || !it->is_string()) {
            call->reject(invalid_args_message(call->name(), "event", "expected a string"));
            return false;
        }
        out = it->get<std::string>();
        if (!valid_event_name(out)) {
            call->reject(invalid_args_message(call->name(), "event",
                                   "event names may hold only letters, digits, \"-\", \"/\", \":\" and \"_\""));
            return false;
        }
        return true;
    };
    facilities.add("plugin:event|listen", [this, event_arg](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        std::string event;
        if (!event_arg(call, event)) return;
        auto handler = call->args().find("handler");
        // event_arg has already rejected arguments that are not an object, so this find is safe; a
        // negative or fractional handler is refused.
        if (handler == call->args().end() || !handler->is_number_unsigned()) {
            call->reject(invalid_args_message(call->name(), "handler", "expected a callback id"));
            return;
        }
        call->resolve(listen(call->window_label(), call->document(), event, handler->get<std::uint64_t>()));
    });
    facilities.add("plugin:event|unlisten", [this](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        auto id = call->args().is_object() ? call->args().find("eventId") : call->args().end();
        if (id == call->args().end() || !id->is_number_unsigned()) {
            call->reject(invalid_args_message(call->name(), "eventId", "expected a listener id"));
            return;
        }
        unlisten(call->window_label(), id->get<std::uint64_t>());
        call->resolve(nullptr);
    });
    auto emit = [this, deliver, event_arg](const std::shared_ptr<Invoke>& call, bool targeted) {
        std::string event;
        if (!event_arg(call, event)) return;
        // A missing payload is sent as null.
        Json payload = call->args().value("payload", Json());
        std::string target;
        if (targeted) {
            // The target may be a bare label or an object with a string "label"; if it is missing,
            // emit_to rejects the call.
            auto t = call->args().find("target");
            if (t != call->args().end() && t->is_string()) target = t->get<std::string>();
            else if (t != call->args().end() && t->is_object() && t->value("label", Json()).is_string())
                target = (*t)["label"].get<std::string>();
            else {
                call->reject(invalid_args_message(call->name(), "target", "expected a label"));
                return;
            }
        }
        // deliveries() releases the mutex before returning, so deliver runs unlocked and may call
        // back into the bus. When nothing listens, the call still resolves.
        for (const auto& d : deliveries(event, payload, targeted ? &target : nullptr)) deliver(d);
        call->resolve(nullptr);
    };
    facilities.add("plugin:event|emit", [emit](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        emit(call, false);
    });
    facilities.add("plugin:event|emit_to", [emit](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        emit(call, true);
    });
}

}  // namespace vantle::shell
