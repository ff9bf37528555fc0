/*
 * Checks how a camera turns its type and six planes into a projection matrix, and how cameras and
 * lights are written, read, visited and copied. UpdateProjection computes a matrix for the ortho
 * and perspective types alone, and otherwise leaves the stored one as it is. The writer follows
 * the same split and puts out either the planes or the matrix, while the reader accepts both.
 * MakeCamera, Matrix and Body keep the cases down to tables and short text.
 */
#include "SceneGraph/Camera.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/SGVisitor.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

struct Planes {
    float left, right, bottom, top, nearPlane, farPlane;
};

// Leaves m_Proj at its default, the identity, so the cases where the projection is kept compare
// against that.
Camera MakeCamera(int32_t type, Planes planes) {
    Camera camera;
    camera.m_Type = type;
    camera.m_Left = planes.left;
    camera.m_Right = planes.right;
    camera.m_Bottom = planes.bottom;
    camera.m_Top = planes.top;
    camera.m_Near = planes.nearPlane;
    camera.m_Far = planes.farPlane;
    return camera;
}

// Takes pairs of element index and value for a sparse matrix. The diagonal ones have to be listed
// too, as the ortho row does with index 15.
TMatrix4<float> Matrix(std::initializer_list<std::pair<int, float>> elements) {
    TMatrix4<float> m;
    for (const auto& [index, value] : elements) m[index] = value;
    return m;
}

// Cuts off everything up to the first line break, which is the XML declaration, so the expected
// strings hold just the element.
std::string Body(ISerializable& object, const char* root) {
    const std::string xml = WriteXml(object, root);
    return xml.substr(xml.find('\n') + 1);
}

// Screen ortho, worked: m0 is 2/(1280-0), m5 is 2/(0-720), m12 is -(1280+0)/1280 = -1, m10 is
// 1/(1-(-1)) = 0.5 and m14 is 1/2. For the off-centre perspective, m0 is 2*1/2 = 1, m8 is -(2+0)/2
// = -1, m10 is 3/(3-1) = 1.5 and m14 is -1*3/2 = -1.5.
TEST(CameraTest, UpdateProjection) {
    const struct {
        const char* name;
        int32_t type;
        Planes planes;
        TMatrix4<float> proj;
    } rows[] = {
        {"matrix kept", Camera::kUseMatrix, {0, 2, 0, 2, 1, 5}, TMatrix4<float>::Identity()},
        {"unknown type kept", 5, {0, 2, 0, 2, 1, 5}, TMatrix4<float>::Identity()},
        {"unit ortho", Camera::kOrtho, {-1, 1, -1, 1, 0, 1}, TMatrix4<float>::Identity()},
        {"screen ortho",
         Camera::kOrtho,
         {0, 1280, 720, 0, -1, 1},
         Matrix({{0, 2.0f / 1280.0f}, {5, -2.0f / 720.0f}, {10, 0.5f}, {12, -1}, {13, 1}, {14, 0.5f}, {15, 1}})},
        {"perspective",
         Camera::kPerspective,
         {-1, 1, -1, 1, 1, 11},
         Matrix({{0, 1}, {5, 1}, {10, 1.1f}, {11, 1}, {14, -1.1f}})},
        {"off-centre perspective",
         Camera::kPerspective,
         {0, 2, 0, 4, 1, 3},
         Matrix({{0, 1}, {5, 0.5f}, {8, -1}, {9, -1}, {10, 1.5f}, {11, 1}, {14, -1.5f}})},
    };
    for (const auto& row : rows) {
        Camera camera = MakeCamera(row.type, row.planes);
        camera.UpdateProjection();
        for (int i = 0; i < 16; ++i) EXPECT_EQ(camera.m_Proj[i], row.proj[i]) << row.name << ", m" << i;
    }
}

TEST(CameraTest, CoincidingPlanesKeepTheMatrixAndWarnOnce) {
    LogCapture log;
    // Each set makes one pair equal, in turn left/right, bottom/top and near/far, which would mean
    // a division by zero. Three sets with two types make six cameras.
    for (const Planes planes : {Planes{1, 1, 0, 2, 0, 1}, Planes{0, 2, 3, 3, 0, 1}, Planes{0, 2, 0, 2, 4, 4}}) {
        for (int32_t type : {Camera::kOrtho, Camera::kPerspective}) {
            Camera camera = MakeCamera(type, planes);
            camera.m_Name = "overview";
            // Moves the matrix away from the identity, so a camera that was reset instead of kept
            // would fail the comparison.
            camera.m_Proj[12] = 3.0f;
            const TMatrix4<float> before = camera.m_Proj;
            for (int frame = 0; frame < 3; ++frame) camera.UpdateProjection();
            EXPECT_EQ(camera.m_Proj, before);
        }
    }
    const std::string line = "W: Camera::UpdateProjection: planes coincide, projection kept: overview";
    // Six lines for eighteen calls: the warning belongs to the camera, not to the frame, and a new
    // camera warns again.
    EXPECT_EQ(log.Lines(), std::vector<std::string>(6, line));
}

