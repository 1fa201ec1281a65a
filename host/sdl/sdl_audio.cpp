#include "host/sdl/sdl_audio.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace host {

SdlAudio::~SdlAudio() {
    Close();
}

namespace {

bool Exists(const char* path) {
    return ::access(path, F_OK) == 0;
}

// SDL's audio drivers worth trying here. ALSA, sndio (which plays through ALSA on Linux) and
// OSS are left out where the machine has no sound hardware: the ALSA library would print its
// failure on the terminal. The file and dummy drivers play to nobody.
std::string UsefulDrivers() {
    std::string list;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        const std::string name = SDL_GetAudioDriver(i);
        if (name == "disk" || name == "dummy") continue;
        if ((name == "alsa" || name == "sndio") && !Exists("/dev/snd")) continue;
        if (name == "dsp" && !Exists("/dev/dsp")) continue;
        list += (list.empty() ? "" : ",") + name;  // the hint's form: names, commas between
    }
    return list;
}

}  // namespace

bool SdlAudio::Open(LiveAudio& audio, std::string& error) {
    if (!subsystem_) {
        // The user's own choice of driver stands.
        std::string drivers;
        if (!std::getenv("SDL_AUDIODRIVER")) {
            drivers = UsefulDrivers();
            if (drivers.empty()) {
                error = "no sound hardware and no sound server";
                return false;
            }
            SDL_SetHint(SDL_HINT_AUDIODRIVER, drivers.c_str());
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = SDL_GetError();
            if (!drivers.empty()) error = "tried " + drivers;
            return false;
        }
        subsystem_ = true;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;  // 11.6 ms: well under a frame of the picture
    want.callback = &SdlAudio::Callback;
    want.userdata = &audio;
    // SDL converts to whatever the device really plays.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error = SDL_GetError();
        return false;
    }
    audio.SetDeviceFrames(have.samples);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudio::Close() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
}

void SdlAudio::Callback(void* user, Uint8* stream, int bytes) {
    const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    static_cast<LiveAudio*>(user)->Fill(reinterpret_cast<int16_t*>(stream), bytes / 4, now_ns);
}

}  // namespace host
