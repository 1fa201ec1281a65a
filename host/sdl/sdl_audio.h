#pragma once
// The host's audio device through SDL2: 44,100 Hz, 16-bit stereo, fed from a LiveAudio ring by
// SDL's audio thread. Open it on the process's main thread.
#include <SDL.h>

#include <string>

#include "host/live_audio.h"

namespace host {

class SdlAudio {
  public:
    SdlAudio() = default;
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Starts the device playing from `audio` (silence until the machine's sound arrives);
    // false, with the reason, when there is no device.
    bool Open(LiveAudio& audio, std::string& error);
    void Close();

  private:
    static void Callback(void* user, Uint8* stream, int bytes);
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
};

}  // namespace host
