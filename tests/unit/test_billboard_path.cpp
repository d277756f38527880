/*
 * Checks the billboard, path and dummy transformation nodes: their geometry, stored records,
 * attribute sets and clones. A shared fixture builds a scene on the null driver, wraps a payload
 * in a node record, reads records back under the root and lists attribute names in order. Each
 * node type adds helpers that create a node or a record in a known state. Parameterised tests
 * cover billboard corners, points on a curve and stored point counts. Loading and importing often
 * take another way than the setters, so the tests pin down which values are recalculated and which
 * are kept as stored.
 */
#include "TestSupport.h"

#include "velklib/document/CVelkDeserializer.h"
#include "velklib/document/CVelkSerializer.h"
#include "velklib/nodes/CVelkBillboardSceneNode.h"
#include "velklib/nodes/CVelkDummyTransformationSceneNode.h"
#include "velklib/nodes/CVelkPathSceneNode.h"
#include "velklib/nodes/NodeRecords.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace irr;
using namespace velk;

namespace
{

::testing::AssertionResult near(const core::vector3df& actual, const core::vector3df& expected)
{
    // The tolerance is per component, so results that went through roots or matrix products need
    // not match to the last bit.
    if (actual.equals(expected, 1e-4f))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.X << ", " << actual.Y << ", " << actual.Z << ") instead of (" << expected.X
           << ", " << expected.Y << ", " << expected.Z << ")";
}

::testing::AssertionResult near(const core::aabbox3df& actual, const core::aabbox3df& expected)
{
    ::testing::AssertionResult low = near(actual.MinEdge, expected.MinEdge);
    // Stops at the first edge that differs and names it, so the maximum edge is not reported when
    // the minimum one is already wrong.
    if (!low)
        return low << " (minimum edge)";
    ::testing::AssertionResult high = near(actual.MaxEdge, expected.MaxEdge);
    return high ? high : high << " (maximum edge)";
}

// A scene manager of its own on the null driver, with the record reader and writer at hand.
class SceneFixture : public ::testing::Test
{
protected:
    // The scene manager is made from the device, so the device member has to stay declared before
    // it.
    SceneFixture()
        : device(testsupport::createNullDevice()),
          smgr(device->getSceneManager()->createNewSceneManager(false))
    {
    }
    ~SceneFixture() override
    {
        // The scene goes before the device it was created from.
        smgr->drop();
        device->drop();
    }

    scene::ISceneNode* root() const { return smgr->getRootSceneNode(); }

    // A node record of `type` whose payload chunk holds what `payload` writes.
    static std::vector<u8> record(u32 type, const core::vector3df& position,
                                  const std::function<void(CVelkSerializer&)>& payload)
    {
        CVelkSerializer out;
        // The header carries fixed values, id 7 and the name "stored"; only type and position
        // vary. The payload gets a chunk of its own inside the record.
        out.beginChunk(VCID_NODE_RECORD);
        out.writeUInt(type);
        out.writeInt(7);
        out.writeString("stored");
        out.writeVector3(position);
        out.writeVector3(core::vector3df());
        out.writeVector3(core::vector3df(1, 1, 1));
        out.writeBool(true);
        out.writeInt(scene::EAC_BOX);
        out.beginChunk(VCID_NODE_PAYLOAD);
        payload(out);
        out.endChunk();
        out.endChunk();
        return out.getBytes();
    }

    // Reads the node records in `bytes` under the root and returns the last node created there.
    scene::ISceneNode* readRecords(const std::vector<u8>& bytes)
    {
        io::IReadFile* file = testsupport::memoryFile(bytes);
        CVelkDeserializer in(file, device, nullptr);
        file->drop();
        while (!in.isAtEnd())
        {
            if (in.readChunkHeader() == VCID_NODE_RECORD)
                readNodeRecord(in, root(), smgr, 1);
            else
                in.skipChunk();
        }
        // New children are added at the end, so the last one is the node just read even when the
        // test's source node is still in the scene. If nothing was created, this may be an older
        // node, which is why round-trip tests also compare the copy with the source.
        return root()->getChildren().empty() ? nullptr : *root()->getChildren().getLast();
    }

    // Writes `node`'s record and reads it back under the root; the copy is the root's last child.
    template <class T> T* roundTrip(scene::ISceneNode* node)
    {
        CVelkSerializer out;
        writeNode(out, node, smgr);
        // Gives null when the node read back has another type, so callers assert on the pointer
        // before they use it.
        return dynamic_cast<T*>(readRecords(out.getBytes()));
    }

