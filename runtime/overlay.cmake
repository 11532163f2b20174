# Overlay support reads the game profile's slots and environment, reports through the kernel's
# one-time log and loads libraries through the platform layer; the program links all of these.
target_link_libraries(quorvex_runtime PRIVATE varnel_app varnel_hle_kernel varnel_platform)
