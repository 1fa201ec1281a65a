#pragma once
// The show's course, learned ahead of the viewer: a process forked at the start of a live run,
// before any thread exists, runs the same show on a machine of its own in virtual time,
// unseen and unheard (about 1.5 s for the whole show), and sends back when each run of a part
// begins and when the program ends. The seek keys that go to a run use it. The scout ends with
// the process that made it.
#include <sys/types.h>

#include <functional>
#include <vector>

#include "host/live_show.h"
#include "platform/runner.h"

namespace host {

class Scout {
  public:
    // In the scout, after its run: the machine times at which the runs began.
    using RunStarts = std::function<std::vector<pc::Time>()>;

    Scout() = default;
    ~Scout();
    Scout(const Scout&) = delete;
    Scout& operator=(const Scout&) = delete;

    // Forks the scout; false when it cannot (the course then stays unknown).
    bool Start(const pc::MachineConfig& config, void (*entry)(), RunStarts runStarts);
    // The course as far as it has arrived (without waiting).
    ShowCourse Course();

  private:
    void Read();
    pid_t pid_ = -1;
    int fd_ = -1;
    std::vector<char> received_;
    ShowCourse course_;
};

}  // namespace host
