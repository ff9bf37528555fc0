/*
 * Reads scene XML through the engine's object factory and checks the objects that come out, then
 * checks that writing them and reading them again gives the same text. One snippet feeds the first
 * two tests: it is parsed into a SceneRoot and its tree is walked child by child down to single
 * members. Log messages are captured during the reads, so a test can demand that nothing was
 * complained about or that one certain warning appeared. The last test covers refusal, where an
 * element of the wrong class is dropped while the rest of the scene still loads.
 */
#include "Engine/App/ObjectFactory.h"
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Camera.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/GraphicParameters.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// A skin-like snippet: nested groups, a frame with its layout content that
// refers to an element of the scene, a parametrizator with two parameters.
constexpr const char* kSnippet = R"(<Scene>
  <Group Name="root">
    <Transform Name="slide" Local="1 0 0 0 0 1 0 0 0 0 1 0 40 0 0 1">
      <Group Name="target" DeclRef="7" Enabled="0.5"/>
      <Camera Type="Ortho" Left="0" Right="1280" Bottom="720" Top="0" Near="-1" Far="1"/>
    </Transform>
    <Frame Name="list" Internal="7" Control="list" ScrollDirection="vertical" MaxSize="0 600 0" ScrollStep="2">
      <Scripts><Script Name="OnFocusOn"/></Scripts>
      <Layout Name="rows" Type="top_bottom" LocalBox="0 0 0 100 300 0">
        <Group Name="row"/>
        <Layout Name="cell" Type="left_right"/>
      </Layout>
    </Frame>
    <Parametrizator Name="clip">
      <Parameters>
        <Scissor Enabled="1" Name="s" Scissor="0 0 640 360"/>
        <DepthTest Enabled="1" Name="" DepthFunc="Always" ZWrite="1"/>
      </Parameters>
      <BufferCleaner Flags="3" Color="ff102030"/>
    </Parametrizator>
  </Group>
</Scene>)";

// The parent is cast without a check, so the caller must pass a Group or a class derived from it.
// The child itself is checked by dynamic_cast, and at() throws when the index is past the last
// child.
template <class T>
T& Child(const shared_ptr<BaseSGElement>& group, size_t index) {
    auto* child = dynamic_cast<T*>(static_cast<Group&>(*group).m_Children.at(index).get());
    EXPECT_NE(child, nullptr) << index;
    return *child;
}

// The warnings and errors logged (a missing string-mapped "Box" is only noted).
std::string Complaints(const LogCapture& log) {
    std::string text;
    // Lower level values are the more severe ones, so this keeps LogWarning and what ranks above
    // it. A read without complaints gives an empty string.
    for (const LogCapture::Entry& entry : log.Entries())
        if (entry.level <= LogWarning) text += entry.message + '\n';
    return text;
}

// The factory lives only for the duration of the read, while the returned scene is used after it
// is gone.
SceneRoot ReadScene(const std::string& xml) {
    SceneRoot scene;
    EngineObjectsFactory factory;
    ReadXml(xml, "Scene", scene, factory);
    return scene;
}