TEST(CameraTest, WritesPlanesOrTheMatrix) {
    Camera ortho = MakeCamera(Camera::kOrtho, {0, 1280, 720, 0, -1, 1});
    // A matrix that is not the default would normally be worth writing. Its absence from the text
    // shows that the type decides, not the value.
    ortho.m_Proj[0] = 2.0f;
    EXPECT_EQ(Body(ortho, "Camera"),
              R"(<Camera Type="Ortho" Left="0.0" Right="1280" Bottom="720" Top="0.0" Near="-1" Far="1"/>)"
              "\n");
    Camera matrix;
    matrix.m_Name = "m";
    EXPECT_EQ(Body(matrix, "Camera"),
              R"(<Camera Name="m" Type="UseMatrix" Proj="1 0.0 0.0 0.0 0.0 1 0.0 0.0 0.0 0.0 1 0.0 0.0 0.0 0.0 1"/>)"
              "\n");

    // Readers take every member whatever the type.
    Camera back;
    EmptyObjectsFactory factory;
    ReadXml(R"(<Camera Type="Perspective" Left="-2" Far="50" Proj="2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1"/>)", "Camera", back,
            factory);
    EXPECT_EQ(back.m_Type, Camera::kPerspective);
    EXPECT_EQ(back.m_Left, -2.0f);
    // Right is not in the text, so it keeps the constructor's value of 1. Reading changes only the
    // members it finds.
    EXPECT_EQ(back.m_Right, 1.0f);
    EXPECT_EQ(back.m_Far, 50.0f);
    EXPECT_EQ(back.m_Proj[0], 2.0f);
}

TEST(LightTest, WritesWhatDiffersFromTheDefaults) {
    Light light;
    // Ambient and Diffuse appear even in an untouched light, while Specular, the direction and the
    // attenuations appear only once they are changed.
    EXPECT_EQ(Body(light, "Light"), R"(<Light Type="Point" Ambient="ff000000" Diffuse="ffffffff"/>)"
                                    "\n");
    light.m_Type = Light::kDirect;
    light.m_Direction = TVec3<float>(0, -1, 0);
    light.m_Specular = Color(0xFF808080u);
    light.m_Attenuation0 = 0.5f;
    light.m_Attenuation2 = 0.25f;
    EXPECT_EQ(Body(light, "Light"),
              R"(<Light Type="Direct" Direction="0.0 -1 0.0" Ambient="ff000000" Diffuse="ffffffff" )"
              R"(Specular="ff808080" Attenuation0="0.5" Attenuation2="0.25"/>)"
              "\n");

    Light back;
    EmptyObjectsFactory factory;
    ReadXml(R"(<Light Type="Spot" Position="1 2 3" Falloff="2" Attenuation1="0.5"/>)", "Light", back, factory);
    EXPECT_EQ(back.m_Type, Light::kPoint);  // an unknown text reads as 0
    EXPECT_EQ(back.m_Position, TVec3<float>(1, 2, 3));
    // The direction is not in the text and stays at its default, (0, 0, -1).
    EXPECT_EQ(back.m_Direction, TVec3<float>(0, 0, -1));
    EXPECT_EQ(back.m_Falloff, 2.0f);
    EXPECT_EQ(back.m_Attenuation1, 0.5f);
    EXPECT_EQ(back.m_Ambient, Color(0xFF000000u));
}

TEST(CameraTest, CamerasAndLightsReachTheirOperations) {
    // Counts the camera and light visits.
    class Counter final : public SceneIterator {
    public:
        void VisitCamera(Camera&) override { ++cameras; }
        void VisitLight(Light&) override { ++lights; }
        int cameras = 0;
        int lights = 0;
    };
    // The light and the first camera sit one level down, so the counts are right only if groups
    // pass the visitor on to their children.
    shared_ptr<Group> root = Group::Create();
    shared_ptr<Group> inner = Group::Create();
    shared_ptr<Camera> first(new Camera());
    shared_ptr<Camera> second(new Camera());
    inner->AddChild(shared_ptr<BaseSGElement>(new Light()));
    inner->AddChild(first);
    root->AddChild(inner);
    root->AddChild(second);
    Counter counter;
    root->Accept(counter);
    EXPECT_EQ(counter.cameras, 2);
    EXPECT_EQ(counter.lights, 1);

    FindFirstOfVisitor<Camera> finder;
    root->Accept(finder);
    // The inner group comes before the second camera, and the walk finishes it first, so the
    // nested camera is the first one found.
    EXPECT_EQ(finder.Result, first);

    // Copies are plain copies of every member.
    first->m_Type = Camera::kOrtho;
    first->m_Proj[5] = 4.0f;
    auto copy = dynamic_pointer_cast<Camera>(first->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_Type, Camera::kOrtho);
    EXPECT_EQ(copy->m_Proj, first->m_Proj);
    EXPECT_NE(dynamic_pointer_cast<Light>(inner->m_Children[0]->Copy()), nullptr);
}

}  // namespace
}  // namespace mirel::tm
