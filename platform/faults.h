#pragma once
// How a program's run ends before its entry returns.
#include <stdexcept>

namespace pc {

// The program called the DOS end-program service (or the machine stopped it).
struct ProgramExit {
    int code;
};

// The program did something the PC cannot survive: jumped through a vector to no code.
class MachineFault : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace pc
