# The Windows executable: Invoicing.exe with its resources (icon group, manifest, version),
# the C and C++ runtimes linked in so it runs without DLLs beside it, and no console window.
# Included by CMakeLists.txt when building for Windows.
enable_language(RC)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

# Windows 10 is the oldest system with per-monitor DPI awareness v2, which the manifest asks for.
target_compile_definitions(hostcore PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# Beast and Asio put more sections into one object than the default COFF format holds.
target_compile_options(hostcore PUBLIC -Wa,-mbig-obj)

# The page's own icon is the 256-pixel image once it exists; until then the drawing kept with
# the resources stands in. web/ is globbed with CONFIGURE_DEPENDS, so adding icon.png there
# reconfigures and switches the source.
if(EXISTS "${CMAKE_SOURCE_DIR}/web/icon.png")
  set(ICON_SOURCE "${CMAKE_SOURCE_DIR}/web/icon.png")
else()
  set(ICON_SOURCE "${CMAKE_SOURCE_DIR}/host/res/icon.svg")
endif()
set(ICON_FILE "${CMAKE_BINARY_DIR}/res/invoicing.ico")
add_custom_command(
  OUTPUT "${ICON_FILE}"
  COMMAND "${CMAKE_COMMAND}" -DSOURCE=${ICON_SOURCE} -DOUT=${ICON_FILE}
          -DRSVG=${RSVG_CONVERT} -DICOTOOL=${ICOTOOL} -P "${CMAKE_SOURCE_DIR}/cmake/icons.cmake"
  DEPENDS "${ICON_SOURCE}" "${CMAKE_SOURCE_DIR}/cmake/icons.cmake"
  COMMENT "Drawing the icon group")

set(MANIFEST_FILE "${CMAKE_SOURCE_DIR}/host/res/invoicing.manifest")
set(RESOURCE_SCRIPT "${CMAKE_BINARY_DIR}/res/invoicing.rc")
configure_file("${CMAKE_SOURCE_DIR}/host/res/invoicing.rc.in" "${RESOURCE_SCRIPT}" @ONLY)
set_source_files_properties("${RESOURCE_SCRIPT}" PROPERTIES
  OBJECT_DEPENDS "${ICON_FILE};${MANIFEST_FILE}")

target_sources(invoicing PRIVATE "${RESOURCE_SCRIPT}")
set_target_properties(invoicing PROPERTIES OUTPUT_NAME Invoicing WIN32_EXECUTABLE ON)
target_link_options(invoicing PRIVATE -static -static-libgcc -static-libstdc++ -s)

# The browser and PowerShell as the smoke test under Wine sees them (host/tests/windows).
add_executable(stand_in host/tests/windows/stand_in.cpp)
set_target_properties(stand_in PROPERTIES OUTPUT_NAME stand-in
                      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/test-tools")
target_compile_options(stand_in PRIVATE -municode)
target_link_options(stand_in PRIVATE -municode -static -s)