    static std::vector<u8> payloadOf(IVelkSerializationSupport& node)
    {
        // Writes the node's data without any chunk around it, so a test can count the bytes of the
        // payload alone.
        CVelkSerializer out;
        node.serialize(out);
        return out.getBytes();
    }

    std::vector<std::string> attributeNames(const scene::ISceneNode* node, bool engineSet) const
    {
        io::IAttributes* attributes = device->getFileSystem()->createEmptyAttributes();
        io::SAttributeReadWriteOptions options;
        options.Flags = 8;
        // A null options pointer selects the presentation set, and the options above select the
        // engine's set. The names come back in the order written, so comparisons check the order
        // as well.
        node->serializeAttributes(attributes, engineSet ? &options : nullptr);
        std::vector<std::string> names;
        for (u32 i = 0; i < attributes->getAttributeCount(); ++i)
            names.push_back(attributes->getAttributeName(static_cast<s32>(i)));
        attributes->drop();
        return names;
    }

    IrrlichtDevice* device;
    scene::ISceneManager* smgr;
};

// ---- Billboard

class Billboards : public SceneFixture
{
protected:
    // The flag must be set before the size, because setSize works out the box from the size and
    // the flag together. The node starts as 10 x 10, so the requested size always goes through
    // setSize.
    CVelkBillboardSceneNode* addBillboard(f32 width, f32 height, bool vertical = false)
    {
        CVelkBillboardSceneNode* node =
            new CVelkBillboardSceneNode(root(), smgr, 1, core::vector3df(), core::dimension2df(10, 10));
        node->drop();
        node->setVertical(vertical);
        node->setSize(core::dimension2df(width, height));
        return node;
    }

    void look(const core::vector3df& from, const core::vector3df& at, const core::vector3df& up)
    {
        scene::ICameraSceneNode* camera = smgr->addCameraSceneNode(nullptr, from, at);
        camera->setUpVector(up);
        // No animation pass runs in these tests, so the camera's absolute position has to be
        // brought up to date by hand before a billboard is rendered against it.
        camera->updateAbsolutePosition();
        smgr->setActiveCamera(camera);
    }
};

// One camera placement, looking at the origin, with the corners expected in vertex order.
struct SBillboardView
{
    const char* name;
    bool vertical;
    core::vector3df cameraPosition;
    core::vector3df cameraUp;
    core::vector3df corners[4];
};

class BillboardCorners : public Billboards, public ::testing::WithParamInterface<SBillboardView>
{
};

TEST_P(BillboardCorners, FaceTheCamera)
{
    const SBillboardView& view = GetParam();
    CVelkBillboardSceneNode* billboard = addBillboard(4, 2, view.vertical);
    // Rendering uses the absolute position, which no animation pass has calculated here.
    billboard->updateAbsolutePosition();
    look(view.cameraPosition, core::vector3df(0, 0, 0), view.cameraUp);

    // The corners are rebuilt during rendering. The null driver shows nothing, so the vertices are
    // the result to look at.
    billboard->render();

    // The billboard stands at the origin, so the direction to the camera is the camera's position
    // made unit length. This also holds for the upright billboard seen from above: its corners
    // stay in the xy plane while its normals point up along y.
    const core::vector3df towardsCamera = core::vector3df(view.cameraPosition).normalize();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(near(billboard->getVertices()[i].Pos, view.corners[i])) << "vertex " << i;
        EXPECT_TRUE(near(billboard->getVertices()[i].Normal, towardsCamera)) << "normal " << i;
    }
}

