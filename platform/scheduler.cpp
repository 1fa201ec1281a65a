#include "platform/scheduler.h"

#include <utility>

namespace pc {

void HostInbox::Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
    pending_.store(true, std::memory_order_release);
}

void HostInbox::RunAll() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(mutex_);
        work.swap(work_);
        pending_.store(false, std::memory_order_release);
    }
    for (const auto& w : work) w();
}

}  // namespace pc
