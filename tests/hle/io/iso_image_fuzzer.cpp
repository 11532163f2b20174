// Opens arbitrary bytes as a disc image and walks what got indexed.
#include "hle/io/iso_image.h"

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/iso_image_fuzz_" + std::to_string(getpid()) + ".iso";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // Pad to the descriptor sector so that inputs reach the directory walk.
        const std::string pad(32768, '\0');
        out.write(pad.data(), pad.size());
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        varnel::IsoImage image(path);
        for (const auto& name : image.list("")) {
            if (auto entry = image.find(name); entry && entry->is_directory) image.list(name);
        }
        uint8_t buffer[64];
        image.read(image.size_bytes() - 10, buffer);
    } catch (const std::exception&) {}
    return 0;
}