// The billboard is 4 wide and 2 high, so corners lie 2 and 1 away from the centre. Seen from above
// with z as the camera's up, the free billboard spends its height along z, giving (2, 0, -1) for
// vertex 0, while the upright one keeps it along y, giving (2, -1, 0).
INSTANTIATE_TEST_SUITE_P(
    Views, BillboardCorners,
    ::testing::Values(
        // Seen from the front: the width runs along x and vertex 0 is the bottom right corner.
        SBillboardView{
            "front", false, {0, 0, -10}, {0, 1, 0}, {{2, -1, 0}, {2, 1, 0}, {-2, 1, 0}, {-2, -1, 0}}},
        // Seen from above, an upright billboard still stands along the world's y axis ...
        SBillboardView{
            "above, vertical", true, {0, 10, 0}, {0, 0, 1}, {{2, -1, 0}, {2, 1, 0}, {-2, 1, 0}, {-2, -1, 0}}},
        // ... and a free one lies flat, facing up.
        SBillboardView{
            "above, free", false, {0, 10, 0}, {0, 0, 1}, {{2, 0, -1}, {2, 0, 1}, {-2, 0, 1}, {-2, 0, -1}}},
        // An up vector along the view still gives a billboard of the right size.
        SBillboardView{"up along the view",
                       false,
                       {0, 10, 0},
                       {0, 1, 0},
                       {{2, 0, -1}, {2, 0, 1}, {-2, 0, 1}, {-2, 0, -1}}}),
    [](const ::testing::TestParamInfo<SBillboardView>& info)
    {
        // Test names may hold only letters, digits and underscores, so "above, vertical" becomes
        // "above__vertical". The cast matters because isalnum is undefined for negative char
        // values.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST_F(Billboards, RenderWithoutActiveCameraLeavesTheCornersAlone)
{
    CVelkBillboardSceneNode* billboard = addBillboard(4, 2);
    billboard->render();
    // The corners are still all zero from construction: setting a size does not place them, only
    // rendering with a camera does.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(billboard->getVertices()[i].Pos, core::vector3df())) << "vertex " << i;
}

// The stored size and the box treat zero differently. The size turns a zero edge into 1, while the
// box is worked out from the numbers as they were passed.
TEST_F(Billboards, SizeReplacesZeroEdgesAndTheBoxFollowsTheSizeAsPassed)
{
    struct Case
    {
        bool vertical;
        f32 width, height;
        core::dimension2df size;
        core::aabbox3df box;
    };
    // A free billboard gets a cube whose half edge is (width + height) / 6, so 4 x 2 gives 1 and 0
    // x 5 gives 5/6. An upright one gets width / 3 along x and z and height / 3 along y, so 6 x 3
    // gives 2, 1, 2, and 3 x 0 gives a box without height although the size becomes 3 x 1.
    const Case cases[] = {
        {false, 0, 5, {1, 5}, {-5.f / 6, -5.f / 6, -5.f / 6, 5.f / 6, 5.f / 6, 5.f / 6}},
        {false, 4, 2, {4, 2}, {-1, -1, -1, 1, 1, 1}},
        {true, 6, 3, {6, 3}, {-2, -1, -2, 2, 1, 2}},
        {true, 3, 0, {3, 1}, {-1, 0, -1, 1, 0, 1}},
    };
    for (const Case& c : cases)
    {
        CVelkBillboardSceneNode* billboard = addBillboard(c.width, c.height, c.vertical);
        EXPECT_EQ(billboard->getSize(), c.size) << c.width << " x " << c.height;
        EXPECT_TRUE(near(billboard->getBoundingBox(), c.box)) << c.width << " x " << c.height;
    }
}

TEST_F(Billboards, ColoursGoToTheTopAndBottomVertices)
{
    CVelkBillboardSceneNode* billboard = addBillboard(4, 2);
    billboard->setColor(video::SColor(0xFF0000FF), video::SColor(0xFFFF0000));
    const video::S3DVertex* v = billboard->getVertices();
    // Vertices 1 and 2 are the top edge, 0 and 3 the bottom edge, as in the corner order above.
    EXPECT_EQ(v[0].Color, video::SColor(0xFFFF0000));
    EXPECT_EQ(v[1].Color, video::SColor(0xFF0000FF));
    EXPECT_EQ(v[2].Color, video::SColor(0xFF0000FF));
    EXPECT_EQ(v[3].Color, video::SColor(0xFFFF0000));
    video::SColor top, bottom;
    billboard->getColor(top, bottom);
    EXPECT_EQ(top, video::SColor(0xFF0000FF));
    EXPECT_EQ(bottom, video::SColor(0xFFFF0000));
    // Texture v runs downwards: the top right corner has (1, 0) and the bottom left one (0, 1).
    EXPECT_EQ(v[1].TCoords, core::vector2df(1, 0));
    EXPECT_EQ(v[3].TCoords, core::vector2df(0, 1));
}

TEST_F(Billboards, PayloadSetsBoxSizeAndFlagsAsStored)
{
    // The box does not match what the size would give, and the width is zero, so the test can tell
    // stored values from recalculated ones.
    const std::vector<u8> bytes = record(VNT_BILLBOARD, {1, 2, 3},
                                         [](CVelkSerializer& out)
                                         {
                                             out.writeBox(core::aabbox3df(-9, -8, -7, 7, 8, 9));
                                             out.writeFloat(0);
                                             out.writeFloat(6);
                                             // Bit 0 is light occlusion and bit 1 is the upright
                                             // flag. The four high bits are set to show that they
                                             // do not disturb either.
                                             out.writeByte(3 | 0xF0);
                                         });
    CVelkBillboardSceneNode* billboard = dynamic_cast<CVelkBillboardSceneNode*>(readRecords(bytes));
    ASSERT_NE(billboard, nullptr);
    EXPECT_TRUE(near(billboard->getBoundingBox(), core::aabbox3df(-9, -8, -7, 7, 8, 9)));
    // Loading does not go through setSize, so the zero width stays zero.
    EXPECT_EQ(billboard->getSize(), core::dimension2df(0, 6));
    EXPECT_TRUE(billboard->getOccludesLight());
    EXPECT_TRUE(billboard->isVertical());
    EXPECT_TRUE(near(billboard->getPosition(), core::vector3df(1, 2, 3)));
    EXPECT_EQ(billboard->getID(), 7);
}

TEST_F(Billboards, RecordRoundTripKeepsBoxSizeFlagsAndMaterialButNotColours)
{
    CVelkBillboardSceneNode* source = addBillboard(6, 3, true);
    source->setOccludesLight(false);
    source->setColor(video::SColor(0xFF102030));
    source->getMaterial(0).MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
    source->getMaterial(0).Lighting = false;

    const std::vector<u8> payload = payloadOf(*source);
    // 24 bytes for the box, 8 for the two edges and 1 for the flags. That leaves no room for the
    // material, which the record carries outside this payload.
    EXPECT_EQ(payload.size(), 33u);
    // Upright without light occlusion sets bit 1 only, which is 2.
    EXPECT_EQ(payload.back(), 2);

    CVelkBillboardSceneNode* copy = roundTrip<CVelkBillboardSceneNode>(source);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);
    EXPECT_TRUE(near(copy->getBoundingBox(), source->getBoundingBox()));
    EXPECT_EQ(copy->getSize(), core::dimension2df(6, 3));
    EXPECT_TRUE(copy->isVertical());
    EXPECT_FALSE(copy->getOccludesLight());
    EXPECT_EQ(copy->getMaterial(0).MaterialType, video::EMT_TRANSPARENT_ALPHA_CHANNEL);
    EXPECT_FALSE(copy->getMaterial(0).Lighting);
    video::SColor top, bottom;
    copy->getColor(top, bottom);
    // Colours are not part of the record, so the copy has the white of a new billboard.
    EXPECT_EQ(top, video::SColor(0xFFFFFFFF));
    EXPECT_EQ(bottom, video::SColor(0xFFFFFFFF));
}

TEST_F(Billboards, AttributeSetsAndTheirImport)
{
    CVelkBillboardSceneNode* billboard = addBillboard(4, 2);
    // The presentation set has light occlusion and the upright flag but no colours; the engine's
    // set has the colours but neither flag.
    EXPECT_EQ(attributeNames(billboard, false),
              (std::vector<std::string>{"Name", "Position", "Rotation", "Scale", "Visible", "Width", "Height",
                                        "OccludesLight", "IsVertical"}));
    EXPECT_EQ(attributeNames(billboard, true),
              (std::vector<std::string>{"Name", "Id", "Position", "Rotation", "Scale", "Visible",
                                        "AutomaticCulling", "DebugDataVisible", "IsDebugObject", "Width",
                                        "Height", "Shade_Top", "Shade_Down"}));

    io::IAttributes* in = device->getFileSystem()->createEmptyAttributes();
    // Exports the current values first, so the import changes just the attributes overwritten here
    // and finds the rest as they were.
    billboard->serializeAttributes(in);
    in->setAttribute("Width", 0.0f);
    in->setAttribute("Height", 3.0f);
    in->setAttribute("IsVertical", true);
    billboard->deserializeAttributes(in);
    // The scripts' set goes through setSize: zero becomes 1 and the box is the upright one.
    EXPECT_EQ(billboard->getSize(), core::dimension2df(1, 3));
    // The box uses the passed zero: 0 / 3 along x and z, and 3 / 3 along y.
    EXPECT_TRUE(near(billboard->getBoundingBox(), core::aabbox3df(0, -1, 0, 0, 1, 0)));
    in->drop();

    io::SAttributeReadWriteOptions options;
    options.Flags = 8;
    in = device->getFileSystem()->createEmptyAttributes();
    // Exports the state left by the first import, so the height is 3 from here on.
    billboard->serializeAttributes(in, &options);
    in->setAttribute("Width", 0.0f);
    in->setAttribute("Shade_Top", video::SColor(0xFF00FF00));
    in->setAttribute("Shade_Down", video::SColor(0xFF0000FF));
    billboard->deserializeAttributes(in, &options);
    // The engine's set stores the size as it is, keeps the box and colours one vertex per shade.
    EXPECT_EQ(billboard->getSize(), core::dimension2df(0, 3));
    EXPECT_TRUE(near(billboard->getBoundingBox(), core::aabbox3df(0, -1, 0, 0, 1, 0)));
    const video::S3DVertex* v = billboard->getVertices();
    // Only vertices 1 and 0 take the imported shades. Their neighbours 2 and 3 stay white, unlike
    // after setColor, which colours both vertices of an edge.
    EXPECT_EQ(v[1].Color, video::SColor(0xFF00FF00));
    EXPECT_EQ(v[2].Color, video::SColor(0xFFFFFFFF));
    EXPECT_EQ(v[0].Color, video::SColor(0xFF0000FF));
    EXPECT_EQ(v[3].Color, video::SColor(0xFFFFFFFF));
    in->drop();
}

TEST_F(Billboards, CloneCopiesMaterialAndFlagsWithWhiteColours)
{
    CVelkBillboardSceneNode* source = addBillboard(6, 3, true);
    source->setOccludesLight(true);
    source->setColor(video::SColor(0xFF102030));
    source->getMaterial(0).Lighting = false;
    source->setName("tree");

    // Without arguments the clone goes under the same parent as the source.
    CVelkBillboardSceneNode* clone = dynamic_cast<CVelkBillboardSceneNode*>(source->clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getParent(), root());
    EXPECT_STREQ(clone->getName(), "tree");
    EXPECT_EQ(clone->getSize(), core::dimension2df(6, 3));
    EXPECT_TRUE(clone->isVertical());
    EXPECT_TRUE(clone->getOccludesLight());
    EXPECT_FALSE(clone->getMaterial(0).Lighting);
    video::SColor top, bottom;
    clone->getColor(top, bottom);
    EXPECT_EQ(top, video::SColor(0xFFFFFFFF));
    // The clone's box was made before it became vertical.
    EXPECT_TRUE(near(clone->getBoundingBox(), core::aabbox3df(-1.5f, -1.5f, -1.5f, 1.5f, 1.5f, 1.5f)));
}

// ---- Path

class Paths : public SceneFixture
{
protected:
    CVelkPathSceneNode* addPath(const core::vector3df& position = core::vector3df())
    {
        CVelkPathSceneNode* path = new CVelkPathSceneNode(root(), smgr, 3, position);
        path->drop();
        // World points depend on the absolute position, which would otherwise stay out of date
        // until the first animation pass.
        path->updateAbsolutePosition();
        return path;
    }

    // The stored count and the number of points written are separate, so a record can claim more
    // or fewer than it holds. Point i is (i, 1, 2), and the box is unrelated to the points, which
    // shows later whether it was recalculated.
    static std::vector<u8> pathRecord(s32 storedCount, u32 pointsPresent)
    {
        return record(VNT_PATH, {},
                      [&](CVelkSerializer& out)
                      {
                          out.writeBox(core::aabbox3df(-7, -7, -7, 7, 7, 7));
                          out.writeFloat(0.8f);
                          out.writeBool(true);
                          out.writeInt(0);
                          out.writeInt(storedCount);
                          for (u32 i = 0; i < pointsPresent; ++i)
                              out.writeVector3(core::vector3df(static_cast<f32>(i), 1, 2));
                      });
    }
};

// The expected point is relative to the node, not in world space.
struct SPathPoint
{
    bool closed;
    f32 parameter;
    core::vector3df expected;
};

class PathPoints : public Paths, public ::testing::WithParamInterface<SPathPoint>
{
};

TEST_P(PathPoints, OnTheDefaultPath)
{
    const SPathPoint& c = GetParam();
    CVelkPathSceneNode* path = addPath();
    path->setClosedCircle(c.closed);
    // The second argument asks for the point without the node's own transformation.
    EXPECT_TRUE(near(path->getPointOnPath(c.parameter, true), c.expected));
}

// The default points are (0, 0, 0), (10, 5, 5) and (20, 0, 0), with tightness 0.5. An open path
// has two segments, so 0.25 is halfway along the first: the midpoint (5, 2.5, 2.5) plus an eighth
// of the tangent difference (-5, 2.5, 2.5) gives (4.375, 2.8125, 2.8125). A closed path has a
// third segment back to the start, so 0.5 falls halfway between the second and third points. Open
// paths clamp the parameter to 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Parameters, PathPoints,
    ::testing::Values(SPathPoint{false, 0, {0, 0, 0}}, SPathPoint{false, 0.5f, {10, 5, 5}},
                      SPathPoint{false, 0.25f, {4.375f, 2.8125f, 2.8125f}}, SPathPoint{false, 1, {20, 0, 0}},
                      SPathPoint{false, 1.5f, {20, 0, 0}}, SPathPoint{false, -3, {0, 0, 0}},
                      SPathPoint{true, 1, {0, 0, 0}}, SPathPoint{true, 0.5f, {16.875f, 2.8125f, 2.8125f}},
                      // A closed path goes round again past either end.
                      SPathPoint{true, 1.5f, {16.875f, 2.8125f, 2.8125f}},
                      SPathPoint{true, -0.5f, {16.875f, 2.8125f, 2.8125f}}));

