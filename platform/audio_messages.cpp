#include "platform/audio_messages.h"

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace varnel::platform {

#if defined(__linux__)
namespace {

// The library's error handler: file, line, function, error number, then a printf format.
using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetErrorHandler = int (*)(ErrorHandler);

void say_nothing(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_audio_library_messages(bool keep) {
    if (keep) return;
    // The sound system loads the same library later; this handle keeps it loaded with the
    // handler in place. A machine without the library has nothing to quiet.
    void* library = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return;
    if (auto set = reinterpret_cast<SetErrorHandler>(::dlsym(library, "snd_lib_error_set_handler")))
        set(&say_nothing);
}
#else
void quiet_audio_library_messages(bool) {}
#endif

}  // namespace varnel::platform
