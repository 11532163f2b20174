#include "audio/audio_device.h"

#include <SDL.h>

#include <utility>

#include "platform/audio_messages.h"
#include "profile/env.h"

namespace varnel::audio {
namespace {

void fill_callback(void* user, Uint8* stream, int bytes) {
    (*static_cast<AudioDevice::Fill*>(user))(stream, bytes);
}

std::string failure(const char* function) {
    return std::string("Audio: ") + function + " failed (" + SDL_GetError() + "); running silent";
}

}  // namespace

struct AudioDevice::Impl {
    Fill fill;
    SDL_AudioDeviceID device = 0;
    bool subsystem = false;
};

AudioDevice::AudioDevice() : impl(std::make_unique<Impl>()) {}
AudioDevice::~AudioDevice() { close(); }

std::string AudioDevice::open(Fill fill) {
    if (!impl->subsystem) {
        platform::quiet_audio_library_messages(env_set("AUDIO_LIBRARY_MESSAGES"));
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return failure("SDL_InitSubSystem");
        impl->subsystem = true;
    }
    impl->fill = std::move(fill);
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = fill_callback;
    want.userdata = &impl->fill;
    SDL_AudioSpec have{};
    impl->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (impl->device == 0)
        return failure("SDL_OpenAudioDevice");  // the subsystem stays, as in close
    SDL_PauseAudioDevice(impl->device, 0);
    return {};
}

bool AudioDevice::is_open() const noexcept { return impl->device != 0; }

void AudioDevice::set_paused(bool paused) {
    if (impl->device != 0) SDL_PauseAudioDevice(impl->device, paused ? 1 : 0);
}

void AudioDevice::close() {
    if (impl->device != 0) {
        SDL_CloseAudioDevice(impl->device);  // waits for a running callback
        impl->device = 0;
    }
    // The subsystem stays up (a later open reuses it) and ends with the process: quitting it
    // joins the driver's device hot-plug thread, which sleeps a tenth of a second between checks.
}

bool AudioDevice::subsystem_active() { return SDL_WasInit(SDL_INIT_AUDIO) != 0; }

}  // namespace varnel::audio