TEST_F(Paths, WorldPointsFollowTheNodeAndOutOfRangeIndicesGiveTheOrigin)
{
    CVelkPathSceneNode* path = addPath({100, 0, 0});
    // The node stands at x = 100 and the local point at x = 10, so the world point is at 110.
    EXPECT_TRUE(near(path->getPointOnPath(0.5f), {110, 5, 5}));
    EXPECT_TRUE(near(path->getPointOnPath(0.5f, true), {10, 5, 5}));
    EXPECT_EQ(path->getPointCount(), 3u);
    EXPECT_TRUE(near(path->getPathPoint(1), {110, 5, 5}));
    // An index outside 0 to 2 gives the world origin itself, not the node's position at x = 100.
    EXPECT_TRUE(near(path->getPathPoint(3), {0, 0, 0}));
    EXPECT_TRUE(near(path->getPathPoint(-1), {0, 0, 0}));
    // The box is in the node's own space and spans the three control points.
    EXPECT_TRUE(near(path->getBoundingBox(), core::aabbox3df(0, 0, 0, 20, 5, 5)));
}

TEST_F(Paths, FewerThanTwoPointsGiveTheOriginAndExtremeParametersGiveFinitePoints)
{
    CVelkPathSceneNode* path = addPath({100, 0, 0});
    path->setClosedCircle(true);
    // Values this large, and infinity or NaN, cannot be turned into a segment index directly, so
    // the path must bring them into range first. A closed path is used because it wraps the
    // parameter instead of clamping it.
    const f32 extremes[] = {1e30f, -1e30f, std::numeric_limits<f32>::infinity(),
                            std::numeric_limits<f32>::quiet_NaN()};
    for (const f32 parameter : extremes)
    {
        const core::vector3df point = path->getPointOnPath(parameter, true);
        EXPECT_TRUE(std::isfinite(point.X) && std::isfinite(point.Y) && std::isfinite(point.Z)) << parameter;
    }

    for (u32 count : {0u, 1u})
    {
        core::array<core::vector3df> points;
        for (u32 i = 0; i < count; ++i)
            points.push_back(core::vector3df(5, 5, 5));
        path->setControlPoints(points);
        for (const f32 parameter : {0.0f, 0.5f, 1.0f})
            EXPECT_TRUE(near(path->getPointOnPath(parameter), {0, 0, 0}))
                << count << " points at " << parameter;
    }
    // The loop ended with a single point, so the box shrinks to that point. The empty list set
    // next has nothing to span and gets a box from -1 to 1.
    EXPECT_TRUE(near(path->getBoundingBox(), core::aabbox3df(5, 5, 5, 5, 5, 5)));
    path->setControlPoints(core::array<core::vector3df>());
    EXPECT_TRUE(near(path->getBoundingBox(), core::aabbox3df(-1, -1, -1, 1, 1, 1)));
}

