# Overlay support reads the game profile's slots and environment and loads libraries through
# the platform layer; the program links all of these anyway.
target_link_libraries(quorvex_runtime PRIVATE varnel_app varnel_platform)
