# The third-party libraries of the web build, all static WebAssembly, from the prefix that
# scripts/web/deps.sh built (cmake/emscripten.cmake names it). Sound goes out through the OpenAL that
# emscripten provides over the page's Web Audio; the window is the page's canvas, through emscripten's
# SDL.
set(OSTRILO_STATIC_ENGINE_LINKED 1)
# The engine as it was built: its configuration (no X11, no OpenGL, the SDL device) forced in first.
add_compile_options("SHELL:-include ${OSTRILO_WEB_PREFIX}/include/irrlicht/ostrilo-irrlicht-config.h")
add_compile_definitions(_IRR_STATIC_LIB_ ODE_LIB)
# The player throws and catches C++ exceptions (allocation failure among them).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")

# (Named by path, not found and cached: a build dir follows the prefix that scripts/build-web gives it.)
function(ostrilo_web_library name file)
  if(NOT EXISTS ${OSTRILO_WEB_PREFIX}/lib/${file})
    message(FATAL_ERROR "${OSTRILO_WEB_PREFIX}/lib/${file} is missing: run scripts/build-web")
  endif()
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${OSTRILO_WEB_PREFIX}/lib/${file}
                        INTERFACE_INCLUDE_DIRECTORIES ${OSTRILO_WEB_PREFIX}/include
                        INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

ostrilo_web_library(ZLIB::ZLIB libz.a)
ostrilo_web_library(PNG::PNG libpng16.a ZLIB::ZLIB)
ostrilo_web_library(JPEG::JPEG libjpeg.a)
set(IRRLICHT_INCLUDE_DIR ${OSTRILO_WEB_PREFIX}/include/irrlicht)
ostrilo_web_library(Irrlicht::Irrlicht libIrrlicht.a PNG::PNG JPEG::JPEG ZLIB::ZLIB)
set_property(TARGET Irrlicht::Irrlicht APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${IRRLICHT_INCLUDE_DIR})
# The player's OpenGL frame read has nothing to read on the web (no OpenGL driver): an empty target.
add_library(OpenGL::GL INTERFACE IMPORTED)
ostrilo_web_library(ostrilo_ode_library libode.a)
ostrilo_web_library(ogg libogg.a)
ostrilo_web_library(vorbis libvorbis.a ogg)
ostrilo_web_library(opus libopus.a)
ostrilo_web_library(FLAC libFLAC.a ogg)
ostrilo_web_library(Freetype::Freetype libfreetype.a PNG::PNG ZLIB::ZLIB)
set_property(TARGET Freetype::Freetype APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${OSTRILO_WEB_PREFIX}/include/freetype2)
add_library(ostrilo_no_encoders STATIC ${CMAKE_SOURCE_DIR}/platform/sound/NoEncoders.c)
# glibc's float sine and cosine in place of musl's, so that nodes turn by the same matrices as on Linux
# (scripts/web/glibc-math.sh). The link takes them ahead of the C library's.
ostrilo_web_library(ostrilo_glibc_sincosf libglibc-sincosf.a)
ostrilo_web_library(SndFile::sndfile libsndfile.a ostrilo_no_encoders vorbis FLAC opus ogg)