// The count written in the record, the points that really follow it, and how many the node should
// keep.
struct SPointCount
{
    s32 stored;
    u32 present;
    u32 expected;
};

class PathPointCounts : public Paths, public ::testing::WithParamInterface<SPointCount>
{
};

// However many points the count claims, the reader keeps those that are really there.
TEST_P(PathPointCounts, ReadOnlyThePointsThatArePresent)
{
    const SPointCount& c = GetParam();
    CVelkPathSceneNode* path =
        dynamic_cast<CVelkPathSceneNode*>(readRecords(pathRecord(c.stored, c.present)));
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->getPointCount(), c.expected);
    for (u32 i = 0; i < c.expected; ++i)
        EXPECT_TRUE(near(path->getControlPoints()[i], {static_cast<f32>(i), 1, 2})) << i;
    // The stored box survives loading; it is not worked out again from the points.
    EXPECT_TRUE(near(path->getBoundingBox(), core::aabbox3df(-7, -7, -7, 7, 7, 7)));
    EXPECT_FLOAT_EQ(path->getTightness(), 0.8f);
    EXPECT_TRUE(path->isClosedCircle());
}

// A count of 2 with 4 points keeps the first 2, and a negative count keeps none. With 0x7FFFFFFF
// and 2 points the reader has to stop at the data present, without reserving room for the claimed
// number.
INSTANTIATE_TEST_SUITE_P(Counts, PathPointCounts,
                         ::testing::Values(SPointCount{0, 0, 0}, SPointCount{1, 1, 1}, SPointCount{4, 4, 4},
                                           SPointCount{2, 4, 2}, SPointCount{0x7FFFFFFF, 2, 2},
                                           SPointCount{-5, 3, 0}));

