/*
 * Pins the XML form of scene elements: which members become attributes or child nodes, in what
 * order, and which are left out. The writing tests build objects in memory, print them through
 * WriteXml and compare the whole text after the declaration line, so a changed member order or
 * number format fails them. The reading checks go the other way, handing XML text to ReadXml and
 * looking at the members afterwards. Elements set on a SceneRoot are printed as a child node under
 * their class name, while an object passed to Body directly takes the name "Root".
 */
#include "SceneGraph/BufferCleaner.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Parametrizator.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/SceneXml.h"

#include <gtest/gtest.h>
#include <string>

namespace mirel::tm {
namespace {

// A parameter of the simplest kind, for the parametrizator's list.
class Order final : public SceneParameter {
public:
    // Becomes the node name in the expected XML, `<Order Name=""/>`. The empty Name is written
    // here, unlike that of an element.
    TDesC8 GetClassName() const override { return "Order"; }
    const TypeDesc* GetType() const override { return nullptr; }
    shared_ptr<SceneParameter> Clone() const override { return shared_ptr<SceneParameter>(new Order(*this)); }
};

// The document printed without its declaration line.
std::string Body(ISerializable& object) {
    const std::string xml = WriteXml(object, "Root");
    // Cuts after the first line break. With no line break, find gives npos, npos + 1 wraps to 0,
    // and the whole text is returned.
    return xml.substr(xml.find('\n') + 1);
}

// An element that holds just the defaults prints as a bare `<Root/>`. Enabled is compared with
// exactly 1, so 0.5, 0 and -1 are written. Zero prints as "0.0", other whole numbers without a
// fraction.
TEST(ElementsXmlTest, BasePartLeavesOutTheEmptyNameAndAnEnabledOfOne) {
    const struct {
        const char* name;
        float enabled;
        const char* attributes;
    } rows[] = {
        {"", 1.0f, ""},
        {"a", 1.0f, R"( Name="a")"},
        {"", 0.5f, R"( Enabled="0.5")"},
        {"b", 0.0f, R"( Name="b" Enabled="0.0")"},
        {"c", -1.0f, R"( Name="c" Enabled="-1")"},
    };
    for (const auto& row : rows) {
        Group group;
        group.m_Name = row.name;
        group.m_Enabled = row.enabled;
        EXPECT_EQ(Body(group), std::string("<Root") + row.attributes + "/>\n") << row.name << row.enabled;
    }

    // Readers take "Enabled" whatever its value.
    Group back;
    EmptyObjectsFactory factory;
    // Set away from the default of 1 first; otherwise the check below would pass even if the
    // reader skipped the attribute.
    back.m_Enabled = 0.25f;
    ReadXml(R"(<Root Enabled="1"/>)", "Root", back, factory);
    EXPECT_EQ(back.m_Enabled, 1.0f);
}

TEST(ElementsXmlTest, EachClassWritesItsMembersInOrder) {
    shared_ptr<Parametrizator> parametrizator(new Parametrizator());
    parametrizator->m_Name = "p";
    // The parameters get a node of their own with its own ArraySize, written before the children.
    // The ArraySize on the Parametrizator itself counts its child elements.
    parametrizator->m_Parameters.push_back(shared_ptr<SceneParameter>(new Order()));
    parametrizator->AddChild(Group::Create());

    shared_ptr<BufferCleaner> cleaner(new BufferCleaner());
    cleaner->m_Flags = 3;
    // Printed as eight lower-case hex digits, "ff102030". Depth and Stensil are not set here, and
    // the expected text shows that their defaults are written too.
    cleaner->m_Color = Color(0xFF102030);

    shared_ptr<Transform> transform(new Transform());
    // The matrix is written in index order, so element 12 is the thirteenth number of Local, the
    // 100 in the expected text.
    transform->m_Local[12] = 100.0f;
    transform->m_World[13] = 7.0f;  // not serialized
    transform->AddChild(cleaner);

    // Holding the element through a SceneRoot makes its class name appear as a node; passing it to
    // Body directly would print it as "Root".
    SceneRoot scene;
    scene.root = parametrizator;
    EXPECT_EQ(Body(scene),
              "<Root>\n"
              "    <Parametrizator Name=\"p\" ArraySize=\"1\">\n"
              "        <Parameters ArraySize=\"1\">\n"
              "            <Order Name=\"\"/>\n"
              "        </Parameters>\n"
              "        <Group/>\n"
              "    </Parametrizator>\n"
              "</Root>\n");

    // The same holder is used again, and the new text must contain nothing of the first tree.
    scene.root = transform;
    EXPECT_EQ(Body(scene),
              "<Root>\n"
              "    <Transform ArraySize=\"1\" Local=\"1 0.0 0.0 0.0 0.0 1 0.0 0.0 0.0 0.0 1 0.0 100 0.0 0.0 1\">\n"
              "        <BufferCleaner Flags=\"3\" Depth=\"1\" Color=\"ff102030\" Stensil=\"0\"/>\n"
              "    </Transform>\n"
              "</Root>\n");
}

TEST(ElementsXmlTest, VolumePartWritesBothBoxesAsAttributes) {
    Layout layout;
    // Written as the text "top_bottom", not as a number. It comes last in the output although it
    // is set first, because the class fixes the order, not the assignments.
    layout.m_Type = Layout::kTopBottom;
    // A box is written as six numbers, the minimum corner first: 0 0 0, then 10 20 0.
    layout.LocalBox = TBox3D<float>({0, 0, 0}, {10, 20, 0});
    layout.GlobalBox = TBox3D<float>({5, 5, 0}, {15, 25, 0});
    layout.Box.MaxX = VolumeValue{0.5f, 1};  // string-mapped: the scene reader's text, not written here
    EXPECT_EQ(Body(layout),
              "<Root LocalBox=\"0.0 0.0 0.0 10 20 0.0\" GlobalBox=\"5 5 0.0 15 25 0.0\" Type=\"top_bottom\"/>\n");
}

TEST(ElementsXmlTest, FrameWritesThePartsOrderWithTheContentLast) {
    shared_ptr<Group> target = Group::Create();
    target->m_Name = "target";
    shared_ptr<Group> root = Group::Create();
    // The target goes into the tree ahead of the frame. Its node then carries DeclRef="1" before
    // the frame's Internal="1" refers to it.
    root->AddChild(target);

    shared_ptr<Frame> frame(new Frame());
    frame->m_Name = "f";
    frame->LocalBox = TBox3D<float>({0, 0, 0}, {100, 50, 0});
    frame->m_MaxSize = TVec3<float>(200, 100, 0);
    // A reference to an element elsewhere in the tree, so it is written as the target's number
    // instead of a nested copy.
    frame->m_Internal = target;
    frame->m_Margin = TBox3D<float>({1, 2, 0}, {3, 4, 0});
    shared_ptr<scripts::Script> script(new scripts::Script());
    script->m_Name = "OnFocusOn";
    frame->m_Scripts.push_back(script);
    frame->m_Control = "list,no_focusable";
    frame->m_Clipping = Frame::kClip;
    frame->m_ScrollDirection = Frame::kBoth;
    frame->m_ScrollType = Frame::kSpring;
    frame->m_ScrollStep = 3;
    frame->m_ScrollDelimiter = "|";
    // A layout with nothing set still writes both of its boxes and an empty Type, unlike Name,
    // which is left out when empty.
    frame->m_Content.reset(new Layout());
    frame->m_ScrollPosition = TVec2<float>(0.5f, 0.5f);  // run-time members are not written
    frame->m_DrawnFrame = 12;
    root->AddChild(frame);

    SceneRoot scene;
    scene.root = root;
    EXPECT_EQ(Body(scene),
              "<Root>\n"
              "    <Group ArraySize=\"2\">\n"
              "        <Group Name=\"target\" DeclRef=\"1\"/>\n"
              "        <Frame Name=\"f\" LocalBox=\"0.0 0.0 0.0 100 50 0.0\" GlobalBox=\"0.0 0.0 0.0 0.0 0.0 0.0\" "
              "MaxSize=\"200 100 0.0\" MinSize=\"0.0 0.0 0.0\" Internal=\"1\" Margin=\"1 2 0.0 3 4 0.0\" "
              "Control=\"list,no_focusable\" Clipping=\"clip\" ScrollDirection=\"both\" ScrollType=\"spring\" "
              "ScrollStep=\"3\" ScrollDelimiter=\"|\" ScrollSpeed=\"1 1\">\n"
              "            <Scripts ArraySize=\"1\">\n"
              "                <Script Name=\"OnFocusOn\"/>\n"
              "            </Scripts>\n"
              "            <Layout LocalBox=\"0.0 0.0 0.0 0.0 0.0 0.0\" GlobalBox=\"0.0 0.0 0.0 0.0 0.0 0.0\" Type=\"\"/>\n"
              "        </Frame>\n"
              "    </Group>\n"
              "</Root>\n");
}

// The attributes stand in another order than the writer's, with Control ahead of LocalBox for
// example, so reading must go by name and not by position.
TEST(ElementsXmlTest, FrameReadsItsMembersAndScripts) {
    const std::string xml = R"(<Frame Name="f" Enabled="0.5" Control="list" ScrollStep="2" ScrollDelimiter=","
            ScrollSpeed="2 3" GlobalBox="1 2 0 3 4 0" LocalBox="0 0 0 100 50 0" MaxSize="200 100 0"
            Margin="1 2 0 3 4 0" ScrollDirection="vertical" ScrollType="bouncy" Clipping="clip">
        <Scripts><Script Name="OnClick"/><Script Name="OnFocusOn"/></Scripts>
    </Frame>)";
    Frame frame;
    // Starts at a value other than 0, so the kInertial expected below proves that the unknown text
    // "bouncy" overwrites the member instead of leaving it alone.
    frame.m_ScrollType = Frame::kSpring;
    EmptyObjectsFactory factory;
    ReadXml(xml, "Frame", frame, factory);
    EXPECT_EQ(frame.m_Name, "f");
    EXPECT_EQ(frame.m_Enabled, 0.5f);
    EXPECT_EQ(frame.m_Control, "list");
    EXPECT_EQ(frame.m_ScrollStep, 2);
    EXPECT_EQ(frame.m_ScrollDelimiter, ",");
    EXPECT_EQ(frame.m_ScrollSpeed, TVec2<float>(2, 3));
    EXPECT_EQ(frame.GlobalBox, TBox3D<float>({1, 2, 0}, {3, 4, 0}));
    EXPECT_EQ(frame.LocalBox, TBox3D<float>({0, 0, 0}, {100, 50, 0}));
    EXPECT_EQ(frame.m_MaxSize, TVec3<float>(200, 100, 0));
    // MinSize is missing from the XML and keeps its default of zeros.
    EXPECT_EQ(frame.m_MinSize, TVec3<float>());
    EXPECT_EQ(frame.m_Margin, TBox3D<float>({1, 2, 0}, {3, 4, 0}));
    // The Scripts node has no ArraySize, so the list's length comes from the two child nodes. The
    // assert stops the test before the indexing below can run past a shorter list.
    ASSERT_EQ(frame.m_Scripts.size(), 2u);
    EXPECT_EQ(frame.m_Scripts[0]->m_Name, "OnClick");
    EXPECT_EQ(frame.m_Scripts[1]->m_Name, "OnFocusOn");
    EXPECT_EQ(frame.m_ScrollDirection, Frame::kVertical);
    EXPECT_EQ(frame.m_ScrollType, Frame::kInertial);  // an unknown text reads as 0
    EXPECT_EQ(frame.m_Clipping, Frame::kClip);
    // Without a Layout node no empty content is made up.
    EXPECT_EQ(frame.m_Content, nullptr);
}

}  // namespace
}  // namespace mirel::tm
