#include "web/host/page_link.h"

#include <emscripten.h>

// The bodies are the page's JavaScript, which clang-format would take for C++.
// clang-format off
EM_JS(void, PageFrame, (int slot, double retrace, double seconds), {
    Module.quenmarPage.frame(slot, retrace, seconds);
});
EM_JS(void, PageSamples, (double firstSample, const int16_t* stereo, int frames), {
    Module.quenmarPage.samples(firstSample, stereo, frames);
});
EM_JS(void, PageVideoMode, (int mode, double seconds), {
    Module.quenmarPage.videoMode(mode, seconds);
});
EM_JS(void, PageConsole, (const char* text, double seconds), {
    Module.quenmarPage.console(UTF8ToString(text), seconds);
});
EM_JS(void, PageLog, (const char* text, double seconds), {
    Module.quenmarPage.log(UTF8ToString(text), seconds);
});
EM_JS(void, PageLiveFrom, (double seconds), {
    Module.quenmarPage.liveFrom(seconds);
});
EM_JS(int, PageTakeKey, (), {
    return Module.quenmarPage.takeKey();
});
EM_JS(int, PageTakeSeek, (double* seconds, int* run), {
    const seek = Module.quenmarPage.takeSeek();
    if (!seek) return 0;
    HEAPF64[seconds >> 3] = seek.seconds;
    HEAP32[run >> 2] = seek.run;
    return seek.run >= 0 ? 2 : 1;
});
EM_JS(int, PageMustWait, (double seconds, int live), {
    return Module.quenmarPage.mustWait(seconds, live != 0) ? 1 : 0;
});
// An asynchronous import goes by a name of its own, which only this file knows.
EM_ASYNC_JS(void, PageWaitAsync, (double seconds, int live), {
    await Module.quenmarPage.wait(seconds, live != 0);
});
EM_JS(void, PageEnded, (int exitCode, const char* report), {
    Module.quenmarPage.ended(exitCode, UTF8ToString(report));
});
EM_JS(void, PageFailed, (const char* message), {
    Module.quenmarPage.failed(UTF8ToString(message));
});
// clang-format on

void PageWait(double seconds, int live) {
    PageWaitAsync(seconds, live);
}