TEST_F(Paths, RecordRoundTripKeepsPointsTightnessFlagAndBox)
{
    CVelkPathSceneNode* source = addPath({1, 2, 3});
    core::array<core::vector3df> points;
    points.push_back({1, 2, 3});
    points.push_back({-4, 5, 6});
    points.push_back({7, -8, 9});
    points.push_back({0, 0, -1});
    source->setControlPoints(points);
    source->setTightness(0.25f);
    source->setClosedCircle(true);

    CVelkPathSceneNode* copy = roundTrip<CVelkPathSceneNode>(source);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);
    ASSERT_EQ(copy->getPointCount(), 4u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_TRUE(near(copy->getControlPoints()[i], points[i])) << i;
    EXPECT_FLOAT_EQ(copy->getTightness(), 0.25f);
    EXPECT_TRUE(copy->isClosedCircle());
    // The smallest and largest value of each coordinate over the four points, which come from
    // different points: -4 from the second, -8 from the third and -1 from the last.
    EXPECT_TRUE(near(copy->getBoundingBox(), core::aabbox3df(-4, -8, -1, 7, 5, 9)));
    EXPECT_TRUE(near(copy->getPosition(), {1, 2, 3}));
}

TEST_F(Paths, AttributesOnlyInThePresentationSet)
{
    CVelkPathSceneNode* path = addPath();
    EXPECT_EQ(attributeNames(path, false),
              (std::vector<std::string>{"Name", "Position", "Rotation", "Scale", "Visible", "IsClosedCircle",
                                        "Tightness"}));
    // With the engine's options a path writes nothing at all, not even the common node attributes.
    EXPECT_TRUE(attributeNames(path, true).empty());

    io::IAttributes* in = device->getFileSystem()->createEmptyAttributes();
    path->serializeAttributes(in);
    in->setAttribute("IsClosedCircle", true);
    in->setAttribute("Tightness", 0.9f);
    io::SAttributeReadWriteOptions options;
    options.Flags = 8;
    // Importing with those options must ignore the changed values. The same attributes then take
    // effect when no options are given.
    path->deserializeAttributes(in, &options);
    EXPECT_FALSE(path->isClosedCircle());
    path->deserializeAttributes(in);
    EXPECT_TRUE(path->isClosedCircle());
    EXPECT_FLOAT_EQ(path->getTightness(), 0.9f);
    in->drop();
}

