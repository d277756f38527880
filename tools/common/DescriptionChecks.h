#pragma once

#include "tools/common/JsonValues.h"

#include <set>
#include <string>
#include <vector>

namespace vlkdtools
{

// Something a description says that reads fine field by field but is wrong as a whole: a reference
// to nothing, a duplicate, a choice the player makes for the author.
struct SDescriptionFinding
{
    bool error;
    std::string path;
    std::string message;
};

// Looks over the scenes of a description whose fields have been read without error.
// `animatedMeshes` holds the names the embedded animated meshes are found under; `resolve`, when
// given, turns each element of a list of nodes into the node it stands for.
std::vector<SDescriptionFinding> checkDescription(const Json& root,
                                                  const std::set<std::string>& animatedMeshes,
                                                  const ElementResolver& resolve = {});

} // namespace vlkdtools
