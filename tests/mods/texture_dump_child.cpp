// Started like the program: the texture-dump start-up object has run before main, which prints
// the environment the renderer would see.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main() {
    for (const char* name : {"SKRQ_TEXTURE_DUMP", "SKRQ_TEXTURE_PACK"}) {
        const char* value = std::getenv(name);
        std::printf("%s%s%s\n", name, value ? "=" : " unset", value ? value : "");
    }
    return 0;
}