TEST_F(Paths, CloneCopiesTheCurve)
{
    CVelkPathSceneNode* source = addPath({4, 0, 0});
    core::array<core::vector3df> points;
    points.push_back({1, 1, 1});
    points.push_back({2, 2, 2});
    source->setControlPoints(points);
    source->setTightness(0.1f);
    source->setClosedCircle(true);

    CVelkPathSceneNode* clone = dynamic_cast<CVelkPathSceneNode*>(source->clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getPointCount(), 2u);
    EXPECT_TRUE(near(clone->getControlPoints()[1], {2, 2, 2}));
    EXPECT_FLOAT_EQ(clone->getTightness(), 0.1f);
    EXPECT_TRUE(clone->isClosedCircle());
    // The clone's box must match the copied points, not the default path a new node starts with.
    EXPECT_TRUE(near(clone->getBoundingBox(), source->getBoundingBox()));
    EXPECT_TRUE(near(clone->getPosition(), {4, 0, 0}));
}

// ---- Dummy transformation

class DummyTransformations : public SceneFixture
{
};

TEST_F(DummyTransformations, ChildrenFollowTheMatrixNotThePosition)
{
    CVelkDummyTransformationSceneNode* dummy = new CVelkDummyTransformationSceneNode(root(), smgr, 5);
    dummy->drop();
    EXPECT_EQ(dummy->getAutomaticCulling(), scene::EAC_OFF);
    // The matrix is changed directly, and the position set next has no effect on where the node
    // stands.
    dummy->getRelativeTransformationMatrix().setTranslation({5, 0, 0});
    dummy->setPosition({100, 100, 100});
    scene::ISceneNode* child = smgr->addEmptySceneNode(dummy);
    child->setPosition({1, 0, 0});
    // One pass from the root updates parents before children. The child lands at 5 + 1 = 6; if the
    // position counted, it would be beyond 100.
    root()->OnAnimate(0);
    EXPECT_TRUE(near(child->getAbsolutePosition(), {6, 0, 0}));
}

