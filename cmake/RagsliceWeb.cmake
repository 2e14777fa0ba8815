# The browser page, from app/CMakeLists.txt under emscripten: index.html (web/index.html), index.js,
# index.worker.js (the thread pool), index.wasm and index.data (the preloaded files), written to
# RAGSLICE_WEB_OUT.
set(RAGSLICE_WEB_OUT "${PROJECT_BINARY_DIR}/page" CACHE PATH "Folder the page is written to")
# The blade scene's figure, preloaded when the folder holds it (else the scene uses its stand-in).
set(RAGSLICE_WEB_DATA_DIR "" CACHE PATH "Folder holding cesium-man-static.glb")
# Enough workers for every thread the game starts (one per cutter, the shatter's), so none waits on a
# worker still loading while the main thread joins it.
set(RAGSLICE_WEB_THREADS 8 CACHE STRING "Workers the page starts with")

find_package(SDL2 REQUIRED CONFIG)
add_executable(ragslice_web WebMain.cpp ${PROJECT_SOURCE_DIR}/web/compat/Compat.cpp)
target_link_libraries(ragslice_web PRIVATE app app_display core_gfx platform_window SDL2::SDL2-static)
set(font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
# (SHELL: keeps each option with its file: CMake drops repeated options.)
set(preload "SHELL:--preload-file ${font}@${font}")
if(RAGSLICE_WEB_DATA_DIR AND EXISTS ${RAGSLICE_WEB_DATA_DIR}/cesium-man-static.glb)
  list(APPEND preload "SHELL:--preload-file ${RAGSLICE_WEB_DATA_DIR}/cesium-man-static.glb@/data/cesium-man-static.glb")
endif()
target_link_options(ragslice_web PRIVATE
  ${preload}
  -sUSE_SDL=0 -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sPTHREAD_POOL_SIZE=${RAGSLICE_WEB_THREADS}
  -sINITIAL_MEMORY=134217728 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648
  -lidbfs.js)
set_target_properties(ragslice_web PROPERTIES OUTPUT_NAME index SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${RAGSLICE_WEB_OUT})
add_custom_command(TARGET ragslice_web POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/web/index.html ${RAGSLICE_WEB_OUT}/index.html)
