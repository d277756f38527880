/*
 * Exports the module's C entry point, which checks the host's version and pointers before it hands
 * the work to buildDocument.
 */
#include "tools/build/BuildModule.h"

extern "C" __attribute__((visibility("default"))) bool
ostriloBuildDocument(int version, const char* descriptionPath, const vlkdtools::SBuildSettings* settings,
                     vlkdtools::SBuildResult* result)
{
    // Without a result there is nowhere to put an error text.
    if (!result)
        return false;
    if (version != OSTRILO_BUILD_MODULE_VERSION || !descriptionPath || !settings)
    {
        *result = vlkdtools::SBuildResult();
        result->error =
            "the build module " OSTRILO_BUILD_MODULE_FILE " belongs to another build of the player";
        return false;
    }
    return vlkdtools::buildDocument(descriptionPath, *settings, *result);
}
