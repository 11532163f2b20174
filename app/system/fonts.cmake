# The font library registers from the system installation.
target_link_libraries(varnel_hle PUBLIC varnel_fonts)
