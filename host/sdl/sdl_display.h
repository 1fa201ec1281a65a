#pragma once
// The window as SDL2 draws it. Create it on the process's main thread: SDL wants its video
// calls there.
#include <SDL.h>

#include <atomic>
#include <memory>
#include <string>

#include "host/display.h"
#include "host/sharp_scaling.h"

namespace host {

class SdlDisplay : public Display {
  public:
    // Starts SDL's video; nullptr (with the reason) when there is no display to use.
    static std::unique_ptr<SdlDisplay> Create(std::string& error);
    ~SdlDisplay() override;

    bool Open(const WindowOptions& options, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return window_ != nullptr; }
    void Show(const pc::FrameSnapshot& frame) override;
    void ToggleFullscreen() override;
    bool WaitEvent(DisplayEvent& event, int timeout_ms) override;
    void Wake() override;
    void SetTitle(const std::string& title) override;
    void SetOverlay(const Overlay& overlay) override { overlay_ = overlay; }
    void Redraw() override;

  private:
    SdlDisplay() = default;
    void Render();
    bool Translate(const SDL_Event& e, DisplayEvent& event);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* picture_ = nullptr;  // 320 x 200, drawn nearest-neighbour onto the stage
    SDL_Texture* stage_ = nullptr;    // whole multiples of the picture, drawn linearly
    ScreenLayout layout_;
    bool integerScaling_ = false;
    bool hasPicture_ = false;
    Uint32 wakeEvent_ = 0;
    std::atomic<bool> wakePending_{false};
    Overlay overlay_;
    bool taken_[SDL_NUM_SCANCODES] = {};  // keys whose press the host took: their release too
};

}  // namespace host