TEST_F(DummyTransformations, RecordPlacesByTheStoredMatrixOnly)
{
    core::matrix4 matrix;
    matrix.setRotationDegrees({0, 90, 0});
    matrix.setTranslation({5, 6, 7});
    // The header's position (50, 0, 0) contradicts the matrix, so the checks can tell which of the
    // two places the node.
    const std::vector<u8> bytes = record(VNT_DUMMY_TRANSFORMATION, {50, 0, 0},
                                         [&](CVelkSerializer& out)
                                         {
                                             out.writeBox(core::aabbox3df(-3, -3, -3, 3, 3, 3));
                                             out.writeMatrix(matrix);
                                         });
    CVelkDummyTransformationSceneNode* dummy =
        dynamic_cast<CVelkDummyTransformationSceneNode*>(readRecords(bytes));
    ASSERT_NE(dummy, nullptr);
    EXPECT_TRUE(near(dummy->getPosition(), {0, 0, 0}));
    // Compared with a tolerance because the cosine of 90 degrees is not exactly zero in floating
    // point.
    EXPECT_TRUE(dummy->getRelativeTransformation().equals(matrix, 1e-6f));
    EXPECT_TRUE(near(dummy->getBoundingBox(), core::aabbox3df(-3, -3, -3, 3, 3, 3)));
    dummy->updateAbsolutePosition();
    EXPECT_TRUE(near(dummy->getAbsolutePosition(), {5, 6, 7}));

    const std::vector<u8> payload = payloadOf(*dummy);
    // 24 bytes for the box and 64 for the sixteen floats of the matrix.
    EXPECT_EQ(payload.size(), 88u);
    CVelkDummyTransformationSceneNode* copy = roundTrip<CVelkDummyTransformationSceneNode>(dummy);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, dummy);
    EXPECT_TRUE(copy->getRelativeTransformation().equals(matrix, 1e-6f));
    EXPECT_TRUE(near(copy->getBoundingBox(), core::aabbox3df(-3, -3, -3, 3, 3, 3)));
}

TEST_F(DummyTransformations, AttributesAreNameAndVisibleAndClonesKeepTheMatrix)
{
    CVelkDummyTransformationSceneNode* dummy = new CVelkDummyTransformationSceneNode(root(), smgr, 5);
    dummy->drop();
    dummy->getRelativeTransformationMatrix().setTranslation({1, 2, 3});
    // Unlike the other two node types, this one writes the same two attributes whether or not
    // options are passed.
    for (const bool engineSet : {false, true})
        EXPECT_EQ(attributeNames(dummy, engineSet), (std::vector<std::string>{"Name", "Visible"}))
            << engineSet;

    io::IAttributes* in = device->getFileSystem()->createEmptyAttributes();
    in->addString("Name", "group");
    in->addBool("Visible", false);
    // A position is offered although the node does not export one; the import has to pass over it.
    in->addVector3d("Position", {9, 9, 9});
    dummy->deserializeAttributes(in);
    in->drop();
    EXPECT_STREQ(dummy->getName(), "group");
    EXPECT_FALSE(dummy->isVisible());
    EXPECT_TRUE(near(dummy->getPosition(), {0, 0, 0}));

    scene::ISceneNode* clone = dummy->clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getType(), VNT_DUMMY_TRANSFORMATION);
    EXPECT_STREQ(clone->getName(), "group");
    // The clone takes over the matrix itself, since position, rotation and scale do not describe
    // where this node stands.
    EXPECT_TRUE(clone->getRelativeTransformation().equals(dummy->getRelativeTransformation(), 1e-6f));
}

} // namespace
