# Dear ImGui from Debian's libimgui-dev: the core library and headers it installs, and its SDL2
# and Vulkan back ends compiled from the sources the package ships as examples (used in place).
include_guard(GLOBAL)

set(SKRQ_IMGUI_BACKENDS /usr/share/doc/libimgui-dev/examples/backends)
find_library(SKRQ_IMGUI_CORE NAMES libimgui.a imgui REQUIRED)
# The core library leaves its font rasteriser to libstb.
find_library(SKRQ_STB NAMES stb REQUIRED)
find_package(Vulkan REQUIRED)
find_package(SDL2 REQUIRED CONFIG)

if(NOT TARGET skrq_imgui)
  add_library(skrq_imgui STATIC
    ${SKRQ_IMGUI_BACKENDS}/imgui_impl_vulkan.cpp
    ${SKRQ_IMGUI_BACKENDS}/imgui_impl_sdl.cpp)
  target_include_directories(skrq_imgui SYSTEM PUBLIC /usr/include/imgui /usr/include/imgui/backends)
  target_compile_options(skrq_imgui PRIVATE -w)
  target_link_libraries(skrq_imgui PUBLIC ${SKRQ_IMGUI_CORE} ${SKRQ_STB} Vulkan::Vulkan SDL2::SDL2)
endif()
