/*
 * Checks a JSON scene description for mistakes that span several values, such as reused ids,
 * unknown scene names or animated meshes that are not embedded, and collects them as findings with
 * a path. checkDescription walks the whole tree in one call, while CDescriptionChecker is handed
 * scenes and nodes one by one; both run the same CChecker. Scene names must be gathered before any
 * node is checked, and each scene must be begun before its nodes, because ids and the active
 * camera are tracked per scene. Findings accumulate across scenes.
 */
#include "tools/common/DescriptionChecks.h"

#include "velklib/nodes/NodeRecords.h"

#include <map>

namespace vlkdtools
{
namespace
{

// Dumping as JSON adds the quotes and escapes special characters, so names look in messages as
// they do in the description.
std::string quoted(const std::string& text)
{
    return Json(text).dump();
}

// The root is held by reference and must outlive the checker, while the mesh names and the
// resolver are copied.
class CChecker
{
public:
    CChecker(const Json& root, const std::set<std::string>& animatedMeshes, const ElementResolver& resolve)
        : m_root(root), m_animatedMeshes(animatedMeshes), m_resolve(resolve)
    {
    }

    std::vector<SDescriptionFinding> run()
    {
        const auto scenes = m_root.find("scenes");
        if (scenes == m_root.end() || !scenes->is_array())
            return m_findings;
        // All names are noted before the first scene is checked, so a switch to a later scene is
        // not reported as unknown.
        for (const Json& scene : *scenes)
            noteSceneName(scene);
        for (size_t i = 0; i < scenes->size(); ++i)
            beginScene((*scenes)[i], i, true);
        return m_findings;
    }

    void noteSceneName(const Json& scene)
    {
        const Json* name = member(scene, "header", "name");
        if (name && name->is_string())
            m_sceneNames.insert(name->get<std::string>());
    }

    // A scene's checks start over; its root node is checked, with the nodes below it when `recurse`.
    void beginScene(const Json& scene, size_t index, bool recurse)
    {
        // Ids need to be unique within one scene only, and each scene may have its own active
        // camera. Without this reset the second scene would be compared with the first.
        m_ids.clear();
        m_activeCamera.clear();
        const std::string path = "$.scenes[" + std::to_string(index) + "]";
        if (const Json* root = member(scene, "sceneGraph", "root"))
            checkNode(*root, path + ".sceneGraph.root", 0, recurse);
    }

    void checkNode(const Json& node, const std::string& path, unsigned depth, bool recurse);
    const std::vector<SDescriptionFinding>& findings() const { return m_findings; }

private:
    // Follows up to three keys downwards and stops at the first null one. Gives null when a key is
    // missing or a value on the way is not an object, so callers need no checks of their own. The
    // result points into the given object.
    static const Json* member(const Json& object, const char* a, const char* b = nullptr,
                              const char* c = nullptr)
    {
        const Json* at = &object;
        for (const char* key : {a, b, c})
        {
            if (!key)
                break;
            if (!at->is_object())
                return nullptr;
            const auto it = at->find(key);
            if (it == at->end())
                return nullptr;
            at = &*it;
        }
        return at;
    }

    void error(const std::string& path, const std::string& message)
    {
        // The leading flag tells errors (true) from warnings (false).
        m_findings.push_back({true, path, message});
    }
    void warning(const std::string& path, const std::string& message)
    {
        m_findings.push_back({false, path, message});
    }

    void checkSceneName(const Json& value, const std::string& path)
    {
        // A value that is not a string is passed over without a finding.
        if (!value.is_string() || m_sceneNames.count(value.get<std::string>()))
            return;
        std::string known;
        // The set is ordered, so the names are listed alphabetically. With scenes A and B and a
        // switch to C, the message names "C" and then lists "A", "B".
        for (const std::string& name : m_sceneNames)
            known += (known.empty() ? "" : ", ") + quoted(name);
        error(path, "there is no scene named " + value.dump() +
                        (known.empty() ? " (no scene has a name)" : " (the scenes: " + known + ")"));
    }

    // Scene switches anywhere in an action list, nested Ifs included.
    void checkActions(const Json& value, const std::string& path, int depth)
    {
        // Every array and every object costs one level, so an action inside a list is two levels
        // below that list. Anything deeper than 64 is skipped silently, which bounds the
        // recursion.
        if (depth > 64)
            return;
        if (value.is_array())
        {
            for (size_t i = 0; i < value.size(); ++i)
                checkActions(value[i], path + "[" + std::to_string(i) + "]", depth + 1);
            return;
        }
        if (!value.is_object())
            return;
        const auto kind = value.find("kind");
        if (kind != value.end() && *kind == "switchToScene" && value.contains("scene"))
            checkSceneName(value["scene"], path + ".scene");
        // Descends into every array or object whatever its key, so switches are found in nested
        // branches without knowing the layout of each action kind.
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            if (it.value().is_structured())
                checkActions(it.value(), path + "." + it.key(), depth + 1);
        }
    }

