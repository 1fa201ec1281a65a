#pragma once
// The forms of the fast loops: Highway compiles one per instruction set and runs the widest the
// processor has. A test holds each form this processor can run to the plain reference by
// switching Highway's choice to it in turn.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <string>

namespace test {

// Calls body(name of the instruction set) once with each form chosen; Highway's own choice is
// back afterwards. Stops at the first fatal failure.
template <typename Body>
void ForEachVectorForm(Body body) {
    struct Restore {
        ~Restore() { hwy::SetSupportedTargetsForTest(0); }
    } restore;
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        body(std::string(hwy::TargetName(target)));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace test
