# Overlay support reads the game profile's slots and environment, reports through the kernel's
# one-time log and loads libraries through the platform layer; the program links all of these.
target_link_libraries(quorvex_runtime PRIVATE varnel_app varnel_hle_kernel varnel_platform)
# The runtime and the libraries above it refer to each other; let the linker see the group
# often enough to resolve what each late member pulls in.
set_property(TARGET quorvex_runtime APPEND PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
