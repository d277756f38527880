#pragma once

#include "tools/common/JsonValues.h"

#include <memory>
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

// The same checks, one node at a time, for a reader that comes to the nodes in their order (each
// scene, then its nodes depth first, each before those below it): the findings are those of
// checkDescription over the nodes given.
class CDescriptionChecker
{
public:
    // Takes the scenes' names from `root`, whose scene headers must be there.
    CDescriptionChecker(const Json& root, const std::set<std::string>& animatedMeshes);
    ~CDescriptionChecker();
    CDescriptionChecker(const CDescriptionChecker&) = delete;
    CDescriptionChecker& operator=(const CDescriptionChecker&) = delete;

    // Scene `index` starts: checks its root node (without the nodes below it).
    void checkScene(const Json& scene, size_t index);
    // Checks one node below a root, `depth` levels down, without the nodes below it.
    void checkNode(const Json& node, const std::string& path, unsigned depth);
    const std::vector<SDescriptionFinding>& findings() const;

private:
    struct SState;
    std::unique_ptr<SState> m_state;
};

} // namespace vlkdtools
