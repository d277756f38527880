# The third-party libraries of the Windows build, all static, from the prefix that
# scripts/windows/deps.sh cross-built (cmake/mingw-w64.cmake names it). Every program links statically,
# so that it imports only DLLs that come with Windows.
set(OSTRILO_STATIC_ENGINE_LINKED 1)
add_compile_definitions(_IRR_STATIC_LIB_ ODE_LIB FLAC__NO_DLL
                        # printf as C99 has it (%zu, %lld), not msvcrt's.
                        __USE_MINGW_ANSI_STDIO=1
                        # mingw declares gmtime_r and localtime_r only on request.
                        _POSIX_THREAD_SAFE_FUNCTIONS=200112L
                        # Windows headers without min/max macros and without the rarely used parts.
                        NOMINMAX WIN32_LEAN_AND_MEAN
                        # M_PI and the other constants of <cmath>, as glibc has them.
                        _USE_MATH_DEFINES)
add_link_options(-static -static-libgcc -static-libstdc++)
# A published presentation carries the player: optimised for size (the pictures are the same bytes).
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG")
# GCC checks format(printf) attributes against msvcrt's printf even where mingw's C99 one runs; the
# Linux builds check the formats.
add_compile_options(-Wno-format)
# GCC 12 sees overflows in the engine's string code inlined at -O3 that are not there (the Linux gcc
# build, at -O2, does not).
add_compile_options(-Wno-stringop-overflow)
# Sections per function, so that the linker can leave out what no program calls.
add_compile_options(-ffunction-sections -fdata-sections)

function(ostrilo_windows_library name file)
  find_library(OSTRILO_WINDOWS_${name}_LIBRARY ${file} PATHS ${OSTRILO_WINDOWS_PREFIX}/lib NO_DEFAULT_PATH
               REQUIRED)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${OSTRILO_WINDOWS_${name}_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${OSTRILO_WINDOWS_PREFIX}/include
                        INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

ostrilo_windows_library(ZLIB::ZLIB libz.a)
ostrilo_windows_library(PNG::PNG libpng16.a ZLIB::ZLIB)
ostrilo_windows_library(JPEG::JPEG libjpeg.a)
set(IRRLICHT_INCLUDE_DIR ${OSTRILO_WINDOWS_PREFIX}/include/irrlicht)
# The engine's Win32 device, its drivers (Direct3D 9 is loaded at run time) and what they call.
ostrilo_windows_library(Irrlicht::Irrlicht libIrrlicht.a PNG::PNG JPEG::JPEG ZLIB::ZLIB opengl32 gdi32 winmm
                        user32 kernel32)
set_property(TARGET Irrlicht::Irrlicht APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${IRRLICHT_INCLUDE_DIR})
# OpenGL as the Linux build names it: the player reads a capture's frame with it.
add_library(OpenGL::GL INTERFACE IMPORTED)
set_target_properties(OpenGL::GL PROPERTIES INTERFACE_LINK_LIBRARIES opengl32)
ostrilo_windows_library(ostrilo_ode_library libode_doubles.a)
ostrilo_windows_library(ogg libogg.a)
ostrilo_windows_library(vorbis libvorbis.a ogg)
ostrilo_windows_library(vorbisenc libvorbisenc.a vorbis)
ostrilo_windows_library(opus libopus.a)
ostrilo_windows_library(FLAC libFLAC.a ogg)
# The encoders that libsndfile's writers call, in place of libvorbisenc's and of libopus's and libFLAC's
# encoders: the player only reads sounds (platform/sound/NoEncoders.c says more).
add_library(ostrilo_no_encoders STATIC ${CMAKE_SOURCE_DIR}/platform/sound/NoEncoders.c)
# opus is built with _FORTIFY_SOURCE, whose checks live in libssp.
ostrilo_windows_library(SndFile::sndfile libsndfile.a ostrilo_no_encoders vorbis FLAC opus ogg ssp)
