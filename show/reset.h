#pragma once
// Returns every subsystem's globals to their state at program load, so that each run on a
// new machine starts as a freshly loaded program does.
void ResetShowState();
