#include "host/sdl/sdl_display.h"

#include <algorithm>
#include <optional>

#include "formats/png.h"
#include "host/sdl/pc_keys.h"

namespace host {

std::unique_ptr<SdlDisplay> SdlDisplay::Create(std::string& error) {
    // The host handles Ctrl+C itself: the show must end through its own shutdown.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    SDL_SetHint("SDL_SHUTDOWN_DBUS_ON_QUIT", "1");  // SDL_Quit leaves nothing of D-Bus behind
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // Where no display answers, SDL falls back on drivers that show nothing: never a window.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (driver.empty() || driver == "offscreen" || driver == "dummy") {
        error = driver.empty() ? std::string("no video driver")
                               : "no display answered (SDL could offer only its " + driver +
                                     " driver, which shows nothing)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    std::unique_ptr<SdlDisplay> display(new SdlDisplay);
    display->wakeEvent_ = SDL_RegisterEvents(1);
    return display;
}

SdlDisplay::~SdlDisplay() {
    Close();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlDisplay::Open(const WindowOptions& options, std::string& error) {
    Close();
    integerScaling_ = options.integerScaling;
    int w = options.width, h = options.height;
    if (w <= 0 || h <= 0) {
        SDL_Rect usable{0, 0, 1280, 960};
        SDL_GetDisplayUsableBounds(0, &usable);
        DefaultWindowSize(usable.w, usable.h, w, h);
    }
    // Hidden until the renderer is in: a renderer that needs another kind of window makes SDL
    // destroy the first one and create a new one, which would show as a window that flickers.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ =
        SDL_CreateWindow("Quenmar", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) {
        error = SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    renderer_ = SDL_CreateRenderer(
        window_, -1,
        SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_) {
        renderer_ =
            SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    }
    if (renderer_) {
        picture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              pc::kScreenWidth, pc::kScreenHeight);
    }
    if (!picture_) {
        error = SDL_GetError();
        Close();
        return false;
    }
    SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
    SDL_ShowWindow(window_);
    SDL_ShowCursor(options.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    layout_ = {};
    hasPicture_ = false;
    return true;
}

void SdlDisplay::Close() {
    if (stage_) SDL_DestroyTexture(stage_);
    if (picture_) SDL_DestroyTexture(picture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    stage_ = picture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    SDL_ShowCursor(SDL_ENABLE);
}

void SdlDisplay::Show(const pc::FrameSnapshot& frame) {
    if (!picture_) return;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* c = &frame.dac[size_t(3 * i)];
        colours[i] = 0xFF000000u | uint32_t(pc::DacTo8Bit(c[0])) << 16 |
                     uint32_t(pc::DacTo8Bit(c[1])) << 8 | pc::DacTo8Bit(c[2]);
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < pc::kScreenHeight; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        const uint8_t* src = frame.pixels.data() + y * pc::kScreenWidth;
        for (int x = 0; x < pc::kScreenWidth; ++x) row[x] = colours[src[x]];
    }
    SDL_UnlockTexture(picture_);
    hasPicture_ = true;
    Render();
}

void SdlDisplay::Render() {
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    const ScreenLayout layout = LayoutFor(outW, outH, integerScaling_);
    if (!(layout == layout_) || !stage_) {
        if (stage_) SDL_DestroyTexture(stage_);
        stage_ = nullptr;
        if (SDL_RenderTargetSupported(renderer_)) {
            stage_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  layout.stageWidth, layout.stageHeight);
        }
        if (stage_) SDL_SetTextureScaleMode(stage_, SDL_ScaleModeLinear);
        layout_ = layout;
    }
    const SDL_Rect target{layout_.target.x, layout_.target.y, layout_.target.w, layout_.target.h};
    if (stage_) {
        SDL_SetRenderTarget(renderer_, stage_);
        SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (hasPicture_) {
        // Without render targets the picture goes straight on: sharp, rows a little uneven.
        SDL_RenderCopy(renderer_, stage_ ? stage_ : picture_, nullptr, &target);
    }
    if (!overlay_.Empty()) {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        for (const OsdRect& r : LayoutOverlay(overlay_, outW, outH)) {
            SDL_SetRenderDrawColor(renderer_, Uint8(r.argb >> 16), Uint8(r.argb >> 8),
                                   Uint8(r.argb), Uint8(r.argb >> 24));
            const SDL_Rect rect{r.rect.x, r.rect.y, r.rect.w, r.rect.h};
            SDL_RenderFillRect(renderer_, &rect);
        }
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    }
    SDL_RenderPresent(renderer_);
}

void SdlDisplay::Redraw() {
    if (renderer_) Render();
}

void SdlDisplay::ToggleFullscreen() {
    if (!window_) return;
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

void SdlDisplay::SetTitle(const std::string& title) {
    if (window_) SDL_SetWindowTitle(window_, title.c_str());
}

void SdlDisplay::Wake() {
    if (wakePending_.exchange(true)) return;
    SDL_Event e{};
    e.type = wakeEvent_;
    SDL_PushEvent(&e);
}

namespace {

// The keys the host takes for itself, by where they are on the keyboard.
std::optional<DisplayEvent::Kind> HostKey(SDL_Scancode key) {
    using Kind = DisplayEvent::Kind;
    switch (key) {
        case SDL_SCANCODE_F12:
            return Kind::kScreenshot;
        case SDL_SCANCODE_PAUSE:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_P:
            return Kind::kPause;
        case SDL_SCANCODE_PERIOD:
        case SDL_SCANCODE_KP_PERIOD:
            return Kind::kStep;
        case SDL_SCANCODE_EQUALS:  // + with Shift
        case SDL_SCANCODE_KP_PLUS:
            return Kind::kVolumeUp;
        case SDL_SCANCODE_MINUS:
        case SDL_SCANCODE_KP_MINUS:
            return Kind::kVolumeDown;
        case SDL_SCANCODE_M:
            return Kind::kMute;
        case SDL_SCANCODE_TAB:
            return Kind::kToggleInfo;
        case SDL_SCANCODE_F1:
            return Kind::kToggleHelp;
        case SDL_SCANCODE_LEFT:
            return Kind::kSeekBack;
        case SDL_SCANCODE_RIGHT:
            return Kind::kSeekForward;
        case SDL_SCANCODE_PAGEUP:
            return Kind::kPreviousRun;
        case SDL_SCANCODE_PAGEDOWN:
            return Kind::kNextRun;
        case SDL_SCANCODE_HOME:
            return Kind::kRestart;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool SdlDisplay::Translate(const SDL_Event& e, DisplayEvent& event) {
    event = DisplayEvent{};
    if (e.type == wakeEvent_) {
        wakePending_ = false;
        event.kind = DisplayEvent::Kind::kWake;
        return true;
    }
    switch (e.type) {
        case SDL_QUIT:
            event.kind = DisplayEvent::Kind::kClose;
            return true;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    event.kind = DisplayEvent::Kind::kClose;
                    return true;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESTORED:
                    event.kind = DisplayEvent::Kind::kRedraw;
                    return true;
                default:
                    return false;
            }
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            layout_ = {};
            event.kind = DisplayEvent::Kind::kRedraw;
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const SDL_Scancode key = e.key.keysym.scancode;
            const bool down = e.type == SDL_KEYDOWN;
            const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            // The host's keys never reach the machine (the show reads Esc only).
            using Kind = DisplayEvent::Kind;
            std::optional<Kind> host;
            if ((key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER) && alt) {
                host = Kind::kToggleFullscreen;
            } else if (!alt) {
                host = HostKey(key);
            }
            if (host || (!down && taken_[key])) {
                taken_[key] = down;
                if (!down || e.key.repeat) return false;
                event.kind = *host;
                return true;
            }
            event.kind = DisplayEvent::Kind::kKeys;
            event.count = PcScanCodes(key, !down, event.codes);
            return event.count > 0;
        }
        default:
            return false;
    }
}

bool SdlDisplay::WaitEvent(DisplayEvent& event, int timeout_ms) {
    const Uint64 deadline = SDL_GetTicks64() + Uint64(std::max(timeout_ms, 0));
    for (;;) {
        const Uint64 now = SDL_GetTicks64();
        const int left = now >= deadline ? 0 : int(deadline - now);
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, left)) return false;
        if (Translate(e, event)) return true;
    }
}

}  // namespace host