    void checkOneNode(const Json& node, const std::string& path, unsigned depth, bool recurse)
    {
        // Deeper nodes are passed over when the description is read.
        if (!node.is_object() || depth >= velk::VELK_MAX_NODE_DEPTH)
            return;
        const auto type = node.find("type");
        // A missing or non-text type becomes an empty code: the checks for particular types are
        // skipped, but id, behaviours and children are still looked at.
        const std::string code = type != node.end() && type->is_string() ? type->get<std::string>() : "";
        const auto id = node.find("id");
        // Id -1 may occur any number of times, so it is neither recorded nor reported.
        if (id != node.end() && id->is_number_integer() && *id != -1)
        {
            const long long value = id->get<long long>();
            const auto first = m_ids.find(value);
            // The first path stays in the map, so a third node with the same id is also reported
            // against the first.
            if (first != m_ids.end())
                error(path + ".id", "id " + std::to_string(value) + " is already used in this scene by " +
                                        first->second + "; scripts and actions find nodes by id");
            else
                m_ids[value] = path;
        }
        if (code == "vcam")
        {
            const Json* active = member(node, "payload", "active");
            // Only a JSON true counts; a number such as 1 does not make the camera active.
            if (active && *active == true)
            {
                if (m_activeCamera.empty())
                    m_activeCamera = path;
                else
                    warning(path + ".payload.active",
                            "a second active camera in this scene: the player starts with the first, " +
                                m_activeCamera);
            }
        }
        if (code == "vanm")
        {
            const Json* mesh = member(node, "payload", "mesh");
            // A missing, non-text or empty mesh name is not reported here.
            if (mesh && mesh->is_string() && !mesh->get_ref<const std::string&>().empty() &&
                !m_animatedMeshes.count(mesh->get<std::string>()))
                error(path + ".payload.mesh",
                      "no animated mesh " + mesh->dump() +
                          " is embedded (list it in \"embeddedFiles\" with \"kind\": \"animatedMesh\")");
        }
        if (code == "vsky" && !member(node, "payload", "mesh"))
        {
            // Without a stored mesh a sky box builds its cube, one face per material.
            const auto materials = node.find("materials");
            // A missing or non-array materials value counts as 0 and is reported, as 5 or 7
            // materials would be.
            const size_t count = materials != node.end() && materials->is_array() ? materials->size() : 0;
            if (count != 6)
                error(path + ".materials",
                      "a sky box has 6 faces: expected 6 materials, found " + std::to_string(count));
        }
        if (code == "hspt")
        {
            if (const Json* scene = member(node, "payload", "info", "gotoScene"))
            {
                if (const Json* name = member(*scene, "scene"))
                    checkSceneName(*name, path + ".payload.info.gotoScene.scene");
            }
        }
        const auto behaviours = node.find("behaviours");
        if (behaviours != node.end())
            checkActions(*behaviours, path + ".behaviours", 0);
        const auto children = node.find("children");
        // With recurse off, the children are left to the caller, who passes each one to checkNode.
        if (recurse && children != node.end() && children->is_array())
        {
            for (size_t i = 0; i < children->size(); ++i)
            {
                // Declared outside the resolver call so that a child placed in it lives until its
                // whole subtree has been checked. Each child gets a new one, so only one child per
                // level is held at a time.
                Json storage;
                const Json& child = m_resolve ? m_resolve((*children)[i], storage) : (*children)[i];
                checkOneNode(child, path + ".children[" + std::to_string(i) + "]", depth + 1, true);
            }
        }
    }

    const Json& m_root;
    const std::set<std::string> m_animatedMeshes;
    const ElementResolver m_resolve;
    std::set<std::string> m_sceneNames;
    std::map<long long, std::string> m_ids;
    std::string m_activeCamera;
    std::vector<SDescriptionFinding> m_findings;
};

void CChecker::checkNode(const Json& node, const std::string& path, unsigned depth, bool recurse)
{
    checkOneNode(node, path, depth, recurse);
}

} // namespace

// Keeps CChecker, which is local to this source file, out of the class declaration.
struct CDescriptionChecker::SState
{
    // The checker keeps a reference to its root, hence a static object. The empty one will do
    // because only run() reads it, and no resolver is needed since nodes are checked without
    // recursion.
    SState(const std::set<std::string>& animatedMeshes) : checker(EMPTY, animatedMeshes, {}) {}
    static const Json EMPTY;
    CChecker checker;
};

const Json CDescriptionChecker::SState::EMPTY = Json::object();

CDescriptionChecker::CDescriptionChecker(const Json& root, const std::set<std::string>& animatedMeshes)
    : m_state(std::make_unique<SState>(animatedMeshes))
{
    const auto scenes = root.find("scenes");
    if (scenes == root.end() || !scenes->is_array())
        return;
    // Only the names are taken from root, which is not kept. It must already list every scene, or
    // switches to the others will be reported.
    for (const Json& scene : *scenes)
        m_state->checker.noteSceneName(scene);
}

// Defined here because destroying the unique_ptr needs the complete SState.
CDescriptionChecker::~CDescriptionChecker() = default;

// Starts the scene's id and camera tracking over and checks the root node alone. Call it before
// checkNode for the nodes of that scene, and finish one scene before starting the next.
void CDescriptionChecker::checkScene(const Json& scene, size_t index)
{
    m_state->checker.beginScene(scene, index, false);
}

void CDescriptionChecker::checkNode(const Json& node, const std::string& path, unsigned depth)
{
    // Order matters: the first node checked with an id or as active camera becomes the one later
    // findings refer to. The depth counts from 0 at the root node.
    m_state->checker.checkNode(node, path, depth, false);
}

// Refers to the live list, so further checks can add to it and invalidate iterators into it.
const std::vector<SDescriptionFinding>& CDescriptionChecker::findings() const
{
    return m_state->checker.findings();
}

std::vector<SDescriptionFinding> checkDescription(const Json& root,
                                                  const std::set<std::string>& animatedMeshes,
                                                  const ElementResolver& resolve)
{
    // The checker lives for this one call, so root has to stay valid only until it returns.
    return CChecker(root, animatedMeshes, resolve).run();
}

} // namespace vlkdtools