TEST(SceneXmlTest, ASnippetReadsThroughTheEngineFactoryAsWritten) {
    // The capture must exist before the read starts, or messages logged while parsing would not be
    // in it.
    LogCapture log;
    const SceneRoot scene = ReadScene(kSnippet);
    EXPECT_EQ(Complaints(log), "");
    ASSERT_NE(scene.root, nullptr);
    EXPECT_EQ(scene.root->m_Name, "root");
    ASSERT_EQ(static_cast<Group&>(*scene.root).m_Children.size(), 3u);

    const Transform& slide = Child<Transform>(scene.root, 0);
    // The translation sits in the last row of the sixteen numbers: "40 0 0 1" fills indices 12 to
    // 15, so index 12 is the x offset of 40.
    EXPECT_EQ(slide.m_Local[12], 40.0f);
    ASSERT_EQ(slide.m_Children.size(), 2u);
    EXPECT_EQ(slide.m_Children[0]->m_Enabled, 0.5f);
    const auto& camera = static_cast<const Camera&>(*slide.m_Children[1]);
    EXPECT_EQ(camera.m_Type, Camera::kOrtho);
    EXPECT_EQ(camera.m_Right, 1280.0f);

    const Frame& frame = Child<Frame>(scene.root, 1);
    // Internal="7" names the element declared with DeclRef="7". The frame must point at that very
    // object in the transform, not at a copy, hence the comparison of addresses.
    EXPECT_EQ(frame.m_Internal.get(), slide.m_Children[0].get());
    EXPECT_EQ(frame.m_Control, "list");
    EXPECT_EQ(frame.m_ScrollDirection, Frame::kVertical);
    EXPECT_EQ(frame.m_MaxSize, TVec3<float>(0, 600, 0));
    EXPECT_EQ(frame.m_ScrollStep, 2);
    ASSERT_EQ(frame.m_Scripts.size(), 1u);
    EXPECT_EQ(frame.m_Scripts[0]->m_Name, "OnFocusOn");
    // The Layout nested in the Frame element becomes the frame's content member.
    ASSERT_NE(frame.m_Content, nullptr);
    EXPECT_EQ(frame.m_Content->m_Name, "rows");
    EXPECT_EQ(frame.m_Content->m_Type, Layout::kTopBottom);
    // The six numbers are read as the minimum corner followed by the maximum corner.
    EXPECT_EQ(frame.m_Content->LocalBox, TBox3D<float>({0, 0, 0}, {100, 300, 0}));
    ASSERT_EQ(frame.m_Content->m_Children.size(), 2u);
    EXPECT_EQ(Str(frame.m_Content->m_Children[0]->GetClassName()), "Group");
    EXPECT_EQ(static_cast<Layout&>(*frame.m_Content->m_Children[1]).m_Type, Layout::kLeftRight);

    const Parametrizator& clip = Child<Parametrizator>(scene.root, 2);
    ASSERT_EQ(clip.m_Parameters.size(), 2u);
    const auto& scissor = static_cast<const graphic_parameters::Scissor&>(*clip.m_Parameters[0]);
    EXPECT_EQ(scissor.m_Name, "s");
    EXPECT_EQ(scissor.m_Enabled, 1);
    EXPECT_EQ(scissor.m_Scissor, TBox2D<int32_t>({0, 0}, {640, 360}));
    const auto& depth = static_cast<const graphic_parameters::DepthTest&>(*clip.m_Parameters[1]);
    // The file gives the function by name, and the member holds its number: "Always" is stored as
    // 519.
    EXPECT_EQ(depth.m_DepthFunc, 519);
    EXPECT_EQ(depth.m_ZWrite, 1);
    ASSERT_EQ(clip.m_Children.size(), 1u);
    const auto& cleaner = static_cast<const BufferCleaner&>(*clip.m_Children[0]);
    EXPECT_EQ(cleaner.m_Flags, 3u);
    // Color is read as hexadecimal digits without a prefix, with ff as the highest byte.
    EXPECT_EQ(cleaner.m_Color, Color(0xFF102030u));
}

TEST(SceneXmlTest, WhatTheWriterWritesReadsBackTheSame) {
    SceneRoot scene = ReadScene(kSnippet);
    const std::string written = WriteXml(scene, "Scene");
    // Capturing starts after the first read and the write, so only complaints about the written
    // text count here.
    LogCapture log;
    SceneRoot back = ReadScene(written);
    EXPECT_EQ(Complaints(log), "");
    // Comparing the second output with the first covers each member the writer puts out, without
    // listing them. A member that the writer leaves out would go unnoticed.
    EXPECT_EQ(WriteXml(back, "Scene"), written);
    // The frame's content comes back from behind its other members.
    ASSERT_NE(Child<Frame>(back.root, 1).m_Content, nullptr);
    EXPECT_EQ(Child<Frame>(back.root, 1).m_Content->m_Children.size(), 2u);
}

TEST(SceneXmlTest, ClassesAreCheckedAgainstTheMember) {
    LogCapture log;
    // A Frame takes a Layout as its content, so the Group is refused with a warning. The frame
    // itself still becomes the root, with its content left null.
    const SceneRoot scene = ReadScene(R"(<Scene><Frame><Group Name="not content"/></Frame></Scene>)");
    ASSERT_NE(scene.root, nullptr);
    EXPECT_EQ(static_cast<Frame&>(*scene.root).m_Content, nullptr);
    EXPECT_TRUE(log.Contains("W: Can't create object, base type: class tm::Layout , object name: Group")) << log.Text();
}

}  // namespace
}  // namespace mirel::tm
