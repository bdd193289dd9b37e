#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace mirelo {

namespace detail {
struct ListenerSlot {
    std::function<void()> call;
    bool active = true;
};
using ListenerList = std::vector<std::shared_ptr<ListenerSlot>>;
} // namespace detail

// Keeps a listener registered for as long as it lives. Dropping it (or the notifier going
// away first) ends the subscription; no listener outlives its owner.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::ListenerList> list,
                 std::shared_ptr<detail::ListenerSlot> slot)
        : list_(std::move(list)), slot_(std::move(slot)) {}
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            list_ = std::move(other.list_);
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (!slot_)
            return;
        slot_->active = false;
        if (auto list = list_.lock()) {
            std::erase(*list, slot_);
        }
        slot_.reset();
    }

private:
    std::weak_ptr<detail::ListenerList> list_;
    std::shared_ptr<detail::ListenerSlot> slot_;
};

// Holds one immutable value of a concern. A change replaces the value whole and tells
// every listener synchronously, in the order they subscribed; readers never see a value
// half-changed. Subclasses decide which changes exist.
template <class T> class Notifier {
public:
    using Listener = std::function<void(const T&)>;

    explicit Notifier(T initial) : state_(std::move(initial)) {}
    virtual ~Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    const T& value() const { return state_; }

    // The listener gets each new value; a listener may cancel subscriptions (its own
    // included) while it is being told.
    Subscription listen(Listener listener) {
        auto slot = std::make_shared<detail::ListenerSlot>();
        slot->call = [this, listener = std::move(listener)] { listener(state_); };
        listeners_->push_back(slot);
        return Subscription(listeners_, slot);
    }

protected:
    void setState(T next) {
        state_ = std::move(next);
        const detail::ListenerList snapshot = *listeners_;
        for (const auto& slot : snapshot) {
            if (slot->active)
                slot->call();
        }
    }

private:
    T state_;
    std::shared_ptr<detail::ListenerList> listeners_ = std::make_shared<detail::ListenerList>();
};

// A notifier whose value anyone holding it may replace.
template <class T> class ValueNotifier : public Notifier<T> {
public:
    using Notifier<T>::Notifier;
    void setValue(T next) { this->setState(std::move(next)); }
};

} // namespace mirelo
