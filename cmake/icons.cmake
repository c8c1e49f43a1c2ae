# Builds the executable's icon group: seven square PNG images (16 to 256 pixels) packed into
# one .ico without conversion, so every size stays a 32-bit PNG.
# Called as: cmake -DSOURCE=<icon.png or icon.svg> -DOUT=<file.ico> -DRSVG=... -DICOTOOL=... -P icons.cmake
# A PNG source is the 256-pixel image itself; the smaller sizes are drawn from it through a
# one-image SVG, which lets librsvg do the scaling for PNG and SVG sources alike.
get_filename_component(work "${OUT}" DIRECTORY)
set(work "${work}/icon-sizes")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

if(SOURCE MATCHES "\\.png$")
  file(COPY_FILE "${SOURCE}" "${work}/source.png")
  file(WRITE "${work}/source.svg"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">"
    "<image width=\"256\" height=\"256\" xlink:href=\"source.png\"/></svg>\n")
  set(drawing "${work}/source.svg")
else()
  set(drawing "${SOURCE}")
endif()

set(images "")
foreach(size 16 24 32 48 64 128 256)
  set(png "${work}/icon-${size}.png")
  if(size EQUAL 256 AND SOURCE MATCHES "\\.png$")
    file(COPY_FILE "${SOURCE}" "${png}")
  else()
    execute_process(COMMAND "${RSVG}" -w ${size} -h ${size} -f png -o "${png}" "${drawing}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "rsvg-convert could not draw the ${size} px icon from ${SOURCE}")
    endif()
  endif()
  list(APPEND images "--raw=${png}")
endforeach()

execute_process(COMMAND "${ICOTOOL}" -c -o "${OUT}.new" ${images} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "icotool could not pack the icon group")
endif()
file(RENAME "${OUT}.new" "${OUT}")
