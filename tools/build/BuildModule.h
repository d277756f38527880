#pragma once

// The build of documents as a module that a program loads when it needs it: the player's live reload
// builds scene descriptions in its own process without carrying the importers (and their libraries)
// into every published presentation. The module has its own engine, so a build leaves the host's
// engine (its timer, logger and caches) as it was.

#include "tools/build/DocumentBuilder.h"

// The module's file name, looked for beside the program that loads it.
#define OSTRILO_BUILD_MODULE_FILE "ostrilo-build.so"
// Its one entry point, of the type below.
#define OSTRILO_BUILD_MODULE_ENTRY "ostriloBuildDocument"
// Raised when the entry point's arguments change, so that a module of another build is refused.
#define OSTRILO_BUILD_MODULE_VERSION 1

extern "C"
{
    // OSTRILO_BUILD_MODULE_VERSION, then the arguments of vlkdtools::buildDocument.
    typedef bool (*TOstriloBuildDocument)(int version, const char* descriptionPath,
                                          const vlkdtools::SBuildSettings* settings,
                                          vlkdtools::SBuildResult* result);
}
