# The application icon: packaging/tessaro.svg is the artwork; the PNG sizes of
# the hicolor theme are rendered from it at build time with rsvg-convert into
# ${TESSARO_ICON_DIR}/tessaro-<size>.png. The window embeds them as its icon;
# the install puts the SVG and the PNGs into the hicolor theme.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(TESSARO_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/tessaro.svg)
set(TESSARO_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(TESSARO_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TESSARO_ICON_PNGS "")
foreach(size ${TESSARO_ICON_SIZES})
  set(png ${TESSARO_ICON_DIR}/tessaro-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSARO_ICON_DIR}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --format png
            --output ${png} ${TESSARO_ICON_SVG}
    DEPENDS ${TESSARO_ICON_SVG}
    COMMENT "Rendering the ${size}x${size} application icon"
    VERBATIM)
  list(APPEND TESSARO_ICON_PNGS ${png})
endforeach()
add_custom_target(tessaro_icons ALL DEPENDS ${TESSARO_ICON_PNGS})

# The icon of the .QAV file type (the name shared-mime-info gives the type
# application/x-tessaro-qav): packaging/tessaro-qav.svg, rendered the same
# way into ${TESSARO_ICON_DIR}/application-x-tessaro-qav-<size>.png.
set(TESSARO_TYPE_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/tessaro-qav.svg)
set(TESSARO_TYPE_ICON_NAME application-x-tessaro-qav)
set(TESSARO_TYPE_ICON_PNGS "")
foreach(size ${TESSARO_ICON_SIZES})
  set(png ${TESSARO_ICON_DIR}/${TESSARO_TYPE_ICON_NAME}-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSARO_ICON_DIR}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --format png
            --output ${png} ${TESSARO_TYPE_ICON_SVG}
    DEPENDS ${TESSARO_TYPE_ICON_SVG}
    COMMENT "Rendering the ${size}x${size} icon of the .QAV type"
    VERBATIM)
  list(APPEND TESSARO_TYPE_ICON_PNGS ${png})
endforeach()
add_custom_target(tessaro_type_icons ALL DEPENDS ${TESSARO_TYPE_ICON_PNGS})
