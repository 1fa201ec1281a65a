#pragma once
// The page's script as the machine's host in the page sees it: what the host hands over (the
// pictures, the sound, the text screen, the program's trace, the end of the run) and what it
// asks (the keys pressed, a seek, whether to wait for the sound). Each call goes to the page's
// object Module.quenmarPage (web/page/page.js). PageWait is asynchronous: the program's stack
// is unwound (Asyncify) and the browser runs until the page lets the machine go on.
//
// Numbers cross as doubles where they may outgrow 32 bits (sample indices, retrace counts); a
// double holds them exactly for longer than any show lasts. Flags cross as 0 or 1.
#include <cstdint>

extern "C" {

// A picture is ready in ring slot `slot`: a retrace (retrace >= 0) or a capture at a chosen
// time (retrace -1), of machine time `seconds`.
void PageFrame(int slot, double retrace, double seconds);
// Interleaved 16-bit stereo at 44,100 Hz, from machine sample `firstSample` on.
void PageSamples(double firstSample, const int16_t* stereo, int frames);
void PageVideoMode(int mode, double seconds);
// The text screen, its 25 rows joined by line feeds.
void PageConsole(const char* text, double seconds);
// A line of the program's trace (a run of a part starting or ending).
void PageLog(const char* text, double seconds);
// The page's picture and sound begin at this machine time (a seek's target is reached).
void PageLiveFrom(double seconds);

// The next scan code the page's keys produced, or -1.
int PageTakeKey();
// A seek the page asked for: 0 none; 1 to the machine time *seconds; 2 to the start of run *run
// of the show (counted from 0), whose time is not known yet.
int PageTakeSeek(double* seconds, int* run);
// Whether the machine, at machine time `seconds`, must wait. `live` is 0 while the machine runs
// unseen and unheard towards a seek's target: it then only lets the page breathe.
int PageMustWait(double seconds, int live);
void PageWait(double seconds, int live);

// The run is over: the program's exit code and the machine's report (host/report.h).
void PageEnded(int exitCode, const char* report);
// The page's options could not be taken: the message says why.
void PageFailed(const char* message);

}  // extern "C"
