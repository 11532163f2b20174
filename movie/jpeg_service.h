#pragma once
// The console's "sceJpeg" motion-JPEG decoder: a library initialised and a frame of the
// caller's size created, then each picture decoded into 32-bit pixels of that frame, or into
// planar YCbCr without either.

namespace varnel {
class HleRegistrar;
}

namespace varnel::movie {

void register_jpeg_decoder(HleRegistrar& registrar);

}  // namespace varnel::movie
